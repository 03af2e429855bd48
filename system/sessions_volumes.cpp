/*
 * sessions_volumes.cpp --
 *
 *	Terminal sessions and their processes; locale facts and number and
 *	currency formatting; volumes, mount points, drive and file types, free
 *	space and DOS device names.
 */
#include "core/dispatch.h"
#include "core/convert.h"
#include "core/getargs.h"
#include "core/result.h"
#include "core/seh_guard.h"
#include "security/security.h"

#include <wtsapi32.h>

using namespace MorvelArg;

namespace {

// The count is in characters and includes the terminating null. Buffers are allocated as this many
// WCHARs, while the system calls take the bare count, so the byte size must not be passed to them.
constexpr DWORD kNameChars = 261;

// The result is a new object with no references, so the caller must put it in a list or otherwise
// take it over. A null pointer gives an empty object, which lets callers pass optional name fields
// without checking them.
Tcl_Obj *WideToObj(const WCHAR *s)
{
    if (s == nullptr)
        return Tcl_NewObj();
    Tcl_DString ds;
    Tcl_DStringInit(&ds);
    Tcl_WinTCharToUtf((const TCHAR *)s, -1, &ds);
    // Tcl_NewStringObj copies the bytes, so the object has to be made before the DString that owns
    // them is freed.
    Tcl_Obj *obj = Tcl_NewStringObj(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
    Tcl_DStringFree(&ds);
    return obj;
}

/* The record array {FIELDS {key values key values ...}} of NREC records. */
Tcl_Obj *RecordArray(int nfields, const char *const fields[], Tcl_Obj *records)
{
    Tcl_Obj *names = Tcl_NewListObj(0, nullptr);
    for (int i = 0; i < nfields; ++i)
        Tcl_ListObjAppendElement(nullptr, names, Tcl_NewStringObj(fields[i], -1));
    // Tcl_NewListObj takes its own reference to both elements. A RECORDS list that nobody else
    // holds is then owned by the pair alone, while a caller that took a reference of its own must
    // still drop it.
    Tcl_Obj *pair[2] = {names, records};
    return Tcl_NewListObj(2, pair);
}

/* ---- Terminal sessions ------------------------------------------------- */

/* WTSOpenServer name (CallS 12) */
int WTSOpenServerCase(MorvelCall &call, MorvelResult &result)
{
    // The cast only removes const to fit the prototype.
    result.SetPtr(RK_HANDLE_OR_ERROR, WTSOpenServerW((LPWSTR)call.str));
    return MORVEL_RESULT_RECORD;
}

/* WTSCloseServer server: the local server's null handle is not closed. */
int WTSCloseServerCase(MorvelCall &call, MorvelResult &result)
{
    if (call.handle)
        WTSCloseServer(call.handle);
    result.SetNothing();
    return MORVEL_RESULT_RECORD;
}

/* WTSEnumerateSessions server: {{SessionId pWinStationName State} {...}} */
int WTSEnumerateSessionsCase(MorvelCall &call, MorvelResult &result)
{
    WTS_SESSION_INFOW *info = nullptr;
    DWORD count = 0;
    // The system allocates the array and hands it over through info. On success it must go back
    // through WTSFreeMemory, not through the module's own heap functions.
    if (!WTSEnumerateSessionsW(call.handle, 0, 1, &info, &count)) {
        result.SetLastError();
        return MORVEL_RESULT_RECORD;
    }
    Tcl_Obj *records = Tcl_NewListObj(0, nullptr);
    // The test of info keeps a null array from being read, whatever the count says; the result is
    // then an array with no records.
    for (DWORD i = 0; i < count && info; ++i) {
        Tcl_Obj *values[3] = {Tcl_NewIntObj((int)info[i].SessionId),
                              WideToObj(info[i].pWinStationName),
                              Tcl_NewIntObj((int)info[i].State)};
        // Keys and values alternate in one flat list, and the key repeats the first field of its
        // record. Two sessions 0 and 1 give four elements: 0 {0 name state} 1 {1 name state}.
        Tcl_ListObjAppendElement(nullptr, records, Tcl_NewIntObj((int)info[i].SessionId));
        Tcl_ListObjAppendElement(nullptr, records, Tcl_NewListObj(3, values));
    }
    // The station names point into this buffer. It can go now because WideToObj has copied each of
    // them.
    if (info)
        WTSFreeMemory(info);
    static const char *const fields[] = {"SessionId", "pWinStationName", "State"};
    result.SetObj(RecordArray(3, fields, records));
    return MORVEL_RESULT_RECORD;
}

/* WTSEnumerateProcesses server: {{SessionId ProcessId pProcessName pUserSid} {...}} */
int WTSEnumerateProcessesCase(MorvelCall &call, MorvelResult &result)
{
    WTS_PROCESS_INFOW *info = nullptr;
    DWORD count = 0;
    if (!WTSEnumerateProcessesW(call.handle, 0, 1, &info, &count)) {
        result.SetLastError();
        return MORVEL_RESULT_RECORD;
    }
    Tcl_Obj *records = Tcl_NewListObj(0, nullptr);
    // This loop, unlike the one for sessions, can fail halfway. Holding a reference means that one
    // Tcl_DecrRefCount on the error path frees the list with all the records appended so far.
    Tcl_IncrRefCount(records);
    for (DWORD i = 0; i < count && info; ++i) {
        Tcl_Obj *sid;
        // A process without a SID still gets its record, with an empty last field. Only a SID that
        // is present but cannot be converted fails the whole call.
        if (info[i].pUserSid == nullptr) {
            sid = Tcl_NewObj();
        } else if ((sid = MorvelObjFromSid(call.interp, info[i].pUserSid)) == nullptr) {
            /* The system buffer goes before the error is returned. */
            WTSFreeMemory(info);
            Tcl_DecrRefCount(records);
            return TCL_ERROR;
        }
        Tcl_Obj *values[4] = {Tcl_NewIntObj((int)info[i].SessionId),
                              Tcl_NewIntObj((int)info[i].ProcessId),
                              WideToObj(info[i].pProcessName), sid};
        // The key is the process ID, although the first field of the record is the session ID,
        // since many processes share a session. Process 812 in session 0 becomes 812 {0 812 name
        // sid}.
        Tcl_ListObjAppendElement(nullptr, records, Tcl_NewIntObj((int)info[i].ProcessId));
        Tcl_ListObjAppendElement(nullptr, records, Tcl_NewListObj(4, values));
    }
    if (info)
        WTSFreeMemory(info);
    static const char *const fields[] = {"SessionId", "ProcessId", "pProcessName", "pUserSid"};
    result.SetObj(RecordArray(4, fields, records));
    // RecordArray has put the list into the pair, which holds its own reference, so dropping the
    // one taken before the loop does not free the records.
    Tcl_DecrRefCount(records);
    return MORVEL_RESULT_RECORD;
}

// Shared by the refused classes and the failed queries. It ends in a space because it is used as a
// prefix to the error message.
constexpr const char *kSessionQueryFailed = "Could not query terminal session information. ";

/* WTSQuerySessionInformation server session class */
int WTSQuerySessionCase(MorvelCall &call, MorvelResult &result)
{
    // For this call num carries the session ID and num2 the information class.
    const int cls = call.num2;
    // The decoding below knows three shapes: a 32-bit number, a 16-bit number and a
    // null-terminated string. Any class not listed there falls into the string branch, so classes
    // with another layout have to be refused here, before the system is asked. Admitting a new
    // class means adding its decoding as well.
    if (cls == 14 || cls == 15 || cls > 16 || cls < 0)
        return RaiseWindowsErrorWithPrefix(call.interp, ERROR_NOT_SUPPORTED, kSessionQueryFailed);
    LPWSTR buf = nullptr;
    DWORD bytes = 0;
    if (!WTSQuerySessionInformationW(call.handle, (DWORD)call.num, (WTS_INFO_CLASS)cls, &buf,
                                     &bytes)) {
        // The error code is saved before anything else can change it. A zero is replaced, since
        // raising error 0 would report a failure with the code for success.
        DWORD err = GetLastError();
        return RaiseWindowsErrorWithPrefix(call.interp, err ? err : ERROR_INVALID_PARAMETER,
                                           kSessionQueryFailed);
    }
    Tcl_Obj *obj;
    // A query may succeed without a buffer; the script then gets an empty string.
    if (buf == nullptr) {
        obj = Tcl_NewObj();
    } else if (cls == 4 || cls == 8 || cls == 9 || cls == 13) {
        DWORD v = 0;
        // The copy is limited to the bytes returned and v starts at zero, so a short answer leaves
        // the high bytes zero: the two bytes 01 00 give 1. Copying also avoids reading a number
        // through a character pointer.
        memcpy(&v, buf, bytes >= 4 ? 4 : bytes);
        obj = Tcl_NewIntObj((int)v);
    } else if (cls == 12 || cls == 16) {
        WORD v = 0;
        memcpy(&v, buf, bytes >= 2 ? 2 : bytes);
        // The WORD widens without a sign, so the script sees 0 to 65535.
        obj = Tcl_NewIntObj(v);
    } else {
        obj = WideToObj(buf);
    }
    // Every branch above has copied what it needs by now, so one release serves them all.
    if (buf)
        WTSFreeMemory(buf);
    result.SetObj(obj);
    return MORVEL_RESULT_RECORD;
}

/* WTSDisconnectSession, WTSLogoffSession server session wait */
int WTSSessionActionCase(MorvelCall &call, MorvelResult &result)
{
    // The case table sends codes 2001 and 2002 here, and everything other than 2001 logs the
    // session off. A further code added to the table for this handler would need its own test
    // first.
    BOOL ok = call.code == 2001 ? WTSDisconnectSession(call.handle, (DWORD)call.num, call.num2 != 0)
                                : WTSLogoffSession(call.handle, (DWORD)call.num, call.num2 != 0);
    result.SetInt(RK_OK_UNLESS_FALSE, ok);
    return MORVEL_RESULT_RECORD;
}

/* WTSSendMessage server session title message style timeout wait */
int WTSSendMessageCase(MorvelCall &call, MorvelResult &result)
{
    HANDLE server;
    DWORD session, style, timeout;
    int wait;
    WCHAR *title, *message;
    int ntitle, nmessage;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&server, nullptr), Int(&session),
                      WStrLen(&title, &ntitle), WStrLen(&message, &nmessage), Int(&style),
                      Int(&timeout), Bool(&wait), End()) != TCL_OK)
        return TCL_ERROR;
    // Stays zero unless the call fills it, and is handed to the script only when the call
    // succeeded.
    DWORD response = 0;
    // WTSSendMessageW wants the lengths in bytes, while WStrLen gave characters: a title of 5
    // characters is passed as 10. The terminating null is not counted.
    if (WTSSendMessageW(server, session, title, (DWORD)ntitle * sizeof(WCHAR), message,
                        (DWORD)nmessage * sizeof(WCHAR), style, timeout, &response, wait))
        result.SetInt(RK_INT32, (int)response);
    else
        result.SetLastError();
    return MORVEL_RESULT_RECORD;
}

/* ---- Locale facts and number formatting -------------------------------- */

/* The parameterless locale and code page queries (Call 23-31). */
int LocaleIdCase(MorvelCall &call, MorvelResult &result)
{
    // Codes 27 and 28 use RK_NONZERO_INT because a language ID of 0 is an error for them, as the
    // case table states. The others return the value as it comes.
    switch (call.code) {
    case 23: result.SetInt(RK_INT32, GetUserDefaultLangID()); break;
    case 24: result.SetInt(RK_INT32, GetSystemDefaultLangID()); break;
    case 25: result.SetInt(RK_INT32, (int)GetUserDefaultLCID()); break;
    case 26: result.SetInt(RK_INT32, (int)GetSystemDefaultLCID()); break;
    case 27: result.SetInt(RK_NONZERO_INT, GetUserDefaultUILanguage()); break;
    case 28: result.SetInt(RK_NONZERO_INT, GetSystemDefaultUILanguage()); break;
    case 29: result.SetInt(RK_INT32, (int)GetThreadLocale()); break;
    case 30: result.SetInt(RK_INT32, (int)GetACP()); break;
    // This branch serves code 31, the one remaining code that the table sends here. A new code
    // without a label of its own would silently return the OEM code page.
    default: result.SetInt(RK_INT32, (int)GetOEMCP()); break;
    }
    return MORVEL_RESULT_RECORD;
}

/* VerLanguageName langid (CallU 7) */
int VerLanguageNameCase(MorvelCall &call, MorvelResult &result)
{
    WCHAR *buf = (WCHAR *)MemLifoAlloc(call.Scratch(), kNameChars * sizeof(WCHAR), nullptr);
    // The return value is the length without the terminator, or the size needed when the buffer is
    // too small. The length used is therefore capped at 260: a return of 300 must not make the
    // result run past the 261 characters allocated.
    DWORD n = VerLanguageNameW((DWORD)call.num, buf, kNameChars);
    if (n == 0)
        result.SetLastError();
    else
        result.SetPtr(RK_WIDE_TEXT, buf, (int)(n < kNameChars ? n : kNameChars - 1));
    return MORVEL_RESULT_RECORD;
}

/* Formats with FORMAT (which asks for the length when OUT is NULL) into
 * scratch memory: the two-call pattern of the formatting functions. */
template <typename Format>
int FormatTwice(MorvelCall &call, MorvelResult &result, Format format)
{
    // FORMAT runs twice and must give the same text both times, so it should have no side effects.
    // The length it returns includes the terminator.
    int n = format(nullptr, 0);
    if (n <= 0) {
        result.SetLastError();
        return MORVEL_RESULT_RECORD;
    }
    // Room for one character more than asked, which is why the second call may be told n + 1. For
    // "1,234.50" n is 9, the buffer takes 20 bytes and the call is offered 10 characters.
    WCHAR *buf = (WCHAR *)MemLifoAlloc(call.Scratch(), (DWORD)n * 2 + 2, nullptr);
    int written = format(buf, n + 1);
    // The second call is checked by itself, since success in measuring does not guarantee success
    // in writing.
    if (written <= 0) {
        result.SetLastError();
        return MORVEL_RESULT_RECORD;
    }
    // The terminator is dropped from the count: 9 written characters give a text of 8.
    result.SetPtr(RK_WIDE_TEXT, buf, written - 1);
    return MORVEL_RESULT_RECORD;
}

/* GetNumberFormat options locale flags value digits leadingzero grouping
 * decimalsep thousandsep negativeorder: options bit 0 asks for the
 * locale's own format. */
int GetNumberFormatCase(MorvelCall &call, MorvelResult &result)
{
    int options, locale, flags;
    const WCHAR *value, *dec, *thousand;
    // The numeric fields are filled directly by MorvelGetArgs. The separators are parsed into
    // const pointers first and stored afterwards.
    NUMBERFMTW fmt{};
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Int(&options), Int(&locale),
                      Int(&flags), WStr(&value), Int(&fmt.NumDigits), Int(&fmt.LeadingZero),
                      Int(&fmt.Grouping), WStr(&dec), WStr(&thousand), Int(&fmt.NegativeOrder),
                      End()) != TCL_OK)
        return TCL_ERROR;
    fmt.lpDecimalSep = (LPWSTR)dec;
    fmt.lpThousandSep = (LPWSTR)thousand;
    // Only bit 0 is tested, so options 1 and 3 select the locale's format and 0 and 2 the
    // caller's. The format words must be given in either case, because none of them is marked
    // Optional.
    const NUMBERFMTW *pfmt = (options & 1) ? nullptr : &fmt;
    // Capturing by reference is fine here because FormatTwice calls the lambda before it returns
    // and does not keep it.
    return FormatTwice(call, result, [&](WCHAR *out, int size) {
        return GetNumberFormatW((LCID)locale, (DWORD)flags, value, pfmt, out, size);
    });
}

/* GetCurrencyFormat: as GetNumberFormat, then positiveorder and the
 * currency symbol. */
int GetCurrencyFormatCase(MorvelCall &call, MorvelResult &result)
{
    int options, locale, flags;
    const WCHAR *value, *dec, *thousand, *symbol;
    // Differs from the number format in its two last arguments, positive order and symbol, which
    // must stay in the same order as the words in the script call.
    CURRENCYFMTW fmt{};
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Int(&options), Int(&locale),
                      Int(&flags), WStr(&value), Int(&fmt.NumDigits), Int(&fmt.LeadingZero),
                      Int(&fmt.Grouping), WStr(&dec), WStr(&thousand), Int(&fmt.NegativeOrder),
                      Int(&fmt.PositiveOrder), WStr(&symbol), End()) != TCL_OK)
        return TCL_ERROR;
    fmt.lpDecimalSep = (LPWSTR)dec;
    fmt.lpThousandSep = (LPWSTR)thousand;
    fmt.lpCurrencySymbol = (LPWSTR)symbol;
    // A null format makes the system ignore the symbol given by the caller too, not just the
    // separators and digits.
    const CURRENCYFMTW *pfmt = (options & 1) ? nullptr : &fmt;
    return FormatTwice(call, result, [&](WCHAR *out, int size) {
        return GetCurrencyFormatW((LCID)locale, (DWORD)flags, value, pfmt, out, size);
    });
}

/* ---- Volumes and devices ----------------------------------------------- */

/* {findhandle name} from a first-find call, or the last error. */
void FindFirstResult(MorvelResult &result, HANDLE h, const WCHAR *name)
{
    // These functions report failure with INVALID_HANDLE_VALUE and not with null. The last error
    // is still that of the find call, so no other system call should be placed before this test.
    if (h == INVALID_HANDLE_VALUE) {
        result.SetLastError();
        return;
    }
    // The script owns the handle from here on and has to close it with the code of the same
    // family: 7 for volumes, 8 for mount points.
    Tcl_Obj *elems[2] = {OpaqueToTcl(h, "HANDLE"), WideToObj(name)};
    result.SetObj(Tcl_NewListObj(2, elems));
}

/* FindFirstVolume (Call 66) */
int FindFirstVolumeCase(MorvelCall &call, MorvelResult &result)
{
    WCHAR *buf = (WCHAR *)MemLifoAlloc(call.Scratch(), kNameChars * sizeof(WCHAR), nullptr);
    // The find call is evaluated as an argument, so buf is filled by the time FindFirstResult
    // reads it. On failure buf is not read at all.
    FindFirstResult(result, FindFirstVolumeW(buf, kNameChars), buf);
    return MORVEL_RESULT_RECORD;
}

/* FindFirstVolumeMountPoint root (CallS 15) */
int FindFirstMountPointCase(MorvelCall &call, MorvelResult &result)
{
    WCHAR *buf = (WCHAR *)MemLifoAlloc(call.Scratch(), kNameChars * sizeof(WCHAR), nullptr);
    FindFirstResult(result, FindFirstVolumeMountPointW(call.str, buf, kNameChars), buf);
    return MORVEL_RESULT_RECORD;
}

/* FindNextVolume, FindNextVolumeMountPoint find: {1 name}, or 0 at the end. */
int FindNextCase(MorvelCall &call, MorvelResult &result)
{
    WCHAR *buf = (WCHAR *)MemLifoAlloc(call.Scratch(), kNameChars * sizeof(WCHAR), nullptr);
    /* Windows refuses a find handle that is not one; Wine reads through
     * it, so the call runs under the guard and a fault is error 6. */
    HANDLE h = call.handle;
    BOOL ok = MorvelGuarded(
        [&]() {
            // Code 38 continues a volume search and 39 a mount point search. The handle must come
            // from the matching first call, as the opaque value does not record which one made it.
            return call.code == 38 ? FindNextVolumeW(h, buf, kNameChars)
                                   : FindNextVolumeMountPointW(h, buf, kNameChars);
        },
        FALSE, ERROR_INVALID_HANDLE);
    // There are three outcomes: a name, the plain integer 0 at the end of the search, and an error
    // for everything else. The end is kept apart so that a script can loop until 0 without
    // catching errors.
    if (ok) {
        Tcl_Obj *elems[2] = {Tcl_NewIntObj(1), WideToObj(buf)};
        result.SetObj(Tcl_NewListObj(2, elems));
    } else if (GetLastError() == ERROR_NO_MORE_FILES) {
        result.SetInt(RK_INT32, 0);
    } else {
        result.SetLastError();
    }
    return MORVEL_RESULT_RECORD;
}

/* FindVolumeClose, FindVolumeMountPointClose find */
int FindCloseCase(MorvelCall &call, MorvelResult &result)
{
    HANDLE h = call.handle;
    // Closing needs the same guard as the next calls, for the same reason. Code 7 closes a volume
    // search, and 8 a mount point search.
    BOOL ok = MorvelGuarded(
        [&]() { return call.code == 7 ? FindVolumeClose(h) : FindVolumeMountPointClose(h); },
        FALSE, ERROR_INVALID_HANDLE);
    result.SetInt(RK_OK_UNLESS_FALSE, ok);
    return MORVEL_RESULT_RECORD;
}

/* GetVolumeInformation root (empty: the current drive's root) */
int GetVolumeInformationCase(MorvelCall &call, MorvelResult &result)
{
    // Both buffers hold 256 characters, and the literal 256 is repeated in the call below. The
    // sizes have to be changed together.
    WCHAR *name = (WCHAR *)MemLifoAlloc(call.Scratch(), 256 * sizeof(WCHAR), nullptr);
    WCHAR *fs = (WCHAR *)MemLifoAlloc(call.Scratch(), 256 * sizeof(WCHAR), nullptr);
    DWORD serial = 0, maxcomp = 0, flags = 0;
    // The system takes null, not an empty string, as the root of the current drive.
    if (!GetVolumeInformationW(call.str[0] ? call.str : nullptr, name, 256, &serial, &maxcomp,
                               &flags, fs, 256)) {
        result.SetLastError();
        return MORVEL_RESULT_RECORD;
    }
    // The order is label, serial number, longest component, flags and file system name. The
    // numbers pass through int, so a serial of 0x80000000 or more appears negative: 0x80000000
    // becomes -2147483648.
    Tcl_Obj *elems[5] = {WideToObj(name), Tcl_NewIntObj((int)serial), Tcl_NewIntObj((int)maxcomp),
                         Tcl_NewIntObj((int)flags), WideToObj(fs)};
    result.SetObj(Tcl_NewListObj(5, elems));
    return MORVEL_RESULT_RECORD;
}

/* GetDiskFreeSpaceEx directory: {available total free} */
int GetDiskFreeSpaceExCase(MorvelCall &call, MorvelResult &result)
{
    ULARGE_INTEGER avail, total, freeb;
    if (!GetDiskFreeSpaceExW(call.str, &avail, &total, &freeb)) {
        result.SetLastError();
        return MORVEL_RESULT_RECORD;
    }
    // Byte counts need wide integers: 5 GiB is 5368709120, which does not fit in 32 bits. The
    // available amount is the one for the calling user and can be smaller than the free amount
    // where quotas apply.
    Tcl_Obj *elems[3] = {Tcl_NewWideIntObj((Tcl_WideInt)avail.QuadPart),
                         Tcl_NewWideIntObj((Tcl_WideInt)total.QuadPart),
                         Tcl_NewWideIntObj((Tcl_WideInt)freeb.QuadPart)};
    result.SetObj(Tcl_NewListObj(3, elems));
    return MORVEL_RESULT_RECORD;
}

/* GetVolumeNameForVolumeMountPoint, GetVolumePathName path */
int VolumeNameCase(MorvelCall &call, MorvelResult &result)
{
    WCHAR *buf = (WCHAR *)MemLifoAlloc(call.Scratch(), kNameChars * sizeof(WCHAR), nullptr);
    // Code 5 asks for the volume name and 6 for the path where the volume is mounted.
    BOOL ok = call.code == 5 ? GetVolumeNameForVolumeMountPointW(call.str, buf, kNameChars)
                             : GetVolumePathNameW(call.str, buf, kNameChars);
    // Neither function returns a length, so -1 has the text measured up to its terminator.
    if (ok)
        result.SetPtr(RK_WIDE_TEXT, buf, -1);
    else
        result.SetLastError();
    return MORVEL_RESULT_RECORD;
}

/* DeleteVolumeMountPoint mountpoint (CallS 4) */
int DeleteMountPointCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, DeleteVolumeMountPointW(call.str));
    return MORVEL_RESULT_RECORD;
}

/* GetDriveType root (CallS 3) */
int GetDriveTypeCase(MorvelCall &call, MorvelResult &result)
{
    // There is no error branch because GetDriveTypeW reports an unknown or missing root as one of
    // its ordinary type values, which the script has to check.
    result.SetInt(RK_INT32, (int)GetDriveTypeW(call.str[0] ? call.str : nullptr));
    return MORVEL_RESULT_RECORD;
}

/* GetLogicalDrives (Call 18) */
int GetLogicalDrivesCase(MorvelCall &, MorvelResult &result)
{
    // Bit 0 stands for drive A, bit 1 for B and so on, so a system with only C and D gives 4 + 8 =
    // 12.
    DWORD mask = GetLogicalDrives();
    if (mask == 0 && GetLastError() != 0)
        result.SetLastError();
    else
        result.SetInt(RK_INT32, (int)mask);
    return MORVEL_RESULT_RECORD;
}

/* GetFileType handle (CallH 40): 0 is an error only with a last error. */
int GetFileTypeCase(MorvelCall &call, MorvelResult &result)
{
    // FILE_TYPE_UNKNOWN is both a valid answer and the failure value, and only the last error
    // tells them apart. Without this reset, an error left by an earlier call would turn a valid
    // unknown type into a failure.
    SetLastError(0);
    DWORD type = GetFileType(call.handle);
    if (type == FILE_TYPE_UNKNOWN && GetLastError() != 0)
        result.SetLastError();
    else
        result.SetInt(RK_INT32, (int)type);
    return MORVEL_RESULT_RECORD;
}

/* SetVolumeLabel root label (CallSSSD 40): an empty label removes it. */
int SetVolumeLabelCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, SetVolumeLabelW(call.str, call.str2[0] ? call.str2 : nullptr));
    return MORVEL_RESULT_RECORD;
}

/* QueryDosDevice device (CallSSSD 41; empty: every device name) */
int QueryDosDeviceCase(MorvelCall &call, MorvelResult &result)
{
    constexpr DWORD kLimitChars = 128000;
    DWORD actual = 0;
    // The allocator reports through actual how much it really gave, and the first try uses all of
    // it, not just the 1000 bytes requested.
    WCHAR *buf = (WCHAR *)MemLifoAlloc(call.Scratch(), 1000, &actual);
    DWORD chars = actual / sizeof(WCHAR);
    for (;;) {
        DWORD n = QueryDosDeviceW(call.str, buf, chars);
        // A complete list ends with two nulls, so a nonzero count without them is treated as a
        // truncated answer and retried. The test for n < 2 comes first, because with n equal to 1
        // the index n - 2 would lie outside the buffer.
        bool cut = n != 0 && (n < 2 || buf[n - 1] != 0 || buf[n - 2] != 0);
        if (n != 0 && !cut) {
            result.SetObj(MultiSzToTcl(buf, (int)n));
            return MORVEL_RESULT_RECORD;
        }
        // Only a buffer that is too small leads to another round. Any other error, such as an
        // unknown device, is final.
        if (n == 0 && GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
            result.SetLastError();
            return MORVEL_RESULT_RECORD;
        }
        // Doubling is checked before allocating. Starting from 500 characters, the largest buffer
        // tried is 64000, because the next step reaches 128000 and raises the error. This also
        // guarantees that the loop ends.
        chars *= 2;
        if (chars >= kLimitChars)
            return RaiseWindowsError(call.interp, ERROR_INSUFFICIENT_BUFFER);
        buf = (WCHAR *)MemLifoAlloc(call.Scratch(), chars * sizeof(WCHAR), nullptr);
    }
}

/* DefineDosDevice: CallSSSD 42 {} device target flags (target empty: none) */
int DefineDosDeviceCase(MorvelCall &call, MorvelResult &result)
{
    // The first string of the call, call.str, is not used. The device is the second and the target
    // the third, with an empty target passed as null.
    result.SetInt(RK_OK_UNLESS_FALSE,
                  DefineDosDeviceW((DWORD)call.num, call.str2, call.str3[0] ? call.str3 : nullptr));
    return MORVEL_RESULT_RECORD;
}

/* SetVolumeMountPoint: CallSSSD 43 {} mountpoint volume */
int SetVolumeMountPointCase(MorvelCall &call, MorvelResult &result)
{
    // As with DefineDosDevice, the first string is ignored, and the mount point and volume are
    // taken from the second and third.
    result.SetInt(RK_OK_UNLESS_FALSE, SetVolumeMountPointW(call.str2, call.str3));
    return MORVEL_RESULT_RECORD;
}

// Each entry ties a call code to its handler and a description of its arguments and result. The
// descriptions repeat the argument order of the handlers, so both need changing together.
const MorvelCase call_cases[] = {
    {18, GetLogicalDrivesCase, "-> drive bit mask"},
    {23, LocaleIdCase, "-> 16-bit language ID"}, {24, LocaleIdCase, "-> 16-bit language ID"}, {25, LocaleIdCase, "-> locale ID"}, {26, LocaleIdCase, "-> locale ID"},
    {27, LocaleIdCase, "-> 16-bit language ID; 0 is an error"}, {28, LocaleIdCase, "-> 16-bit language ID; 0 is an error"}, {29, LocaleIdCase, "-> locale ID"}, {30, LocaleIdCase, "-> code page"},
    {31, LocaleIdCase, "-> code page"},
    {66, FindFirstVolumeCase, "-> {findhandle volumename}"},
    {10044, WTSSendMessageCase, "server handle, session ID int, title, message, style int, timeout int, wait bool -> the response code"},
    {10070, GetNumberFormatCase, "options int, locale int, flags int, value string, NumDigits int, LeadingZero int, Grouping int, decimal separator, thousands separator, NegativeOrder int -> formatted string"},
    {10071, GetCurrencyFormatCase, "options int, locale int, flags int, value string, NumDigits int, LeadingZero int, Grouping int, decimal separator, thousands separator, NegativeOrder int, PositiveOrder int, currency symbol -> formatted string"},
};
MorvelCaseTable call_table(MORVEL_CALL, call_cases);

const MorvelCase callu_cases[] = {
    {7, VerLanguageNameCase, "language ID int -> language name"},
};
MorvelCaseTable callu_table(MORVEL_CALLU, callu_cases);

// Codes 5 and 6 share a handler that tells them apart by call.code, so renumbering an entry also
// means changing the test in the handler.
const MorvelCase calls_cases[] = {
    {3, GetDriveTypeCase, "root path -> drive type integer"},
    {4, DeleteMountPointCase, "mount point -> empty"},
    {5, VolumeNameCase, "path -> volume name or path (buffer of 261 characters)"},
    {6, VolumeNameCase, "path -> volume name or path (buffer of 261 characters)"},
    {12, WTSOpenServerCase, "server name -> server \"HANDLE\""},
    {14, GetVolumeInformationCase, "root path (empty for the current) -> volume information"},
    {15, FindFirstMountPointCase, "root path -> {findhandle mountpointname}"},
    {16, GetDiskFreeSpaceExCase, "directory -> disk space"},
};
MorvelCaseTable calls_table(MORVEL_CALLS, calls_cases);

// Several pairs share a handler here: 7 and 8, 38 and 39, 2001 and 2002. Each handler tests for
// the first code of its pair and treats the other as the alternative.
const MorvelCase callh_cases[] = {
    {7, FindCloseCase, "find handle -> empty"},
    {8, FindCloseCase, "find handle -> empty"},
    {38, FindNextCase, "find handle -> {1 name}, or 0 when there are no more"},
    {39, FindNextCase, "find handle -> {1 name}, or 0 when there are no more"},
    {40, GetFileTypeCase, "file handle -> file type integer; a result of 0 is an error only when GetLastError is nonzero"},
    {49, WTSEnumerateSessionsCase, "server handle -> session list"},
    {50, WTSEnumerateProcessesCase, "server handle -> session process list"},
    {51, WTSCloseServerCase, "server handle (closed only when not null) -> empty"},
    {2001, WTSSessionActionCase, "server handle, session ID int, wait int -> empty"},
    {2002, WTSSessionActionCase, "server handle, session ID int, wait int -> empty"},
    {2003, WTSQuerySessionCase, "server handle, session ID int, information class int -> see the class table"},
};
MorvelCaseTable callh_table(MORVEL_CALLH, callh_cases);

const MorvelCase sssd_cases[] = {
    {40, SetVolumeLabelCase, "root path (empty for current), label (empty for none) -> empty"},
    {41, QueryDosDeviceCase, "device name (empty for all) -> list of target paths (or of all device names)"},
    {42, DefineDosDeviceCase, "flags devname path"},
    {43, SetVolumeMountPointCase, "vol name"},
};
MorvelCaseTable sssd_table(MORVEL_CALLSSSD, sssd_cases);

} // namespace
