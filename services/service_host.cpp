/*
 * service_host.cpp --
 *
 *	The service host: a Tcl script in a process that the service control
 *	manager started names the services the process implements; a thread
 *	of ours runs the service control dispatcher, and every service start
 *	and control request reaches the interpreter as a callback record,
 *	evaluated there as
 *	    morvel::_service_handler NAME STATUSHANDLE CONTROL CODE ?EVENT? ?SESSIONID?
 *	(a start with arguments gets them as one list in the fifth word). The
 *	script reports state changes with morvel::Morvel_SetServiceStatus.
 *
 *	Process-wide state below is written only by Morvel_BecomeAService in
 *	the interpreter thread, before the dispatcher thread exists, and never
 *	freed: the service manager's threads may read it until the process
 *	ends. service_ctx is taken by compare-and-exchange, so one
 *	interpreter, once, becomes the host; service_count is published last,
 *	so a reader that sees it non-zero sees the records too. A record's
 *	status_handle is written by its service main routine (a manager
 *	thread) and read by Morvel_SetServiceStatus.
 */
#include <winsock2.h>
#include <windows.h>
#include <winsvc.h>
#include <cwchar>
#include "core/dispatch.h"
#include "core/morvel.h"
#include "events/callback.h"
#include "services/services.h"

using namespace MorvelArg;

namespace {

struct ServiceRecord {
    SERVICE_STATUS_HANDLE volatile status_handle;  /* NULL until the main routine registered */
    DWORD controls_accepted;                       /* as the script gave it */
    WCHAR *name;                                   /* NUL-terminated, in the same block */
};

MorvelInterpContext *volatile service_ctx;  /* holds one context reference while set */
ServiceRecord **service_records;
volatile LONG service_count;
DWORD service_type;                         /* TYPE & 0x130, in every status we report */
HANDLE dispatcher_thread;
DWORD dispatcher_thread_id;

const DWORD kQueryAnswerTimeoutMs = 30000;
const char kHandlerName[] = "morvel::_service_handler";

/*
 * A service event on its way to the interpreter. The start arguments (the
 * words after the service name) follow the record in the same block, as
 * NARGS NUL-terminated strings.
 */
struct ServiceEventRecord {
    MorvelCallbackRecord base;
    DWORD index;
    DWORD control;      /* 0 for a start */
    DWORD event_type;
    DWORD session_id;
    DWORD nargs;
};

const char *ControlName(DWORD control)
{
    switch (control) {
    case 0: return "start";
    case SERVICE_CONTROL_STOP: return "stop";
    case SERVICE_CONTROL_PAUSE: return "pause";
    case SERVICE_CONTROL_CONTINUE: return "continue";
    case SERVICE_CONTROL_INTERROGATE: return "interrogate";
    case SERVICE_CONTROL_SHUTDOWN: return "shutdown";
    case SERVICE_CONTROL_PARAMCHANGE: return "paramchange";
    case SERVICE_CONTROL_NETBINDADD: return "netbindadd";
    case SERVICE_CONTROL_NETBINDREMOVE: return "netbindremove";
    case SERVICE_CONTROL_NETBINDENABLE: return "netbindenable";
    case SERVICE_CONTROL_NETBINDDISABLE: return "netbinddisable";
    case SERVICE_CONTROL_HARDWAREPROFILECHANGE: return "hardwareprofilechange";
    case SERVICE_CONTROL_POWEREVENT: return "powerevent";
    case SERVICE_CONTROL_SESSIONCHANGE: return "sessionchange";
    }
    if (control >= 128 && control <= 255)
        return "userdefined";
    return nullptr;
}

/* The event name of EVENT_TYPE for CONTROL, or NULL when it has none. */
const char *EventName(DWORD control, DWORD event_type)
{
    switch (control) {
    case SERVICE_CONTROL_HARDWAREPROFILECHANGE:
        switch (event_type) {
        case 23: return "querychangeconfig";
        case 24: return "configchanged";
        case 25: return "configchangecanceled";
        }
        break;
    case SERVICE_CONTROL_POWEREVENT:
        switch (event_type) {
        case 0: return "apmquerysuspend";
        case 1: return "apmquerystandby";
        case 2: return "apmquerysuspendfailed";
        case 3: return "apmquerystandbyfailed";
        case 4: return "apmsuspend";
        case 5: return "apmstandby";
        case 6: return "apmresumecritical";
        case 7: return "apmresumesuspend";
        case 8: return "apmresumestandby";
        case 9: return "apmbatterylow";
        case 10: return "apmpowerstatuschange";
        case 11: return "apmoemevent";
        case 18: return "apmresumeautomatic";
        }
        break;
    case SERVICE_CONTROL_SESSIONCHANGE:
        switch (event_type) {
        case 1: return "console_connect";
        case 2: return "console_disconnect";
        case 3: return "remote_connect";
        case 4: return "remote_disconnect";
        case 5: return "session_login";
        case 6: return "session_logoff";
        case 7: return "session_lock";
        case 8: return "session_unlock";
        case 9: return "session_remote_control";
        }
        break;
    }
    return nullptr;
}

DWORD ServiceCount()
{
    return (DWORD)InterlockedCompareExchange(&service_count, 0, 0);
}

/* Index of the service named NAME (case-insensitive), or -1. */
int FindService(const WCHAR *name)
{
    DWORD n = ServiceCount();
    for (DWORD i = 0; i < n; i++)
        if (_wcsicmp(service_records[i]->name, name) == 0)
            return (int)i;
    return -1;
}

/* Runs in the interpreter thread. The status stays 0 only when the handler
 * ran; the other outcomes leave their reason in it. */
int DeliverServiceEvent(MorvelCallbackRecord *base)
{
    ServiceEventRecord *ev = (ServiceEventRecord *)base;
    MorvelInterpContext *ctx = base->ctx;
    if (ctx == nullptr || ctx->owner_interp == nullptr || Tcl_InterpDeleted(ctx->owner_interp)) {
        base->status = ERROR_INVALID_STATE;
        MorvelClearResult(&base->answer);
        return 0;
    }
    if (ev->index >= ServiceCount()) {
        base->status = ERROR_INVALID_PARAMETER;
        return 0;
    }
    const char *control = ControlName(ev->control);
    if (control == nullptr) {
        base->status = ERROR_INVALID_FUNCTION;
        return 0;
    }
    const ServiceRecord *rec = service_records[ev->index];
    Tcl_Obj *objv[7];
    int objc = 0;
    objv[objc++] = Tcl_NewStringObj(kHandlerName, -1);
    objv[objc++] = Tcl_NewUnicodeObj((const Tcl_UniChar *)rec->name, -1);
    objv[objc++] = OpaqueToTcl(rec->status_handle, "SERVICE_STATUS_HANDLE");
    objv[objc++] = Tcl_NewStringObj(control, -1);
    objv[objc++] = Tcl_NewWideIntObj(ev->control);
    const char *event = EventName(ev->control, ev->event_type);
    if (event) {
        objv[objc++] = Tcl_NewStringObj(event, -1);
        if (ev->control == SERVICE_CONTROL_SESSIONCHANGE)
            objv[objc++] = Tcl_NewWideIntObj(ev->session_id);
    } else if (ev->control == 0 && ev->nargs > 0) {
        Tcl_Obj *args = Tcl_NewListObj(0, nullptr);
        const WCHAR *s = (const WCHAR *)(ev + 1);
        for (DWORD i = 0; i < ev->nargs; i++) {
            size_t len = wcslen(s);
            Tcl_ListObjAppendElement(nullptr, args, Tcl_NewUnicodeObj((const Tcl_UniChar *)s, (int)len));
            s += len + 1;
        }
        objv[objc++] = args;
    }
    return MorvelCallbackEvalHandler(base, objc, objv, RK_INT32);
}

/* A new service event for the host interpreter, with the start arguments
 * ARGV[0..NARGS-1] copied into it. Manager threads. */
ServiceEventRecord *NewServiceEvent(DWORD index, DWORD control, DWORD event_type,
                                    DWORD session_id, DWORD nargs, WCHAR *const *argv)
{
    size_t chars = 0;
    for (DWORD i = 0; i < nargs; i++)
        chars += wcslen(argv[i]) + 1;
    ServiceEventRecord *ev = (ServiceEventRecord *)MorvelCallbackAlloc(
        service_ctx, DeliverServiceEvent, sizeof(ServiceEventRecord) + chars * sizeof(WCHAR));
    ev->index = index;
    ev->control = control;
    ev->event_type = event_type;
    ev->session_id = session_id;
    ev->nargs = nargs;
    WCHAR *p = (WCHAR *)(ev + 1);
    for (DWORD i = 0; i < nargs; i++) {
        size_t len = wcslen(argv[i]) + 1;
        memcpy(p, argv[i], len * sizeof(WCHAR));
        p += len;
    }
    return ev;
}

/* Whether the host interpreter can still take events. Its thread clears
 * owner_interp when the interpreter goes; a record queued after that
 * would wait in a queue nobody serves. */
bool HostAttached()
{
    MorvelInterpContext *ctx = service_ctx;
    return ctx && *(Tcl_Interp *volatile *)&ctx->owner_interp != nullptr;
}

/* The main routine of every service, on a manager thread. */
void WINAPI ServiceMain(DWORD argc, WCHAR **argv)
{
    int index = 0;
    if (argc >= 1) {
        index = FindService(argv[0]);
        if (index < 0)
            return;
    }
    if ((DWORD)index >= ServiceCount())
        return;
    ServiceRecord *rec = service_records[index];
    SERVICE_STATUS_HANDLE h =
        RegisterServiceCtrlHandlerExW(rec->name, MorvelServiceControlHandler, (void *)(DWORD_PTR)index);
    if (h == nullptr) {
        ReportToEventLog("MorvelServiceThread: RegisterServiceCtrlHandlerExW returned NULL "
                         "handle. Service will not be started.");
        return;
    }
    rec->status_handle = h;
    SERVICE_STATUS st = {};
    st.dwServiceType = service_type;
    st.dwCurrentState = SERVICE_START_PENDING;
    st.dwControlsAccepted = rec->controls_accepted;
    st.dwCheckPoint = 1;
    st.dwWaitHint = 5000;
    if (!SetServiceStatus(h, &st)) {
        ReportToEventLog("MorvelServiceThread: SetServiceStatus failed. Service will not be "
                         "started.");
        return;
    }
    if (!HostAttached())
        return;
    ServiceEventRecord *ev =
        NewServiceEvent((DWORD)index, 0, 0, 0, argc > 1 ? argc - 1 : 0, argc > 1 ? argv + 1 : nullptr);
    MorvelCallbackQueue(service_ctx, &ev->base, 0, nullptr);
}

/* Runs the control dispatcher; it returns when every service of the
 * process has stopped, and the thread ends with it. */
DWORD WINAPI DispatcherThread(void *)
{
    DWORD n = ServiceCount();
    SERVICE_TABLE_ENTRYW *table =
        (SERVICE_TABLE_ENTRYW *)HeapAllocOrPanic((n + 1) * sizeof(SERVICE_TABLE_ENTRYW));
    for (DWORD i = 0; i < n; i++) {
        table[i].lpServiceName = service_records[i]->name;
        table[i].lpServiceProc = ServiceMain;
    }
    table[n].lpServiceName = nullptr;
    table[n].lpServiceProc = nullptr;
    if (!StartServiceCtrlDispatcherW(table))
        ReportToEventLog("MorvelServiceDispatcher: StartServiceCtrlDispatcherW failed: the "
                         "process was not started as a service.");
    MorvelHeapFree(table);
    return 0;
}

/* Service processes have no console to close, but a logoff or shutdown
 * event would otherwise end the process under the manager's feet. */
BOOL WINAPI ConsoleEventsHandled(DWORD)
{
    return TRUE;
}

void FreeRecords(ServiceRecord **records, DWORD n)
{
    for (DWORD i = 0; i < n; i++)
        if (records[i])
            MorvelHeapFree(records[i]);
    MorvelHeapFree(records);
}

/* Undoes a Morvel_BecomeAService that failed after taking the host slot,
 * so that the command can be called again. */
void GiveUpHost(MorvelInterpContext *ctx)
{
    DWORD n = ServiceCount();
    InterlockedExchange(&service_count, 0);
    if (service_records) {
        FreeRecords(service_records, n);
        service_records = nullptr;
    }
    InterlockedCompareExchangePointer((PVOID volatile *)&service_ctx, nullptr, ctx);
    MorvelInterpContextRelease(ctx, 1);
}

int Fail(Tcl_Interp *interp, const char *message)
{
    Tcl_SetObjResult(interp, Tcl_NewStringObj(message, -1));
    return TCL_ERROR;
}

/* Morvel_BecomeAService TYPE SERVICESPEC ?SERVICESPEC ...? */
int BecomeAServiceCase(MorvelCall &call, MorvelResult &result)
{
    Tcl_Interp *interp = call.interp;
    if (!morvel_tcl_threaded)
        return Fail(interp, "This command requires a threaded build of Tcl.");
    if (call.argc < 2)
        return RaiseExtensionError(interp, nullptr, MORVEL_ERROR_BAD_ARG_COUNT);
    long type;
    if (Tcl_GetLongFromObj(interp, call.argv[0], &type) != TCL_OK)
        return TCL_ERROR;
    if (InterlockedCompareExchangePointer((PVOID volatile *)&service_ctx, call.ctx, nullptr) !=
        nullptr)
        return Fail(interp, "Morvel_BecomeAService called multiple times");
    MorvelInterpContextRef(call.ctx, 1);

    DWORD n = (DWORD)(call.argc - 1);
    ServiceRecord **records = (ServiceRecord **)HeapAllocOrPanic(n * sizeof(ServiceRecord *));
    memset(records, 0, n * sizeof(ServiceRecord *));
    for (DWORD i = 0; i < n; i++) {
        int m, accepted;
        Tcl_Obj **elems;
        if (Tcl_ListObjGetElements(nullptr, call.argv[i + 1], &m, &elems) != TCL_OK || m != 2 ||
            Tcl_GetIntFromObj(nullptr, elems[1], &accepted) != TCL_OK) {
            FreeRecords(records, n);
            GiveUpHost(call.ctx);
            return Fail(interp, "Invalid service specification format.");
        }
        int len;
        const WCHAR *name = (const WCHAR *)Tcl_GetUnicodeFromObj(elems[0], &len);
        ServiceRecord *rec = (ServiceRecord *)HeapAllocOrPanic(sizeof(ServiceRecord) +
                                                               (len + 1) * sizeof(WCHAR));
        rec->status_handle = nullptr;
        rec->controls_accepted = (DWORD)accepted;
        rec->name = (WCHAR *)(rec + 1);
        memcpy(rec->name, name, len * sizeof(WCHAR));
        rec->name[len] = 0;
        records[i] = rec;
    }
    service_records = records;
    InterlockedExchange(&service_count, (LONG)n);

    if (!SetConsoleCtrlHandler(ConsoleEventsHandled, TRUE)) {
        GiveUpHost(call.ctx);
        return Fail(interp, "Could not install console control handler.");
    }
    service_type = (DWORD)type & 0x130;
    dispatcher_thread = CreateThread(nullptr, 0, DispatcherThread, nullptr, 0, &dispatcher_thread_id);
    if (dispatcher_thread == nullptr) {
        DWORD err = GetLastError();
        SetConsoleCtrlHandler(ConsoleEventsHandled, FALSE);
        GiveUpHost(call.ctx);
        Tcl_ResetResult(interp);
        return RaiseWindowsError(interp, err ? err : ERROR_INVALID_PARAMETER);
    }
    result.SetNothing();
    return MORVEL_RESULT_RECORD;
}

/* Morvel_SetServiceStatus NAME STATE EXITCODE SPECIFICEXITCODE CHECKPOINT
 *                         WAITHINT CONTROLSACCEPTED */
int SetServiceStatusCase(MorvelCall &call, MorvelResult &result)
{
    const WCHAR *name;
    SERVICE_STATUS st = {};
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStr(&name), Int(&st.dwCurrentState),
                      Int(&st.dwWin32ExitCode), Int(&st.dwServiceSpecificExitCode),
                      Int(&st.dwCheckPoint), Int(&st.dwWaitHint), Int(&st.dwControlsAccepted),
                      End()) != TCL_OK)
        return TCL_ERROR;
    int index = service_ctx ? FindService(name) : -1;
    if (index < 0) {
        Tcl_ResetResult(call.interp);
        return RaiseWindowsError(call.interp, ERROR_INVALID_NAME);
    }
    st.dwServiceType = service_type;
    if (!SetServiceStatus(service_records[index]->status_handle, &st))
        return RaiseLastWindowsError(call.interp);
    result.SetNothing();
    return MORVEL_RESULT_RECORD;
}

const MorvelCase call_cases[] = {
    {10082, SetServiceStatusCase, "service name, status record -> empty"},
    {10083, BecomeAServiceCase, "service type, {name ?controls accepted?} ... -> empty; control requests reach morvel::_service_handler"},
};
MorvelCaseTable call_table(MORVEL_CALL, call_cases);

} // namespace

/* The handler routine of every service, on a manager thread: passes the
 * request on and, for the queries, waits for the script's answer. */
DWORD WINAPI MorvelServiceControlHandler(DWORD control, DWORD event_type, void *event_data,
                                   void *context)
{
    DWORD index = (DWORD)(DWORD_PTR)context;
    if (index >= ServiceCount()) {
        ReportToEventLog("MorvelServiceControlHandler: service_index is greater than number "
                         "of service contexts. Ignoring.");
        return NO_ERROR;
    }
    bool query = false;
    DWORD session_id = 0;
    switch (control) {
    case SERVICE_CONTROL_DEVICEEVENT:
        return NO_ERROR;
    case SERVICE_CONTROL_HARDWAREPROFILECHANGE:
        if (event_type == 23)
            query = true;
        else if (event_type != 24 && event_type != 25)
            return NO_ERROR;
        break;
    case SERVICE_CONTROL_POWEREVENT:
        if (event_type <= 3)
            query = true;
        else if (!((event_type >= 4 && event_type <= 11) || event_type == 18))
            return NO_ERROR;
        break;
    case SERVICE_CONTROL_SESSIONCHANGE:
        /* WTSSESSION_NOTIFICATION: cbSize, then the session id. */
        if (event_data)
            session_id = ((const DWORD *)event_data)[1];
        break;
    default:
        if (!((control >= 1 && control <= 10) || (control >= 128 && control <= 255)))
            return ERROR_CALL_NOT_IMPLEMENTED;
        break;
    }
    if (!HostAttached())
        return NO_ERROR;

    ServiceEventRecord *ev = NewServiceEvent(index, control, event_type, session_id, 0, nullptr);
    if (!query) {
        MorvelCallbackQueue(service_ctx, &ev->base, 0, nullptr);
        return NO_ERROR;
    }
    MorvelCallbackRecord *answered;
    DWORD status = MorvelCallbackQueue(service_ctx, &ev->base, kQueryAnswerTimeoutMs, &answered);
    DWORD answer = NO_ERROR;
    if (answered) {
        if (status == 0 && answered->answer.kind == RK_INT32)
            answer = (DWORD)answered->answer.payload.as_int;
        MorvelCallbackRelease(answered, 1);
    }
    return answer;
}
