/*
 * shell_links.cpp --
 *
 *	Shortcut files (shell links) and Internet shortcuts written and read
 *	through the shell's own COM objects, plus the item identifier list
 *	conversion the shell commands share.
 *
 *	The objects are created in process and released on every path; item
 *	identifier lists from scripts are checked for a well-formed chain of
 *	items before the shell sees them, because the shell walks them without
 *	any length.
 */
#include "shell/shell_common.h"
#include "core/dispatch.h"
#include "core/getargs.h"
#include "core/result.h"
#include <intshcut.h>
#include <cstring>
#include <vector>

using namespace MorvelArg;

/* ---- Item identifier lists ---------------------------------------------- */

size_t MorvelIdListLength(LPCITEMIDLIST p)
{
    const BYTE *b = (const BYTE *)p;
    size_t total = 0;
    for (;;) {
        USHORT cb;
        memcpy(&cb, b + total, sizeof(cb));
        if (cb == 0)
            return total + sizeof(cb);
        total += cb;
    }
}

int MorvelObjToIdList(Tcl_Interp *interp, Tcl_Obj *obj, LPITEMIDLIST *idl)
{
    *idl = nullptr;
    int len = 0;
    const BYTE *bytes = obj ? Tcl_GetByteArrayFromObj(obj, &len) : nullptr;
    if (bytes == nullptr || len < 2)
        return TCL_OK;
    size_t pos = 0;
    for (;;) {
        /* Every step leaves at least the two terminator bytes in range. */
        USHORT cb;
        memcpy(&cb, bytes + pos, sizeof(cb));
        if (cb == 0)
            break;
        /* An item shorter than its own count would make the shell read
         * the next item's count from the middle of this one. */
        if (cb < sizeof(cb) || cb > (size_t)len - pos - 2)
            return RaiseExtensionError(interp, "Invalid item id list format",
                                       MORVEL_ERROR_INVALID_ARGS);
        pos += cb;
    }
    size_t total = pos + 2;
    void *copy = CoTaskMemAlloc(total);
    if (copy == nullptr)
        return RaiseExtensionError(interp, "CoTaskMemAlloc failed in SHChangeNotify",
                                   MORVEL_ERROR_SYS);
    memcpy(copy, bytes, total);
    *idl = (LPITEMIDLIST)copy;
    return TCL_OK;
}

/* The item identifier list argument of a case, read with ArgVar. */
static int IdListArg(Tcl_Interp *interp, Tcl_Obj *obj, MorvelIdList *dest)
{
    return MorvelObjToIdList(interp, obj, &dest->p);
}

/* ---- COM helpers ------------------------------------------------------- */

namespace {
/* Releases the interface it holds. */
template <typename T> struct ComRef {
    T *p = nullptr;
    ComRef() = default;
    ComRef(const ComRef &) = delete;
    ComRef &operator=(const ComRef &) = delete;
    ~ComRef()
    {
        if (p)
            p->Release();
    }
    T *operator->() const { return p; }
    void **out() { return reinterpret_cast<void **>(&p); }
};
} // namespace

int MorvelShellComError(Tcl_Interp *interp, HRESULT hr, IUnknown *object, REFIID iid)
{
    Tcl_ResetResult(interp);
    Tcl_Obj *description = nullptr;
    ComRef<ISupportErrorInfo> support;
    /* S_FALSE means "no error information for this interface": only S_OK
     * makes the thread's error object belong to this failure. */
    if (object && SUCCEEDED(object->QueryInterface(IID_ISupportErrorInfo, support.out())) &&
        support.p && support->InterfaceSupportsErrorInfo(iid) == S_OK) {
        ComRef<IErrorInfo> info;
        if (GetErrorInfo(0, &info.p) == S_OK && info.p) {
            BSTR text = nullptr;
            if (SUCCEEDED(info->GetDescription(&text)) && text) {
                description = Tcl_NewUnicodeObj((const Tcl_UniChar *)text, -1);
                SysFreeString(text);
            }
        }
    }
    return RaiseWindowsError(interp, (DWORD)hr, description);
}

static int HresultError(Tcl_Interp *interp, HRESULT hr)
{
    Tcl_ResetResult(interp);
    return RaiseWindowsError(interp, (DWORD)hr);
}

/* ---- Shell links ------------------------------------------------------- */

/* Morvel_WriteShortcut LINKPATH PATH IDL ARGS DESC HOTKEY ICONPATH
 * ICONINDEX RELPATH SHOWCMD WORKDIR */
static int WriteShortcutCase(MorvelCall &call, MorvelResult &)
{
    const WCHAR *linkpath, *path, *args, *desc, *iconpath, *relpath, *workdir;
    MorvelIdList idl;
    WORD hotkey;
    int iconindex, showcmd;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStr(&linkpath), WStrEmptyNull(&path),
                      ArgVar(&idl, IdListArg), WStrEmptyNull(&args), WStrEmptyNull(&desc),
                      Word16(&hotkey), WStrEmptyNull(&iconpath), Int(&iconindex),
                      WStrEmptyNull(&relpath), Int(&showcmd), WStrEmptyNull(&workdir),
                      End()) != TCL_OK)
        return TCL_ERROR;
    if (path == nullptr && idl.p == nullptr)
        return HresultError(call.interp, (HRESULT)ERROR_INVALID_PARAMETER);

    ComRef<IShellLinkW> link;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  link.out());
    if (FAILED(hr))
        return HresultError(call.interp, hr);

    hr = S_OK;
    if (hr == S_OK && path)
        hr = link->SetPath(path);
    if (hr == S_OK && idl.p)
        hr = link->SetIDList(idl.p);
    if (hr == S_OK && args)
        hr = link->SetArguments(args);
    if (hr == S_OK && desc)
        hr = link->SetDescription(desc);
    if (hr == S_OK && hotkey != 0)
        hr = link->SetHotkey(hotkey);
    if (hr == S_OK && iconpath)
        hr = link->SetIconLocation(iconpath, iconindex);
    if (hr == S_OK && relpath)
        hr = link->SetRelativePath(relpath, 0);
    if (hr == S_OK && showcmd >= 0)
        hr = link->SetShowCmd(showcmd);
    if (hr == S_OK && workdir)
        hr = link->SetWorkingDirectory(workdir);
    if (hr == S_OK) {
        ComRef<IPersistFile> file;
        hr = link->QueryInterface(IID_IPersistFile, file.out());
        if (SUCCEEDED(hr))
            hr = file->Save(linkpath, TRUE);
    }
    if (hr != S_OK)
        return HresultError(call.interp, hr);
    Tcl_ResetResult(call.interp);
    return TCL_OK;
}

static void AppendOption(Tcl_Obj *list, const char *name, Tcl_Obj *value)
{
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(name, -1));
    Tcl_ListObjAppendElement(nullptr, list, value);
}

static Tcl_Obj *WideObj(const WCHAR *s)
{
    return Tcl_NewUnicodeObj((const Tcl_UniChar *)s, -1);
}

/* Morvel_ReadShortcut LINKPATH PATHFLAGS HWND RESOLVEFLAGS */
static int ReadShortcutCase(MorvelCall &call, MorvelResult &result)
{
    const WCHAR *linkpath;
    int pathflags, resolveflags;
    Tcl_WideInt hwnd;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStr(&linkpath), Int(&pathflags),
                      PtrInt(&hwnd), Int(&resolveflags), End()) != TCL_OK)
        return TCL_ERROR;

    ComRef<IShellLinkW> link;
    HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  link.out());
    if (FAILED(hr))
        return HresultError(call.interp, hr);
    ComRef<IPersistFile> file;
    hr = link->QueryInterface(IID_IPersistFile, file.out());
    if (FAILED(hr))
        return HresultError(call.interp, hr);
    hr = file->Load(linkpath, 0);
    if (FAILED(hr))
        return HresultError(call.interp, hr);

    /* A link whose target is gone is still read: what the caller wants is
     * the stored fields, so the outcome of the search is not an error. */
    link->Resolve((HWND)(INT_PTR)hwnd, (DWORD)resolveflags);

    enum { kChars = 1025 };
    WCHAR buf[kChars];
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    buf[0] = 0;
    if (SUCCEEDED(link->GetArguments(buf, kChars)))
        AppendOption(list, "-args", WideObj(buf));
    buf[0] = 0;
    if (SUCCEEDED(link->GetDescription(buf, kChars)))
        AppendOption(list, "-desc", WideObj(buf));
    WORD hotkey = 0;
    if (SUCCEEDED(link->GetHotkey(&hotkey)))
        AppendOption(list, "-hotkey", Tcl_NewIntObj(hotkey));
    int iconindex = 0;
    buf[0] = 0;
    if (SUCCEEDED(link->GetIconLocation(buf, kChars, &iconindex))) {
        AppendOption(list, "-iconindex", Tcl_NewIntObj(iconindex));
        AppendOption(list, "-iconpath", WideObj(buf));
    }
    LPITEMIDLIST idl = nullptr;
    if (link->GetIDList(&idl) == S_OK && idl)
        AppendOption(list, "-idl",
                     Tcl_NewByteArrayObj((const unsigned char *)idl, (int)MorvelIdListLength(idl)));
    if (idl)
        CoTaskMemFree(idl);
    WIN32_FIND_DATAW find;
    memset(&find, 0, sizeof(find));
    buf[0] = 0;
    if (SUCCEEDED(link->GetPath(buf, kChars, &find, (DWORD)pathflags)))
        AppendOption(list, "-path", WideObj(buf));
    int showcmd = 0;
    if (SUCCEEDED(link->GetShowCmd(&showcmd)))
        AppendOption(list, "-showcmd", Tcl_NewIntObj(showcmd));
    buf[0] = 0;
    if (SUCCEEDED(link->GetWorkingDirectory(buf, kChars)))
        AppendOption(list, "-workdir", WideObj(buf));
    result.SetObj(list);
    return MORVEL_RESULT_RECORD;
}

/* ---- Internet shortcuts ------------------------------------------------ */

/* The Internet shortcut object reads past its own buffer when it makes a
 * long relative name absolute, so it is only ever given full paths. An
 * empty name stays empty. Returns false with the Windows error reported. */
static bool FullPath(Tcl_Interp *interp, const WCHAR *path, std::vector<WCHAR> &full)
{
    if (path[0] == 0) {
        full.assign(1, 0);
        return true;
    }
    DWORD n = GetFullPathNameW(path, 0, nullptr, nullptr);
    if (n != 0) {
        full.resize(n);
        n = GetFullPathNameW(path, n, full.data(), nullptr);
        if (n != 0 && n < full.size())
            return true;
    }
    RaiseLastWindowsError(interp);
    return false;
}

static HRESULT CreateUrlShortcut(ComRef<IUniformResourceLocatorW> &url)
{
    return CoCreateInstance(CLSID_InternetShortcut, nullptr, CLSCTX_INPROC_SERVER,
                            IID_IUniformResourceLocatorW, url.out());
}

/* CallSSSD 37: Morvel_WriteUrlShortcut PATH URL FLAGS (PATH in str, URL
 * in str2, FLAGS in num). */
static int WriteUrlShortcutCase(MorvelCall &call, MorvelResult &)
{
    std::vector<WCHAR> path;
    if (!FullPath(call.interp, call.str ? call.str : L"", path))
        return TCL_ERROR;
    ComRef<IUniformResourceLocatorW> url;
    HRESULT hr = CreateUrlShortcut(url);
    if (FAILED(hr))
        return HresultError(call.interp, hr);
    hr = url->SetURL(call.str2, (DWORD)call.num);
    if (FAILED(hr))
        return MorvelShellComError(call.interp, hr, url.p, IID_IUniformResourceLocatorW);
    ComRef<IPersistFile> file;
    hr = url->QueryInterface(IID_IPersistFile, file.out());
    if (FAILED(hr))
        return HresultError(call.interp, hr);
    hr = file->Save(path.data(), TRUE);
    if (FAILED(hr))
        return MorvelShellComError(call.interp, hr, url.p, IID_IPersistFile);
    Tcl_ResetResult(call.interp);
    return TCL_OK;
}

/* CallS 13: Morvel_ReadUrlShortcut PATH */
static int ReadUrlShortcutCase(MorvelCall &call, MorvelResult &result)
{
    std::vector<WCHAR> path;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, End()) != TCL_OK ||
        !FullPath(call.interp, call.str, path))
        return TCL_ERROR;
    ComRef<IUniformResourceLocatorW> url;
    HRESULT hr = CreateUrlShortcut(url);
    if (FAILED(hr))
        return HresultError(call.interp, hr);
    ComRef<IPersistFile> file;
    hr = url->QueryInterface(IID_IPersistFile, file.out());
    if (FAILED(hr))
        return HresultError(call.interp, hr);
    hr = file->Load(path.data(), 0);
    if (FAILED(hr))
        return HresultError(call.interp, hr);
    WCHAR *text = nullptr;
    hr = url->GetURL(&text);
    if (FAILED(hr)) {
        if (text)
            CoTaskMemFree(text);
        return HresultError(call.interp, hr);
    }
    result.SetPtr(RK_TASKMEM_TEXT, text);
    return MORVEL_RESULT_RECORD;
}

/* Morvel_InvokeUrlShortcut LINKPATH VERB FLAGS HWND */
static int InvokeUrlShortcutCase(MorvelCall &call, MorvelResult &)
{
    const WCHAR *linkpath, *verb;
    int flags;
    HWND hwnd;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStr(&linkpath), WStr(&verb),
                      Int(&flags), Opaque(&hwnd, nullptr), End()) != TCL_OK)
        return TCL_ERROR;
    std::vector<WCHAR> path;
    if (!FullPath(call.interp, linkpath, path))
        return TCL_ERROR;
    ComRef<IUniformResourceLocatorW> url;
    HRESULT hr = CreateUrlShortcut(url);
    if (FAILED(hr))
        return HresultError(call.interp, hr);
    ComRef<IPersistFile> file;
    hr = url->QueryInterface(IID_IPersistFile, file.out());
    if (FAILED(hr))
        return HresultError(call.interp, hr);
    hr = file->Load(path.data(), 0);
    if (FAILED(hr))
        return MorvelShellComError(call.interp, hr, url.p, IID_IPersistFile);
    URLINVOKECOMMANDINFOW info;
    memset(&info, 0, sizeof(info));
    info.dwcbSize = sizeof(info);
    info.dwFlags = (DWORD)flags;
    info.hwndParent = hwnd;
    info.pcszVerb = verb;
    hr = url->InvokeCommand(&info);
    if (FAILED(hr))
        return MorvelShellComError(call.interp, hr, url.p, IID_IUniformResourceLocatorW);
    Tcl_ResetResult(call.interp);
    return TCL_OK;
}

static const MorvelCase call_cases[] = {
    {10091, WriteShortcutCase, "LINKPATH, PATH, IDL, ARGS, DESC, HOTKEY, ICONPATH, ICONINDEX, RELPATH, SHOWCMD, WORKDIR"},
    {10092, ReadShortcutCase, "LINKPATH, PATHFLAGS, HWND, RESOLVEFLAGS"},
    {10093, InvokeUrlShortcutCase, "LINKPATH, VERB, FLAGS, HWND"},
};
static MorvelCaseTable call_table(MORVEL_CALL, call_cases);

static const MorvelCase calls_cases[] = {
    {13, ReadUrlShortcutCase, "PATH"},
};
static MorvelCaseTable calls_table(MORVEL_CALLS, calls_cases);

static const MorvelCase callsssd_cases[] = {
    {37, WriteUrlShortcutCase, "path url flags"},
};
static MorvelCaseTable callsssd_table(MORVEL_CALLSSSD, callsssd_cases);
