/*
 * resources.cpp --
 *
 *	Version information and module resources: the version block of a file
 *	and its fixed information, translations and strings; modules loaded as
 *	data; resources found, loaded, enumerated and updated in a file; and
 *	string table blocks split into their strings.
 *
 *	Version blocks are handed to scripts as "MORVEL_FILEVERINFO" pointers.
 *	The blocks this module gave out are listed (the list is guarded by
 *	its own lock: any interpreter thread may make or free one), so a
 *	pointer that was never handed out, or was already freed, is refused
 *	before the system reads through it.
 */
#include "core/dispatch.h"
#include "core/convert.h"
#include "core/getargs.h"
#include "core/result.h"

#include <cstdio>
#include <cwchar>
#include <unordered_set>

using namespace MorvelArg;

namespace {

constexpr const char *kVersionBlockType = "MORVEL_FILEVERINFO";
constexpr int kMaxQueryChars = 316;

/* ---- Version blocks ---------------------------------------------------- */

SRWLOCK blocks_lock = SRWLOCK_INIT;
std::unordered_set<void *> &LiveBlocks()
{
    static std::unordered_set<void *> *blocks = new std::unordered_set<void *>;
    return *blocks;
}

void ListBlock(void *block)
{
    AcquireSRWLockExclusive(&blocks_lock);
    LiveBlocks().insert(block);
    ReleaseSRWLockExclusive(&blocks_lock);
}

/* Removes BLOCK from the list when REMOVE; true when it was listed. */
bool BlockListed(void *block, bool remove)
{
    AcquireSRWLockExclusive(&blocks_lock);
    auto &live = LiveBlocks();
    auto it = live.find(block);
    bool found = it != live.end();
    if (found && remove)
        live.erase(it);
    ReleaseSRWLockExclusive(&blocks_lock);
    return found;
}

/* Converts the version block word WORD into *BLOCK: a pointer of the block
 * type that this module handed out and that is still live. */
int GetVersionBlock(Tcl_Interp *interp, Tcl_Obj *word, void **block, bool release)
{
    if (TclToOpaque(interp, word, block, kVersionBlockType) != TCL_OK)
        return TCL_ERROR;
    if (*block == nullptr || !BlockListed(*block, release))
        return RaiseExtensionError(interp, "Not a version information block of this process.",
                                   MORVEL_ERROR_INVALID_ARGS);
    return TCL_OK;
}

/* Morvel_GetFileVersionInfo path (CallS 21) */
int GetFileVersionInfoCase(MorvelCall &call, MorvelResult &result)
{
    DWORD unused = 0;
    DWORD size = GetFileVersionInfoSizeW(call.str, &unused);
    if (size == 0) {
        result.SetLastError();
        return MORVEL_RESULT_RECORD;
    }
    void *block = HeapAllocOrPanic(size);
    if (!GetFileVersionInfoW(call.str, 0, size, block)) {
        DWORD err = GetLastError();
        MorvelHeapFree(block);
        return RaiseWindowsError(call.interp, err);
    }
    ListBlock(block);
    result.SetTypedPtr(RK_TYPED_PTR, block, kVersionBlockType);
    return MORVEL_RESULT_RECORD;
}

/* Morvel_FreeFileVersionInfo block */
int FreeFileVersionInfoCase(MorvelCall &call, MorvelResult &result)
{
    Tcl_Obj *word;
    void *block;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Obj(&word), End()) != TCL_OK ||
        GetVersionBlock(call.interp, word, &block, true) != TCL_OK)
        return TCL_ERROR;
    MorvelHeapFree(block);
    result.SetNothing();
    return MORVEL_RESULT_RECORD;
}

/* Morvel_VerQueryValue_FIXEDFILEINFO block: 13 name/value pairs, or empty. */
int FixedFileInfoCase(MorvelCall &call, MorvelResult &result)
{
    Tcl_Obj *word;
    void *block;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Obj(&word), End()) != TCL_OK ||
        GetVersionBlock(call.interp, word, &block, false) != TCL_OK)
        return TCL_ERROR;
    VS_FIXEDFILEINFO *ffi = nullptr;
    UINT len = 0;
    result.SetNothing();
    /* The value's length must cover the structure before it is read: the
     * block comes from a file. */
    if (!VerQueryValueA(block, "\\", (void **)&ffi, &len) || ffi == nullptr ||
        len < sizeof(VS_FIXEDFILEINFO))
        return MORVEL_RESULT_RECORD;
    static const char *const names[13] = {
        "dwSignature", "dwStrucVersion", "dwFileVersionMS", "dwFileVersionLS",
        "dwProductVersionMS", "dwProductVersionLS", "dwFileFlagsMask", "dwFileFlags",
        "dwFileOS", "dwFileType", "dwFileSubtype", "dwFileDateMS", "dwFileDateLS"};
    const DWORD values[13] = {
        ffi->dwSignature, ffi->dwStrucVersion, ffi->dwFileVersionMS, ffi->dwFileVersionLS,
        ffi->dwProductVersionMS, ffi->dwProductVersionLS, ffi->dwFileFlagsMask,
        ffi->dwFileFlags, ffi->dwFileOS, ffi->dwFileType, ffi->dwFileSubtype,
        ffi->dwFileDateMS, ffi->dwFileDateLS};
    Tcl_Obj *elems[26];
    for (int i = 0; i < 13; ++i) {
        elems[2 * i] = Tcl_NewStringObj(names[i], -1);
        elems[2 * i + 1] = Tcl_NewIntObj((int)values[i]);
    }
    result.SetObj(Tcl_NewListObj(26, elems));
    return MORVEL_RESULT_RECORD;
}

/* Morvel_VerQueryValue_TRANSLATIONS block: {040904b0 ...}, or empty. */
int TranslationsCase(MorvelCall &call, MorvelResult &result)
{
    Tcl_Obj *word;
    void *block;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Obj(&word), End()) != TCL_OK ||
        GetVersionBlock(call.interp, word, &block, false) != TCL_OK)
        return TCL_ERROR;
    const WORD *pairs = nullptr;
    UINT len = 0;
    result.SetNothing();
    if (!VerQueryValueA(block, "\\VarFileInfo\\Translation", (void **)&pairs, &len) ||
        pairs == nullptr)
        return MORVEL_RESULT_RECORD;
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (UINT i = 0; i + 4 <= len; i += 4) {
        char text[16];
        snprintf(text, sizeof(text), "%04x%04x", pairs[i / 2], pairs[i / 2 + 1]);
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(text, 8));
    }
    result.SetObj(list);
    return MORVEL_RESULT_RECORD;
}

/* Morvel_VerQueryValue_STRING block translation name: the value, or empty. */
int VersionStringCase(MorvelCall &call, MorvelResult &result)
{
    Tcl_Obj *word;
    const WCHAR *lang, *name;
    int nlang, nname;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Obj(&word), WStrLen(&lang, &nlang),
                      WStrLen(&name, &nname), End()) != TCL_OK)
        return TCL_ERROR;
    void *block;
    if (GetVersionBlock(call.interp, word, &block, false) != TCL_OK)
        return TCL_ERROR;
    if (nlang + nname > kMaxQueryChars)
        return RaiseExtensionError(call.interp, nullptr, MORVEL_ERROR_LIMIT);
    /* "\StringFileInfo\" and the separator are 17 characters. */
    WCHAR path[17 + kMaxQueryChars + 1];
    swprintf(path, sizeof(path) / sizeof(path[0]), L"\\StringFileInfo\\%ls\\%ls", lang, name);
    WCHAR *value = nullptr;
    UINT len = 0;
    result.SetNothing();
    if (VerQueryValueW(block, path, (void **)&value, &len) && value && len > 0)
        result.SetPtr(RK_WIDE_TEXT, value, -1);
    return MORVEL_RESULT_RECORD;
}

/* ---- Modules and resources --------------------------------------------- */

/* A resource type or name word: an integer from 0 to 65535 is an integer
 * identifier, anything else a name. NAME holds the borrowed string. */
const WCHAR *ResourceId(Tcl_Obj *obj)
{
    int n;
    if (Tcl_GetIntFromObj(nullptr, obj, &n) == TCL_OK && n >= 0 && n <= 65535)
        return MAKEINTRESOURCEW(n);
    return (const WCHAR *)Tcl_GetUnicode(obj);
}

Tcl_Obj *ResourceIdToObj(const WCHAR *id)
{
    if (IS_INTRESOURCE(id))
        return Tcl_NewIntObj((int)(ULONG_PTR)id);
    Tcl_DString ds;
    Tcl_DStringInit(&ds);
    Tcl_WinTCharToUtf((const TCHAR *)id, -1, &ds);
    Tcl_Obj *obj = Tcl_NewStringObj(Tcl_DStringValue(&ds), Tcl_DStringLength(&ds));
    Tcl_DStringFree(&ds);
    return obj;
}

/* LoadLibraryEx path flags (CallS 504) */
int LoadLibraryExCase(MorvelCall &call, MorvelResult &result)
{
    result.SetPtr(RK_HANDLE_OR_ERROR, LoadLibraryExW(call.str, nullptr, (DWORD)call.num));
    return MORVEL_RESULT_RECORD;
}

/* BeginUpdateResource path deleteexisting (CallS 506) */
int BeginUpdateResourceCase(MorvelCall &call, MorvelResult &result)
{
    result.SetPtr(RK_HANDLE_OR_ERROR, BeginUpdateResourceW(call.str, call.num != 0));
    return MORVEL_RESULT_RECORD;
}

/* FreeLibrary module (CallH 15) */
int FreeLibraryCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, FreeLibrary((HMODULE)call.handle));
    return MORVEL_RESULT_RECORD;
}

/* EndUpdateResource handle discard (CallH 1020) */
int EndUpdateResourceCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, EndUpdateResourceW(call.handle, call.num != 0));
    return MORVEL_RESULT_RECORD;
}

/* UpdateResource handle type name lang ?data?: without data the resource
 * is deleted. */
int UpdateResourceCase(MorvelCall &call, MorvelResult &result)
{
    HANDLE h;
    Tcl_Obj *type, *name, *data = nullptr;
    WORD lang;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&h, nullptr), Obj(&type),
                      Obj(&name), Word16(&lang), Optional(), Obj(&data), End()) != TCL_OK)
        return TCL_ERROR;
    int nbytes = 0;
    unsigned char *bytes = data ? Tcl_GetByteArrayFromObj(data, &nbytes) : nullptr;
    /* The identifiers last: converting the data word cannot free their
     * strings, since each word is its own object. */
    const WCHAR *t = ResourceId(type), *n = ResourceId(name);
    result.SetInt(RK_OK_UNLESS_FALSE,
                  UpdateResourceW(h, t, n, lang, data ? bytes : nullptr, (DWORD)nbytes));
    return MORVEL_RESULT_RECORD;
}

/* FindResourceEx module type name lang: an "HRSRC" pointer. */
int FindResourceExCase(MorvelCall &call, MorvelResult &result)
{
    HMODULE module;
    Tcl_Obj *type, *name;
    WORD lang;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&module, nullptr), Obj(&type),
                      Obj(&name), Word16(&lang), End()) != TCL_OK)
        return TCL_ERROR;
    const WCHAR *t = ResourceId(type), *n = ResourceId(name);
    HRSRC res = FindResourceExW(module, t, n, lang);
    if (res == nullptr)
        result.SetLastError();
    else
        result.SetTypedPtr(RK_TYPED_PTR, res, "HRSRC");
    return MORVEL_RESULT_RECORD;
}

/* The last error of a resource call, 87 when the system set none. */
int ResourceError(Tcl_Interp *interp)
{
    DWORD err = GetLastError();
    return RaiseWindowsError(interp, err ? err : ERROR_INVALID_PARAMETER);
}

/* Morvel_LoadResource module hrsrc: the resource's bytes. */
int LoadResourceCase(MorvelCall &call, MorvelResult &result)
{
    HMODULE module;
    HRSRC res;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&module, nullptr),
                      Opaque(&res, "HRSRC"), End()) != TCL_OK)
        return TCL_ERROR;
    SetLastError(0);
    DWORD size = SizeofResource(module, res);
    if (size == 0)
        return ResourceError(call.interp);
    HGLOBAL loaded = LoadResource(module, res);
    const void *data = loaded ? LockResource(loaded) : nullptr;
    if (data == nullptr)
        return ResourceError(call.interp);
    result.SetPtr(RK_BYTES, data, (int)size);
    return MORVEL_RESULT_RECORD;
}

BOOL CALLBACK AddType(HMODULE, LPWSTR type, LONG_PTR list)
{
    Tcl_ListObjAppendElement(nullptr, (Tcl_Obj *)list, ResourceIdToObj(type));
    return TRUE;
}

BOOL CALLBACK AddName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR list)
{
    Tcl_ListObjAppendElement(nullptr, (Tcl_Obj *)list, ResourceIdToObj(name));
    return TRUE;
}

BOOL CALLBACK AddLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD lang, LONG_PTR list)
{
    Tcl_ListObjAppendElement(nullptr, (Tcl_Obj *)list, Tcl_NewIntObj(lang));
    return TRUE;
}

/* Sets the enumerated LIST (held by the caller) as the result, or raises
 * the last error when the enumeration failed. */
int EnumResult(Tcl_Interp *interp, BOOL ok, Tcl_Obj *list)
{
    if (!ok) {
        DWORD err = GetLastError();
        Tcl_DecrRefCount(list);
        return RaiseWindowsError(interp, err ? err : ERROR_INVALID_PARAMETER);
    }
    Tcl_SetObjResult(interp, list);
    Tcl_DecrRefCount(list);
    return TCL_OK;
}

/* Morvel_EnumResourceTypes module (CallH 68) */
int EnumTypesCase(MorvelCall &call, MorvelResult &)
{
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(list);
    BOOL ok = EnumResourceTypesW((HMODULE)call.handle, AddType, (LONG_PTR)list);
    return EnumResult(call.interp, ok, list);
}

/* Morvel_EnumResourceNames module type */
int EnumNamesCase(MorvelCall &call, MorvelResult &)
{
    HMODULE module;
    Tcl_Obj *type;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&module, nullptr), Obj(&type),
                      End()) != TCL_OK)
        return TCL_ERROR;
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(list);
    BOOL ok = EnumResourceNamesW(module, ResourceId(type), AddName, (LONG_PTR)list);
    return EnumResult(call.interp, ok, list);
}

/* Morvel_EnumResourceLanguages module type name */
int EnumLanguagesCase(MorvelCall &call, MorvelResult &)
{
    HMODULE module;
    Tcl_Obj *type, *name;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&module, nullptr), Obj(&type),
                      Obj(&name), End()) != TCL_OK)
        return TCL_ERROR;
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(list);
    const WCHAR *t = ResourceId(type), *n = ResourceId(name);
    BOOL ok = EnumResourceLanguagesW(module, t, n, AddLanguage, (LONG_PTR)list);
    return EnumResult(call.interp, ok, list);
}

/* Morvel_SplitStringResource bytes: the strings of a string table block. */
int SplitStringResourceCase(MorvelCall &call, MorvelResult &result)
{
    unsigned char *bytes;
    int nbytes;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Bytes(&bytes, &nbytes), End()) != TCL_OK)
        return TCL_ERROR;
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    size_t remaining = (size_t)nbytes;
    const unsigned char *p = bytes;
    while (remaining >= 2) {
        WORD n;
        memcpy(&n, p, 2);
        p += 2;
        remaining -= 2;
        if ((size_t)n * 2 > remaining)
            break;
        Tcl_DString utf;
        Tcl_DStringInit(&utf);
        Tcl_WinTCharToUtf((const TCHAR *)p, n * 2, &utf);
        Tcl_ListObjAppendElement(nullptr, list,
                                 Tcl_NewStringObj(Tcl_DStringValue(&utf), Tcl_DStringLength(&utf)));
        Tcl_DStringFree(&utf);
        p += (size_t)n * 2;
        remaining -= (size_t)n * 2;
    }
    result.SetObj(list);
    return MORVEL_RESULT_RECORD;
}

const MorvelCase calls_cases[] = {
    {21, GetFileVersionInfoCase, "file path -> version block pointer"},
    {504, LoadLibraryExCase, "file path, flags int -> module \"HANDLE\""},
    {506, BeginUpdateResourceCase, "file path, delete-existing int -> update \"HANDLE\""},
};
MorvelCaseTable calls_table(MORVEL_CALLS, calls_cases);

const MorvelCase callh_cases[] = {
    {15, FreeLibraryCase, "module handle -> empty"},
    {68, EnumTypesCase, "module handle -> list of types"},
    {1020, EndUpdateResourceCase, "update handle, discard int -> empty"},
};
MorvelCaseTable callh_table(MORVEL_CALLH, callh_cases);

const MorvelCase call_cases[] = {
    {10057, VersionStringCase, "version block, translation string, value name -> the string value, or empty when it is absent or empty"},
    {10107, FixedFileInfoCase, "version block -> fixed file information, or empty when the block has none"},
    {10108, TranslationsCase, "version block -> list of translations, or empty when the block has none"},
    {10109, FreeFileVersionInfoCase, "version block -> empty"},
    {10124, UpdateResourceCase, "update handle, type, name, language (16-bit), optional data bytes -> empty; without data the resource is deleted"},
    {10125, FindResourceExCase, "module handle, type, name, language (16-bit) -> resource as an \"HRSRC\" opaque pointer"},
    {10126, LoadResourceCase, "module handle, \"HRSRC\" pointer -> the resource bytes"},
    {10127, EnumNamesCase, "module handle, type -> list of names"},
    {10128, EnumLanguagesCase, "module handle, type, name -> list of language IDs (integers)"},
    {10129, SplitStringResourceCase, "string table block bytes -> list of strings"},
};
MorvelCaseTable call_table(MORVEL_CALL, call_cases);

} // namespace
