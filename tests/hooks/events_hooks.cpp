/*
 * events_hooks.cpp --
 *
 *	Test-only commands for the event sources: callback records queued from
 *	other threads (asynchronous and synchronous), single event-loop steps
 *	with chosen flags, the hidden windows' handles and messages, clipboard
 *	and keyboard input made by the test, kernel events to wait on, a
 *	thread that keeps signalling them, console control events, and Unix
 *	programs started through Wine (a pseudo-terminal for console tests).
 */
#include "tests/hooks/hooks.h"
#include "core/convert.h"
#include "events/callback.h"
#include <cstring>
#include <string>
#include <vector>

namespace {

/* ---- Callback records ---------------------------------------------------- */

/* A record whose delivery evaluates a script given as a list. The script
 * travels as text: Tcl objects belong to the thread that made them. */
struct TestRecord {
    MorvelCallbackRecord base;
    char *script;
    MorvelResultType kind;
};

/* Statuses of delivered asynchronous test records, oldest first; touched
 * only in interpreter threads, guarded for the rare case of several. */
SRWLOCK status_lock = SRWLOCK_INIT;
std::vector<DWORD> *delivered_statuses;

int DeliverTestRecord(MorvelCallbackRecord *base)
{
    TestRecord *record = (TestRecord *)base;
    Tcl_Obj *list = Tcl_NewStringObj(record->script, -1);
    Tcl_IncrRefCount(list);
    int objc;
    Tcl_Obj **elems;
    int rc;
    if (Tcl_ListObjGetElements(nullptr, list, &objc, &elems) != TCL_OK || objc == 0) {
        rc = 1;
    } else {
        std::vector<Tcl_Obj *> objv(elems, elems + objc);
        rc = MorvelCallbackEvalHandler(base, objc, objv.data(), record->kind);
    }
    Tcl_DecrRefCount(list);
    MorvelHeapFree(record->script);
    record->script = nullptr;
    if (record->base.done_event == nullptr) {
        AcquireSRWLockExclusive(&status_lock);
        if (!delivered_statuses)
            delivered_statuses = new std::vector<DWORD>;
        delivered_statuses->push_back(rc ? ERROR_BAD_ARGUMENTS : base->status);
        ReleaseSRWLockExclusive(&status_lock);
    }
    return rc;
}

TestRecord *NewTestRecord(MorvelInterpContext *ctx, Tcl_Obj *script, MorvelResultType kind)
{
    TestRecord *record =
        (TestRecord *)MorvelCallbackAlloc(ctx, DeliverTestRecord, sizeof(TestRecord));
    record->script = HeapCopyObjNarrowString(script, nullptr);
    record->kind = kind;
    return record;
}

int KindFromObj(Tcl_Interp *interp, Tcl_Obj *obj, MorvelResultType *kind)
{
    static const char *const names[] = {"nothing", "boolean", "int32", "narrow", "wide", nullptr};
    static const MorvelResultType kinds[] = {RK_NOTHING, RK_BOOLEAN, RK_INT32,
                                             RK_NARROW_TEXT_FREED, RK_WIDE_TEXT_FREED};
    int index;
    if (Tcl_GetIndexFromObj(nullptr, obj, names, "kind", 0, &index) == TCL_OK) {
        *kind = kinds[index];
        return TCL_OK;
    }
    int n;
    if (Tcl_GetIntFromObj(interp, obj, &n) != TCL_OK)
        return TCL_ERROR;
    *kind = (MorvelResultType)n;
    return TCL_OK;
}

struct AsyncJob {
    MorvelInterpContext *ctx;
    std::vector<MorvelCallbackRecord *> records;
};

DWORD WINAPI AsyncThread(LPVOID param)
{
    AsyncJob *job = (AsyncJob *)param;
    for (MorvelCallbackRecord *record : job->records)
        MorvelCallbackQueue(job->ctx, record, 0, nullptr);
    return 0;
}

/* morvel_test::callback_async SCRIPT ?SCRIPT ...?: queues one asynchronous
 * record per script from another thread, in order, and returns once they
 * are queued. Each delivery evaluates its script (a command list). */
int CallbackAsyncObjCmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc < 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "script ?script ...?");
        return TCL_ERROR;
    }
    AsyncJob job{(MorvelInterpContext *)cd, {}};
    for (int i = 1; i < objc; i++)
        job.records.push_back(&NewTestRecord(job.ctx, objv[i], RK_NOTHING)->base);
    HANDLE thread = CreateThread(nullptr, 0, AsyncThread, &job, 0, nullptr);
    if (thread == nullptr)
        return RaiseLastWindowsError(interp);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return TCL_OK;
}
MorvelTestCommand async_reg("morvel_test::callback_async", CallbackAsyncObjCmd);

/* morvel_test::callback_statuses: statuses of the asynchronous test
 * records delivered since the last call, oldest first. */
int CallbackStatusesObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    Tcl_Obj *list = Tcl_NewObj();
    AcquireSRWLockExclusive(&status_lock);
    if (delivered_statuses) {
        for (DWORD s : *delivered_statuses)
            Tcl_ListObjAppendElement(nullptr, list, Tcl_NewWideIntObj(s));
        delivered_statuses->clear();
    }
    ReleaseSRWLockExclusive(&status_lock);
    Tcl_SetObjResult(interp, list);
    return TCL_OK;
}
MorvelTestCommand statuses_reg("morvel_test::callback_statuses", CallbackStatusesObjCmd);

struct SyncJob {
    MorvelInterpContext *ctx;
    TestRecord *record;
    DWORD timeout;
    bool want_record;
    DWORD status;
    bool received;
    MorvelResultType kind;
    int as_int;
    std::string text;
};

DWORD WINAPI SyncThread(LPVOID param)
{
    SyncJob *job = (SyncJob *)param;
    MorvelCallbackRecord *out;
    job->status = MorvelCallbackQueue(job->ctx, &job->record->base, job->timeout,
                                      job->want_record ? &out : nullptr);
    job->received = job->want_record && out != nullptr;
    if (job->received) {
        job->kind = out->answer.kind;
        job->as_int = out->answer.payload.as_int;
        if (job->kind == RK_NARROW_TEXT_FREED)
            job->text.assign((const char *)out->answer.payload.as_ptr, out->answer.payload.length);
        else if (job->kind == RK_WIDE_TEXT_FREED) {
            const WCHAR *w = (const WCHAR *)out->answer.payload.as_ptr;
            int n = out->answer.payload.length;
            int bytes = WideCharToMultiByte(CP_UTF8, 0, w, n, nullptr, 0, nullptr, nullptr);
            job->text.resize(bytes);
            WideCharToMultiByte(CP_UTF8, 0, w, n, job->text.data(), bytes, nullptr, nullptr);
            job->text += " " + std::to_string(n);
        }
        MorvelCallbackRelease(out, 1);
    }
    return 0;
}

/* morvel_test::callback_sync TIMEOUT KIND SCRIPT ?-norecord?: a requester
 * thread queues a synchronous record and waits up to TIMEOUT ms for it;
 * meanwhile this thread services events until the requester is done.
 * Returns {status kind value}: the queue's status, the answer's kind name
 * (or "-" when no record came back) and its value. */
int CallbackSyncObjCmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 4 && objc != 5) {
        Tcl_WrongNumArgs(interp, 1, objv, "timeout kind script ?-norecord?");
        return TCL_ERROR;
    }
    int timeout;
    MorvelResultType kind;
    if (Tcl_GetIntFromObj(interp, objv[1], &timeout) != TCL_OK ||
        KindFromObj(interp, objv[2], &kind) != TCL_OK)
        return TCL_ERROR;
    SyncJob *job = new SyncJob{};
    job->ctx = (MorvelInterpContext *)cd;
    job->record = NewTestRecord(job->ctx, objv[3], kind);
    job->timeout = (DWORD)timeout;
    job->want_record = objc == 4;
    HANDLE thread = CreateThread(nullptr, 0, SyncThread, job, 0, nullptr);
    if (thread == nullptr) {
        delete job;
        return RaiseLastWindowsError(interp);
    }
    while (WaitForSingleObject(thread, 1) == WAIT_TIMEOUT)
        Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT);
    CloseHandle(thread);

    const char *kind_name = "-";
    Tcl_Obj *value = Tcl_NewObj();
    if (job->received) {
        switch (job->kind) {
        case RK_NOTHING: kind_name = "nothing"; break;
        case RK_BOOLEAN: kind_name = "boolean"; value = Tcl_NewIntObj(job->as_int); break;
        case RK_INT32: kind_name = "int32"; value = Tcl_NewIntObj(job->as_int); break;
        case RK_NARROW_TEXT_FREED:
            kind_name = "narrow";
            value = Tcl_NewStringObj(job->text.data(), (int)job->text.size());
            break;
        case RK_WIDE_TEXT_FREED:
            kind_name = "wide";
            value = Tcl_NewStringObj(job->text.data(), (int)job->text.size());
            break;
        default: kind_name = "other"; break;
        }
    }
    Tcl_Obj *elems[3] = {Tcl_NewWideIntObj(job->status), Tcl_NewStringObj(kind_name, -1), value};
    delete job;
    Tcl_SetObjResult(interp, Tcl_NewListObj(3, elems));
    return TCL_OK;
}
MorvelTestCommand sync_reg("morvel_test::callback_sync", CallbackSyncObjCmd);

/* morvel_test::callback_live: records allocated and not yet freed. */
int CallbackLiveObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(MorvelCallbackLiveCount()));
    return TCL_OK;
}
MorvelTestCommand live_reg("morvel_test::callback_live", CallbackLiveObjCmd);

/* morvel_test::callback_alloc SIZE: allocates and frees a record of SIZE
 * bytes; an error when the allocation is refused. */
int CallbackAllocObjCmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    int size;
    if (objc != 2 || Tcl_GetIntFromObj(interp, objv[1], &size) != TCL_OK)
        return TCL_ERROR;
    MorvelCallbackRecord *record =
        MorvelCallbackAlloc((MorvelInterpContext *)cd, DeliverTestRecord, (size_t)size);
    if (record == nullptr)
        return TCL_ERROR;
    MorvelCallbackRelease(record, 0);
    return TCL_OK;
}
MorvelTestCommand alloc_reg("morvel_test::callback_alloc", CallbackAllocObjCmd);

/* morvel_test::do_one_event FLAG ...: one Tcl_DoOneEvent with the named
 * flags (window file timer idle all) and TCL_DONT_WAIT; returns its result. */
int DoOneEventObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    static const char *const names[] = {"window", "file", "timer", "idle", "all", nullptr};
    static const int bits[] = {TCL_WINDOW_EVENTS, TCL_FILE_EVENTS, TCL_TIMER_EVENTS,
                               TCL_IDLE_EVENTS, TCL_ALL_EVENTS};
    int flags = TCL_DONT_WAIT;
    for (int i = 1; i < objc; i++) {
        int index;
        if (Tcl_GetIndexFromObj(interp, objv[i], names, "flag", 0, &index) != TCL_OK)
            return TCL_ERROR;
        flags |= bits[index];
    }
    Tcl_SetObjResult(interp, Tcl_NewIntObj(Tcl_DoOneEvent(flags)));
    return TCL_OK;
}
MorvelTestCommand doone_reg("morvel_test::do_one_event", DoOneEventObjCmd);

/* ---- Hidden windows ------------------------------------------------------ */

int GetWindowArg(Tcl_Interp *interp, Tcl_Obj *obj, HWND *hwnd)
{
    Tcl_WideInt v;
    if (Tcl_GetWideIntFromObj(interp, obj, &v) != TCL_OK)
        return TCL_ERROR;
    *hwnd = (HWND)(INT_PTR)v;
    return TCL_OK;
}

/* morvel_test::context_windows: {notify_hwnd clipview_hwnd} as integers. */
int ContextWindowsObjCmd(ClientData cd, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    MorvelInterpContext *ctx = (MorvelInterpContext *)cd;
    Tcl_Obj *elems[2] = {Tcl_NewWideIntObj((INT_PTR)ctx->notify_hwnd),
                         Tcl_NewWideIntObj((INT_PTR)ctx->clipview_hwnd)};
    Tcl_SetObjResult(interp, Tcl_NewListObj(2, elems));
    return TCL_OK;
}
MorvelTestCommand cw_reg("morvel_test::context_windows", ContextWindowsObjCmd);

/* morvel_test::is_window HWND */
int IsWindowObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    HWND hwnd;
    if (objc != 2 || GetWindowArg(interp, objv[1], &hwnd) != TCL_OK)
        return TCL_ERROR;
    Tcl_SetObjResult(interp, Tcl_NewBooleanObj(IsWindow(hwnd)));
    return TCL_OK;
}
MorvelTestCommand iw_reg("morvel_test::is_window", IsWindowObjCmd);

/* morvel_test::window_class HWND: the window's class name. */
int WindowClassObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    HWND hwnd;
    if (objc != 2 || GetWindowArg(interp, objv[1], &hwnd) != TCL_OK)
        return TCL_ERROR;
    WCHAR name[64];
    int n = GetClassNameW(hwnd, name, 64);
    if (n == 0)
        return RaiseLastWindowsError(interp);
    Tcl_SetObjResult(interp, Tcl_NewUnicodeObj((const Tcl_UniChar *)name, n));
    return TCL_OK;
}
MorvelTestCommand wc_reg("morvel_test::window_class", WindowClassObjCmd);

/* morvel_test::send_message HWND MESSAGE WPARAM LPARAM: SendMessageW's
 * result. */
int SendMessageObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    HWND hwnd;
    int message;
    Tcl_WideInt wparam, lparam;
    if (objc != 5) {
        Tcl_WrongNumArgs(interp, 1, objv, "hwnd message wparam lparam");
        return TCL_ERROR;
    }
    if (GetWindowArg(interp, objv[1], &hwnd) != TCL_OK ||
        Tcl_GetIntFromObj(interp, objv[2], &message) != TCL_OK ||
        Tcl_GetWideIntFromObj(interp, objv[3], &wparam) != TCL_OK ||
        Tcl_GetWideIntFromObj(interp, objv[4], &lparam) != TCL_OK)
        return TCL_ERROR;
    LRESULT r = SendMessageW(hwnd, (UINT)message, (WPARAM)wparam, (LPARAM)lparam);
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj((Tcl_WideInt)r));
    return TCL_OK;
}
MorvelTestCommand sm_reg("morvel_test::send_message", SendMessageObjCmd);

/* morvel_test::set_clipboard_text TEXT: replaces the clipboard contents. */
int SetClipboardTextObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "text");
        return TCL_ERROR;
    }
    int n;
    const Tcl_UniChar *text = Tcl_GetUnicodeFromObj(objv[1], &n);
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (n + 1) * sizeof(WCHAR));
    if (mem == nullptr)
        return RaiseLastWindowsError(interp);
    memcpy(GlobalLock(mem), text, (n + 1) * sizeof(WCHAR));
    GlobalUnlock(mem);
    if (!OpenClipboard(nullptr)) {
        GlobalFree(mem);
        return RaiseLastWindowsError(interp);
    }
    EmptyClipboard();
    if (SetClipboardData(CF_UNICODETEXT, mem) == nullptr) {
        DWORD err = GetLastError();
        GlobalFree(mem);
        CloseClipboard();
        SetLastError(err);
        return RaiseLastWindowsError(interp);
    }
    CloseClipboard();
    return TCL_OK;
}
MorvelTestCommand scb_reg("morvel_test::set_clipboard_text", SetClipboardTextObjCmd);

/* Test viewers of the clipboard chain: message-only windows that count
 * WM_DRAWCLIPBOARD and follow the chain protocol. */
struct Viewer {
    HWND next;
    int draws;
    int changes;
};

LRESULT CALLBACK ViewerProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    Viewer *v = (Viewer *)GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    if (v) {
        switch (message) {
        case WM_DRAWCLIPBOARD:
            v->draws++;
            if (v->next)
                SendMessageW(v->next, message, wparam, lparam);
            return 0;
        case WM_CHANGECBCHAIN:
            v->changes++;
            if ((HWND)wparam == v->next)
                v->next = (HWND)lparam;
            else if (v->next)
                SendMessageW(v->next, message, wparam, lparam);
            return 0;
        }
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

/* morvel_test::viewer_join: a new test viewer at the head of the chain. */
int ViewerJoinObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    static ATOM atom;
    if (atom == 0) {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = ViewerProc;
        wc.hInstance = morvel_module;
        wc.lpszClassName = L"MorvelTestViewer";
        atom = RegisterClassExW(&wc);
        if (atom == 0)
            return RaiseLastWindowsError(interp);
    }
    HWND hwnd = CreateWindowExW(0, L"MorvelTestViewer", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE,
                                nullptr, morvel_module, nullptr);
    if (hwnd == nullptr)
        return RaiseLastWindowsError(interp);
    Viewer *v = new Viewer{};
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, (LONG_PTR)v);
    v->next = SetClipboardViewer(hwnd);
    v->draws = 0;   /* joining sends one WM_DRAWCLIPBOARD at once */
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj((INT_PTR)hwnd));
    return TCL_OK;
}
MorvelTestCommand vj_reg("morvel_test::viewer_join", ViewerJoinObjCmd);

/* morvel_test::viewer_info HWND: {draws changes next}. */
int ViewerInfoObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    HWND hwnd;
    if (objc != 2 || GetWindowArg(interp, objv[1], &hwnd) != TCL_OK)
        return TCL_ERROR;
    Viewer *v = (Viewer *)GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    if (v == nullptr)
        return TCL_ERROR;
    Tcl_Obj *elems[3] = {Tcl_NewIntObj(v->draws), Tcl_NewIntObj(v->changes),
                         Tcl_NewWideIntObj((INT_PTR)v->next)};
    Tcl_SetObjResult(interp, Tcl_NewListObj(3, elems));
    return TCL_OK;
}
MorvelTestCommand vi_reg("morvel_test::viewer_info", ViewerInfoObjCmd);

/* morvel_test::viewer_leave HWND: leaves the chain and destroys the viewer. */
int ViewerLeaveObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    HWND hwnd;
    if (objc != 2 || GetWindowArg(interp, objv[1], &hwnd) != TCL_OK)
        return TCL_ERROR;
    Viewer *v = (Viewer *)GetWindowLongPtrW(hwnd, GWLP_USERDATA);
    if (v == nullptr)
        return TCL_ERROR;
    ChangeClipboardChain(hwnd, v->next);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
    delete v;
    return TCL_OK;
}
MorvelTestCommand vl_reg("morvel_test::viewer_leave", ViewerLeaveObjCmd);

/* morvel_test::send_keys VK ...: presses the keys in order, then releases
 * them in reverse order, as synthesized input. */
int SendKeysObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    std::vector<INPUT> inputs;
    std::vector<WORD> keys;
    for (int i = 1; i < objc; i++) {
        int vk;
        if (Tcl_GetIntFromObj(interp, objv[i], &vk) != TCL_OK)
            return TCL_ERROR;
        keys.push_back((WORD)vk);
    }
    for (WORD vk : keys) {
        INPUT in = {};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        inputs.push_back(in);
    }
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        INPUT in = {};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = *it;
        in.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(in);
    }
    UINT sent = SendInput((UINT)inputs.size(), inputs.data(), sizeof(INPUT));
    if (sent != inputs.size())
        return RaiseLastWindowsError(interp);
    return TCL_OK;
}
MorvelTestCommand keys_reg("morvel_test::send_keys", SendKeysObjCmd);

/* ---- Kernel events ------------------------------------------------------- */

/* morvel_test::event_create ?MANUAL?: a new unsignalled event, as an opaque
 * HANDLE. */
int EventCreateObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    int manual = 0;
    if (objc > 2 || (objc == 2 && Tcl_GetBooleanFromObj(interp, objv[1], &manual) != TCL_OK))
        return TCL_ERROR;
    HANDLE h = CreateEventW(nullptr, manual, FALSE, nullptr);
    if (h == nullptr)
        return RaiseLastWindowsError(interp);
    Tcl_SetObjResult(interp, OpaqueToTcl(h, "HANDLE"));
    return TCL_OK;
}
MorvelTestCommand ec_reg("morvel_test::event_create", EventCreateObjCmd);

/* morvel_test::event_set HANDLE */
int EventSetObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    HANDLE h;
    if (objc != 2 || TclToOpaque(interp, objv[1], &h, "HANDLE") != TCL_OK)
        return TCL_ERROR;
    if (!SetEvent(h))
        return RaiseLastWindowsError(interp);
    return TCL_OK;
}
MorvelTestCommand es_reg("morvel_test::event_set", EventSetObjCmd);

/* morvel_test::handle_count: GetProcessHandleCount (0 where it is not
 * implemented). */
int HandleCountObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    DWORD n = 0;
    if (!GetProcessHandleCount(GetCurrentProcess(), &n))
        n = 0;
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(n));
    return TCL_OK;
}
MorvelTestCommand hcount_reg("morvel_test::handle_count", HandleCountObjCmd);

/* A thread that signals a set of events round-robin. */
struct Pulser {
    std::vector<HANDLE> events;
    int count;
    int interval_ms;
};

DWORD WINAPI PulserThread(LPVOID param)
{
    Pulser *p = (Pulser *)param;
    for (int i = 0; i < p->count; i++) {
        SetEvent(p->events[i % p->events.size()]);
        if (p->interval_ms > 0)
            Sleep(p->interval_ms);
    }
    return 0;
}

/* morvel_test::pulse_start HANDLES COUNT INTERVAL: a thread that sets the
 * events COUNT times in all, one every INTERVAL ms; returns a token for
 * pulse_join. The events must stay open until then. */
int PulseStartObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 4) {
        Tcl_WrongNumArgs(interp, 1, objv, "handles count interval");
        return TCL_ERROR;
    }
    Pulser *p = new Pulser{};
    int n;
    Tcl_Obj **elems;
    if (Tcl_ListObjGetElements(interp, objv[1], &n, &elems) != TCL_OK || n == 0 ||
        Tcl_GetIntFromObj(interp, objv[2], &p->count) != TCL_OK ||
        Tcl_GetIntFromObj(interp, objv[3], &p->interval_ms) != TCL_OK) {
        delete p;
        return TCL_ERROR;
    }
    for (int i = 0; i < n; i++) {
        HANDLE h;
        if (TclToOpaque(interp, elems[i], &h, "HANDLE") != TCL_OK) {
            delete p;
            return TCL_ERROR;
        }
        p->events.push_back(h);
    }
    HANDLE thread = CreateThread(nullptr, 0, PulserThread, p, 0, nullptr);
    if (thread == nullptr) {
        delete p;
        return RaiseLastWindowsError(interp);
    }
    Tcl_Obj *token[2] = {Tcl_NewWideIntObj((INT_PTR)thread), Tcl_NewWideIntObj((INT_PTR)p)};
    Tcl_SetObjResult(interp, Tcl_NewListObj(2, token));
    return TCL_OK;
}
MorvelTestCommand ps_reg("morvel_test::pulse_start", PulseStartObjCmd);

/* morvel_test::pulse_join TOKEN: waits for the pulsing thread to end. */
int PulseJoinObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    int n;
    Tcl_Obj **elems;
    Tcl_WideInt thread, p;
    if (objc != 2 || Tcl_ListObjGetElements(interp, objv[1], &n, &elems) != TCL_OK || n != 2 ||
        Tcl_GetWideIntFromObj(interp, elems[0], &thread) != TCL_OK ||
        Tcl_GetWideIntFromObj(interp, elems[1], &p) != TCL_OK)
        return TCL_ERROR;
    WaitForSingleObject((HANDLE)(INT_PTR)thread, INFINITE);
    CloseHandle((HANDLE)(INT_PTR)thread);
    delete (Pulser *)(INT_PTR)p;
    return TCL_OK;
}
MorvelTestCommand pj_reg("morvel_test::pulse_join", PulseJoinObjCmd);

volatile LONG probe_firings;
VOID CALLBACK ProbeCallback(PVOID, BOOLEAN)
{
    InterlockedIncrement(&probe_firings);
}

/* morvel_test::probe_timeout_rearm: whether the system fires a repeating
 * thread-pool wait again after a time-out, as documented (a 30 ms wait on
 * an event never signalled, watched for 300 ms). Calls Windows directly,
 * so the answer does not depend on the extension. */
int ProbeTimeoutRearmObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    HANDLE wait;
    probe_firings = 0;
    if (event == nullptr ||
        !RegisterWaitForSingleObject(&wait, event, ProbeCallback, nullptr, 30, WT_EXECUTEDEFAULT)) {
        if (event)
            CloseHandle(event);
        return RaiseLastWindowsError(interp);
    }
    Sleep(300);
    UnregisterWaitEx(wait, INVALID_HANDLE_VALUE);
    CloseHandle(event);
    Tcl_SetObjResult(interp, Tcl_NewBooleanObj(probe_firings >= 2));
    return TCL_OK;
}
MorvelTestCommand ptr_reg("morvel_test::probe_timeout_rearm", ProbeTimeoutRearmObjCmd);

/* ---- Console ------------------------------------------------------------- */

/* morvel_test::console_ctrl TYPE: GenerateConsoleCtrlEvent(TYPE, 0). */
int ConsoleCtrlObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    int type;
    if (objc != 2 || Tcl_GetIntFromObj(interp, objv[1], &type) != TCL_OK)
        return TCL_ERROR;
    if (!GenerateConsoleCtrlEvent((DWORD)type, 0))
        return RaiseLastWindowsError(interp);
    return TCL_OK;
}
MorvelTestCommand cc_reg("morvel_test::console_ctrl", ConsoleCtrlObjCmd);

/* morvel_test::has_console: whether the process has a console window
 * (tclsh under a pseudo-terminal does, with pipes it does not). */
int HasConsoleObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    Tcl_SetObjResult(interp, Tcl_NewBooleanObj(GetConsoleWindow() != nullptr));
    return TCL_OK;
}
MorvelTestCommand hcon_reg("morvel_test::has_console", HasConsoleObjCmd);

/* morvel_test::run_native COMMANDLINE: starts a program with
 * CreateProcessW (under Wine also a Unix program, such as script(1)) and
 * returns at once. Wine gives a Unix program a process handle that is
 * never signalled, so callers learn of its end from the files it writes,
 * and keep serving events meanwhile: a starting Wine process may send
 * messages to this thread's windows. */
int RunNativeObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "commandline");
        return TCL_ERROR;
    }
    int n;
    const Tcl_UniChar *cmd = Tcl_GetUnicodeFromObj(objv[1], &n);
    std::vector<WCHAR> line(cmd, cmd + n);
    line.push_back(0);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                        &pi))
        return RaiseLastWindowsError(interp);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return TCL_OK;
}
MorvelTestCommand rn_reg("morvel_test::run_native", RunNativeObjCmd);

} // namespace
