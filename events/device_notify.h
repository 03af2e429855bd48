/*
 * device_notify.h --
 *
 *	Device change notifications: one process-wide device thread with its
 *	own message loop and one hidden window per registration; each
 *	relevant WM_DEVICECHANGE becomes a call of
 *	morvel::_device_notification_handler in the registering interpreter,
 *	and queries wait for its answer.
 */
#pragma once

#include "core/morvel.h"

/* morvel::Morvel_RegisterDeviceNotification TYPE GUID HANDLE: sets the
 * registration id as the result. Interpreter thread. */
int MorvelDeviceNotifyRegister(Tcl_Interp *interp, MorvelInterpContext *ctx, int objc,
                               Tcl_Obj *const objv[]);

/* morvel::Morvel_UnregisterDeviceNotification ID (all 64 bits of ID). */
int MorvelDeviceNotifyUnregister(Tcl_Interp *interp, MorvelInterpContext *ctx,
                                 unsigned long long id);

/* Asks the device thread to remove every registration of CTX; run while
 * the context is detached. */
void MorvelDeviceNotifyDetach(MorvelInterpContext *ctx);

/* Registrations set up and not yet torn down, and the device thread's
 * count of listed ones (for tests). */
long MorvelDeviceNotifyLiveCount();

/* How long a query waits for the handler's answer (30000 ms; tests
 * shorten it). */
extern volatile LONG morvel_device_query_timeout_ms;
