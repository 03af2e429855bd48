/*
 * sysinfo.cpp --
 *
 *	Facts about the running system (version, processors and memory,
 *	per-processor times, page files, computer names, last input), the
 *	file-system redirection switches of a 32-bit process on a 64-bit
 *	system, user profiles, initialisation-file ("profile") sections and
 *	values, environment expansion, and the shutdown, logoff, lock and
 *	suspend calls.
 *
 *	The kernel queries share the resolved NtQuerySystemInformation of
 *	resolve.cpp; the redirection and Wow64 directory functions are looked
 *	up at first use, so the module loads on systems without them. The
 *	slots below are written once and only read afterwards.
 */
#include "core/dispatch.h"
#include "system/internal.h"
#include <powrprof.h>
#include <userenv.h>
#include <cstring>
#include <cwchar>

using namespace MorvelArg;

namespace {

// Handlers here each wrap a Windows query or action and are reached through the four numbered
// tables at the end, whose static objects hand them to the dispatcher. A handler takes its input
// either from fields already filled in MorvelCall or by parsing argv with MorvelGetArgs. It ends
// by setting a Tcl result and returning TCL_OK, by describing a value in MorvelResult and
// returning MORVEL_RESULT_RECORD, or by raising an error. Text in a result record must outlive the
// handler, so it comes from call.Scratch() or the heap, while data converted to Tcl objects on the
// spot can live in a local ScratchFrame.
void *volatile wow64_disable;
void *volatile wow64_revert;
void *volatile wow64_enable;
void *volatile wow64_directory;

// The WINAPI convention in these types has to match the exported functions; in a 32-bit process a
// mismatch would leave the stack unbalanced after the call.
typedef BOOL(WINAPI *Wow64DisableFn)(PVOID *);
typedef BOOL(WINAPI *Wow64RevertFn)(PVOID);
// Argument and result are the one-byte BOOLEAN, not the four-byte BOOL. Declared as BOOL, the
// result would be tested together with register bits the function does not define.
typedef BOOLEAN(WINAPI *Wow64EnableFn)(BOOLEAN);
typedef UINT(WINAPI *Wow64DirectoryFn)(LPWSTR, UINT);

// Clears whatever result the interpreter holds before raising CODE. It serves the cases where the
// code is known explicitly, such as a failed lookup or an NTSTATUS translation, rather than being
// left in GetLastError.
int WinError(Tcl_Interp *interp, DWORD code)
{
    Tcl_ResetResult(interp);
    return RaiseWindowsError(interp, code);
}

// Appends a name and its value as two separate elements, so repeated calls build a flat list that
// Tcl can read as a dictionary. LIST must be unshared, as a freshly made one is, because Tcl
// panics on appending to a shared object.
Tcl_Obj *Named(Tcl_Obj *list, const char *name, Tcl_Obj *value)
{
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(name, -1));
    Tcl_ListObjAppendElement(nullptr, list, value);
    return list;
}

Tcl_Obj *LargeObj(const LARGE_INTEGER &v)
{
    return Tcl_NewWideIntObj((Tcl_WideInt)v.QuadPart);
}

// Going through ULONG_PTR makes the widening unsigned: a 32-bit pointer 0x80000000 becomes
// 2147483648, not a negative number.
Tcl_Obj *PtrObj(const void *p)
{
    return Tcl_NewWideIntObj((Tcl_WideInt)(ULONG_PTR)p);
}

/* ---- Version, processors, memory --------------------------------------- */

int GetVersionExCase(MorvelCall &call, MorvelResult &)
{
    OSVERSIONINFOEXW vi;
    memset(&vi, 0, sizeof(vi));
    // The size tells the system which structure it was given. The EX size is what gets the service
    // pack, suite and product type fields filled.
    vi.dwOSVersionInfoSize = sizeof(vi);
    // On newer systems the version reported depends on the manifest of the running executable, so
    // it may be lower than the real one.
    if (!GetVersionExW((OSVERSIONINFOW *)&vi))
        return RaiseLastWindowsError(call.interp);
    Tcl_Obj *l = Tcl_NewListObj(0, nullptr);
    Named(l, "dwOSVersionInfoSize", Tcl_NewIntObj((int)vi.dwOSVersionInfoSize));
    Named(l, "dwMajorVersion", Tcl_NewIntObj((int)vi.dwMajorVersion));
    Named(l, "dwMinorVersion", Tcl_NewIntObj((int)vi.dwMinorVersion));
    Named(l, "dwBuildNumber", Tcl_NewIntObj((int)vi.dwBuildNumber));
    Named(l, "dwPlatformId", Tcl_NewIntObj((int)vi.dwPlatformId));
    Named(l, "wServicePackMajor", Tcl_NewIntObj(vi.wServicePackMajor));
    Named(l, "wServicePackMinor", Tcl_NewIntObj(vi.wServicePackMinor));
    Named(l, "wSuiteMask", Tcl_NewIntObj(vi.wSuiteMask));
    Named(l, "wProductType", Tcl_NewIntObj(vi.wProductType));
    Named(l, "wReserved", Tcl_NewIntObj(vi.wReserved));
    Tcl_SetObjResult(call.interp, l);
    return TCL_OK;
}

int GetSystemInfoCase(MorvelCall &call, MorvelResult &)
{
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    // This list carries no names, unlike the version list, so scripts depend on the position of
    // each element. New values can only go at the end. The two addresses and the processor mask
    // are pointer-sized and need wide integers.
    Tcl_Obj *v[10] = {
        Tcl_NewIntObj(si.wProcessorArchitecture),
        Tcl_NewIntObj((int)si.dwPageSize),
        PtrObj(si.lpMinimumApplicationAddress),
        PtrObj(si.lpMaximumApplicationAddress),
        Tcl_NewWideIntObj((Tcl_WideInt)si.dwActiveProcessorMask),
        Tcl_NewIntObj((int)si.dwNumberOfProcessors),
        Tcl_NewIntObj((int)si.dwProcessorType),
        Tcl_NewIntObj((int)si.dwAllocationGranularity),
        Tcl_NewIntObj(si.wProcessorLevel),
        Tcl_NewIntObj(si.wProcessorRevision),
    };
    Tcl_SetObjResult(call.interp, Tcl_NewListObj(10, v));
    return TCL_OK;
}

int GlobalMemoryStatusCase(MorvelCall &call, MorvelResult &)
{
    ULONGLONG total_phys, avail_phys, total_page, avail_page;
    MEMORYSTATUSEX ex;
    memset(&ex, 0, sizeof(ex));
    ex.dwLength = sizeof(ex);
    // The 64-bit query is preferred. The older call below is only a fallback, and its
    // pointer-sized fields cannot express more than 4 GB in a 32-bit process.
    if (GlobalMemoryStatusEx(&ex)) {
        total_phys = ex.ullTotalPhys;
        avail_phys = ex.ullAvailPhys;
        total_page = ex.ullTotalPageFile;
        avail_page = ex.ullAvailPageFile;
    } else {
        MEMORYSTATUS ms;
        memset(&ms, 0, sizeof(ms));
        ms.dwLength = sizeof(ms);
        GlobalMemoryStatus(&ms);
        total_phys = ms.dwTotalPhys;
        avail_phys = ms.dwAvailPhys;
        total_page = ms.dwTotalPageFile;
        avail_page = ms.dwAvailPageFile;
    }
    // Both branches fill the same four variables, so the order here is the same whichever call
    // answered: physical total and available, then page file total and available, in bytes.
    Tcl_Obj *v[4] = {
        Tcl_NewWideIntObj((Tcl_WideInt)total_phys), Tcl_NewWideIntObj((Tcl_WideInt)avail_phys),
        Tcl_NewWideIntObj((Tcl_WideInt)total_page), Tcl_NewWideIntObj((Tcl_WideInt)avail_page)};
    Tcl_SetObjResult(call.interp, Tcl_NewListObj(4, v));
    return TCL_OK;
}

/* One record of SystemProcessorPerformanceInformation (class 8). */
struct ProcessorTimes {
    LARGE_INTEGER IdleTime;
    LARGE_INTEGER KernelTime;
    LARGE_INTEGER UserTime;
    LARGE_INTEGER DpcTime;
    LARGE_INTEGER InterruptTime;
    ULONG InterruptCount;
};
// Five 8-byte times make 40 bytes, the count adds 4, and alignment pads the record to 48. The
// kernel writes an array with this stride, so a different size would shift every record after the
// first.
static_assert(sizeof(ProcessorTimes) == 48, "48 bytes per processor");

int SystemProcessorTimesCase(MorvelCall &call, MorvelResult &)
{
    // The function is resolved at run time, so a null pointer is an ordinary outcome and is
    // reported as a missing procedure.
    MorvelNtQuerySystemInformationFn query = MorvelNtQuerySystemInformation();
    if (query == nullptr)
        return WinError(call.interp, ERROR_PROC_NOT_FOUND);
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    DWORD n = si.dwNumberOfProcessors;
    // One record per processor is requested, for example 8 * 48 = 384 bytes for eight processors.
    size_t bytes = (size_t)n * sizeof(ProcessorTimes);
    // The frame bounds the life of the scratch block to this call. That is enough because the
    // times are copied into Tcl integers before the return.
    ScratchFrame frame(call.ctx->scratch_lifo);
    ProcessorTimes *t = (ProcessorTimes *)MorvelScratchOrNull(&call.ctx->scratch_lifo, bytes);
    if (t == nullptr)
        return RaiseExtensionError(call.interp, nullptr, MORVEL_ERROR_LIMIT);
    ULONG got = 0;
    LONG status = query(8, t, (ULONG)bytes, &got);
    // An NTSTATUS is negative for errors, and zero or positive for success and informational
    // codes. It is not a Windows error code, hence the translation before raising it.
    if (status < 0)
        return WinError(call.interp, NtStatusToWindowsError(status));
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (DWORD i = 0; i < n; ++i) {
        Tcl_Obj *rec = Tcl_NewListObj(0, nullptr);
        Named(rec, "IdleTime", LargeObj(t[i].IdleTime));
        Named(rec, "KernelTime", LargeObj(t[i].KernelTime));
        Named(rec, "UserTime", LargeObj(t[i].UserTime));
        Named(rec, "DpcTime", LargeObj(t[i].DpcTime));
        Named(rec, "InterruptTime", LargeObj(t[i].InterruptTime));
        Named(rec, "InterruptCount", Tcl_NewIntObj((int)t[i].InterruptCount));
        Tcl_ListObjAppendElement(nullptr, list, rec);
    }
    Tcl_SetObjResult(call.interp, list);
    return TCL_OK;
}

/* One record of SystemPageFileInformation (class 18). */
struct PagefileRecord {
    ULONG NextEntryOffset;
    ULONG TotalSize;
    ULONG TotalInUse;
    ULONG PeakUsage;
    USHORT NameLength;     /* bytes */
    USHORT NameMaximumLength;
    WCHAR *NameBuffer;
};

int SystemPagefileInformationCase(MorvelCall &call, MorvelResult &)
{
    MorvelNtQuerySystemInformationFn query = MorvelNtQuerySystemInformation();
    if (query == nullptr)
        return WinError(call.interp, ERROR_PROC_NOT_FOUND);
    // The size needed is not known beforehand, so the query is repeated with a larger block until
    // it fits. If the allocator grants exactly what is asked, the sizes run 2000, 4000, 8000,
    // 16000, 32000.
    DWORD want = 2000;
    for (;;) {
        // Declared inside the loop, so each attempt has its own frame and the block that was too
        // small is given up before the next one is requested.
        ScratchFrame frame(call.ctx->scratch_lifo);
        DWORD size = 0;
        char *buf = (char *)MemLifoAlloc(&call.ctx->scratch_lifo, want, &size);
        ULONG got = 0;
        LONG status = query(18, buf, size, &got);
        // Only a length mismatch leads to a retry, and only below 32000 bytes. At that size the
        // mismatch falls through to the error return, which is what ends the loop.
        if (status == MORVEL_STATUS_INFO_LENGTH_MISMATCH && size <= 31999) {
            want = size * 2 > 32000 ? 32000 : size * 2;
            continue;
        }
        if (status < 0)
            return WinError(call.interp, NtStatusToWindowsError(status));
        /* No page file at all: nothing was written. */
        Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
        size_t offset = 0;
        // Subtracting OFFSET cannot wrap, because the check at the bottom keeps it at or below
        // SIZE. With 2000 bytes and a first step of 80, 1920 bytes remain for the second record.
        // The comparison ensures that a whole record header fits before it is read.
        while (got != 0 && size - offset >= sizeof(PagefileRecord)) {
            const PagefileRecord *r = (const PagefileRecord *)(buf + offset);
            Tcl_Obj *rec = Tcl_NewListObj(0, nullptr);
            Named(rec, "CurrentSize", Tcl_NewIntObj((int)r->TotalSize));
            Named(rec, "TotalUsed", Tcl_NewIntObj((int)r->TotalInUse));
            Named(rec, "PeakUsed", Tcl_NewIntObj((int)r->PeakUsage));
            // The name is taken by its byte length, not up to a terminator, and is converted now,
            // while the frame still holds the buffer.
            Named(rec, "FileName", CountedWideToTcl(r->NameBuffer, r->NameLength));
            Tcl_ListObjAppendElement(nullptr, list, rec);
            // A zero step marks the last record. A step beyond the remaining bytes also ends the
            // walk, keeping the records already collected.
            if (r->NextEntryOffset == 0 || r->NextEntryOffset > size - offset)
                break;
            offset += r->NextEntryOffset;
        }
        Tcl_SetObjResult(call.interp, list);
        return TCL_OK;
    }
}

int GetProfileTypeCase(MorvelCall &call, MorvelResult &result)
{
    DWORD type = 0;
    BOOL ok = GetProfileType(&type);
    if (ok)
        result.SetInt(RK_INT32, (int)type);
    else
        result.SetLastError();
    return MORVEL_RESULT_RECORD;
}

/* ---- Names ------------------------------------------------------------- */

enum { NAME_CHARS = 261 };

int GetComputerNameCase(MorvelCall &call, MorvelResult &result)
{
    // No local ScratchFrame here: the result record will point into this buffer, and a frame would
    // end its life on return, before the record is used.
    WCHAR *buf = (WCHAR *)MemLifoAlloc(call.Scratch(), NAME_CHARS * sizeof(WCHAR), nullptr);
    DWORD n = NAME_CHARS;
    // N goes in as the capacity and comes back as the length without the terminating NUL, so it
    // can be used as the text length unchanged.
    if (GetComputerNameW(buf, &n))
        result.SetPtr(RK_WIDE_TEXT, buf, (int)n);
    else
        result.SetLastError();
    return MORVEL_RESULT_RECORD;
}

int GetComputerNameExCase(MorvelCall &call, MorvelResult &result)
{
    WCHAR *buf = (WCHAR *)MemLifoAlloc(call.Scratch(), NAME_CHARS * sizeof(WCHAR), nullptr);
    DWORD n = NAME_CHARS;
    // The format number is passed on unchecked, leaving the system to refuse values it does not
    // know. A DNS name too long for the buffer also ends as an error, since there is no second
    // attempt with a larger one.
    if (GetComputerNameExW((COMPUTER_NAME_FORMAT)call.num, buf, &n))
        result.SetPtr(RK_WIDE_TEXT, buf, (int)n);
    else
        result.SetLastError();
    return MORVEL_RESULT_RECORD;
}

/* ---- File-system redirection ------------------------------------------- */

int Wow64DisableCase(MorvelCall &call, MorvelResult &result)
{
    Wow64DisableFn fn = (Wow64DisableFn)MorvelResolveOnce(&wow64_disable, L"kernel32.dll",
                                                          "Wow64DisableWow64FsRedirection");
    if (fn == nullptr)
        return WinError(call.interp, ERROR_PROC_NOT_FOUND);
    PVOID old = nullptr;
    // Redirection is switched for the calling thread only. The value stored in OLD has to be given
    // back to the revert command on that same thread.
    if (!fn(&old))
        return RaiseLastWindowsError(call.interp);
    result.SetPtr(RK_VOIDPTR, old);
    return MORVEL_RESULT_RECORD;
}

int Wow64RevertCase(MorvelCall &call, MorvelResult &result)
{
    void *old;
    // Arguments are parsed before the function is looked up, so a malformed call gets the argument
    // error even where the function does not exist.
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&old, nullptr), End()) != TCL_OK)
        return TCL_ERROR;
    Wow64RevertFn fn = (Wow64RevertFn)MorvelResolveOnce(&wow64_revert, L"kernel32.dll",
                                                        "Wow64RevertWow64FsRedirection");
    if (fn == nullptr)
        return WinError(call.interp, ERROR_PROC_NOT_FOUND);
    result.SetInt(RK_OK_UNLESS_FALSE, fn(old));
    return MORVEL_RESULT_RECORD;
}

int Wow64EnableCase(MorvelCall &call, MorvelResult &)
{
    Wow64EnableFn fn = (Wow64EnableFn)MorvelResolveOnce(&wow64_enable, L"kernel32.dll",
                                                        "Wow64EnableWow64FsRedirection");
    if (fn == nullptr)
        return WinError(call.interp, ERROR_PROC_NOT_FOUND);
    // Clearing the code first means a failure that sets none is not reported with a leftover from
    // an earlier call; the fallback below then supplies one.
    SetLastError(0);
    // Only the low byte counts: 1 enables redirection, but 256 is 0x100, whose low byte is 0, and
    // so disables it.
    if (!fn((BOOLEAN)(call.num & 0xFF))) {
        DWORD err = GetLastError();
        return WinError(call.interp, err ? err : ERROR_INVALID_FUNCTION);
    }
    return TCL_OK;
}

int GetSystemWow64DirectoryCase(MorvelCall &call, MorvelResult &result)
{
    Wow64DirectoryFn fn = (Wow64DirectoryFn)MorvelResolveOnce(&wow64_directory, L"kernel32.dll",
                                                              "GetSystemWow64DirectoryW");
    if (fn == nullptr)
        return WinError(call.interp, ERROR_PROC_NOT_FOUND);
    WCHAR *buf = (WCHAR *)MemLifoAlloc(call.Scratch(), NAME_CHARS * sizeof(WCHAR), nullptr);
    UINT n = fn(buf, NAME_CHARS);
    if (n == 0)
        return RaiseLastWindowsError(call.interp);
    // On success the count excludes the NUL, so 260 is the longest path that fits. A larger count
    // is the size required, and the buffer then holds no usable path.
    if (n > NAME_CHARS - 1)
        return WinError(call.interp, ERROR_INSUFFICIENT_BUFFER);
    result.SetPtr(RK_WIDE_TEXT, buf, (int)n);
    return MORVEL_RESULT_RECORD;
}

/* ---- User profiles ----------------------------------------------------- */

/* Morvel_LoadUserProfile token flags username profilepath */
int LoadUserProfileCase(MorvelCall &call, MorvelResult &result)
{
    HANDLE token;
    int flags;
    const WCHAR *user, *path;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&token, nullptr), Int(&flags),
                      WStr(&user), WStrEmptyNull(&path), End()) != TCL_OK)
        return TCL_ERROR;
    PROFILEINFOW pi;
    // Clearing leaves the members not set below null, among them the default profile path and the
    // server name.
    memset(&pi, 0, sizeof(pi));
    pi.dwSize = sizeof(pi);
    pi.dwFlags = (DWORD)flags;
    // The structure declares its strings as writable, which is the only reason for the casts. Both
    // strings belong to the parsed arguments.
    pi.lpUserName = const_cast<WCHAR *>(user);
    pi.lpProfilePath = const_cast<WCHAR *>(path);
    if (!LoadUserProfileW(token, &pi))
        return RaiseLastWindowsError(call.interp);
    // The handle is a registry key that keeps the profile loaded. It is to be released through the
    // unload command, with the token used here, and not closed like an ordinary key.
    result.SetPtr(RK_HANDLE_OR_ERROR, pi.hProfile);
    return MORVEL_RESULT_RECORD;
}

int UnloadUserProfileCase(MorvelCall &call, MorvelResult &result)
{
    HANDLE token, profile;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&token, nullptr),
                      Opaque(&profile, nullptr), End()) != TCL_OK)
        return TCL_ERROR;
    result.SetInt(RK_OK_UNLESS_FALSE, UnloadUserProfile(token, profile));
    return MORVEL_RESULT_RECORD;
}

/* ---- Environment expansion --------------------------------------------- */

int ExpandEnvironmentStringsCase(MorvelCall &call, MorvelResult &result)
{
    // The string to expand is already in call.str, so anything left in argv is a surplus argument.
    if (call.argc != 0)
        return RaiseExtensionError(call.interp, nullptr, MORVEL_ERROR_BAD_ARG_COUNT);
    WCHAR *buf = (WCHAR *)MemLifoAlloc(call.Scratch(), NAME_CHARS * sizeof(WCHAR), nullptr);
    // The count returned includes the terminating NUL, unlike that of GetComputerNameW. A result
    // of "C:\Windows" gives 11, and the text length passed on is 10.
    DWORD n = ExpandEnvironmentStringsW(call.str, buf, NAME_CHARS);
    if (n == 0)
        return RaiseLastWindowsError(call.interp);
    // A count of exactly 261 still fits. Anything larger is the size required, and it becomes the
    // size of the heap block for the second attempt.
    if (n > NAME_CHARS) {
        DWORD size = n;
        WCHAR *big = (WCHAR *)HeapAllocOrPanic((size_t)size * sizeof(WCHAR));
        n = ExpandEnvironmentStringsW(call.str, big, size);
        if (n == 0) {
            // The error code is saved before the block is freed, because freeing may change it.
            DWORD err = GetLastError();
            MorvelHeapFree(big);
            return WinError(call.interp, err ? err : ERROR_INVALID_PARAMETER);
        }
        // Another thread can lengthen a variable between the two calls. The block is then too
        // small again, and the call fails instead of returning incomplete text.
        if (n > size) {
            MorvelHeapFree(big);
            return RaiseExtensionError(
                call.interp, "The environment changed while the string was being expanded.",
                MORVEL_ERROR_INVALID_STATE);
        }
        // The record kind passes the heap block on with the result, so this path must not free it,
        // while the two error paths above do.
        result.SetPtr(RK_WIDE_TEXT_FREED, big, (int)n - 1);
        return MORVEL_RESULT_RECORD;
    }
    result.SetPtr(RK_WIDE_TEXT, buf, (int)n - 1);
    return MORVEL_RESULT_RECORD;
}

/* ---- Initialisation files ---------------------------------------------- */

/*
 * FileNameTooLong --
 *	Whether the initialisation-file name FILE (NULL: the system's own)
 *	is too long for the profile functions, which work in buffers of
 *	MAX_PATH characters; a bare name stands for a file in the Windows
 *	directory and is measured with it. Some implementations overrun their
 *	buffer instead of failing, so such names are refused before the call.
 */
bool FileNameTooLong(const WCHAR *file)
{
    if (file == nullptr)
        return false;
    size_t n = wcslen(file);
    // The terminator needs a place too, so 259 characters is the longest name accepted.
    if (n >= MAX_PATH)
        return true;
    // A name with either kind of slash is measured as it stands; only a bare name is measured
    // together with the Windows directory.
    if (wcschr(file, L'\\') == nullptr && wcschr(file, L'/') == nullptr) {
        WCHAR windir[MAX_PATH];
        UINT w = GetWindowsDirectoryW(windir, MAX_PATH);
        // The 1 is for the joining backslash. With "C:\Windows" (10 characters), a bare name of
        // 248 gives 259 and passes, while 249 gives 260 and is refused. If the directory cannot be
        // found, the name is refused as well.
        if (w == 0 || w >= MAX_PATH || w + 1 + n >= MAX_PATH)
            return true;
    }
    return false;
}

// The name is refused before any system call has failed, so the code is given explicitly instead
// of being read from GetLastError.
int FileNameError(Tcl_Interp *interp)
{
    return WinError(interp, ERROR_FILENAME_EXCED_RANGE);
}

/* Reads a double-NUL list with READ(buffer, chars), doubling a scratch
 * block from 1000 bytes while the count shows truncation (at least the
 * size minus 2), and makes the strings the result. */
template <typename F>
int ProfileList(MorvelCall &call, F read)
{
    DWORD want = 1000;
    for (;;) {
        ScratchFrame frame(call.ctx->scratch_lifo);
        DWORD bytes = 0;
        WCHAR *buf = (WCHAR *)MorvelScratchOrNull(&call.ctx->scratch_lifo, want, &bytes);
        // The size doubles with no limit of its own, so a refused allocation is what stops a list
        // that never fits.
        if (buf == nullptr)
            return RaiseExtensionError(call.interp, nullptr, MORVEL_ERROR_LIMIT);
        DWORD chars = bytes / sizeof(WCHAR);
        DWORD n = read(buf, chars);
        // A 1000-byte block holds 500 characters, and a truncated list reports 498. A complete
        // list of exactly that length looks the same and simply costs one more pass.
        if (n < chars - 2) {
            // The extra 1 takes in the NUL that closes the list. The lines "a=1" and "b=2" give a
            // count of 8, and 9 characters are converted. An empty list gives 0, and just one NUL
            // is converted.
            Tcl_SetObjResult(call.interp, MultiSzToTcl(buf, (int)n + 1));
            return TCL_OK;
        }
        want = bytes * 2;
    }
}

/* GetPrivateProfileSection (CallSSSD 9 file section): the section's
 * key=value lines, from the system's own file when FILE is empty. */
int GetPrivateProfileSectionCase(MorvelCall &call, MorvelResult &)
{
    const WCHAR *file = call.str, *section = call.str2;
    if (FileNameTooLong(file))
        return FileNameError(call.interp);
    // The lambda keeps copies of the pointers, not of the text, which is enough because
    // ProfileList runs it only before returning.
    return ProfileList(call, [file, section](WCHAR *b, DWORD n) {
        return file ? GetPrivateProfileSectionW(section, b, n, file)
                    : GetProfileSectionW(section, b, n);
    });
}

/* GetPrivateProfileSectionNames file: empty names the system's own file. */
int GetPrivateProfileSectionNamesCase(MorvelCall &call, MorvelResult &)
{
    if (call.argc != 0)
        return RaiseExtensionError(call.interp, nullptr, MORVEL_ERROR_BAD_ARG_COUNT);
    // An empty string cannot be passed on as it is; null is what makes the system call read its
    // own file.
    const WCHAR *file = call.str[0] ? call.str : nullptr;
    if (FileNameTooLong(file))
        return FileNameError(call.interp);
    return ProfileList(call, [file](WCHAR *b, DWORD n) {
        return GetPrivateProfileSectionNamesW(b, n, file);
    });
}

/* GetPrivateProfileInt (CallSSSD 7 section key file default) */
int GetPrivateProfileIntCase(MorvelCall &call, MorvelResult &result)
{
    if (FileNameTooLong(call.str3))
        return FileNameError(call.interp);
    // A missing section, key or file is not an error: the default in call.num comes back. The
    // unsigned result is viewed as signed, so 4294967291 is returned as -5.
    result.SetInt(RK_INT32, (int)GetPrivateProfileIntW(call.str, call.str2, call.num, call.str3));
    return MORVEL_RESULT_RECORD;
}

/* GetProfileInt (CallSSSD 8 {} section key default) */
int GetProfileIntCase(MorvelCall &call, MorvelResult &result)
{
    // The section is in str2 and the key in str3, one field later than in
    // GetPrivateProfileIntCase, because the first string of this command is a placeholder. No file
    // name is involved, so there is no length to check.
    result.SetInt(RK_INT32, (int)GetProfileIntW(call.str2, call.str3, call.num));
    return MORVEL_RESULT_RECORD;
}

/* WritePrivateProfileString section key value file: "__null__" as key or
 * value deletes the section or the key. */
int WritePrivateProfileStringCase(MorvelCall &call, MorvelResult &result)
{
    const WCHAR *section, *key, *value, *file;
    // Only key and value can become null through the token. Section and file are parsed as plain
    // strings.
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStr(&section), WStrNullToken(&key),
                      WStrNullToken(&value), WStr(&file), End()) != TCL_OK)
        return TCL_ERROR;
    if (FileNameTooLong(file))
        return FileNameError(call.interp);
    result.SetInt(RK_OK_UNLESS_FALSE, WritePrivateProfileStringW(section, key, value, file));
    return MORVEL_RESULT_RECORD;
}

/* WriteProfileString section key value, each may be "__null__". */
int WriteProfileStringCase(MorvelCall &call, MorvelResult &result)
{
    const WCHAR *section, *key, *value;
    // Unlike in WritePrivateProfileStringCase, the section too can become null through the token.
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStrNullToken(&section),
                      WStrNullToken(&key), WStrNullToken(&value), End()) != TCL_OK)
        return TCL_ERROR;
    result.SetInt(RK_OK_UNLESS_FALSE, WriteProfileStringW(section, key, value));
    return MORVEL_RESULT_RECORD;
}

/* ---- Shutdown, logoff, lock, suspend ----------------------------------- */

/* InitiateSystemShutdown machine message timeout force reboot */
int InitiateSystemShutdownCase(MorvelCall &call, MorvelResult &result)
{
    const WCHAR *machine, *message;
    int timeout, force, reboot;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStrEmptyNull(&machine),
                      WStrEmptyNull(&message), Int(&timeout), Bool(&force), Bool(&reboot),
                      End()) != TCL_OK)
        return TCL_ERROR;
    // With a timeout of 0 the shutdown starts at once, leaving no interval in which
    // AbortSystemShutdownCase could cancel it. No privilege is enabled here, so the process must
    // already have the shutdown privilege enabled.
    result.SetInt(RK_OK_UNLESS_FALSE,
                  InitiateSystemShutdownW(const_cast<WCHAR *>(machine),
                                          const_cast<WCHAR *>(message), (DWORD)timeout,
                                          force != 0, reboot != 0));
    return MORVEL_RESULT_RECORD;
}

int AbortSystemShutdownCase(MorvelCall &call, MorvelResult &result)
{
    if (call.argc != 0)
        return RaiseExtensionError(call.interp, nullptr, MORVEL_ERROR_BAD_ARG_COUNT);
    // Null selects the local computer, so an empty name is turned into it. The cast only satisfies
    // the writable parameter type.
    WCHAR *machine = call.str[0] ? const_cast<WCHAR *>(call.str) : nullptr;
    result.SetInt(RK_OK_UNLESS_FALSE, AbortSystemShutdownW(machine));
    return MORVEL_RESULT_RECORD;
}

int ExitWindowsExCase(MorvelCall &call, MorvelResult &result)
{
    // The system call only starts the logoff or shutdown and returns without waiting, so success
    // means that the request was accepted, not that the session will end.
    result.SetInt(RK_OK_UNLESS_FALSE, ExitWindowsEx((UINT)call.num, (DWORD)call.num2));
    return MORVEL_RESULT_RECORD;
}

/* SetSuspendState hibernate force disablewakeevents */
int SetSuspendStateCase(MorvelCall &call, MorvelResult &result)
{
    int hibernate, force, nowake;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Bool(&hibernate), Bool(&force),
                      Bool(&nowake), End()) != TCL_OK)
        return TCL_ERROR;
    // SetSuspendState returns a one-byte BOOLEAN, which is normalised to 0 or 1 for the integer
    // record.
    result.SetInt(RK_OK_UNLESS_FALSE,
                  SetSuspendState(hibernate != 0, force != 0, nowake != 0) ? 1 : 0);
    return MORVEL_RESULT_RECORD;
}

int SetThreadExecutionStateCase(MorvelCall &call, MorvelResult &result)
{
    // Flags use the top bit, so both directions rely on the 32-bit pattern: a previous state of
    // 0x80000001 is returned as -2147483647, and passing that number back restores the same flags.
    // A result of 0 means the call failed and is returned as a plain integer.
    result.SetInt(RK_INT32, (int)SetThreadExecutionState((EXECUTION_STATE)(DWORD)call.num));
    return MORVEL_RESULT_RECORD;
}

// The numbers are the interface that scripts use, so an existing one must keep its meaning.
// Handlers in this table that need arguments parse them from argv.
const MorvelCase call_cases[] = {
    {32, GetComputerNameCase, "-> name (buffer of 261 characters)"},
    {33, GetVersionExCase, "-> version list"},
    {34, GetSystemInfoCase, "-> system information list"},
    {35, GlobalMemoryStatusCase, "-> memory status"},
    {36, SystemProcessorTimesCase, "-> processor times"},
    {37, SystemPagefileInformationCase, "-> page files"},
    {38, GetProfileTypeCase, "-> profile type integer"},
    {41, Wow64DisableCase, "-> the previous state as a \"void*\" opaque pointer"},
    {42, GetSystemWow64DirectoryCase, "-> directory path"},
    {1018, Wow64RevertCase, "the opaque pointer returned by the disable command -> empty"},
    {10072, InitiateSystemShutdownCase, "machine (empty for local), message (empty for none), timeout int, force bool, reboot bool -> empty"},
    {10075, WritePrivateProfileStringCase, "section, key, value, file -> empty"},
    {10076, WriteProfileStringCase, "section, key, value -> empty"},
    {10078, LoadUserProfileCase, "token handle, flags int, user name, profile path (empty for none) -> profile as a \"HANDLE\" opaque pointer"},
    {10079, UnloadUserProfileCase, "token handle, profile handle -> empty"},
    {10080, SetSuspendStateCase, "hibernate bool, force bool, disable-wake-events bool -> empty"},
};
// Constructing this static object is what makes the cases known, with no explicit registration
// call. The array is kept by name at namespace scope, so it lasts as long as the table object.
MorvelCaseTable call_table(MORVEL_CALL, call_cases);

// These handlers read their integers from call.num, and ExitWindowsExCase also from call.num2,
// without parsing argv. They therefore depend on being listed under this command.
const MorvelCase callu_cases[] = {
    {15, GetComputerNameExCase, "name format int -> name (buffer of 261 characters)"},
    {16, Wow64EnableCase, "enable (low byte of the integer) -> empty"},
    {19, SetThreadExecutionStateCase, "flags int -> the previous state as an integer"},
    {1007, ExitWindowsExCase, "flags int, reason int -> empty"},
};
MorvelCaseTable callu_table(MORVEL_CALLU, callu_cases);

// The single string arrives in call.str, and each of these handlers rejects a call that still has
// arguments in argv.
const MorvelCase calls_cases[] = {
    {17, AbortSystemShutdownCase, "machine (empty for local) -> empty"},
    {18, GetPrivateProfileSectionNamesCase, "file -> list of section names"},
    {22, ExpandEnvironmentStringsCase, "string -> expanded string"},
};
MorvelCaseTable calls_table(MORVEL_CALLS, calls_cases);

// These handlers share three string fields and one integer but assign them differently: the file
// is in str3 for case 7 and in str for case 9, and case 8 uses none.
const MorvelCase callsssd_cases[] = {
    {7, GetPrivateProfileIntCase, "app key ival file"},
    {8, GetProfileIntCase, "app key ival"},
    {9, GetPrivateProfileSectionCase, "app file"},
};
MorvelCaseTable callsssd_table(MORVEL_CALLSSSD, callsssd_cases);

} // namespace
