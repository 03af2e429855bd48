/*
 * display_cmds.cpp --
 *
 *	The display cases: monitors by point and rectangle, monitor
 *	information and enumeration, display devices, device-context
 *	capabilities, GDI object contents, device power state, system metrics
 *	and system parameters.
 */
#include "core/dispatch.h"
#include "core/convert.h"
#include "core/getargs.h"
#include "core/result.h"

using namespace MorvelArg;

/* ---- morvel::Call ------------------------------------------------------ */

/* MonitorFromPoint {x y} flags */
static int MonitorFromPointCase(MorvelCall &call, MorvelResult &result)
{
    POINT pt;
    int flags;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, ArgVar(&pt, TclToPoint), Int(&flags),
                      End()) != TCL_OK)
        return TCL_ERROR;
    result.SetPtr(RK_HMONITOR_OR_ERROR, MonitorFromPoint(pt, (DWORD)flags));
    return MORVEL_RESULT_RECORD;
}

/* MonitorFromRect {left top right bottom} flags */
static int MonitorFromRectCase(MorvelCall &call, MorvelResult &result)
{
    RECT rect;
    int flags;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, ArgVar(&rect, TclToRect), Int(&flags),
                      End()) != TCL_OK)
        return TCL_ERROR;
    result.SetPtr(RK_HMONITOR_OR_ERROR, MonitorFromRect(&rect, (DWORD)flags));
    return MORVEL_RESULT_RECORD;
}

/* EnumDisplayDevices device index flags: {DeviceName DeviceString
 * StateFlags DeviceID DeviceKey}. Past the last device the call returns
 * false without an error code of its own; that is reported as 87. */
static int EnumDisplayDevicesCase(MorvelCall &call, MorvelResult &result)
{
    const WCHAR *device;
    int index, flags;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStrEmptyNull(&device), Int(&index),
                      Int(&flags), End()) != TCL_OK)
        return TCL_ERROR;
    DISPLAY_DEVICEW dd = {};
    dd.cb = sizeof(dd);
    if (!EnumDisplayDevicesW(device, (DWORD)index, &dd, (DWORD)flags)) {
        result.SetUint(RK_STATUS_CODE, ERROR_INVALID_PARAMETER);
        return MORVEL_RESULT_RECORD;
    }
    Tcl_Obj *elems[5] = {
        Tcl_NewUnicodeObj((const Tcl_UniChar *)dd.DeviceName, -1),
        Tcl_NewUnicodeObj((const Tcl_UniChar *)dd.DeviceString, -1),
        Tcl_NewWideIntObj(dd.StateFlags),
        Tcl_NewUnicodeObj((const Tcl_UniChar *)dd.DeviceID, -1),
        Tcl_NewUnicodeObj((const Tcl_UniChar *)dd.DeviceKey, -1),
    };
    result.SetObj(Tcl_NewListObj(5, elems));
    return MORVEL_RESULT_RECORD;
}

/* SystemParametersInfo action uiparam pvparam winini */
static int SystemParametersInfoCase(MorvelCall &call, MorvelResult &result)
{
    int action, uiparam, winini;
    void *pvparam;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Int(&action), Int(&uiparam),
                      Opaque(&pvparam, nullptr), Int(&winini), End()) != TCL_OK)
        return TCL_ERROR;
    result.SetInt(RK_OK_UNLESS_FALSE,
                  SystemParametersInfoW((UINT)action, (UINT)uiparam, pvparam, (UINT)winini));
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase call_cases[] = {
    {10010, MonitorFromPointCase, "point (POINT list), flags -> \"HMONITOR\", or the Windows error"},
    {10011, MonitorFromRectCase, "rectangle (RECT list), flags -> \"HMONITOR\", or the Windows error"},
    {10012, EnumDisplayDevicesCase, "device name, index, flags -> list {DeviceName DeviceString StateFlags DeviceID DeviceKey}; when the call returns..."},
    {10077, SystemParametersInfoCase, "action, integer parameter, pointer parameter (handle), update flags -> empty, or the Windows error"},
};
static MorvelCaseTable call_table(MORVEL_CALL, call_cases);

/* ---- morvel::CallU ----------------------------------------------------- */

static int GetSystemMetricsCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_INT32, GetSystemMetrics(call.num));
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase callu_cases[] = {
    {17, GetSystemMetricsCase, "index -> integer"},
};
static MorvelCaseTable callu_table(MORVEL_CALLU, callu_cases);

/* ---- morvel::CallH ----------------------------------------------------- */

/* GetDevicePowerState device: whether the device is in the working state. */
static int GetDevicePowerStateCase(MorvelCall &call, MorvelResult &result)
{
    BOOL on = FALSE;
    if (GetDevicePowerState(call.handle, &on))
        result.SetInt(RK_BOOLEAN, on);
    else
        result.SetLastError();
    return MORVEL_RESULT_RECORD;
}

/* GetMonitorInfo monitor: {monitor-rect work-rect flags device-name}. */
static int GetMonitorInfoCase(MorvelCall &call, MorvelResult &result)
{
    MONITORINFOEXW mi = {};
    mi.cbSize = sizeof(mi);
    if (!GetMonitorInfoW((HMONITOR)call.handle, &mi)) {
        result.SetLastError();
        return MORVEL_RESULT_RECORD;
    }
    Tcl_Obj *elems[4] = {
        RectToTcl(mi.rcMonitor),
        RectToTcl(mi.rcWork),
        Tcl_NewWideIntObj(mi.dwFlags),
        Tcl_NewUnicodeObj((const Tcl_UniChar *)mi.szDevice, -1),
    };
    result.SetObj(Tcl_NewListObj(4, elems));
    return MORVEL_RESULT_RECORD;
}

/* GetObject gdiobject: the object's structure as bytes. The first call
 * asks for the size, the second fills a byte array of that size, which is
 * trimmed to what the second call wrote. */
static int GetObjectCase(MorvelCall &call, MorvelResult &result)
{
    int size = GetObjectA((HGDIOBJ)call.handle, 0, nullptr);
    if (size <= 0) {
        result.SetLastError();
        return MORVEL_RESULT_RECORD;
    }
    Tcl_Obj *bytes = Tcl_NewByteArrayObj(nullptr, 0);
    unsigned char *buf = Tcl_SetByteArrayLength(bytes, size);
    int n = GetObjectA((HGDIOBJ)call.handle, size, buf);
    if (n <= 0) {
        DWORD err = GetLastError();
        DiscardUnusedObj(bytes);
        SetLastError(err);
        result.SetLastError();
        return MORVEL_RESULT_RECORD;
    }
    if (n < size)
        Tcl_SetByteArrayLength(bytes, n);
    result.SetObj(bytes);
    return MORVEL_RESULT_RECORD;
}

static int GetDeviceCapsCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_INT32, GetDeviceCaps((HDC)call.handle, call.num));
    return MORVEL_RESULT_RECORD;
}

/* Collects the monitors of EnumDisplayMonitors into the list at DATA. */
static BOOL CALLBACK CollectMonitor(HMONITOR monitor, HDC hdc, LPRECT rect, LPARAM data)
{
    Tcl_Obj *elems[3] = {
        OpaqueToTcl(monitor, "HMONITOR"),
        OpaqueToTcl(hdc, "HDC"),
        RectToTcl(*rect),
    };
    Tcl_ListObjAppendElement(nullptr, (Tcl_Obj *)data, Tcl_NewListObj(3, elems));
    return TRUE;
}

/* EnumDisplayMonitors hdc cliprect: {{monitor hdc rect} ...}; an empty
 * clip rectangle means none. */
static int EnumDisplayMonitorsCase(MorvelCall &call, MorvelResult &result)
{
    RECT clip;
    RECT *clipp = &clip;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, ArgVar(&clipp, TclToRectOrNull),
                      End()) != TCL_OK)
        return TCL_ERROR;
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    if (EnumDisplayMonitors((HDC)call.handle, clipp, CollectMonitor, (LPARAM)list)) {
        result.SetObj(list);
    } else {
        DWORD err = GetLastError();
        DiscardUnusedObj(list);
        SetLastError(err);
        result.SetLastError();
    }
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase callh_cases[] = {
    {16, GetDevicePowerStateCase, "device (handle) -> 0 or 1; failure the Windows error"},
    {58, GetMonitorInfoCase, "monitor (handle) -> list {monitor rectangle, work rectangle, flags, device name}, the rectangles as RECT..."},
    {59, GetObjectCase, "GDI object (handle) -> the byte array; a size of 0 from either call gives the Windows error"},
    {1016, GetDeviceCapsCase, "device context (handle), index -> integer"},
    {10005, EnumDisplayMonitorsCase, "device context (handle), clip rectangle (RECT list, empty meaning NULL) -> list with one element per monitor: {monitor as opaque \"HMONITOR\", device context as..."},
};
static MorvelCaseTable callh_table(MORVEL_CALLH, callh_cases);
