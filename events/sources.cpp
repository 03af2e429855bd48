/*
 * sources.cpp --
 *
 *	Teardown of a detached interpreter's event sources.
 */
#include "core/morvel.h"
#include "core/registration.h"
#include "events/console_ctrl.h"
#include "events/device_notify.h"
#include "events/dir_monitor.h"
#include "events/handle_wait.h"
#include "events/hidden_window.h"

/* Runs in the interpreter's thread while the interpreter is deleted, after
 * the context has been marked detached. Each event source that keeps
 * per-interpreter registrations stops them here, dropping the context
 * references they hold. The hidden windows go too: each holds a context
 * reference, so waiting for the context's final release to destroy them
 * would keep both alive for ever, and only this thread can destroy them. */
static void MorvelDetachEventSources(MorvelInterpContext *ctx)
{
    MorvelConsoleNotifierDetach(ctx);
    MorvelUnregisterAllWaits(ctx);
    MorvelDirMonitorsDetach(ctx);
    MorvelDeviceNotifyDetach(ctx);
    MorvelHiddenWindowsDetach(ctx);
}

static MorvelDetachRegistration event_sources_detach(MORVEL_DETACH_EVENT_SOURCES,
                                                     MorvelDetachEventSources);
