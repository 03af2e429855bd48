/*
 * errors.cpp --
 *
 *	Extension and Windows errors, their messages and errorCode lists, the
 *	network-provider form, NTSTATUS translation, the in-interpreter message
 *	log and the event-log report.
 *
 *	The module handles and the resolved address below are filled on first
 *	use without a lock: concurrent first users store the same values.
 */
#include "core/morvel.h"
#include "core/seh_guard.h"
#include <winnetwk.h>
#include <ntsecapi.h>
#include <cerrno>
#include <cstdio>

// Turns extension codes, Windows codes and NTSTATUS values into Tcl messages, and the first two
// also into errorCode lists. The Raise functions build on the message and list builders and return
// TCL_ERROR, so a command can return their value directly. Windows errors go through
// RaiseWindowsError, which appends to whatever result is already there; callers that want a clean
// message must reset or set the result first. The message log and the event log are separate
// outlets that raise nothing. The formatting functions at the end run FormatMessageW under an
// exception guard, because their format strings and inserts come from the caller.
static HMODULE ntdll_module;
static HMODULE netmsg_module;
static HMODULE pdh_module;
// Set after the first load attempt whether or not it succeeded, so a missing DLL is not searched
// for again on each lookup.
static bool netmsg_tried, pdh_tried;
typedef ULONG(WINAPI *RtlNtStatusToDosErrorFn)(LONG);
static RtlNtStatusToDosErrorFn rtl_nt_status_to_dos_error;
static bool rtl_resolved;

// Indexed directly by MorvelErrorCode, so the order must match the enum: entry 5 is
// MORVEL_ERROR_LIMIT. A new code needs its text at the same position.
static const char *const extension_messages[] = {
    "No error.",
    "Invalid or badly formatted arguments specified.",
    "Attempt to write past the end of memory buffer.",
    "Extra arguments specified.",
    "Incorrect number of arguments.",
    "Internal limit exceeded.",
    "Invalid option specified.",
    "Invalid or unknown function code passed to Win32 API dispatcher.",
    "An internal error has been detected.",
    "Specified resource or object not found.",
    "System error.",
    "Could not register thread pool wait.",
    "Internal error: requested operation is not valid for current state.",
    "Value is out of range.",
};

Tcl_Obj *ExtensionErrorMessage(int code)
{
    // The table has 14 entries, so 0 to 13 are looked up; 14 or a negative code falls through to
    // the numbered text, such as "Morvel error 14".
    if (code >= 0 && code < (int)(sizeof(extension_messages) / sizeof(extension_messages[0])))
        return Tcl_NewStringObj(extension_messages[code], -1);
    char buf[128];
    snprintf(buf, sizeof(buf), "Morvel error %d", code);
    return Tcl_NewStringObj(buf, -1);
}

Tcl_Obj *ExtensionErrorCodeList(int code)
{
    Tcl_Obj *elems[3] = {Tcl_NewStringObj("MORVEL", 6), Tcl_NewIntObj(code),
                         ExtensionErrorMessage(code)};
    return Tcl_NewListObj(3, elems);
}

// Replaces the current result instead of appending to it. A custom MESSAGE reaches only the
// result; the errorCode list still carries the table text for CODE.
int RaiseExtensionError(Tcl_Interp *interp, const char *message, int code)
{
    if (interp == nullptr)
        return TCL_ERROR;
    Tcl_SetObjErrorCode(interp, ExtensionErrorCodeList(code));
    if (message)
        Tcl_SetObjResult(interp, Tcl_NewStringObj(message, -1));
    else
        Tcl_SetObjResult(interp, ExtensionErrorMessage(code));
    return TCL_ERROR;
}

/* Trims one trailing LF and then one trailing CR. */
static int TrimmedLength(const WCHAR *s, int len)
{
    // The LF must go first, since the CR stands before it: "Done.\r\n" goes from 7 to 6 to 5. Only
    // one line ending is removed, and a length of 0 is left alone.
    if (len > 0 && s[len - 1] == L'\n')
        --len;
    if (len > 0 && s[len - 1] == L'\r')
        --len;
    return len;
}

static int TrimmedLengthA(const char *s, int len)
{
    if (len > 0 && s[len - 1] == '\n')
        --len;
    if (len > 0 && s[len - 1] == '\r')
        --len;
    return len;
}

/* Asks FormatMessageW, then FormatMessageA, for the text of CODE from SOURCE
 * (FORMAT_MESSAGE_FROM_SYSTEM or _FROM_HMODULE). Returns NULL if neither has
 * text. */
static Tcl_Obj *SystemMessage(DWORD code, DWORD from, HMODULE module)
{
    // IGNORE_INSERTS is needed because no arguments are passed: sequences such as %1 stay in the
    // text instead of being looked up. ALLOCATE_BUFFER makes the system allocate the text, so each
    // path below has to release it with LocalFree.
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | from;
    WCHAR *wbuf = nullptr;
    DWORD n = FormatMessageW(flags, module, code, 0, (LPWSTR)&wbuf, 0, nullptr);
    if (n > 0 && wbuf) {
        Tcl_Obj *obj = Tcl_NewUnicodeObj((const Tcl_UniChar *)wbuf, TrimmedLength(wbuf, (int)n));
        LocalFree(wbuf);
        return obj;
    }
    if (wbuf)
        LocalFree(wbuf);
    char *abuf = nullptr;
    n = FormatMessageA(flags, module, code, 0, (LPSTR)&abuf, 0, nullptr);
    if (n > 0 && abuf) {
        Tcl_DString ds;
        // The ANSI text is converted from Tcl's system encoding to UTF-8, which is what
        // Tcl_NewStringObj expects.
        Tcl_ExternalToUtfDString(nullptr, abuf, TrimmedLengthA(abuf, (int)n), &ds);
        Tcl_Obj *obj = Tcl_NewStringObj(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
        Tcl_DStringFree(&ds);
        LocalFree(abuf);
        return obj;
    }
    if (abuf)
        LocalFree(abuf);
    return nullptr;
}

// Tries the sources in a fixed order: system table, netmsg.dll for its range, ntdll.dll, pdh.dll,
// then the built-in fallbacks. The first text found wins, and the last fallback formats the
// number, so the result is never NULL.
Tcl_Obj *WindowsErrorMessage(DWORD code)
{
    Tcl_Obj *obj = SystemMessage(code, FORMAT_MESSAGE_FROM_SYSTEM, nullptr);
    if (obj)
        return obj;
    if (code >= 2100 && code <= 2999) {
        if (!netmsg_tried) {
            // Loaded as a data file: only the message resources are needed, and none of the DLL's
            // code runs.
            netmsg_module = LoadLibraryExW(L"netmsg.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
            netmsg_tried = true;
        }
        if (netmsg_module && (obj = SystemMessage(code, FORMAT_MESSAGE_FROM_HMODULE, netmsg_module)))
            return obj;
    }
    if (ntdll_module == nullptr)
        ntdll_module = GetModuleHandleA("ntdll.dll");
    if (ntdll_module && (obj = SystemMessage(code, FORMAT_MESSAGE_FROM_HMODULE, ntdll_module)))
        return obj;
    if (!pdh_tried) {
        pdh_module = LoadLibraryExW(L"pdh.dll", nullptr, LOAD_LIBRARY_AS_DATAFILE);
        pdh_tried = true;
    }
    if (pdh_module && (obj = SystemMessage(code, FORMAT_MESSAGE_FROM_HMODULE, pdh_module)))
        return obj;

    // Codes made by MORVEL_WIN32_FACILITY_CODE are unpacked here: 0xEABC0005 gives 5, "Internal
    // limit exceeded."
    if ((code & 0xFFFF0000u) == 0xEABC0000u)
        return ExtensionErrorMessage((int)(code & 0xFFFF));
    if (code == ERROR_CALL_NOT_IMPLEMENTED)
        return Tcl_NewStringObj("Function not supported under this Windows version", -1);
    char buf[48];
    // Printed as signed, matching the integer in the errorCode list: 0xC0000005 appears as
    // -1073741819.
    snprintf(buf, sizeof(buf), "Windows error: %ld", (long)(LONG)code);
    return Tcl_NewStringObj(buf, -1);
}

Tcl_Obj *WindowsErrorCodeList(DWORD code, Tcl_Obj *extra)
{
    // EXTRA may be NULL; it then sits in the unused fourth slot and the list is created with three
    // elements.
    Tcl_Obj *elems[4] = {Tcl_NewStringObj("MORVEL_WIN32", 12), Tcl_NewIntObj((int)(LONG)code),
                         WindowsErrorMessage(code), extra};
    return Tcl_NewListObj(extra ? 4 : 3, elems);
}

int RaiseWindowsError(Tcl_Interp *interp, DWORD code, Tcl_Obj *extra)
{
    if (interp == nullptr) {
        // The increment and decrement pair frees an object that has no references yet, and leaves
        // one that is held elsewhere intact.
        if (extra) {   /* the caller handed over a fresh object */
            Tcl_IncrRefCount(extra);
            Tcl_DecrRefCount(extra);
        }
        return TCL_ERROR;
    }
    Tcl_Obj *codelist = WindowsErrorCodeList(code, extra);
    Tcl_Obj *message = nullptr;
    // MESSAGE is borrowed from element 2 of the list, which saves a second lookup. The list must
    // therefore stay alive until the result has taken or copied the text.
    Tcl_ListObjIndex(nullptr, codelist, 2, &message);

    Tcl_Obj *result = Tcl_GetObjResult(interp);
    int len;
    Tcl_GetStringFromObj(result, &len);
    if (len == 0) {
        Tcl_SetObjResult(interp, message);
    } else {
        // A shared object must not be modified in place, so the append works on a copy that is
        // installed as the result first.
        if (Tcl_IsShared(result)) {
            result = Tcl_DuplicateObj(result);
            Tcl_SetObjResult(interp, result);
        }
        Tcl_AppendToObj(result, " ", 1);
        Tcl_AppendObjToObj(result, message);
    }
    Tcl_SetObjErrorCode(interp, codelist);
    return TCL_ERROR;
}

// The prefix becomes the result, and RaiseWindowsError then appends to it, giving "prefix
// message". A NULL prefix leaves the existing result to be extended.
int RaiseWindowsErrorWithPrefix(Tcl_Interp *interp, DWORD code, const char *prefix)
{
    if (interp && prefix)
        Tcl_SetObjResult(interp, Tcl_NewStringObj(prefix, -1));
    return RaiseWindowsError(interp, code, nullptr);
}

int RaiseLastWindowsError(Tcl_Interp *interp)
{
    // Read before any other call, since Tcl or Windows calls may overwrite the thread's last
    // error.
    DWORD code = GetLastError();
    if (code == 0)
        code = ERROR_INVALID_PARAMETER;
    if (interp == nullptr)
        return TCL_ERROR;
    // Without the reset, RaiseWindowsError would append the message to text left over from earlier
    // work.
    Tcl_ResetResult(interp);
    return RaiseWindowsError(interp, code, nullptr);
}

// For ERROR_EXTENDED_ERROR the result becomes "message provider: text", with the provider's
// details fetched before the error is raised, while they are still current. They go only into the
// result; the errorCode list keeps the general code and message.
int RaiseNetProviderError(Tcl_Interp *interp, DWORD code)
{
    WCHAR errbuf[1024], provider[256];
    DWORD provider_code = 0;
    bool extended = false;
    if (code == ERROR_EXTENDED_ERROR) {
        extended = WNetGetLastErrorW(&provider_code, errbuf, ARRAYSIZE(errbuf),
                                     provider, ARRAYSIZE(provider)) == NO_ERROR;
    }
    RaiseWindowsError(interp, code, nullptr);
    if (interp && extended) {
        Tcl_Obj *result = Tcl_GetObjResult(interp);
        if (Tcl_IsShared(result)) {
            result = Tcl_DuplicateObj(result);
            Tcl_SetObjResult(interp, result);
        }
        errbuf[ARRAYSIZE(errbuf) - 1] = 0;
        provider[ARRAYSIZE(provider) - 1] = 0;
        Tcl_AppendToObj(result, " ", 1);
        Tcl_AppendUnicodeToObj(result, (const Tcl_UniChar *)provider, -1);
        Tcl_AppendToObj(result, ": ", 2);
        Tcl_AppendUnicodeToObj(result, (const Tcl_UniChar *)errbuf, -1);
    }
    return TCL_ERROR;
}

DWORD NtStatusToWindowsError(LONG status)
{
    // The address is looked up once, and a failed lookup is remembered too; later calls then go
    // straight to LsaNtStatusToWinError.
    if (!rtl_resolved) {
        HMODULE h = LoadLibraryA("ntdll.dll");
        if (h)
            rtl_nt_status_to_dos_error =
                (RtlNtStatusToDosErrorFn)(void *)GetProcAddress(h, "RtlNtStatusToDosError");
        rtl_resolved = true;
    }
    if (rtl_nt_status_to_dos_error)
        return rtl_nt_status_to_dos_error(status);
    return LsaNtStatusToWinError((NTSTATUS)status);
}

int AppendToLog(Tcl_Interp *interp, const WCHAR *message)
{
    // The log is off unless this setting exists and holds a nonzero integer.
    Tcl_Obj *limitObj = Tcl_GetVar2Ex(interp, "morvel::settings", "log_limit", 0);
    if (limitObj == nullptr)
        return TCL_OK;
    int limit;
    if (Tcl_GetIntFromObj(interp, limitObj, &limit) != TCL_OK || limit == 0) {
        // Clears the message a failed integer conversion leaves behind, as logging must not look
        // like an error to the caller.
        Tcl_ResetResult(interp);
        return TCL_OK;
    }
    Tcl_Obj *msgObj = Tcl_NewUnicodeObj((const Tcl_UniChar *)message, -1);
    Tcl_Obj *log = Tcl_GetVar2Ex(interp, "morvel::log_messages", nullptr, 0);
    if (log == nullptr) {
        Tcl_SetVar2Ex(interp, "morvel::log_messages", nullptr, Tcl_NewListObj(1, &msgObj), 0);
        return TCL_OK;
    }
    int n;
    // A variable that no longer holds a valid list is replaced by a fresh log rather than
    // reported.
    if (Tcl_ListObjLength(nullptr, log, &n) != TCL_OK) {
        log = Tcl_NewObj();
        n = 0;
    } else if (Tcl_IsShared(log)) {
        log = Tcl_DuplicateObj(log);
    }
    /* LOG is now unshared: held by the variable alone, or new. */
    if (n >= limit)
        Tcl_ListObjReplace(nullptr, log, 0, n - limit + 1, 0, nullptr);
    Tcl_ListObjAppendElement(nullptr, log, msgObj);
    Tcl_SetVar2Ex(interp, "morvel::log_messages", nullptr, log, 0);
    return TCL_OK;
}

void ReportToEventLog(const char *message)
{
    HANDLE source = RegisterEventSourceA(nullptr, "morvel");
    // Without an event source the message is dropped silently; the function has no way to report
    // failure.
    if (source == nullptr)
        return;
    const char *strings[1] = {message};
    ReportEventA(source, EVENTLOG_ERROR_TYPE, 0, 0, nullptr, 1, 0, strings, nullptr);
    DeregisterEventSource(source);
}

namespace {
// Carries the arguments and results of FormatMessageW through the single pointer that
// MorvelGuardedCall passes on. The buffer pointer lives here so that the caller can still free it
// after an exception.
struct FormatMessageCall {
    DWORD flags;
    const void *source;
    DWORD messageid;
    DWORD langid;
    DWORD_PTR *inserts;
    DWORD ninserts;
    WCHAR *buffer;
    DWORD length;
    DWORD error;
};
}

static void CallFormatMessage(void *arg)
{
    FormatMessageCall *call = (FormatMessageCall *)arg;
    // With ALLOCATE_BUFFER the size argument is only a minimum allocation in characters, so
    // NINSERTS does not limit which inserts are read. INSERTS is treated as an array only if FLAGS
    // contains FORMAT_MESSAGE_ARGUMENT_ARRAY, which is not added here.
    call->length = FormatMessageW(call->flags, call->source, call->messageid, call->langid,
                                  (LPWSTR)&call->buffer, call->ninserts, (va_list *)call->inserts);
    // Saved at once, before leaving the guard or freeing memory can change it.
    call->error = GetLastError();
}

int MorvelFormatMessageArgs(Tcl_Interp *interp, DWORD flags, const void *source,
                            DWORD messageid, DWORD langid, DWORD_PTR *args, DWORD ninserts)
{
    FormatMessageCall call = {flags | FORMAT_MESSAGE_ALLOCATE_BUFFER, source, messageid, langid,
                              args, ninserts, nullptr, 0, 0};
    DWORD exception = MorvelGuardedCall(CallFormatMessage, &call);
    if (exception != 0) {
        if (call.buffer)
            LocalFree(call.buffer);
        if (exception == EXCEPTION_ACCESS_VIOLATION) {
            // Tcl_PosixError is called for its effect on errorCode, which becomes the POSIX EFAULT
            // form; the text it returns is replaced by the explanation below.
            Tcl_SetErrno(EFAULT);
            Tcl_PosixError(interp);
            Tcl_SetObjResult(interp, Tcl_NewStringObj(
                "Access violation in FormatMessage. Most likely, number of supplied "
                "arguments do not match those in format string", -1));
        } else {
            char buf[80];
            snprintf(buf, sizeof(buf), "Exception %lx raised by FormatMessage",
                     (unsigned long)exception);
            Tcl_SetObjResult(interp, Tcl_NewStringObj(buf, -1));
        }
        return TCL_ERROR;
    }
    // A length of 0 counts as failure, so a format that yields empty text also raises an error; if
    // no error was recorded, RaiseLastWindowsError reports ERROR_INVALID_PARAMETER.
    if (call.length == 0) {
        if (call.buffer)
            LocalFree(call.buffer);
        // Restores the saved code, because RaiseLastWindowsError reads it from the thread and
        // LocalFree ran in between.
        SetLastError(call.error);
        return RaiseLastWindowsError(interp);
    }
    // The text is returned in full, including a trailing line break, unlike the messages from
    // SystemMessage.
    Tcl_SetObjResult(interp, Tcl_NewUnicodeObj((const Tcl_UniChar *)call.buffer, (int)call.length));
    LocalFree(call.buffer);
    return TCL_OK;
}

// Each insert is passed as a pointer to its object's wide string, whatever the value looks like.
// These pointers are borrowed, so the objects must stay alive and unconverted until the call
// returns.
int MorvelFormatMessage(Tcl_Interp *interp, DWORD flags, const void *source, DWORD messageid,
                        DWORD langid, int ninserts, Tcl_Obj *const *inserts)
{
    enum { MAX_INSERTS = 99 };
    if (ninserts > MAX_INSERTS)
        return RaiseExtensionError(interp, nullptr, MORVEL_ERROR_LIMIT);
    /* A format that names more inserts than were given reads the slots
     * after them: zeroed, they hold no stack contents to leak into the
     * result, and a string insert there faults into the guard. */
    DWORD_PTR args[MAX_INSERTS + 1] = {};
    for (int i = 0; i < ninserts; ++i)
        args[i] = (DWORD_PTR)Tcl_GetUnicode(inserts[i]);
    return MorvelFormatMessageArgs(interp, flags, source, messageid, langid, args,
                                   (DWORD)ninserts);
}
