/*
 * shell_ops.cpp --
 *
 *	Shell operations: launching documents and programs, the shell's file
 *	operation engine, special folder paths, change notifications, property
 *	sheets, printer commands and the shell's version.
 *
 *	Functions that older shells lack are looked up in the shell library on
 *	first use and kept for the life of the process, as is the shell's
 *	version.
 */
#include "shell/shell_common.h"
#include "core/registration.h"
#include "core/dispatch.h"
#include "core/getargs.h"
#include "core/result.h"
#include <shellapi.h>
#include <shlwapi.h>
#include <cstdio>
#include <cstring>

using namespace MorvelArg;

/* ---- Process-wide caches ----------------------------------------------- */

HMODULE MorvelShell32()
{
    // A failed load is cached as well: the initialiser runs once, so a NULL here stays NULL for
    // every later call. The handle is not released in this file, which lets the function pointers
    // kept in statics below stay callable.
    static const HMODULE module = LoadLibraryW(L"shell32.dll");
    return module;
}

// Gives NULL both when the library did not load and when it lacks the export, so callers need one
// test only. The lookup itself is not cached; a caller that wants it once keeps the result in its
// own static.
static FARPROC ShellProc(const char *name)
{
    HMODULE m = MorvelShell32();
    return m ? GetProcAddress(m, name) : nullptr;
}

namespace {
struct ShellVersion {
    DWORD major, minor, build;
};
} // namespace

static ShellVersion QueryShellVersion()
{
    // Zeros are what the caller gets if the export is missing or its call fails. The version case
    // then reports 0.0.0, and the test for version 5.0 in ResolveSHObjectProperties does not
    // match.
    ShellVersion version = {0, 0, 0};
    typedef HRESULT(CALLBACK * DllGetVersionFn)(DLLVERSIONINFO *);
    DllGetVersionFn fn = (DllGetVersionFn)(void *)ShellProc("DllGetVersion");
    if (fn) {
        DLLVERSIONINFO info;
        memset(&info, 0, sizeof(info));
        // The size has to be set before the call, because DllGetVersion uses it to tell which form
        // of the structure it was handed.
        info.cbSize = sizeof(info);
        if (SUCCEEDED(fn(&info))) {
            version.major = info.dwMajorVersion;
            version.minor = info.dwMinorVersion;
            version.build = info.dwBuildNumber;
        }
    }
    return version;
}

/* Function-local statics are initialised once even when threads race. */
static const ShellVersion &GetShellVersion()
{
    static const ShellVersion version = QueryShellVersion();
    return version;
}

/* Call 57: Morvel_GetShellVersion */
static int GetShellVersionCase(MorvelCall &call, MorvelResult &)
{
    if (MorvelGetArgs(call.interp, call.argc, call.argv, End()) != TCL_OK)
        return TCL_ERROR;
    const ShellVersion &v = GetShellVersion();
    // Three 32-bit numbers take at most 10 digits each, so the longest text is 30 digits, two dots
    // and the NUL, 33 bytes in all.
    char text[40];
    snprintf(text, sizeof(text), "%lu.%lu.%lu", (unsigned long)v.major, (unsigned long)v.minor,
             (unsigned long)v.build);
    Tcl_SetObjResult(call.interp, Tcl_NewStringObj(text, -1));
    // Cases that set the interpreter's result themselves return TCL_OK; those that fill in the
    // MorvelResult return MORVEL_RESULT_RECORD instead. The return code has to agree with the
    // place where the answer was left.
    return TCL_OK;
}

/* ---- Launching --------------------------------------------------------- */

static int IdListArg(Tcl_Interp *interp, Tcl_Obj *obj, MorvelIdList *dest)
{
    // The copy goes straight into DEST, whose destructor frees it, so nothing leaks when a later
    // argument of the same call fails to parse.
    return MorvelObjToIdList(interp, obj, &dest->p);
}

/* Morvel_ShellExecuteEx FMASK HWND VERB FILE PARAMETERS DIRECTORY NSHOW IDL
 * CLASS HKEYCLASS HOTKEY HICON */
static int ShellExecuteExCase(MorvelCall &call, MorvelResult &)
{
    int fmask, nshow, hotkey;
    HWND hwnd;
    const WCHAR *verb, *file, *params, *dir, *cls;
    // The structure passed to the shell only borrows this list, so its owner has to live until
    // ShellExecuteExW has returned.
    MorvelIdList idl;
    void *hkey, *hicon;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Int(&fmask), Opaque(&hwnd, nullptr),
                      WStrEmptyNull(&verb), WStrEmptyNull(&file), WStrEmptyNull(&params),
                      WStrEmptyNull(&dir), Int(&nshow), ArgVar(&idl, IdListArg),
                      WStrEmptyNull(&cls), Opaque(&hkey, nullptr), Int(&hotkey),
                      Opaque(&hicon, nullptr), End()) != TCL_OK)
        return TCL_ERROR;

    SHELLEXECUTEINFOW info;
    memset(&info, 0, sizeof(info));
    info.cbSize = sizeof(info);
    DWORD mask = (DWORD)fmask;
    // The script's mask goes through unchanged and decides which optional members the shell looks
    // at. The members guarded below are filled in only when their bit is set and are otherwise
    // left zero.
    info.fMask = mask;
    info.hwnd = hwnd;
    info.lpVerb = verb;
    info.lpFile = file;
    info.lpParameters = params;
    info.lpDirectory = dir;
    info.nShow = nshow;
    // Set whatever the mask says; the shell looks at it only when one of the item list bits is in
    // the mask.
    info.lpIDList = idl.p;
    if (mask & SEE_MASK_CLASSNAME)
        info.lpClass = cls;
    // SEE_MASK_CLASSKEY is 3 and contains the SEE_MASK_CLASSNAME bit, 1. A mask of 1 or 3
    // therefore fills in both lpClass and hkeyClass, and the shell picks the one its mask names.
    if (mask & (SEE_MASK_CLASSNAME | SEE_MASK_CLASSKEY))
        info.hkeyClass = (HKEY)hkey;
    if (mask & SEE_MASK_HOTKEY)
        info.dwHotKey = (DWORD)hotkey;
    // The icon and monitor handles share a union in this structure, so the one HICON argument
    // serves for either, depending on the bit set.
    if (mask & (0x10 | SEE_MASK_HMONITOR)) /* the icon mask is gone from newer headers */
        info.hIcon = (HANDLE)hicon;

    if (!ShellExecuteExW(&info)) {
        // Read before any formatting or Tcl call, since those may change the thread's last error.
        DWORD error = GetLastError();
        char text[64];
        // On failure hInstApp holds a small SE_ERR code and not a handle, hence the casts down to
        // a number. With no program associated with the document (SE_ERR_NOASSOC) the text ends in
        // 31.
        snprintf(text, sizeof(text), "ShellExecuteEx specific error: %lu",
                 (unsigned long)(DWORD)(DWORD_PTR)info.hInstApp);
        Tcl_ResetResult(call.interp);
        // A last error of zero would be reported as success, so ERROR_INVALID_PARAMETER takes its
        // place.
        return RaiseWindowsError(call.interp, error ? error : ERROR_INVALID_PARAMETER,
                                 Tcl_NewStringObj(text, -1));
    }
    // The shell hands back a process handle only when this bit asks for one. It is not closed
    // here: the script receives it and has to close it. It can be NULL even on success, when the
    // launch started no new process.
    if (mask & SEE_MASK_NOCLOSEPROCESS)
        Tcl_SetObjResult(call.interp, OpaqueToTcl(info.hProcess, "HANDLE"));
    else
        Tcl_ResetResult(call.interp);
    return TCL_OK;
}

/* ---- File operations --------------------------------------------------- */

namespace {
/* A process-heap multi-string from TclToMultiSz. */
struct MultiSz {
    WCHAR *p = nullptr;
    MultiSz() = default;
    // Copying is disabled because two owners would free the same block twice.
    MultiSz(const MultiSz &) = delete;
    MultiSz &operator=(const MultiSz &) = delete;
    ~MultiSz()
    {
        if (p)
            MorvelHeapFree(p);
    }
};

/* The layout the shell gives the name-mapping handle. */
struct NameMappingHeader {
    // The number of entries in the array that follows; the loop in SHFileOperationCase relies on
    // it, as the array has no end marker.
    UINT count;
    SHNAMEMAPPINGW *mappings;
};

/* Frees the name mappings however the operation ended. */
struct NameMappings {
    HANDLE h = nullptr;
    NameMappings() = default;
    NameMappings(const NameMappings &) = delete;
    NameMappings &operator=(const NameMappings &) = delete;
    ~NameMappings()
    {
        if (h)
            SHFreeNameMappings(h);
    }
};
} // namespace

/* The shell reads a path list up to an empty string, so even an empty
 * list needs the second NUL that closes it. */
static int MultiSzArg(Tcl_Interp *interp, Tcl_Obj *obj, MultiSz *dest)
{
    int nchars = 0;
    if (TclToMultiSz(interp, obj, &dest->p, &nchars) != TCL_OK)
        return TCL_ERROR;
    // Fewer than two characters cannot hold both closing NULs. The old block is freed and DEST
    // pointed at a new one of two NULs, so the destructor later frees just the replacement.
    if (nchars < 2) {
        MorvelHeapFree(dest->p);
        dest->p = (WCHAR *)HeapAllocOrPanic(2 * sizeof(WCHAR));
        dest->p[0] = dest->p[1] = 0;
    }
    return TCL_OK;
}

/* Morvel_SHFileOperation HWND FUNC FROM TO FLAGS TITLE */
static int SHFileOperationCase(MorvelCall &call, MorvelResult &result)
{
    HWND hwnd;
    int func;
    // These own the path lists that op.pFrom and op.pTo point to, and free them on every return,
    // including a failed argument parse.
    MultiSz from, to;
    WORD flags;
    const WCHAR *title;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&hwnd, nullptr), Int(&func),
                      ArgVar(&from, MultiSzArg), ArgVar(&to, MultiSzArg), Word16(&flags),
                      WStr(&title), End()) != TCL_OK)
        return TCL_ERROR;

    SHFILEOPSTRUCTW op;
    memset(&op, 0, sizeof(op));
    op.hwnd = hwnd;
    op.wFunc = (UINT)func;
    op.pFrom = from.p;
    op.pTo = to.p;
    op.fFlags = flags;
    op.lpszProgressTitle = title;
    op.hNameMappings = nullptr;
    int status = SHFileOperationW(&op);
    NameMappings mappings;
    // Ownership is taken before the status is looked at, so the failure return frees the mappings
    // too. The handle stays NULL unless FLAGS asked for mappings, and the list of pairs is then
    // empty.
    mappings.h = op.hNameMappings;
    // The function returns codes of its own and does not set the last error in a meaningful way,
    // so a fixed message is reported and not a Windows error.
    if (status != 0) {
        Tcl_SetObjResult(call.interp, Tcl_NewStringObj("SHFileOperation failed", -1));
        return TCL_ERROR;
    }

    // A flat list in which old and new paths alternate: two renamed files give four elements, old1
    // new1 old2 new2.
    Tcl_Obj *pairs = Tcl_NewListObj(0, nullptr);
    const NameMappingHeader *header = (const NameMappingHeader *)mappings.h;
    if (header && header->mappings) {
        for (UINT i = 0; i < header->count; ++i) {
            const SHNAMEMAPPINGW &m = header->mappings[i];
            // The length comes from the entry and not from a search for a NUL; a NULL path becomes
            // an empty string. Tcl copies the text, so the list stays valid after the mappings are
            // freed on return.
            Tcl_ListObjAppendElement(
                nullptr, pairs,
                Tcl_NewUnicodeObj((const Tcl_UniChar *)m.pszOldPath, m.pszOldPath ? m.cchOldPath : 0));
            Tcl_ListObjAppendElement(
                nullptr, pairs,
                Tcl_NewUnicodeObj((const Tcl_UniChar *)m.pszNewPath, m.pszNewPath ? m.cchNewPath : 0));
        }
    }
    // An operation the user cancelled in part can still have status 0. It is then not an error,
    // and the script learns of it from this first element.
    Tcl_Obj *elems[2] = {Tcl_NewBooleanObj(op.fAnyOperationsAborted != 0), pairs};
    result.SetObj(Tcl_NewListObj(2, elems));
    return MORVEL_RESULT_RECORD;
}

/* ---- Folder paths ------------------------------------------------------ */

/* SHGetFolderPath HWND CSIDL TOKEN FLAGS */
static int SHGetFolderPathCase(MorvelCall &call, MorvelResult &)
{
    HWND hwnd;
    int csidl, flags;
    HANDLE token;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&hwnd, "HWND"), Int(&csidl),
                      Opaque(&token, nullptr), Int(&flags), End()) != TCL_OK)
        return TCL_ERROR;
    typedef HRESULT(WINAPI * Fn)(HWND, int, HANDLE, DWORD, LPWSTR);
    // The lookup runs once, and a missing export is remembered as NULL in the same way.
    static const Fn fn = (Fn)(void *)ShellProc("SHGetFolderPathW");
    // One element more than the MAX_PATH characters the shell may write, so that the terminator
    // forced in after the call has a place of its own at index 260.
    WCHAR path[MAX_PATH + 1];
    path[0] = 0;
    HRESULT hr;
    if (fn) {
        hr = fn(hwnd, csidl, token, (DWORD)flags, path);
    } else {
        SetLastError(ERROR_PROC_NOT_FOUND);
        // A plain Windows code, 127, and positive, so SUCCEEDED would take it for success. The
        // test that follows has to stay a comparison with S_OK.
        hr = ERROR_PROC_NOT_FOUND;
    }
    // This also catches S_FALSE, which the shell returns for a valid CSIDL whose folder does not
    // exist; PATH is not reported in that case.
    if (hr != S_OK) {
        Tcl_ResetResult(call.interp);
        return RaiseWindowsError(call.interp, (DWORD)hr);
    }
    path[MAX_PATH] = 0;
    Tcl_SetObjResult(call.interp, Tcl_NewUnicodeObj((const Tcl_UniChar *)path, -1));
    return TCL_OK;
}

/* SHGetSpecialFolderPath HWND CSIDL CREATE */
static int SHGetSpecialFolderPathCase(MorvelCall &call, MorvelResult &result)
{
    HWND hwnd;
    int csidl, create;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&hwnd, "HWND"), Int(&csidl),
                      Bool(&create), End()) != TCL_OK)
        return TCL_ERROR;
    WCHAR path[MAX_PATH + 1];
    path[0] = 0;
    if (!SHGetSpecialFolderPathW(hwnd, path, csidl, create)) {
        // Nothing may come between the failing call and this line, because another API call could
        // replace the last error.
        result.SetLastError();
        return MORVEL_RESULT_RECORD;
    }
    path[MAX_PATH] = 0;
    Tcl_SetObjResult(call.interp, Tcl_NewUnicodeObj((const Tcl_UniChar *)path, -1));
    return TCL_OK;
}

/* SHGetPathFromIDList IDL */
static int SHGetPathFromIDListCase(MorvelCall &call, MorvelResult &result)
{
    MorvelIdList idl;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, ArgVar(&idl, IdListArg), End()) != TCL_OK)
        return TCL_ERROR;
    /* The function reads through the list without checking it for NULL. */
    if (idl.p == nullptr) {
        // A list of fewer than two bytes parses without an error and leaves idl.p NULL, so it has
        // to be refused here. Two zero bytes are different: they form a valid list with no items
        // and go on to the shell.
        Tcl_ResetResult(call.interp);
        return RaiseWindowsError(call.interp, ERROR_INVALID_PARAMETER);
    }
    WCHAR path[MAX_PATH + 1];
    path[0] = 0;
    if (!SHGetPathFromIDListW(idl.p, path)) {
        result.SetLastError();
        return MORVEL_RESULT_RECORD;
    }
    path[MAX_PATH] = 0;
    Tcl_SetObjResult(call.interp, Tcl_NewUnicodeObj((const Tcl_UniChar *)path, -1));
    return TCL_OK;
}

/* CallWU 9: SHGetSpecialFolderLocation HWND CSIDL */
static int SHGetSpecialFolderLocationCase(MorvelCall &call, MorvelResult &result)
{
    // The window and the CSIDL are already in call.hwnd and call.num, so all that is left to check
    // is that no further arguments follow.
    if (MorvelGetArgs(call.interp, call.argc, call.argv, End()) != TCL_OK)
        return TCL_ERROR;
    LPITEMIDLIST idl = nullptr;
    HRESULT hr = SHGetSpecialFolderLocation(call.hwnd, call.num, &idl);
    if (FAILED(hr)) {
        if (idl)
            CoTaskMemFree(idl);
        Tcl_ResetResult(call.interp);
        return RaiseWindowsError(call.interp, (DWORD)hr);
    }
    // Not freed here on success: the list passes to the result, together with the kind that says
    // what the pointer is.
    result.SetPtr(RK_ITEMIDLIST, idl);
    return MORVEL_RESULT_RECORD;
}

/* ---- Property sheets and printers -------------------------------------- */

typedef BOOL(WINAPI *SHObjectPropertiesFn)(HWND, DWORD, LPCWSTR, LPCWSTR);

static SHObjectPropertiesFn ResolveSHObjectProperties()
{
    // The name is tried first, so the export number matters only where the name is absent.
    SHObjectPropertiesFn fn = (SHObjectPropertiesFn)(void *)ShellProc("SHObjectProperties");
    if (fn == nullptr) {
        /* Version 5.0 of the shell exports it by number only. */
        const ShellVersion &v = GetShellVersion();
        HMODULE m = MorvelShell32();
        // A number may belong to a different function in another version, so 178 is used for 5.0
        // alone. Version 5.1, or 0.0 when the version could not be read, leaves FN NULL.
        if (m && v.major == 5 && v.minor == 0)
            fn = (SHObjectPropertiesFn)(void *)GetProcAddress(m, MAKEINTRESOURCEA(178));
    }
    return fn;
}

/* CallWU 10004: SHObjectProperties HWND TYPE NAME PAGE */
static int SHObjectPropertiesCase(MorvelCall &call, MorvelResult &result)
{
    const WCHAR *name, *page;
    // An empty PAGE becomes NULL, which makes the shell open the sheet on its default page. NAME
    // is passed as it stands.
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStr(&name), WStrEmptyNull(&page),
                      End()) != TCL_OK)
        return TCL_ERROR;
    static const SHObjectPropertiesFn fn = ResolveSHObjectProperties();
    if (fn == nullptr) {
        // No API call has failed at this point, so the error that the result is to pick up is set
        // by hand.
        SetLastError(ERROR_PROC_NOT_FOUND);
        result.SetLastError();
        return MORVEL_RESULT_RECORD;
    }
    result.SetInt(RK_OK_UNLESS_FALSE, fn(call.hwnd, (DWORD)call.num, name, page));
    return MORVEL_RESULT_RECORD;
}

/* SHInvokePrinterCommand HWND ACTION BUF1 BUF2 MODAL */
static int SHInvokePrinterCommandCase(MorvelCall &call, MorvelResult &result)
{
    HWND hwnd;
    int action, modal;
    // Both are required arguments, although ACTION decides which of them the shell reads.
    const WCHAR *buf1, *buf2;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&hwnd, nullptr), Int(&action),
                      WStr(&buf1), WStr(&buf2), Bool(&modal), End()) != TCL_OK)
        return TCL_ERROR;
    result.SetInt(RK_OK_UNLESS_FALSE,
                  SHInvokePrinterCommandW(hwnd, (UINT)action, buf1, buf2, modal));
    return MORVEL_RESULT_RECORD;
}

/* ---- Change notifications ---------------------------------------------- */

/* Written only by test hooks, in the interpreter's thread, around their
 * own calls. */
MorvelShChangeNotifyFn morvel_sh_change_notify = SHChangeNotify;

static int NotifyUsage(Tcl_Interp *interp, Tcl_Obj *const objv[])
{
    Tcl_WrongNumArgs(interp, 1, objv, "wEventID uFlags dwItem1 ?dwItem2?");
    return TCL_ERROR;
}

static int NotifyError(Tcl_Interp *interp, const char *message)
{
    return RaiseExtensionError(interp, message, MORVEL_ERROR_INVALID_ARGS);
}

/* morvel::SHChangeNotify EVENTID FLAGS ?ITEM1? ?ITEM2? */
static int SHChangeNotifyObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    // The count includes the command name, so this allows zero to two items. How many an event
    // really needs is checked in the switch.
    if (objc < 3 || objc > 5)
        return NotifyUsage(interp, objv);
    int event, flags;
    if (Tcl_GetIntFromObj(interp, objv[1], &event) != TCL_OK ||
        Tcl_GetIntFromObj(interp, objv[2], &flags) != TCL_OK)
        return TCL_ERROR;
    int type = flags & SHCNF_TYPE;
    // Strings are passed below as Tcl's Unicode text, so the ANSI item types are changed to their
    // wide forms; otherwise the shell would read UTF-16 as single bytes. Flags of 0x1001
    // (SHCNF_FLUSH with SHCNF_PATHA) become 0x1005.
    if (type == SHCNF_PATHA)
        type = SHCNF_PATHW;
    else if (type == SHCNF_PRINTERA)
        type = SHCNF_PRINTERW;
    if (type != SHCNF_IDLIST && type != SHCNF_DWORD && type != SHCNF_PATHW &&
        type != SHCNF_PRINTERW)
        return NotifyError(interp, "Unknown or unsupported SHChangeNotify flags type");
    // Only the type bits are replaced; the others, such as the flush flags, are kept as the script
    // gave them.
    flags = (flags & ~SHCNF_TYPE) | type;

    const char *flags_message = "Unknown or unsupported SHChangeNotify flags type";
    int nitems = objc - 3;
    bool dword_item2_only = false;
    // The cast is needed for SHCNE_INTERRUPT, 0x80000000, which is negative as an int. Events are
    // matched whole, so a mix such as SHCNE_CREATE | SHCNE_DELETE, 6, falls to the default and is
    // refused.
    switch ((DWORD)event) {
    case SHCNE_RENAMEITEM:
    case SHCNE_RENAMEFOLDER:
        // A rename needs both the old and the new name.
        if (nitems < 2)
            return NotifyUsage(interp, objv);
        if (type != SHCNF_IDLIST && type != SHCNF_PATHW)
            return NotifyError(interp, flags_message);
        break;
    case SHCNE_CREATE: case SHCNE_DELETE: case SHCNE_MKDIR: case SHCNE_RMDIR:
    case SHCNE_MEDIAINSERTED: case SHCNE_MEDIAREMOVED: case SHCNE_DRIVEREMOVED:
    case SHCNE_DRIVEADD: case SHCNE_NETSHARE: case SHCNE_NETUNSHARE: case SHCNE_ATTRIBUTES:
    case SHCNE_UPDATEDIR: case SHCNE_UPDATEITEM: case SHCNE_SERVERDISCONNECT:
    case SHCNE_DRIVEADDGUI: case SHCNE_FREESPACE:
        // The second item is optional for these events, and is converted and passed on if given.
        if (nitems < 1)
            return NotifyUsage(interp, objv);
        if (type != SHCNF_IDLIST && type != SHCNF_PATHW)
            return NotifyError(interp, flags_message);
        break;
    case SHCNE_UPDATEIMAGE:
        if (nitems < 2)
            return NotifyUsage(interp, objv);
        /* The second item is an image index passed as the value itself; any
         * other item type would make the shell read it as an address. */
        if (type != SHCNF_DWORD)
            return NotifyError(interp, flags_message);
        // Makes the loop below pass over the first item.
        dword_item2_only = true;
        break;
    case SHCNE_DISKEVENTS: case SHCNE_GLOBALEVENTS: case SHCNE_ALLEVENTS: case SHCNE_INTERRUPT:
        // Items are optional for these events; with none given, the shell gets two NULLs.
        if (type != SHCNF_IDLIST && type != SHCNF_DWORD && type != SHCNF_PATHW)
            return NotifyError(interp, flags_message);
        break;
    case SHCNE_ASSOCCHANGED:
        return NotifyError(interp, flags_message);
    default:
        return NotifyError(interp, "Unknown or unsupported SHChangeNotify event type");
    }

    // One owner for each possible item. They live until the function returns, so the lists outlast
    // the notification call and are freed even if the second item fails to convert.
    MorvelIdList idl[2];
    LPCVOID items[2] = {nullptr, nullptr};
    for (int i = 0; i < nitems; ++i) {
        Tcl_Obj *obj = objv[3 + i];
        // The first item is never read, so any text is accepted for it and the shell gets NULL in
        // its place. The index is not shifted: the image index still arrives as the second item.
        if (dword_item2_only && i == 0)
            continue;
        if (type == SHCNF_DWORD) {
            int value;
            if (Tcl_GetIntFromObj(interp, obj, &value) != TCL_OK)
                return TCL_ERROR;
            // Going through DWORD stops sign extension on 64-bit Windows: -1 becomes 0xFFFFFFFF
            // and not a pointer with all 64 bits set.
            items[i] = (LPCVOID)(ULONG_PTR)(DWORD)value;
        } else if (type == SHCNF_IDLIST) {
            if (MorvelObjToIdList(interp, obj, &idl[i].p) != TCL_OK)
                return TCL_ERROR;
            // An array of fewer than two bytes gives no list and no error, so the shell sees NULL
            // for this item.
            items[i] = idl[i].p;
        } else {
            // The text belongs to the Tcl object and is only borrowed, so the object must not be
            // changed to another type before the call below.
            items[i] = Tcl_GetUnicode(obj);
        }
    }
    // The call returns nothing, so there is no failure to report: once the arguments have passed,
    // the command succeeds.
    morvel_sh_change_notify((LONG)event, (UINT)flags, items[0], items[1]);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

static int CreateShChangeNotifyCommand(Tcl_Interp *interp, MorvelInterpContext *ctx)
{
    // No delete procedure is given, so removing the command leaves CTX alone.
    Tcl_CreateObjCommand(interp, "morvel::SHChangeNotify", SHChangeNotifyObjCmd, ctx, nullptr);
    return TCL_OK;
}
static MorvelNativeCommandRegistration sh_change_notify_command(MORVEL_ORDER_SH_CHANGE_NOTIFY,
                                                                CreateShChangeNotifyCommand);

/* ---- Case tables ------------------------------------------------------- */

static const MorvelCase call_cases[] = {
    {57, GetShellVersionCase, "-> the shell library version list"},
    {10086, SHGetFolderPathCase, "HWND, CSIDL, TOKEN, FLAGS"},
    {10087, SHGetSpecialFolderPathCase, "HWND, CSIDL, CREATE"},
    {10088, SHGetPathFromIDListCase, "IDL"},
    {10094, SHInvokePrinterCommandCase, "HWND, ACTION, BUF1, BUF2, MODAL"},
    {10095, SHFileOperationCase, "HWND, FUNC, FROM, TO, FLAGS, TITLE"},
    {10096, ShellExecuteExCase, "FMASK, HWND, VERB, FILE, PARAMETERS, DIRECTORY, NSHOW, IDL, CLASS, HKEYCLASS, HOTKEY, HICON"},
};
static MorvelCaseTable call_table(MORVEL_CALL, call_cases);

// These cases find HWND and VALUE already in call.hwnd and call.num. MorvelGetArgs reads only what
// comes after them, which is NAME and PAGE for 10004 and nothing for 9.
static const MorvelCase callwu_cases[] = {
    {9, SHGetSpecialFolderLocationCase, "HWND VALUE"},
    {10004, SHObjectPropertiesCase, "HWND VALUE"},
};
static MorvelCaseTable callwu_table(MORVEL_CALLWU, callwu_cases);
