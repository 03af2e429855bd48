/*
 * desktop_hooks.cpp --
 *
 *	Test-only commands for the window tests:
 *	  morvel_test::own_window ?PARENT? ?STYLE? ?EXSTYLE?   a window of the
 *	      calling thread (hidden unless STYLE says otherwise; a child of
 *	      PARENT when given), of a Unicode class whose procedure answers
 *	      WM_APP+1 with wParam + lParam
 *	  morvel_test::theme_color COLORREF   the theme colour text of a value
 *	  morvel_test::class_guids_capacity N  the first capacity of
 *	      SetupDiClassGuidsFromNameEx; returns the previous one
 *	Windows of the test's own thread can be destroyed by the test, which
 *	windows of the fixture process cannot.
 */
#include "tests/hooks/hooks.h"
#include "core/convert.h"
#include "shell/theme.h"
#include "shell/setupapi.h"

namespace {

LRESULT CALLBACK OwnWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_APP + 1)
        return (LRESULT)(wp + (WPARAM)lp);
    return DefWindowProcW(hwnd, msg, wp, lp);
}

const WCHAR kClassName[] = L"MorvelTestOwnWindow";

int OwnWindowObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc > 4) {
        Tcl_WrongNumArgs(interp, 1, objv, "?parent? ?style? ?exstyle?");
        return TCL_ERROR;
    }
    HWND parent = nullptr;
    int style = WS_OVERLAPPEDWINDOW, exstyle = 0;
    if (objc > 1 && TclToOpaque(interp, objv[1], &parent, "HWND") != TCL_OK)
        return TCL_ERROR;
    if (objc > 2 && Tcl_GetIntFromObj(interp, objv[2], &style) != TCL_OK)
        return TCL_ERROR;
    if (objc > 3 && Tcl_GetIntFromObj(interp, objv[3], &exstyle) != TCL_OK)
        return TCL_ERROR;
    if (parent && objc < 3)
        style = WS_CHILD;
    static ATOM atom;
    HINSTANCE inst = GetModuleHandleW(nullptr);
    if (!atom) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = OwnWindowProc;
        wc.hInstance = inst;
        wc.lpszClassName = kClassName;
        atom = RegisterClassW(&wc);
        if (!atom)
            return RaiseLastWindowsError(interp);
    }
    HWND hwnd = CreateWindowExW((DWORD)exstyle, kClassName, L"", (DWORD)style, 10, 20, 200, 100, parent,
                                nullptr, inst, nullptr);
    if (!hwnd)
        return RaiseLastWindowsError(interp);
    Tcl_SetObjResult(interp, OpaqueToTcl(hwnd, "HWND"));
    return TCL_OK;
}

int ThemeColorObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    int color;
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "colorref");
        return TCL_ERROR;
    }
    if (Tcl_GetIntFromObj(interp, objv[1], &color) != TCL_OK)
        return TCL_ERROR;
    Tcl_SetObjResult(interp, MorvelThemeColorToTcl((COLORREF)color));
    return TCL_OK;
}

int ClassGuidsCapacityObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    int n;
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "capacity");
        return TCL_ERROR;
    }
    if (Tcl_GetIntFromObj(interp, objv[1], &n) != TCL_OK)
        return TCL_ERROR;
    if (n < 0 || n > 1000) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("capacity out of range", -1));
        return TCL_ERROR;
    }
    DWORD prev = morvel_class_guids_first_capacity;
    morvel_class_guids_first_capacity = (DWORD)n;
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(prev));
    return TCL_OK;
}

MorvelTestCommand class_guids_capacity_reg("morvel_test::class_guids_capacity",
                                           ClassGuidsCapacityObjCmd);
MorvelTestCommand theme_color_reg("morvel_test::theme_color", ThemeColorObjCmd);
MorvelTestCommand own_window_reg("morvel_test::own_window", OwnWindowObjCmd);

} // namespace
