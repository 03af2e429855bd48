/*
 * windows.cpp --
 *
 *	The window cases: the one-window commands of morvel::CallW, the
 *	window-and-integer commands of morvel::CallWU (state, geometry,
 *	messages, window data), the window enumerations and searches, and the
 *	window manager's structures as lists (window_structs.h).
 *
 *	Nothing here keeps state; every case runs in the interpreter's thread.
 *	Window handles from scripts are not trusted: user32 checks them itself
 *	and fails with ERROR_INVALID_WINDOW_HANDLE, which the result kinds
 *	raise.
 */
#include "base/window_structs.h"
#include "core/dispatch.h"
#include "core/convert.h"
#include "core/getargs.h"
#include "core/result.h"

using namespace MorvelArg;

/* Class names and titles are read into 260 characters and the NUL. */
static const int kNameChars = 261;

/* ---- Structure conversions -------------------------------------------- */

int MorvelTclToWindowPlacement(Tcl_Interp *interp, Tcl_Obj *obj, WINDOWPLACEMENT *wp)
{
    int n;
    Tcl_Obj **elems;
    // The split gets a null interpreter, so Tcl's own parse message never appears: text that is no
    // list and a list of four or six elements end in the same error. The count is tested last
    // because n and elems are set only once the split has succeeded.
    if (obj == nullptr || Tcl_ListObjGetElements(nullptr, obj, &n, &elems) != TCL_OK || n != 5)
        return RaiseExtensionError(interp, "Incorrect format of WINDOWPLACEMENT argument.",
                                   MORVEL_ERROR_INVALID_ARGS);
    // Conversion goes into a local copy, and *wp is written only after all five elements are good,
    // so a failing caller's structure stays untouched. SetWindowPlacement refuses a structure
    // whose length field is wrong.
    WINDOWPLACEMENT out = {};
    out.length = sizeof(out);
    int flags, show;
    // The chain stops at the first bad element, and the interpreter is passed on so that this
    // element's converter explains the failure. With {0 1 {x 0} ...} the two integers convert,
    // TclToPoint fails on the third element and the last two are not looked at.
    if (Tcl_GetIntFromObj(interp, elems[0], &flags) != TCL_OK ||
        Tcl_GetIntFromObj(interp, elems[1], &show) != TCL_OK ||
        TclToPoint(interp, elems[2], &out.ptMinPosition) != TCL_OK ||
        TclToPoint(interp, elems[3], &out.ptMaxPosition) != TCL_OK ||
        TclToRect(interp, elems[4], &out.rcNormalPosition) != TCL_OK)
        return TCL_ERROR;
    // The casts keep the bit pattern, so -1 from a script becomes 0xFFFFFFFF.
    out.flags = (UINT)flags;
    out.showCmd = (UINT)show;
    *wp = out;
    return TCL_OK;
}

// The element order is the one MorvelTclToWindowPlacement reads, so a placement fetched by a
// script can be passed back for setting. The length field is left out because the reader fills it
// in. Change the two functions together.
Tcl_Obj *MorvelWindowPlacementToTcl(const WINDOWPLACEMENT &wp)
{
    // The UINT fields become wide integers so that a set top bit does not turn them negative:
    // 0xFFFFFFFF reads as 4294967295.
    Tcl_Obj *elems[5] = {
        Tcl_NewWideIntObj(wp.flags),         Tcl_NewWideIntObj(wp.showCmd),
        PointToTcl(wp.ptMinPosition),        PointToTcl(wp.ptMaxPosition),
        RectToTcl(wp.rcNormalPosition),
    };
    // The list takes its own references to the new elements, so nothing is released here. The
    // count must match the array.
    return Tcl_NewListObj(5, elems);
}

// Scripts pick the fields by position, so the order is part of the interface. The DWORD styles go
// out as wide integers: WS_POPUP, 0x80000000, reads as 2147483648 and not as a negative number.
// The last two fields are 16 bits wide and fit a plain integer.
Tcl_Obj *MorvelWindowInfoToTcl(const WINDOWINFO &wi)
{
    Tcl_Obj *elems[9] = {
        RectToTcl(wi.rcWindow),
        RectToTcl(wi.rcClient),
        Tcl_NewWideIntObj(wi.dwStyle),
        Tcl_NewWideIntObj(wi.dwExStyle),
        Tcl_NewWideIntObj(wi.dwWindowStatus),
        Tcl_NewWideIntObj(wi.cxWindowBorders),
        Tcl_NewWideIntObj(wi.cyWindowBorders),
        Tcl_NewIntObj(wi.atomWindowType),
        Tcl_NewIntObj(wi.wCreatorVersion),
    };
    return Tcl_NewListObj(9, elems);
}

// Appends one name and its value, which keeps the list at an even length and so readable as a
// dictionary. LIST must be unshared, since Tcl panics on appending to a shared object. The list
// takes the reference to VALUE, so callers pass fresh objects and forget them.
static void Put(Tcl_Obj *list, const char *name, Tcl_Obj *value)
{
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(name, -1));
    Tcl_ListObjAppendElement(nullptr, list, value);
}

// Nine pairs make a list of 18 elements. Put is called in the order of the structure's fields, so
// a script may read by name or by position.
Tcl_Obj *MorvelGuiThreadInfoToTcl(const GUITHREADINFO &gti)
{
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    Put(list, "cbSize", Tcl_NewWideIntObj(gti.cbSize));
    Put(list, "flags", Tcl_NewWideIntObj(gti.flags));
    Put(list, "hwndActive", OpaqueToTcl(gti.hwndActive, "HWND"));
    Put(list, "hwndFocus", OpaqueToTcl(gti.hwndFocus, "HWND"));
    Put(list, "hwndCapture", OpaqueToTcl(gti.hwndCapture, "HWND"));
    Put(list, "hwndMenuOwner", OpaqueToTcl(gti.hwndMenuOwner, "HWND"));
    Put(list, "hwndMoveSize", OpaqueToTcl(gti.hwndMoveSize, "HWND"));
    Put(list, "hwndCaret", OpaqueToTcl(gti.hwndCaret, "HWND"));
    Put(list, "rcCaret", RectToTcl(gti.rcCaret));
    return list;
}

// Unlike MorvelTclToWindowPlacement, this one does not say which element was wrong. As there, *fi
// is written only on success.
int MorvelTclToFlashInfo(Tcl_Interp *interp, Tcl_Obj *obj, FLASHWINFO *fi)
{
    int n;
    Tcl_Obj **elems;
    FLASHWINFO out = {};
    out.cbSize = sizeof(out);
    int flags, count, timeout;
    // The order of the tests matters: elems may be indexed only after the split worked and n is 4.
    // The converters get a null interpreter, so their messages are dropped in favour of the single
    // one below. A list such as {hwnd 3 5} has n = 3 and fails before any element is read.
    if (obj == nullptr || Tcl_ListObjGetElements(nullptr, obj, &n, &elems) != TCL_OK || n != 4 ||
        TclToOpaque(nullptr, elems[0], &out.hwnd, "HWND") != TCL_OK ||
        Tcl_GetIntFromObj(nullptr, elems[1], &flags) != TCL_OK ||
        Tcl_GetIntFromObj(nullptr, elems[2], &count) != TCL_OK ||
        Tcl_GetIntFromObj(nullptr, elems[3], &timeout) != TCL_OK) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("Invalid FLASHWINFO structure. Need 4 elements - "
                                                  "window handle, flags, count and timeout.", -1));
        return TCL_ERROR;
    }
    out.dwFlags = (DWORD)flags;
    out.uCount = (UINT)count;
    out.dwTimeout = (DWORD)timeout;
    *fi = out;
    return TCL_OK;
}

// The five LONG fields keep their sign, which matters for lfHeight: a negative height, such as
// -12, asks for a character height and a positive one for a cell height. The BYTE fields fit a
// plain integer.
Tcl_Obj *MorvelLogFontToTcl(const LOGFONTW &lf)
{
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    Put(list, "lfHeight", Tcl_NewLongObj(lf.lfHeight));
    Put(list, "lfWidth", Tcl_NewLongObj(lf.lfWidth));
    Put(list, "lfEscapement", Tcl_NewLongObj(lf.lfEscapement));
    Put(list, "lfOrientation", Tcl_NewLongObj(lf.lfOrientation));
    Put(list, "lfWeight", Tcl_NewLongObj(lf.lfWeight));
    Put(list, "lfItalic", Tcl_NewIntObj(lf.lfItalic));
    Put(list, "lfUnderline", Tcl_NewIntObj(lf.lfUnderline));
    Put(list, "lfStrikeOut", Tcl_NewIntObj(lf.lfStrikeOut));
    Put(list, "lfCharSet", Tcl_NewIntObj(lf.lfCharSet));
    Put(list, "lfOutPrecision", Tcl_NewIntObj(lf.lfOutPrecision));
    Put(list, "lfClipPrecision", Tcl_NewIntObj(lf.lfClipPrecision));
    Put(list, "lfQuality", Tcl_NewIntObj(lf.lfQuality));
    Put(list, "lfPitchAndFamily", Tcl_NewIntObj(lf.lfPitchAndFamily));
    /* The face name need not be terminated within its array. */
    int len = 0;
    // The bound is tested before the character, so a name that fills all LF_FACESIZE places ends
    // the loop without a read past the array. "Arial" gives 5.
    while (len < LF_FACESIZE && lf.lfFaceName[len])
        ++len;
    // The explicit length keeps Tcl from searching for a NUL that may be absent. The cast relies
    // on Tcl_UniChar being as wide as WCHAR, as do the other casts of this kind below.
    Put(list, "lfFaceName", Tcl_NewUnicodeObj((const Tcl_UniChar *)lf.lfFaceName, len));
    return list;
}

/* ---- Enumerations ------------------------------------------------------ */

/* Appends each window to the list at DATA and goes on. */
static BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM data)
{
    // The list pointer travels in the LPARAM, which is pointer-sized. Windows makes these calls
    // before the enumeration function returns, so the list still belongs to the case that created
    // it and is unshared, as the append requires. Returning FALSE would end the enumeration early.
    Tcl_ListObjAppendElement(nullptr, (Tcl_Obj *)data, OpaqueToTcl(hwnd, "HWND"));
    return TRUE;
}

/* Discards LIST and reports the last error, which the discard keeps. */
static void FailDiscarding(MorvelResult &result, Tcl_Obj *list)
{
    // The error must be read before anything else runs, because freeing the list may change it. An
    // error 5 is saved, put back after the discard and then picked up by the result. The first
    // SetLastError is the Win32 function, the second the result's method.
    DWORD err = GetLastError();
    DiscardUnusedObj(list);
    SetLastError(err);
    result.SetLastError();
}

static int EnumWindowsCase(MorvelCall &, MorvelResult &result)
{
    // The list starts without a reference and has one taker on each path: the result on success,
    // FailDiscarding on failure. A list filled halfway is thrown away and not returned.
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    if (EnumWindows(CollectWindow, (LPARAM)list))
        result.SetObj(list);
    else
        FailDiscarding(result, list);
    return MORVEL_RESULT_RECORD;
}

/* A window without children makes EnumChildWindows return FALSE, which is
 * no failure: the return value says nothing here. */
static int EnumChildWindowsCase(MorvelCall &call, MorvelResult &result)
{
    // Since the return value is ignored, the script gets a list in every case, possibly an empty
    // one. Windows also visits the children of children, so the list is not limited to direct
    // children. A null parent makes the call act like EnumWindows.
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    EnumChildWindows(call.hwnd, CollectWindow, (LPARAM)list);
    result.SetObj(list);
    return MORVEL_RESULT_RECORD;
}

/* ---- morvel::CallW: one window ----------------------------------------- */

#define BOOL_CASE(name, fn)                                               \
    static int name(MorvelCall &call, MorvelResult &result)               \
    {                                                                     \
        result.SetInt(RK_BOOLEAN, fn(call.hwnd) ? 1 : 0);                 \
        return MORVEL_RESULT_RECORD;                                      \
    }
// Differs from BOOL_CASE in what FALSE means: there it is an answer, 0, while here it raises the
// Windows error and success gives an empty result. Choosing the wrong macro would turn a plain
// "no" into a script error, or hide a failure.
#define SUCCESS_CASE(name, fn)                                            \
    static int name(MorvelCall &call, MorvelResult &result)               \
    {                                                                     \
        result.SetInt(RK_OK_UNLESS_FALSE, fn(call.hwnd) ? 1 : 0);         \
        return MORVEL_RESULT_RECORD;                                      \
    }

// The functions return different types, and the macros reduce any non-zero value to 1, so an
// arranged height of 38 is reported as 1. SetForegroundWindow is a BOOL_CASE because Windows may
// decline the request, which the script sees as 0.
BOOL_CASE(IsIconicCase, IsIconic)
BOOL_CASE(IsZoomedCase, IsZoomed)
BOOL_CASE(IsWindowVisibleCase, IsWindowVisible)
BOOL_CASE(IsWindowCase, IsWindow)
BOOL_CASE(IsWindowUnicodeCase, IsWindowUnicode)
BOOL_CASE(IsWindowEnabledCase, IsWindowEnabled)
/* The height of the arranged row, as a truth value. */
BOOL_CASE(ArrangeIconicWindowsCase, ArrangeIconicWindows)
BOOL_CASE(SetForegroundWindowCase, SetForegroundWindow)
SUCCESS_CASE(OpenIconCase, OpenIcon)
SUCCESS_CASE(CloseWindowCase, CloseWindow)
SUCCESS_CASE(DestroyWindowCase, DestroyWindow)
SUCCESS_CASE(UpdateWindowCase, UpdateWindow)
SUCCESS_CASE(HideCaretCase, HideCaret)
SUCCESS_CASE(ShowCaretCase, ShowCaret)
SUCCESS_CASE(OpenClipboardCase, OpenClipboard)

#undef BOOL_CASE
#undef SUCCESS_CASE

static int GetParentCase(MorvelCall &call, MorvelResult &result)
{
    // A top-level window without an owner has no parent, so null is an ordinary answer and goes
    // out as address 0.
    result.SetPtr(RK_WINDOW, GetParent(call.hwnd));
    return MORVEL_RESULT_RECORD;
}

static int GetClientRectCase(MorvelCall &call, MorvelResult &result)
{
    // Client coordinates start at the window's own corner, so left and top are 0 and right and
    // bottom are the width and height. r is read only after success.
    RECT r;
    if (GetClientRect(call.hwnd, &r))
        result.SetRect(r);
    else
        result.SetLastError();
    return MORVEL_RESULT_RECORD;
}

static int GetWindowRectCase(MorvelCall &call, MorvelResult &result)
{
    // These are screen coordinates, unlike those of GetClientRectCase, and may be negative on a
    // monitor to the left of or above the primary one.
    RECT r;
    if (GetWindowRect(call.hwnd, &r))
        result.SetRect(r);
    else
        result.SetLastError();
    return MORVEL_RESULT_RECORD;
}

static int GetDCCase(MorvelCall &call, MorvelResult &result)
{
    // The script owns the device context from here on and must give it back through ReleaseDCCase
    // with the same window; nothing in this case releases it.
    result.SetPtr(RK_HDC_OR_ERROR, GetDC(call.hwnd));
    return MORVEL_RESULT_RECORD;
}

static int GetWindowDCCase(MorvelCall &call, MorvelResult &result)
{
    // This context covers the whole window with its frame and title bar, not just the client area.
    // It is released in the same way as one from GetDCCase.
    result.SetPtr(RK_HDC_OR_ERROR, GetWindowDC(call.hwnd));
    return MORVEL_RESULT_RECORD;
}

/* The window that had the focus; none is no failure. */
static int SetFocusCase(MorvelCall &call, MorvelResult &result)
{
    result.SetPtr(RK_WINDOW, SetFocus(call.hwnd));
    return MORVEL_RESULT_RECORD;
}

static int SetActiveWindowCase(MorvelCall &call, MorvelResult &result)
{
    // Unlike SetFocusCase, a null previous window takes the error path, so a script must be ready
    // for an error where the focus case would give address 0.
    HWND prev = SetActiveWindow(call.hwnd);
    if (prev)
        result.SetPtr(RK_WINDOW, prev);
    else
        result.SetLastError();
    return MORVEL_RESULT_RECORD;
}

/* A class name of N characters in BUF; 0 characters is the failure. */
static int ClassNameResult(MorvelResult &result, int n, const WCHAR *buf)
{
    // The last error is read here, so callers must not put another call between the Windows
    // function and this one. N leaves out the NUL and serves as the string's length.
    if (n <= 0)
        result.SetLastError();
    else
        result.SetObj(Tcl_NewUnicodeObj((const Tcl_UniChar *)buf, n));
    return MORVEL_RESULT_RECORD;
}

static int GetClassNameCase(MorvelCall &call, MorvelResult &result)
{
    WCHAR buf[kNameChars];
    // C++ does not fix the order in which arguments are evaluated, but buf is passed as a pointer
    // and its text is read only inside ClassNameResult, after GetClassNameW has filled it. The
    // size passed includes the NUL.
    return ClassNameResult(result, GetClassNameW(call.hwnd, buf, kNameChars), buf);
}

static int RealGetWindowClassCase(MorvelCall &call, MorvelResult &result)
{
    WCHAR buf[kNameChars];
    // The function returns an unsigned count, which the buffer size limits to 260, so the cast to
    // int loses nothing.
    return ClassNameResult(result, (int)RealGetWindowClassW(call.hwnd, buf, kNameChars), buf);
}

static int GetWindowThreadProcessIdCase(MorvelCall &call, MorvelResult &result)
{
    DWORD pid = 0;
    DWORD tid = GetWindowThreadProcessId(call.hwnd, &pid);
    // A thread id of 0 is the failure sign, and pid means something only when tid is not 0. Both
    // ids are DWORDs and go out as wide integers to stay positive.
    if (tid == 0) {
        result.SetLastError();
        return MORVEL_RESULT_RECORD;
    }
    Tcl_Obj *elems[2] = {Tcl_NewWideIntObj(tid), Tcl_NewWideIntObj(pid)};
    result.SetObj(Tcl_NewListObj(2, elems));
    return MORVEL_RESULT_RECORD;
}

/* An empty title copies 0 characters without an error; the cleared last
 * error tells it from a failure. */
static int GetWindowTextCase(MorvelCall &call, MorvelResult &result)
{
    WCHAR buf[kNameChars];
    // Without this an error left by an earlier call would make an empty title look like a failure.
    // An empty title gives n = 0 with error 0 and returns an empty string; a destroyed window
    // gives n = 0 with error 1400 and raises it. For n above 0 the error is not consulted. Longer
    // titles are cut at 260 characters.
    SetLastError(0);
    int n = GetWindowTextW(call.hwnd, buf, kNameChars);
    if (n <= 0 && GetLastError() != 0)
        result.SetLastError();
    else
        result.SetObj(Tcl_NewUnicodeObj((const Tcl_UniChar *)buf, n > 0 ? n : 0));
    return MORVEL_RESULT_RECORD;
}

static int GetWindowPlacementCase(MorvelCall &call, MorvelResult &result)
{
    WINDOWPLACEMENT wp = {};
    // Windows checks this size on entry and fails the call when it is not set.
    wp.length = sizeof(wp);
    if (GetWindowPlacement(call.hwnd, &wp))
        result.SetObj(MorvelWindowPlacementToTcl(wp));
    else
        result.SetLastError();
    return MORVEL_RESULT_RECORD;
}

static int GetWindowInfoCase(MorvelCall &call, MorvelResult &result)
{
    WINDOWINFO wi = {};
    // The size has to be in place before the call, as with the placement above.
    wi.cbSize = sizeof(wi);
    if (GetWindowInfo(call.hwnd, &wi))
        result.SetObj(MorvelWindowInfoToTcl(wi));
    else
        result.SetLastError();
    return MORVEL_RESULT_RECORD;
}

/* SetWindowText hwnd text */
static int SetWindowTextCase(MorvelCall &call, MorvelResult &result)
{
    const WCHAR *text;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStr(&text), End()) != TCL_OK)
        return TCL_ERROR;
    result.SetInt(RK_OK_UNLESS_FALSE, SetWindowTextW(call.hwnd, text));
    return MORVEL_RESULT_RECORD;
}

/* IsChild parent child */
static int IsChildCase(MorvelCall &call, MorvelResult &result)
{
    HWND child;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&child, "HWND"), End()) != TCL_OK)
        return TCL_ERROR;
    // IsChild accepts descendants at any depth, not only direct children. A window is not its own
    // child.
    result.SetInt(RK_BOOLEAN, IsChild(call.hwnd, child) ? 1 : 0);
    return MORVEL_RESULT_RECORD;
}

/* SetWindowPlacement hwnd placement */
static int SetWindowPlacementCase(MorvelCall &call, MorvelResult &result)
{
    // Needs no initialisation: the converter overwrites the whole structure, length included, or
    // fails, and then the case returns before wp is used.
    WINDOWPLACEMENT wp;
    if (MorvelGetArgs(call.interp, call.argc, call.argv,
                      ArgVar(&wp, MorvelTclToWindowPlacement), End()) != TCL_OK)
        return TCL_ERROR;
    result.SetInt(RK_OK_UNLESS_FALSE, SetWindowPlacement(call.hwnd, &wp));
    return MORVEL_RESULT_RECORD;
}

/* InvalidateRect hwnd rect erase; an empty rectangle is the whole window. */
static int InvalidateRectCase(MorvelCall &call, MorvelResult &result)
{
    RECT r;
    // rp starts at r so that the converter has a place to store a rectangle. For an empty argument
    // it sets rp itself to null, which InvalidateRect takes as the whole client area.
    RECT *rp = &r;
    int erase;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, ArgVar(&rp, TclToRectOrNull),
                      Int(&erase), End()) != TCL_OK)
        return TCL_ERROR;
    result.SetInt(RK_OK_UNLESS_FALSE, InvalidateRect(call.hwnd, rp, erase));
    return MORVEL_RESULT_RECORD;
}

/* SetWindowPos hwnd insertafter x y cx cy flags */
static int SetWindowPosCase(MorvelCall &call, MorvelResult &result)
{
    // May hold one of the special values instead of a real window, such as HWND_TOP (0) or
    // HWND_TOPMOST (-1), so it must not be checked with IsWindow first.
    HWND after;
    int x, y, cx, cy, flags;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&after, "HWND"), Int(&x), Int(&y),
                      Int(&cx), Int(&cy), Int(&flags), End()) != TCL_OK)
        return TCL_ERROR;
    result.SetInt(RK_OK_UNLESS_FALSE, SetWindowPos(call.hwnd, after, x, y, cx, cy, (UINT)flags));
    return MORVEL_RESULT_RECORD;
}

/* FindWindowEx parent childafter class title; empty strings are none. */
static int FindWindowExCase(MorvelCall &call, MorvelResult &result)
{
    HWND after;
    const WCHAR *cls, *title;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&after, "HWND"),
                      WStrEmptyNull(&cls), WStrEmptyNull(&title), End()) != TCL_OK)
        return TCL_ERROR;
    // A null class or title matches anything, whereas an empty title would match only untitled
    // windows. The search covers direct children in Z order, starting behind the given one, so a
    // script can walk all matches by passing each result back as childafter until it gets address
    // 0.
    result.SetPtr(RK_WINDOW, FindWindowExW(call.hwnd, after, cls, title));
    return MORVEL_RESULT_RECORD;
}

/* ReleaseDC hwnd hdc: 1 if released. */
static int ReleaseDCCase(MorvelCall &call, MorvelResult &result)
{
    HDC hdc;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&hdc, "HDC"), End()) != TCL_OK)
        return TCL_ERROR;
    // The count goes out as it is, so a 0 for a context that was not released is a value for the
    // script to test, not an error.
    result.SetInt(RK_INT32, ReleaseDC(call.hwnd, hdc));
    return MORVEL_RESULT_RECORD;
}

// The rows up to 31 need only the window, which is already in call.hwnd. Those from 1001 on read
// further arguments themselves with MorvelGetArgs. A number must stay with its handler, and the
// text beside it should follow any change to the arguments or result.
static const MorvelCase callw_cases[] = {
    {1, IsIconicCase, "HWND -> true/false"},
    {2, IsZoomedCase, "HWND -> true/false"},
    {3, IsWindowVisibleCase, "HWND -> true/false"},
    {4, IsWindowCase, "HWND -> true/false"},
    {5, IsWindowUnicodeCase, "HWND -> true/false"},
    {6, IsWindowEnabledCase, "HWND -> true/false"},
    {7, ArrangeIconicWindowsCase, "HWND -> the returned height as true/false"},
    {8, SetForegroundWindowCase, "HWND -> true/false"},
    {9, OpenIconCase, "HWND -> success"},
    {10, CloseWindowCase, "HWND -> success"},
    {11, DestroyWindowCase, "HWND -> success"},
    {12, UpdateWindowCase, "HWND -> success"},
    {13, HideCaretCase, "HWND -> success"},
    {14, ShowCaretCase, "HWND -> success"},
    {15, GetParentCase, "HWND -> HWND (address 0 when none)"},
    {16, OpenClipboardCase, "HWND -> success"},
    {17, GetClientRectCase, "HWND -> RECT or error"},
    {18, GetWindowRectCase, "HWND -> RECT or error"},
    {19, GetDCCase, "HWND -> HDC or error"},
    {20, SetFocusCase, "HWND -> HWND that had the focus (address 0 allowed)"},
    {21, SetActiveWindowCase, "HWND -> previously active HWND, or error when none is returned"},
    {22, GetClassNameCase, "HWND -> string, or error when 0 characters"},
    {23, RealGetWindowClassCase, "HWND -> string, or error when 0 characters"},
    {24, GetWindowThreadProcessIdCase, "HWND -> list of thread id and process id, or error when the thread id is 0"},
    {25, GetWindowTextCase, "HWND -> string; error only when 0 characters were copied and the last error is non-zero (an..."},
    {26, GetWindowDCCase, "HWND -> HDC or error"},
    {28, EnumChildWindowsCase, "HWND -> list of HWND"},
    {30, GetWindowPlacementCase, "HWND -> window placement list, or error"},
    {31, GetWindowInfoCase, "HWND -> window information list, or error"},
    {1001, SetWindowTextCase, "HWND TEXT -> success"},
    {1002, IsChildCase, "HWND CHILD (HWND) -> true/false"},
    {1003, SetWindowPlacementCase, "HWND PLACEMENT (list) -> success"},
    {1004, InvalidateRectCase, "HWND RECT (optional form), ERASE (integer) -> success"},
    {1005, SetWindowPosCase, "HWND INSERTAFTER (HWND), X, Y, CX, CY, FLAGS (integers) -> success"},
    {1006, FindWindowExCase, "HWND CHILDAFTER (HWND), CLASS, TITLE (each null when empty) -> HWND, address 0 when none"},
    {1007, ReleaseDCCase, "HWND HDC (opaque \"HDC\") -> integer returned"},
};
// The object exists for its constructor, which runs while the module's static objects are set up
// and receives the rows together with their command group.
static MorvelCaseTable callw_table(MORVEL_CALLW, callw_cases);

/* ---- morvel::CallWU: a window and an integer --------------------------- */

static int GetAncestorCase(MorvelCall &call, MorvelResult &result)
{
    result.SetPtr(RK_WINDOW, GetAncestor(call.hwnd, (UINT)call.num));
    return MORVEL_RESULT_RECORD;
}

static int GetWindowCase(MorvelCall &call, MorvelResult &result)
{
    // At the end of a chain GetWindow returns null, which goes out as address 0, so a script
    // walking with GW_HWNDNEXT (2) stops on that value and not on an error.
    result.SetPtr(RK_WINDOW, GetWindow(call.hwnd, (UINT)call.num));
    return MORVEL_RESULT_RECORD;
}

static int ShowWindowCase(MorvelCall &call, MorvelResult &result)
{
    // The return value tells whether the window was visible before, not whether the call worked.
    // Showing a hidden window therefore gives 0, which must not be raised as an error.
    result.SetInt(RK_BOOLEAN, ShowWindow(call.hwnd, call.num) ? 1 : 0);
    return MORVEL_RESULT_RECORD;
}

static int ShowWindowAsyncCase(MorvelCall &call, MorvelResult &result)
{
    // This does not wait for the thread that owns the window, so a hung program cannot block the
    // script. The answer says whether the operation was started.
    result.SetInt(RK_BOOLEAN, ShowWindowAsync(call.hwnd, call.num) ? 1 : 0);
    return MORVEL_RESULT_RECORD;
}

/* Whether the window was disabled before. */
static int EnableWindowCase(MorvelCall &call, MorvelResult &result)
{
    // Any non-zero number enables the window and 0 disables it. Enabling a disabled window gives
    // 1, disabling an enabled one gives 0.
    result.SetInt(RK_BOOLEAN, EnableWindow(call.hwnd, call.num) ? 1 : 0);
    return MORVEL_RESULT_RECORD;
}

static int ShowOwnedPopupsCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, ShowOwnedPopups(call.hwnd, call.num));
    return MORVEL_RESULT_RECORD;
}

static int MonitorFromWindowCase(MorvelCall &call, MorvelResult &result)
{
    // The number decides what happens to a window that touches no monitor: MONITOR_DEFAULTTONULL
    // (0) gives null and so an error, while the primary and nearest choices give a monitor.
    result.SetPtr(RK_HMONITOR_OR_ERROR, MonitorFromWindow(call.hwnd, (DWORD)call.num));
    return MORVEL_RESULT_RECORD;
}

/* A stored 0 is a value, not a failure, unless the call set an error. */
static int GetWindowLongPtrCase(MorvelCall &call, MorvelResult &result)
{
    // A slot holding 0 then gives v = 0 with error 0 and returns 0, while a bad index gives v = 0
    // with an error set and raises it. A stale error from an earlier call would blur the two.
    SetLastError(0);
    LONG_PTR v = GetWindowLongPtrW(call.hwnd, call.num);
    if (v == 0 && GetLastError() != 0)
        result.SetLastError();
    else
        result.SetInt64(RK_UINTPTR, (Tcl_WideInt)v);
    return MORVEL_RESULT_RECORD;
}

/* PostMessage hwnd msg wparam lparam ?flags? ?timeout? */
static int PostMessageCase(MorvelCall &call, MorvelResult &result)
{
    // Success means only that the message was queued. The optional flags and timeout belong to the
    // shared argument form and are not used here.
    result.SetInt(RK_OK_UNLESS_FALSE,
                  PostMessageW(call.hwnd, (UINT)call.num, (WPARAM)call.wparam, (LPARAM)call.lparam));
    return MORVEL_RESULT_RECORD;
}

static int SendNotifyMessageCase(MorvelCall &call, MorvelResult &result)
{
    // For a window of another thread this returns without waiting for the message to be handled;
    // for one of the calling thread the window procedure runs before it returns.
    result.SetInt(RK_OK_UNLESS_FALSE, SendNotifyMessageW(call.hwnd, (UINT)call.num,
                                                         (WPARAM)call.wparam, (LPARAM)call.lparam));
    return MORVEL_RESULT_RECORD;
}

/* SendMessageTimeout hwnd msg wparam lparam ?flags? ?timeout?: a timeout
 * leaves no last error on some systems; it is reported as ERROR_TIMEOUT. */
static int SendMessageTimeoutCase(MorvelCall &call, MorvelResult &result)
{
    DWORD_PTR answer = 0;
    SetLastError(0);
    // The flags come from num2 and the timeout in milliseconds from num3. The return value only
    // tells success; what the window procedure answered is in answer, and an answer of 0 is a
    // valid result.
    if (SendMessageTimeoutW(call.hwnd, (UINT)call.num, (WPARAM)call.wparam, (LPARAM)call.lparam,
                            (UINT)call.num2, (UINT)call.num3, &answer)) {
        result.SetInt64(RK_UINTPTR, (Tcl_WideInt)answer);
    } else {
        // Copied at once, before another call can change it. An error of 5 is reported as 5, and 0
        // becomes ERROR_TIMEOUT (1460). The code is handed over as a value because the substitute
        // is not in the thread's last error.
        DWORD err = GetLastError();
        result.SetUint(RK_STATUS_CODE, err ? err : ERROR_TIMEOUT);
    }
    return MORVEL_RESULT_RECORD;
}

/* SetLayeredWindowAttributes hwnd colorkey alpha flags */
static int SetLayeredWindowAttributesCase(MorvelCall &call, MorvelResult &result)
{
    // The colour key has already been read into call.num, so argv starts at alpha. Only alpha's
    // low byte is used: 255 is opaque, 256 wraps to 0, fully transparent, and 300 becomes 44.
    int alpha, flags;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Int(&alpha), Int(&flags), End()) != TCL_OK)
        return TCL_ERROR;
    result.SetInt(RK_OK_UNLESS_FALSE, SetLayeredWindowAttributes(call.hwnd, (COLORREF)call.num,
                                                                 (BYTE)(alpha & 0xFF), (DWORD)flags));
    return MORVEL_RESULT_RECORD;
}

/* MoveWindow hwnd x y width height repaint */
static int MoveWindowCase(MorvelCall &call, MorvelResult &result)
{
    // x arrives in call.num, the integer that commands of this group share, so only the four
    // values after it are parsed here.
    int y, width, height, repaint;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Int(&y), Int(&width), Int(&height),
                      Int(&repaint), End()) != TCL_OK)
        return TCL_ERROR;
    result.SetInt(RK_OK_UNLESS_FALSE, MoveWindow(call.hwnd, call.num, y, width, height, repaint));
    return MORVEL_RESULT_RECORD;
}

/* SetWindowLongPtr hwnd index value: the previous value. A previous 0 is
 * told from a failure by the last error, which a successful call leaves
 * alone, so it is cleared first. */
static int SetWindowLongPtrCase(MorvelCall &call, MorvelResult &result)
{
    // A wrong count is answered before parsing with the extension's own error code, and the null
    // message leaves the text to RaiseExtensionError.
    if (call.argc != 1)
        return RaiseExtensionError(call.interp, nullptr, MORVEL_ERROR_BAD_ARG_COUNT);
    Tcl_WideInt value;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, PtrInt(&value), End()) != TCL_OK)
        return TCL_ERROR;
    SetLastError(0);
    // A previous value other than 0 proves success without a look at the error. With prev = 0 and
    // error 0 the script gets 0; with prev = 0 and error 1400 it gets the error. Windows caches
    // some frame data, so a changed style may need SetWindowPos with SWP_FRAMECHANGED to show.
    LONG_PTR prev = SetWindowLongPtrW(call.hwnd, call.num, (LONG_PTR)value);
    if (prev != 0 || GetLastError() == 0)
        result.SetInt64(RK_UINTPTR, (Tcl_WideInt)prev);
    else
        result.SetLastError();
    return MORVEL_RESULT_RECORD;
}

// Rows 1 to 8 use just the window and the number. Rows 1001 to 1003 also take wparam and lparam
// from the call record, already converted. Rows 10001 to 10003 parse what follows the number
// themselves.
static const MorvelCase callwu_cases[] = {
    {1, GetAncestorCase, "HWND VALUE -> HWND (address 0 allowed)"},
    {2, GetWindowCase, "HWND VALUE -> HWND (address 0 allowed)"},
    {3, ShowWindowCase, "HWND VALUE -> true/false"},
    {4, ShowWindowAsyncCase, "HWND VALUE -> true/false"},
    {5, EnableWindowCase, "HWND VALUE -> true/false"},
    {6, ShowOwnedPopupsCase, "HWND VALUE -> success"},
    {7, MonitorFromWindowCase, "HWND VALUE -> \"HMONITOR\" or error"},
    {8, GetWindowLongPtrCase, "HWND VALUE -> 64-bit integer; error only when the value is 0 and the last error is non-zero"},
    {1001, PostMessageCase, "HWND VALUE WPARAM, LPARAM (pointer-sized integers), ?FLAGS? ?TIMEOUT? -> success"},
    {1002, SendNotifyMessageCase, "HWND VALUE as 1001 -> success"},
    {1003, SendMessageTimeoutCase, "HWND VALUE WPARAM, LPARAM, ?FLAGS? ?TIMEOUT? (defaults 0) -> the message result as a 64-bit integer; on failure the Windows error from the last..."},
    {10001, SetLayeredWindowAttributesCase, "HWND VALUE ALPHA, FLAGS (integers) -> success"},
    {10002, MoveWindowCase, "HWND VALUE Y, WIDTH, HEIGHT, REPAINT -> success"},
    {10003, SetWindowLongPtrCase, "HWND VALUE NEWVALUE (64-bit integer) -> previous value as a 64-bit integer, or error"},
};
static MorvelCaseTable callwu_table(MORVEL_CALLWU, callwu_cases);

/* ---- morvel::Call: windows without a window argument ------------------- */

static int GetDesktopWindowCase(MorvelCall &, MorvelResult &result)
{
    result.SetPtr(RK_WINDOW, GetDesktopWindow());
    return MORVEL_RESULT_RECORD;
}

static int GetShellWindowCase(MorvelCall &, MorvelResult &result)
{
    // Null when no shell is running, which goes out as address 0.
    result.SetPtr(RK_WINDOW, GetShellWindow());
    return MORVEL_RESULT_RECORD;
}

static int GetForegroundWindowCase(MorvelCall &, MorvelResult &result)
{
    // Can be null for a moment while activation passes from one window to another, so scripts
    // should expect address 0.
    result.SetPtr(RK_WINDOW, GetForegroundWindow());
    return MORVEL_RESULT_RECORD;
}

static int GetActiveWindowCase(MorvelCall &, MorvelResult &result)
{
    // Looks only at the calling thread's own windows, so address 0 is usual while another program
    // is in front. GetForegroundWindowCase answers for the whole desktop.
    result.SetPtr(RK_WINDOW, GetActiveWindow());
    return MORVEL_RESULT_RECORD;
}

/* FlashWindowEx {hwnd flags count timeout}: the window's previous state. */
static int FlashWindowExCase(MorvelCall &call, MorvelResult &result)
{
    FLASHWINFO fi;
    if (MorvelTclToFlashInfo(call.interp, call.argv[0], &fi) != TCL_OK)
        return TCL_ERROR;
    // The return value is the window's state before the call, active or not, so 0 is an answer and
    // no failure.
    result.SetInt(RK_BOOLEAN, FlashWindowEx(&fi) ? 1 : 0);
    return MORVEL_RESULT_RECORD;
}

static int WindowFromPointCase(MorvelCall &call, MorvelResult &result)
{
    POINT pt;
    if (TclToPoint(call.interp, call.argv[0], &pt) != TCL_OK)
        return TCL_ERROR;
    // The point is in screen coordinates. Hidden and disabled windows are passed over, and a point
    // over no window gives address 0.
    result.SetPtr(RK_WINDOW, WindowFromPoint(pt));
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase call_cases[] = {
    {5, GetDesktopWindowCase, "-> HWND"},
    {6, GetShellWindowCase, "-> HWND"},
    {7, GetForegroundWindowCase, "-> HWND"},
    {8, GetActiveWindowCase, "-> HWND"},
    {64, EnumWindowsCase, "-> list of HWND"},
    {1002, FlashWindowExCase, "FLASHINFO (list) -> true/false (the previous state)"},
    {1009, WindowFromPointCase, "POINT -> HWND (address 0 allowed)"},
};
// Both the rows and this object are static because other source files define the same names for
// their own share of morvel::Call.
static MorvelCaseTable call_table(MORVEL_CALL, call_cases);

/* ---- morvel::CallSSSD -------------------------------------------------- */

/* FindWindow class ?title?; empty strings are none. */
static int FindWindowCase(MorvelCall &call, MorvelResult &result)
{
    // The title is optional, so the pointer is tested before its first character. Null matches any
    // title, while an empty string passed on would find only untitled windows.
    const WCHAR *title = (call.str2 && call.str2[0]) ? call.str2 : nullptr;
    result.SetPtr(RK_WINDOW, FindWindowW(call.str, title));
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase callsssd_cases[] = {
    {38, FindWindowCase, "CLASS (null when empty), ?TITLE? (null when empty) -> HWND, address 0 when none"},
};
static MorvelCaseTable callsssd_table(MORVEL_CALLSSSD, callsssd_cases);
