/*
 * resolve.cpp --
 *
 *	Asynchronous host name and address resolution. A request block is
 *	itself the Tcl event: the command fills it and hands it to the thread
 *	pool, the worker resolves and queues it to the interpreter's thread,
 *	and its event procedure calls morvel::_hostname_resolve_handler or
 *	morvel::_address_resolve_handler there.
 *
 *	A block queued to a thread that has gone would be freed by Tcl without
 *	its procedure running, losing the context reference and the result it
 *	carries. So every thread that starts requests is listed while it
 *	lives (live_threads), every block queued and not yet delivered is
 *	listed too (queued), both under resolve_lock: a worker queues only to
 *	a listed thread whose interpreter is still there, and a thread's exit
 *	handler releases what is still queued to it.
 */
#include "core/dispatch.h"
#include "core/result.h"
#include "core/unique_id.h"
#include "events/resolve.h"
#include <ws2tcpip.h>
#include <cstring>

namespace {

const int kMaxAddresses = 50;

struct Request {
    Tcl_Event header;
    Request *prev;                /* queued list, under resolve_lock */
    Request *next;
    MorvelInterpContext *ctx;     /* one context reference until delivery */
    Tcl_ThreadId thread;
    unsigned long long id;
    int error;
    void *result;                 /* process heap: addresses or a host name */
    int count;
    int listed;
    char request[1];
};

struct LiveThread {
    LiveThread *next;
    Tcl_ThreadId thread;
};

SRWLOCK resolve_lock = SRWLOCK_INIT;
LiveThread *live_threads;          /* under resolve_lock */
Request *queued;                   /* under resolve_lock */
Tcl_ThreadDataKey registered_key;  /* this thread is in live_threads */
volatile LONG live_requests;       /* atomic only */

bool ThreadLive(Tcl_ThreadId t)
{
    for (LiveThread *l = live_threads; l; l = l->next)
        if (l->thread == t)
            return true;
    return false;
}

void Unlist(Request *r)
{
    if (!r->listed)
        return;
    if (r->prev)
        r->prev->next = r->next;
    else
        queued = r->next;
    if (r->next)
        r->next->prev = r->prev;
    r->listed = 0;
}

/* Releases what a request holds besides its own memory. */
void Discard(Request *r)
{
    if (r->result) {
        MorvelHeapFree(r->result);
        r->result = nullptr;
    }
    MorvelInterpContextRelease(r->ctx, 1);
    InterlockedDecrement(&live_requests);
}

void ThreadGone(ClientData)
{
    Tcl_ThreadId self = Tcl_GetCurrentThread();
    AcquireSRWLockExclusive(&resolve_lock);
    for (LiveThread **l = &live_threads; *l; l = &(*l)->next) {
        if ((*l)->thread == self) {
            LiveThread *gone = *l;
            *l = gone->next;
            MorvelHeapFree(gone);
            break;
        }
    }
    /* Tcl frees these blocks with the rest of the queue; their contents
     * are ours to release. */
    for (Request *r = queued; r;) {
        Request *next = r->next;
        if (r->thread == self) {
            Unlist(r);
            Discard(r);
        }
        r = next;
    }
    ReleaseSRWLockExclusive(&resolve_lock);
}

void RegisterThread()
{
    int *registered = (int *)Tcl_GetThreadData(&registered_key, sizeof(int));
    if (*registered)
        return;
    *registered = 1;
    LiveThread *l = (LiveThread *)HeapAllocOrPanic(sizeof(LiveThread));
    l->thread = Tcl_GetCurrentThread();
    AcquireSRWLockExclusive(&resolve_lock);
    l->next = live_threads;
    live_threads = l;
    ReleaseSRWLockExclusive(&resolve_lock);
    Tcl_CreateThreadExitHandler(ThreadGone, nullptr);
}

/* Worker side: hands R back to its thread, or releases it when nobody is
 * left to receive it. */
void QueueBack(Request *r)
{
    AcquireSRWLockExclusive(&resolve_lock);
    if (ThreadLive(r->thread) && r->ctx->owner_interp != nullptr) {
        r->prev = nullptr;
        r->next = queued;
        if (queued)
            queued->prev = r;
        queued = r;
        r->listed = 1;
        Tcl_ThreadQueueEvent(r->thread, &r->header, TCL_QUEUE_TAIL);
        Tcl_ThreadAlert(r->thread);
        ReleaseSRWLockExclusive(&resolve_lock);
        return;
    }
    ReleaseSRWLockExclusive(&resolve_lock);
    Discard(r);
    Tcl_Free((char *)r);
}

/* Interpreter thread. Evaluates the handler when the interpreter is still
 * there, then releases the request's hold. */
int Deliver(Tcl_Event *ev, const char *handler, Tcl_Obj *(*success)(Request *))
{
    Request *r = (Request *)ev;
    AcquireSRWLockExclusive(&resolve_lock);
    Unlist(r);
    ReleaseSRWLockExclusive(&resolve_lock);
    MorvelInterpContext *ctx = r->ctx;
    Tcl_Interp *interp = ctx->owner_interp;
    if (interp && !Tcl_InterpDeleted(interp)) {
        Tcl_Obj *cmd = Tcl_NewListObj(0, nullptr);
        Tcl_IncrRefCount(cmd);
        Tcl_ListObjAppendElement(nullptr, cmd, Tcl_NewStringObj(handler, -1));
        Tcl_ListObjAppendElement(nullptr, cmd, Tcl_NewWideIntObj((Tcl_WideInt)r->id));
        if (r->error) {
            Tcl_ListObjAppendElement(nullptr, cmd, Tcl_NewStringObj("fail", -1));
            Tcl_ListObjAppendElement(nullptr, cmd, Tcl_NewIntObj(r->error));
        } else {
            Tcl_ListObjAppendElement(nullptr, cmd, Tcl_NewStringObj("success", -1));
            Tcl_ListObjAppendElement(nullptr, cmd, success(r));
        }
        Tcl_Preserve(interp);
        Tcl_EvalObjEx(interp, cmd, TCL_EVAL_GLOBAL | TCL_EVAL_DIRECT);
        Tcl_ResetResult(interp);
        Tcl_Release(interp);
        Tcl_DecrRefCount(cmd);
    }
    Discard(r);
    return 1;
}

Tcl_Obj *AddressList(Request *r)
{
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    const IN_ADDR *addrs = (const IN_ADDR *)r->result;
    for (int i = 0; i < r->count; i++) {
        char text[INET_ADDRSTRLEN];
        IN_ADDR a = addrs[i];
        const char *s = inet_ntop(AF_INET, &a, text, sizeof(text));
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(s ? s : "", -1));
    }
    return list;
}

Tcl_Obj *HostName(Request *r)
{
    return Tcl_NewStringObj(r->result ? (const char *)r->result : "", -1);
}

int HostnameEventProc(Tcl_Event *ev, int)
{
    return Deliver(ev, "morvel::_hostname_resolve_handler", AddressList);
}

int AddressEventProc(Tcl_Event *ev, int)
{
    return Deliver(ev, "morvel::_address_resolve_handler", HostName);
}

DWORD WINAPI HostnameWorker(LPVOID param)
{
    Request *r = (Request *)param;
    r->header.proc = HostnameEventProc;
    ADDRINFOA hints;
    memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    ADDRINFOA *list = nullptr;
    r->error = getaddrinfo(r->request, "0", &hints, &list);
    WSASetLastError(r->error);
    if (r->error == 0) {
        IN_ADDR *addrs = (IN_ADDR *)HeapAllocOrPanic(kMaxAddresses * sizeof(IN_ADDR));
        int n = 0;
        for (ADDRINFOA *a = list; a && n < kMaxAddresses; a = a->ai_next) {
            if (a->ai_family == AF_INET && a->ai_addrlen == sizeof(sockaddr_in) && a->ai_addr &&
                a->ai_addr->sa_family == AF_INET)
                addrs[n++] = ((const sockaddr_in *)a->ai_addr)->sin_addr;
        }
        r->result = addrs;
        r->count = n;
        freeaddrinfo(list);
    }
    QueueBack(r);
    return 0;
}

DWORD WINAPI AddressWorker(LPVOID param)
{
    Request *r = (Request *)param;
    r->header.proc = AddressEventProc;
    unsigned long addr = inet_addr(r->request);
    if (addr == INADDR_NONE && strcmp(r->request, "255.255.255.255") != 0) {
        r->error = WSAEINVAL;
    } else {
        sockaddr_in sin;
        memset(&sin, 0, sizeof(sin));
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = addr;
        char host[1025], service[32];
        r->error = getnameinfo((const sockaddr *)&sin, sizeof(sin), host, sizeof(host), service,
                               sizeof(service), NI_NUMERICSERV);
        if (r->error == 0 && strcmp(host, r->request) != 0)
            r->result = HeapCopyNarrowString(host, (int)strlen(host));
    }
    QueueBack(r);
    return 0;
}

/* Both commands: NAME or ADDRESS, one word. */
int StartRequest(MorvelCall &call, LPTHREAD_START_ROUTINE worker)
{
    using namespace MorvelArg;
    if (!morvel_tcl_threaded) {
        Tcl_SetObjResult(call.interp,
                         Tcl_NewStringObj("This command requires a threaded build of Tcl.", -1));
        return TCL_ERROR;
    }
    Tcl_Obj *word;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Obj(&word), End()) != TCL_OK)
        return TCL_ERROR;
    /* The system's narrow form; an embedded NUL would look up another
     * name than the one given. */
    int utflen;
    const char *utf = Tcl_GetStringFromObj(word, &utflen);
    Tcl_DString ds;
    Tcl_UtfToExternalDString(nullptr, utf, utflen, &ds);
    const char *text = Tcl_DStringValue(&ds);
    int len = Tcl_DStringLength(&ds);
    if ((int)strlen(text) != len) {
        Tcl_DStringFree(&ds);
        return RaiseWindowsError(call.interp, ERROR_INVALID_PARAMETER);
    }
    RegisterThread();
    Request *r = (Request *)Tcl_Alloc(sizeof(Request) + (unsigned)len);
    memset(r, 0, sizeof(Request));
    memcpy(r->request, text, (size_t)len + 1);
    Tcl_DStringFree(&ds);
    r->id = MorvelNewId();
    r->ctx = call.ctx;
    r->thread = Tcl_GetCurrentThread();
    MorvelInterpContextRef(call.ctx, 1);
    InterlockedIncrement(&live_requests);
    unsigned long long id = r->id;
    if (!QueueUserWorkItem(worker, r, WT_EXECUTEDEFAULT)) {
        DWORD err = GetLastError();
        MorvelInterpContextRelease(call.ctx, 1);
        InterlockedDecrement(&live_requests);
        Tcl_Free((char *)r);
        return RaiseWindowsError(call.interp, err);
    }
    Tcl_SetObjResult(call.interp, Tcl_NewWideIntObj((Tcl_WideInt)id));
    return TCL_OK;
}

/* Morvel_ResolveAddressAsync ADDRESS */
int ResolveAddressAsyncCase(MorvelCall &call, MorvelResult &)
{
    return StartRequest(call, AddressWorker);
}

/* Morvel_ResolveHostnameAsync NAME */
int ResolveHostnameAsyncCase(MorvelCall &call, MorvelResult &)
{
    return StartRequest(call, HostnameWorker);
}

const MorvelCase call_cases[] = {
    {10004, ResolveAddressAsyncCase, "address -> request id; the name reaches morvel::_address_resolve_handler"},
    {10005, ResolveHostnameAsyncCase, "host name -> request id; the addresses reach morvel::_hostname_resolve_handler"},
};
MorvelCaseTable call_table(MORVEL_CALL, call_cases);

} // namespace

long MorvelResolveLiveCount()
{
    return InterlockedCompareExchange(&live_requests, 0, 0);
}
