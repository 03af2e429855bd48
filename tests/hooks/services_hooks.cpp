/*
 * services_hooks.cpp --
 *
 *	Test-only commands for the service records:
 *
 *	  morvel_test::service_enum_start_size N
 *	      exact size of the first enumeration buffer (0: the normal size)
 *	  morvel_test::service_enum_fake ?RESPONSES?
 *	      with RESPONSES, EnumServicesStatusEx calls a scripted stand-in for
 *	      the service manager; without, the system function again. Each
 *	      response is {RESULT RETURNED NEEDED ADVANCE}: RESULT "ok", "more"
 *	      or a Windows error code; RETURNED entries named fake1, fake2 ...
 *	      (numbered across the calls) are written when they fit; NEEDED is
 *	      the size reported; ADVANCE is added to the resume handle;
 *	      optional TYPE and STATE go into every entry (default an own
 *	      process, stopped). A call beyond the responses fails with
 *	      error 6.
 *	  morvel_test::service_enum_fake_sizes
 *	      the buffer sizes the stand-in was offered, one per call
 *	  morvel_test::service_control INDEX CONTROL EVENTTYPE ?SESSIONID?
 *	      calls the service host's control handler on a thread of its own,
 *	      as the service manager would, serving this thread's events
 *	      meanwhile; returns what the handler returned. A session id makes
 *	      the event data a session notification.
 *	  morvel_test::service_same_object A B
 *	      1 if the two words are one Tcl object, else 0
 */
#include "tests/hooks/hooks.h"
#include "services/services.h"
#include <winsvc.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct FakeResponse {
    DWORD error;      /* 0: success */
    DWORD returned;
    DWORD needed;
    DWORD advance;
    DWORD type;
    DWORD state;
};

/* The stand-in's script and what it saw; interpreter thread only. */
std::vector<FakeResponse> fake_responses;
std::vector<DWORD> fake_sizes;
size_t fake_next;
int fake_serial;

BOOL WINAPI FakeEnumServices(SC_HANDLE, SC_ENUM_TYPE, DWORD, DWORD, BYTE *buffer, DWORD size,
                             DWORD *needed, DWORD *returned, DWORD *resume, const WCHAR *)
{
    fake_sizes.push_back(size);
    *returned = 0;
    if (fake_next >= fake_responses.size()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const FakeResponse r = fake_responses[fake_next++];
    *needed = r.needed;
    /* Entries first, their names after all of them. */
    DWORD names_at = r.returned * sizeof(ENUM_SERVICE_STATUS_PROCESSW);
    DWORD need = names_at + r.returned * 16 * sizeof(WCHAR);
    if (r.returned && need <= size) {
        auto *entries = (ENUM_SERVICE_STATUS_PROCESSW *)buffer;
        WCHAR *names = (WCHAR *)(buffer + names_at);
        for (DWORD i = 0; i < r.returned; i++) {
            WCHAR *name = names + i * 16;
            swprintf(name, 16, L"fake%d", ++fake_serial);
            memset(&entries[i], 0, sizeof(entries[i]));
            entries[i].lpServiceName = name;
            entries[i].lpDisplayName = name;
            entries[i].ServiceStatusProcess.dwServiceType = r.type;
            entries[i].ServiceStatusProcess.dwCurrentState = r.state;
        }
        *returned = r.returned;
    }
    if (resume)
        *resume += r.advance;
    if (r.error) {
        SetLastError(r.error);
        return FALSE;
    }
    return TRUE;
}

int StartSizeObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    int size;
    if (objc != 2 || Tcl_GetIntFromObj(interp, objv[1], &size) != TCL_OK)
        return TCL_ERROR;
    MorvelServiceEnumSetStartSize((DWORD)size);
    return TCL_OK;
}
MorvelTestCommand r1("morvel_test::service_enum_start_size", StartSizeObjCmd);

int FakeObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    fake_responses.clear();
    fake_sizes.clear();
    fake_next = 0;
    fake_serial = 0;
    if (objc == 1) {
        MorvelServiceEnumSetFunction(nullptr);
        return TCL_OK;
    }
    int n;
    Tcl_Obj **items;
    if (objc != 2 || Tcl_ListObjGetElements(interp, objv[1], &n, &items) != TCL_OK)
        return TCL_ERROR;
    for (int i = 0; i < n; i++) {
        int m;
        Tcl_Obj **f;
        int returned, needed, advance, error = 0;
        int type = SERVICE_WIN32_OWN_PROCESS, state = SERVICE_STOPPED;
        if (Tcl_ListObjGetElements(interp, items[i], &m, &f) != TCL_OK || (m != 4 && m != 6))
            return TCL_ERROR;
        if (m == 6 && (Tcl_GetIntFromObj(interp, f[4], &type) != TCL_OK ||
                       Tcl_GetIntFromObj(interp, f[5], &state) != TCL_OK))
            return TCL_ERROR;
        const char *what = Tcl_GetString(f[0]);
        if (strcmp(what, "more") == 0)
            error = ERROR_MORE_DATA;
        else if (strcmp(what, "ok") != 0 && Tcl_GetIntFromObj(interp, f[0], &error) != TCL_OK)
            return TCL_ERROR;
        if (Tcl_GetIntFromObj(interp, f[1], &returned) != TCL_OK ||
            Tcl_GetIntFromObj(interp, f[2], &needed) != TCL_OK ||
            Tcl_GetIntFromObj(interp, f[3], &advance) != TCL_OK)
            return TCL_ERROR;
        fake_responses.push_back({(DWORD)error, (DWORD)returned, (DWORD)needed, (DWORD)advance,
                                  (DWORD)type, (DWORD)state});
    }
    MorvelServiceEnumSetFunction(FakeEnumServices);
    return TCL_OK;
}
MorvelTestCommand r2("morvel_test::service_enum_fake", FakeObjCmd);

int FakeSizesObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (DWORD s : fake_sizes)
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewWideIntObj(s));
    Tcl_SetObjResult(interp, list);
    return TCL_OK;
}
MorvelTestCommand r3("morvel_test::service_enum_fake_sizes", FakeSizesObjCmd);

struct ControlJob {
    DWORD index, control, event_type;
    DWORD session[2];   /* cbSize, session id */
    bool with_data;
    DWORD answer;
};

DWORD WINAPI ControlThread(void *arg)
{
    ControlJob *job = (ControlJob *)arg;
    job->answer = MorvelServiceControlHandler(job->control, job->event_type,
                                              job->with_data ? job->session : nullptr,
                                              (void *)(DWORD_PTR)job->index);
    return 0;
}

int ServiceControlObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 4 && objc != 5) {
        Tcl_WrongNumArgs(interp, 1, objv, "index control eventtype ?sessionid?");
        return TCL_ERROR;
    }
    ControlJob job{};
    int index, control, event_type, session = 0;
    if (Tcl_GetIntFromObj(interp, objv[1], &index) != TCL_OK ||
        Tcl_GetIntFromObj(interp, objv[2], &control) != TCL_OK ||
        Tcl_GetIntFromObj(interp, objv[3], &event_type) != TCL_OK ||
        (objc == 5 && Tcl_GetIntFromObj(interp, objv[4], &session) != TCL_OK))
        return TCL_ERROR;
    job.index = (DWORD)index;
    job.control = (DWORD)control;
    job.event_type = (DWORD)event_type;
    job.with_data = objc == 5;
    job.session[0] = sizeof(job.session);
    job.session[1] = (DWORD)session;
    HANDLE thread = CreateThread(nullptr, 0, ControlThread, &job, 0, nullptr);
    if (thread == nullptr)
        return RaiseLastWindowsError(interp);
    while (WaitForSingleObject(thread, 1) == WAIT_TIMEOUT)
        Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT);
    CloseHandle(thread);
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(job.answer));
    return TCL_OK;
}
MorvelTestCommand r4("morvel_test::service_control", ServiceControlObjCmd);

int SameObjectObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "a b");
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewBooleanObj(objv[1] == objv[2]));
    return TCL_OK;
}
MorvelTestCommand r5("morvel_test::service_same_object", SameObjectObjCmd);

} // namespace
