/*
 * theme.cpp --
 *
 *	Theme symbols and theme data: the names of theme parts, states and
 *	properties as numbers, whether themes are active, the current theme's
 *	names, and the colours and fonts of theme parts.
 *
 *	The theme library is missing on older systems, so its functions are
 *	looked up on first use and the addresses kept for the life of the
 *	process. The lookups are idempotent, so racing threads at worst look a
 *	function up twice; the pointers are written atomically.
 *
 *	Theme handles from scripts are checked against the handles this
 *	module opened and not yet closed (the system's theme functions read
 *	through the handle without checking it), so a stale or made-up handle
 *	is an error rather than a crash (open_handles.h).
 */
#include "shell/theme.h"
#include "shell/open_handles.h"
#include "base/window_structs.h"
#include "core/dispatch.h"
#include "core/convert.h"
#include "core/getargs.h"
#include "core/result.h"
#include <uxtheme.h>
#include <cstdio>

using namespace MorvelArg;

/* ---- Symbols ------------------------------------------------------------ */

namespace {
struct ThemeSymbol {
    const char *name;
    unsigned short value;
};
const ThemeSymbol theme_symbols[] = {
#include "shell/theme_symbols.inc"
};
} // namespace

/* MorvelGetThemeDefine name: the number of a theme symbol, any case. */
static int GetThemeDefineCase(MorvelCall &call, MorvelResult &result)
{
    const char *name = Tcl_GetString(call.argv[0]);
    if (name[0] == 0) {
        result.SetInt(RK_INT32, 0);
        return MORVEL_RESULT_RECORD;
    }
    for (const ThemeSymbol &s : theme_symbols) {
        if (lstrcmpiA(name, s.name) == 0) {
            result.SetInt(RK_INT32, s.value);
            return MORVEL_RESULT_RECORD;
        }
    }
    Tcl_Obj *msg = Tcl_ObjPrintf("Invalid theme symbol '%s'", name);
    Tcl_IncrRefCount(msg);
    RaiseExtensionError(call.interp, Tcl_GetString(msg), MORVEL_ERROR_INVALID_ARGS);
    Tcl_DecrRefCount(msg);
    return TCL_ERROR;
}

/* ---- The theme library -------------------------------------------------- */

typedef HTHEME(WINAPI *OpenThemeDataFn)(HWND, LPCWSTR);
typedef HRESULT(WINAPI *CloseThemeDataFn)(HTHEME);
typedef BOOL(WINAPI *IsThemeActiveFn)();
typedef HRESULT(WINAPI *GetCurrentThemeNameFn)(LPWSTR, int, LPWSTR, int, LPWSTR, int);
typedef HRESULT(WINAPI *GetThemeColorFn)(HTHEME, int, int, int, COLORREF *);
typedef HRESULT(WINAPI *GetThemeFontFn)(HTHEME, HDC, int, int, int, LOGFONTW *);

/* One entry per function: its name and, once looked up, its address or
 * the marker for a function that is not there. */
namespace {
struct LazyProc {
    const char *name;
    void *volatile address;
    volatile LONG looked_up;
};
LazyProc proc_open = {"OpenThemeData"};
LazyProc proc_close = {"CloseThemeData"};
LazyProc proc_active = {"IsThemeActive"};
LazyProc proc_app_themed = {"IsAppThemed"};
LazyProc proc_theme_name = {"GetCurrentThemeName"};
LazyProc proc_color = {"GetThemeColor"};
LazyProc proc_font = {"GetThemeFont"};

HMODULE volatile uxtheme_module;
volatile LONG uxtheme_loaded;
} // namespace

/* The address of P's function, or NULL when the library or the function is
 * missing. */
static void *ThemeProc(LazyProc &p)
{
    if (p.looked_up)
        return p.address;
    if (!uxtheme_loaded) {
        HMODULE m = LoadLibraryA("uxtheme.dll");
        if (InterlockedCompareExchangePointer((void *volatile *)&uxtheme_module, m, nullptr) != nullptr
            && m)
            FreeLibrary(m);   /* another thread loaded it first */
        InterlockedExchange(&uxtheme_loaded, 1);
    }
    void *address = uxtheme_module ? (void *)GetProcAddress(uxtheme_module, p.name) : nullptr;
    InterlockedExchangePointer(&p.address, address);
    InterlockedExchange(&p.looked_up, 1);
    return address;
}

/* The theme handles opened here and not yet closed. */
static MorvelOpenHandles open_themes;

/* ---- Cases -------------------------------------------------------------- */

Tcl_Obj *MorvelThemeColorToTcl(COLORREF color)
{
    char text[16];
    snprintf(text, sizeof text, "#%2.2x%2.2x%2.2x", GetRValue(color), GetGValue(color),
             GetBValue(color));
    return Tcl_NewStringObj(text, -1);
}

static int IsThemeActiveCase(MorvelCall &, MorvelResult &result)
{
    IsThemeActiveFn fn = (IsThemeActiveFn)ThemeProc(proc_active);
    result.SetInt(RK_BOOLEAN, fn && fn() ? 1 : 0);
    return MORVEL_RESULT_RECORD;
}

static int IsAppThemedCase(MorvelCall &, MorvelResult &result)
{
    IsThemeActiveFn fn = (IsThemeActiveFn)ThemeProc(proc_app_themed);
    result.SetInt(RK_BOOLEAN, fn && fn() ? 1 : 0);
    return MORVEL_RESULT_RECORD;
}

/* GetCurrentThemeName: {file colour-scheme size}. */
static int GetCurrentThemeNameCase(MorvelCall &, MorvelResult &result)
{
    GetCurrentThemeNameFn fn = (GetCurrentThemeNameFn)ThemeProc(proc_theme_name);
    if (!fn) {
        result.SetUint(RK_STATUS_CODE, ERROR_PROC_NOT_FOUND);
        return MORVEL_RESULT_RECORD;
    }
    WCHAR file[260], color[256], size[256];
    file[0] = color[0] = size[0] = 0;
    HRESULT hr = fn(file, 260, color, 256, size, 256);
    if (hr != S_OK) {
        result.SetUint(RK_STATUS_CODE, (DWORD)hr);
        return MORVEL_RESULT_RECORD;
    }
    file[259] = color[255] = size[255] = 0;
    Tcl_Obj *elems[3] = {
        Tcl_NewUnicodeObj((const Tcl_UniChar *)file, -1),
        Tcl_NewUnicodeObj((const Tcl_UniChar *)color, -1),
        Tcl_NewUnicodeObj((const Tcl_UniChar *)size, -1),
    };
    result.SetObj(Tcl_NewListObj(3, elems));
    return MORVEL_RESULT_RECORD;
}

/* OpenThemeData hwnd classlist */
static int OpenThemeDataCase(MorvelCall &call, MorvelResult &result)
{
    const WCHAR *classes;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStr(&classes), End()) != TCL_OK)
        return TCL_ERROR;
    OpenThemeDataFn fn = (OpenThemeDataFn)ThemeProc(proc_open);
    if (!fn) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        result.SetLastError();
        return MORVEL_RESULT_RECORD;
    }
    HTHEME h = fn(call.hwnd, classes);
    if (h == nullptr) {
        result.SetLastError();
        return MORVEL_RESULT_RECORD;
    }
    open_themes.Add(h);
    result.SetPtr(RK_HANDLE_OR_ERROR, h);
    return MORVEL_RESULT_RECORD;
}

/* CloseThemeData theme: handles not open here are left alone. */
static int CloseThemeDataCase(MorvelCall &call, MorvelResult &result)
{
    HTHEME h = (HTHEME)call.handle;
    CloseThemeDataFn fn = (CloseThemeDataFn)ThemeProc(proc_close);
    if (fn && open_themes.Remove(h))
        fn(h);
    result.SetNothing();
    return MORVEL_RESULT_RECORD;
}

/* GetThemeColor theme part state prop: "#rrggbb". */
static int GetThemeColorCase(MorvelCall &call, MorvelResult &result)
{
    void *theme;
    int part, state, prop;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&theme, nullptr), Int(&part),
                      Int(&state), Int(&prop), End()) != TCL_OK)
        return TCL_ERROR;
    GetThemeColorFn fn = (GetThemeColorFn)ThemeProc(proc_color);
    if (!fn) {
        result.SetUint(RK_STATUS_CODE, ERROR_PROC_NOT_FOUND);
        return MORVEL_RESULT_RECORD;
    }
    if (!open_themes.Contains(theme))
        return MorvelUnknownHandle(call.interp, "theme");
    COLORREF color = 0;
    HRESULT hr = fn((HTHEME)theme, part, state, prop, &color);
    if (hr != S_OK) {
        result.SetUint(RK_STATUS_CODE, (DWORD)hr);
        return MORVEL_RESULT_RECORD;
    }
    result.SetObj(MorvelThemeColorToTcl(color));
    return MORVEL_RESULT_RECORD;
}

/* GetThemeFont theme hdc part state prop: the logical font list. */
static int GetThemeFontCase(MorvelCall &call, MorvelResult &result)
{
    void *theme, *hdc;
    int part, state, prop;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&theme, nullptr),
                      Opaque(&hdc, nullptr), Int(&part), Int(&state), Int(&prop), End()) != TCL_OK)
        return TCL_ERROR;
    GetThemeFontFn fn = (GetThemeFontFn)ThemeProc(proc_font);
    if (!fn) {
        result.SetUint(RK_STATUS_CODE, ERROR_PROC_NOT_FOUND);
        return MORVEL_RESULT_RECORD;
    }
    if (!open_themes.Contains(theme))
        return MorvelUnknownHandle(call.interp, "theme");
    LOGFONTW lf = {};
    HRESULT hr = fn((HTHEME)theme, (HDC)hdc, part, state, prop, &lf);
    if (hr != S_OK) {
        result.SetUint(RK_STATUS_CODE, (DWORD)hr);
        return MORVEL_RESULT_RECORD;
    }
    result.SetObj(MorvelLogFontToTcl(lf));
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase call_cases[] = {
    {54, IsThemeActiveCase, "-> boolean; 0 when the function is unavailable"},
    {55, IsAppThemedCase, "-> boolean; 0 when the function is unavailable"},
    {56, GetCurrentThemeNameCase, "-> list: theme file name, colour scheme name, size name"},
    {1021, GetThemeDefineCase, "NAME -> the symbol's number"},
    {10089, GetThemeColorCase, "THEME, PARTID, STATEID, PROPID -> theme colour text"},
    {10090, GetThemeFontCase, "THEME, HDC, PARTID, STATEID, PROPID -> logical font list"},
};
static MorvelCaseTable call_table(MORVEL_CALL, call_cases);

static const MorvelCase callw_cases[] = {
    {1008, OpenThemeDataCase, "HWND CLASSLIST"},
};
static MorvelCaseTable callw_table(MORVEL_CALLW, callw_cases);

static const MorvelCase callh_cases[] = {
    {30, CloseThemeDataCase, "THEME -> empty (the return value is ignored)"},
};
static MorvelCaseTable callh_table(MORVEL_CALLH, callh_cases);
