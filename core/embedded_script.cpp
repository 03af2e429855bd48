/*
 * embedded_script.cpp --
 *
 *	The script of procedures defined at load on top of the dispatchers.
 *	Each procedure returns what its dispatcher call returns. Unqualified
 *	CallSSSD and CallPSID resolve to the dispatchers because the
 *	procedures live in the morvel namespace.
 */
#include "core/embedded_script.h"

// Defines Tcl wrapper procedures that rearrange their arguments into the fixed word order of a
// dispatcher: code, up to three strings, then an integer for CallSSSD. An unused string before a
// later word must be passed as {}, or the words after it shift into the wrong fields. For example,
// GetPrivateProfileInt a k 5 f becomes CallSSSD 7 a k f 5, and DefineDosDevice leaves the first
// string empty so that devname and path land in str2 and str3. The Morvel_NetUserSetInfo
// procedures take the code itself from the caller, while UuidCreateNil calls no dispatcher. The
// raw literal ends at the first )tcl", so the script must not contain that sequence.
const char morvel_embedded_script[] = R"tcl(
namespace eval morvel {
    proc UuidCreateNil {} {
        return 00000000-0000-0000-0000-000000000000
    }
    proc NetUserGetInfo {system account level} {
        morvel::CallSSSD 10 $system $account {} $level
    }
    proc NetGroupGetInfo {system account level} {
        morvel::CallSSSD 11 $system $account {} $level
    }
    proc NetLocalGroupGetInfo {system account level} {
        morvel::CallSSSD 12 $system $account {} $level
    }
    proc OpenSCManager {{machine {}} {database {}} {access 0x000F003F}} {
        CallSSSD 23 $machine $database {} $access
    }
    proc NetUseGetInfo {server share level} {
        CallSSSD 24 $server $share {} $level
    }
    proc NetShareDel {server share flags} {
        CallSSSD 25 $server $share {} $flags
    }
    proc NetShareGetInfo {server share level} {
        CallSSSD 27 $server $share {} $level
    }
    proc Morvel_WNetGetResourceInformation {remotename provider restype} {
        CallSSSD 36 $provider $remotename {} $restype
    }
    proc Morvel_WriteUrlShortcut {path url flags} {
        CallSSSD 37 $path $url {} $flags
    }
    proc DefineDosDevice {flags devname path} {
        CallSSSD 42 {} $devname $path $flags
    }
    proc SetVolumeMountPoint {vol name} {
        CallSSSD 43 {} $vol $name
    }
    proc CreateScalableFontResource {hidden fontres fontfile curpath} {
        CallSSSD 47 $fontres $fontfile $curpath $hidden
    }
    proc RemoveFontResourceEx {filename flags} {
        CallSSSD 48 {} $filename {} $flags
    }
    proc GetPrivateProfileInt {app key ival file} {
        CallSSSD 7 $app $key $file $ival
    }
    proc GetProfileInt {app key ival} {
        CallSSSD 8 {} $app $key $ival
    }
    proc GetPrivateProfileSection {app file} {
        CallSSSD 9 $file $app
    }
    proc Morvel_NetUserSetInfoDWORD {func server name level} {
        CallSSSD $func $server $name {} $level
    }
    proc Morvel_NetUserSetInfoLPWSTR {func server name value} {
        CallSSSD $func $server $name $value 0
    }
    proc IsValidSid {sid} {
        CallPSID 1 {} $sid
    }
}
)tcl";
