/*
 * device_notify_cases.cpp --
 *
 *	The dispatcher cases of the device change notifications.
 */
#include "core/dispatch.h"
#include "core/result.h"
#include "events/device_notify.h"

namespace {

/* Morvel_RegisterDeviceNotification TYPE GUID HANDLE */
int RegisterDeviceNotificationCase(MorvelCall &call, MorvelResult &)
{
    return MorvelDeviceNotifyRegister(call.interp, call.ctx, call.argc, call.argv);
}

const MorvelCase call_cases[] = {
    {10014, RegisterDeviceNotificationCase, "window type, device type, further words of the type -> registration id"},
};
MorvelCaseTable call_table(MORVEL_CALL, call_cases);

/* Morvel_UnregisterDeviceNotification ID: the frame has checked the word
 * as an integer; the id is read again with all its bits. */
int UnregisterDeviceNotificationCase(MorvelCall &call, MorvelResult &)
{
    Tcl_WideInt id;
    if (Tcl_GetWideIntFromObj(call.interp, call.objv[1], &id) != TCL_OK)
        return TCL_ERROR;
    return MorvelDeviceNotifyUnregister(call.interp, call.ctx, (unsigned long long)id);
}

const MorvelCase callu_cases[] = {
    {32, UnregisterDeviceNotificationCase, "registration id -> empty"},
};
MorvelCaseTable callu_table(MORVEL_CALLU, callu_cases);

} // namespace
