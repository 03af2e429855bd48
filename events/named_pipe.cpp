/*
 * named_pipe.cpp --
 *
 *	Named pipe channels (see named_pipe.h).
 *
 *	Every pipe handle is opened overlapped. Three operations may be left
 *	outstanding: the server's connect and a background write (nonblocking
 *	mode) on write_overlapped, and a one-byte read-ahead on
 *	read_overlapped that tells when the pipe has become readable. Their
 *	events are waited on by the thread pool; the callbacks only move
 *	read_state or write_state from 1 (outstanding) to 2 (done) or 3
 *	(failed) and alert the owning thread. Everything else runs in the
 *	thread that owns the channel: a Tcl event source per thread walks that
 *	thread's pipes and queues an event for each pipe that is ready for
 *	what its channel watches, and the event procedure notifies Tcl.
 *
 *	Each thread that has used pipes keeps its list of pipes in a private
 *	slot of the extension's per-thread block. Channels may move between
 *	threads: the thread-action procedure moves the record between lists.
 *
 *	References on a record (refcount, atomic): the Tcl channel, the owning
 *	thread's list, each registered thread-pool wait. A record whose I/O
 *	could not be seen to finish at close is never freed, since Windows may
 *	still write into it.
 */
#include "events/named_pipe.h"
#include "core/unique_id.h"
#include "security/security.h"
#include <cerrno>
#include <cstdio>
#include <cstring>

int morvel_npipe_fail_waits;

namespace {

/* Extension-private status of a wait that could not be registered. */
const DWORD kWaitFailed = 0xE000000B;
const DWORD kStatusPipeBroken = 0xC000014B;
const ULONG_PTR kStatusPending = 0x103;

enum : DWORD {
    WATCH_READ = 0x1,
    WATCH_WRITE = 0x2,
    NONBLOCKING = 0x4,
    CONNECTED = 0x8,
    EVENT_QUEUED = 0x10,
};

enum : LONG { IO_IDLE = 0, IO_PENDING = 1, IO_DONE = 2, IO_FAILED = 3 };

struct PipeRecord {
    PipeRecord *prev;             /* owning thread's list */
    PipeRecord *next;
    Tcl_ThreadId volatile thread; /* owning thread; read by the pool callbacks */
    Tcl_Channel channel;
    HANDLE handle;
    HANDLE sync_event;            /* manual reset, synchronous I/O */
    OVERLAPPED read_overlapped;
    HANDLE read_wait;
    HANDLE read_event;            /* auto reset, the read-ahead */
    char readahead;
    volatile LONG read_state;
    OVERLAPPED write_overlapped;
    HANDLE write_wait;
    HANDLE write_event;           /* auto reset, connect and background writes */
    char *write_buffer;
    DWORD write_capacity;
    volatile LONG write_state;
    DWORD flags;
    volatile LONG refcount;
    DWORD error;                  /* sticky */
    volatile LONG linger;         /* LINGER_* below; the close and the write callback */
};

/* A channel closed while a background write is still going keeps its pipe
 * open until the write ends, so that what Tcl was told was written is
 * delivered: the close procedure asks, and whichever of it and the write
 * callback claims the record first does the teardown. */
enum : LONG { LINGER_NONE = 0, LINGER_ASKED = 1, LINGER_CLAIMED = 2 };

/* One thread's pipes; touched only by that thread (the lock guards against
 * nothing else, but costs little). */
struct ThreadPipes {
    CRITICAL_SECTION lock;
    PipeRecord *first;
    PipeRecord *last;
    int count;
};

/* The extension's per-thread block in morvel_tls_index: the thread's Tcl id
 * and private slots handed out process-wide. */
struct ThreadBlock {
    Tcl_ThreadId thread;
    void *slots[8];
};
volatile LONG next_private_slot;
volatile LONG slot_once;
int pipe_slot = -1;           /* set once under slot_once */

volatile LONG live_pipes;     /* atomic only */

int AssignSlot(void *)
{
    LONG n = InterlockedIncrement(&next_private_slot) - 1;
    if (n >= 8 || morvel_tls_index == TLS_OUT_OF_INDEXES)
        return 1;
    pipe_slot = (int)n;
    return 0;
}

ThreadBlock *CurrentBlock()
{
    ThreadBlock *b = (ThreadBlock *)TlsGetValue(morvel_tls_index);
    if (b == nullptr) {
        b = (ThreadBlock *)HeapAllocZeroedOrPanic(sizeof(ThreadBlock));
        b->thread = Tcl_GetCurrentThread();
        TlsSetValue(morvel_tls_index, b);
    }
    return b;
}

void SetupProc(ClientData, int flags);
void CheckProc(ClientData, int flags);

/* This thread's pipe list, created with the thread's event source. */
ThreadPipes *CurrentPipes()
{
    ThreadBlock *b = CurrentBlock();
    ThreadPipes *list = (ThreadPipes *)b->slots[pipe_slot];
    if (list == nullptr) {
        list = (ThreadPipes *)HeapAllocZeroedOrPanic(sizeof(ThreadPipes));
        InitializeCriticalSectionAndSpinCount(&list->lock, 4000);
        b->slots[pipe_slot] = list;
        Tcl_CreateEventSource(SetupProc, CheckProc, nullptr);
    }
    return list;
}

/* Runs the one-time slot assignment and readies this thread. */
int PreparePipes(Tcl_Interp *interp)
{
    if (!MorvelDoOnce(&slot_once, AssignSlot, nullptr)) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("Could not assign private TLS slot", -1));
        return TCL_ERROR;
    }
    CurrentPipes();
    return TCL_OK;
}

/* The errno Tcl's own Windows error conversion gives for the codes pipes
 * meet; anything else is EINVAL, as there. */
int ErrnoOf(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND: return ENOENT;
    case ERROR_ACCESS_DENIED: return EACCES;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY: case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_BROKEN_PIPE: case ERROR_BAD_PIPE: case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED: case kStatusPipeBroken: return EPIPE;
    case ERROR_PIPE_BUSY: return EAGAIN;
    case ERROR_DISK_FULL: return ENOSPC;
    }
    return EINVAL;
}

/* End-of-file codes: the peer went away. 232 is what a write to a closed
 * pipe reports; once sticky it must read as end of file too. */
bool IsEof(DWORD e)
{
    return e == ERROR_HANDLE_EOF || e == ERROR_BROKEN_PIPE || e == kStatusPipeBroken ||
           e == ERROR_NO_DATA;
}

/* Any sticky error makes the next read or write return at once, so the
 * channel is ready in both directions: a script watching it must hear of
 * the failure rather than wait for ever. */
bool Terminal(const PipeRecord *p)
{
    return p->error != 0;
}

LONG ReadState(PipeRecord *p) { return InterlockedCompareExchange(&p->read_state, 0, 0); }
LONG WriteState(PipeRecord *p) { return InterlockedCompareExchange(&p->write_state, 0, 0); }

bool ReadableReady(PipeRecord *p)
{
    LONG s = ReadState(p);
    return s == IO_DONE || s == IO_FAILED || Terminal(p);
}

/* A connected pipe with no write outstanding takes a write at once, so it
 * counts as writable; an unconnected server only once its connect ends. */
bool WritableReady(PipeRecord *p)
{
    LONG s = WriteState(p);
    if (s == IO_DONE || s == IO_FAILED || Terminal(p))
        return true;
    return s == IO_IDLE && (p->flags & CONNECTED);
}

/* Whether the event source should queue an event for P. */
bool Due(PipeRecord *p)
{
    if ((p->flags & WATCH_READ) && ReadableReady(p))
        return true;
    if (!(p->flags & WATCH_WRITE) && (p->flags & CONNECTED))
        return false;
    return WritableReady(p);
}

void FreeRecord(PipeRecord *p)
{
    if (p->write_buffer)
        MorvelHeapFree(p->write_buffer);
    MorvelHeapFree(p);
    InterlockedDecrement(&live_pipes);
}

void Release(PipeRecord *p, int n)
{
    if (n > 0 && InterlockedExchangeAdd(&p->refcount, -n) <= n)
        FreeRecord(p);
}

/* Pool callbacks: record the outcome of the outstanding operation. A stale
 * signal (an operation that completed at once also sets the event) finds
 * the next operation still pending and changes nothing. */
VOID CALLBACK ReadWaitCallback(PVOID param, BOOLEAN)
{
    PipeRecord *p = (PipeRecord *)param;
    ULONG_PTR status = p->read_overlapped.Internal;
    if (status == kStatusPending)
        return;
    if (InterlockedCompareExchange(&p->read_state, status ? IO_FAILED : IO_DONE, IO_PENDING) ==
        IO_PENDING) {
        Tcl_ThreadId t = p->thread;
        if (t)
            Tcl_ThreadAlert(t);
    }
}

void FinishLinger(PipeRecord *p);

VOID CALLBACK WriteWaitCallback(PVOID param, BOOLEAN)
{
    PipeRecord *p = (PipeRecord *)param;
    ULONG_PTR status = p->write_overlapped.Internal;
    if (status == kStatusPending)
        return;
    if (InterlockedCompareExchange(&p->write_state, status ? IO_FAILED : IO_DONE, IO_PENDING) ==
        IO_PENDING) {
        if (InterlockedCompareExchange(&p->linger, LINGER_CLAIMED, LINGER_ASKED) == LINGER_ASKED) {
            FinishLinger(p);
            return;
        }
        Tcl_ThreadId t = p->thread;
        if (t)
            Tcl_ThreadAlert(t);
    }
}

/* Registers a wait on EVENT into *WAIT, taking its reference. Returns
 * false (nothing taken) on failure. */
bool RegisterPipeWait(PipeRecord *p, HANDLE *wait, HANDLE event, WAITORTIMERCALLBACK cb)
{
    InterlockedIncrement(&p->refcount);
    BOOL ok;
    if (morvel_npipe_fail_waits > 0) {
        morvel_npipe_fail_waits--;
        ok = FALSE;
    } else {
        ok = RegisterWaitForSingleObject(wait, event, cb, p, INFINITE, WT_EXECUTEDEFAULT);
    }
    if (!ok) {
        *wait = INVALID_HANDLE_VALUE;
        InterlockedDecrement(&p->refcount);
        return false;
    }
    return true;
}

/* Removes a wait, waiting for a running callback; returns the references
 * released (0 or 1). */
int UnregisterPipeWait(HANDLE *wait)
{
    if (*wait == INVALID_HANDLE_VALUE)
        return 0;
    UnregisterWaitEx(*wait, INVALID_HANDLE_VALUE);
    *wait = INVALID_HANDLE_VALUE;
    return 1;
}

/* Polls an outstanding operation without waiting, for when no pool wait
 * is watching it. */
void PollPending(PipeRecord *p, OVERLAPPED *ov, volatile LONG *state)
{
    if (InterlockedCompareExchange(state, 0, 0) != IO_PENDING)
        return;
    DWORD n;
    if (GetOverlappedResult(p->handle, ov, &n, FALSE)) {
        InterlockedCompareExchange(state, IO_DONE, IO_PENDING);
    } else if (GetLastError() != ERROR_IO_INCOMPLETE) {
        InterlockedCompareExchange(state, IO_FAILED, IO_PENDING);
    }
}

void StartReadAhead(PipeRecord *p)
{
    LONG s = ReadState(p);
    if (p->error || s == IO_DONE || s == IO_FAILED)
        return;
    if (s != IO_PENDING) {
        InterlockedExchange(&p->read_state, IO_PENDING);
        memset(&p->read_overlapped, 0, sizeof(p->read_overlapped));
        p->read_overlapped.hEvent = p->read_event;
        if (!ReadFile(p->handle, &p->readahead, 1, nullptr, &p->read_overlapped)) {
            DWORD err = GetLastError();
            if (err != ERROR_IO_PENDING) {
                InterlockedExchange(&p->read_state, IO_IDLE);
                p->read_overlapped.hEvent = nullptr;
                p->error = err;
                return;
            }
        }
    }
    if (p->read_wait == INVALID_HANDLE_VALUE &&
        !RegisterPipeWait(p, &p->read_wait, p->read_event, ReadWaitCallback))
        p->error = kWaitFailed;
}

/* The record's part of a finished operation's failure becomes sticky. */
void TakeFailures(PipeRecord *p)
{
    if (ReadState(p) == IO_FAILED && p->error == 0)
        p->error = (DWORD)p->read_overlapped.Internal;
    if (WriteState(p) == IO_FAILED && p->error == 0)
        p->error = (DWORD)p->write_overlapped.Internal;
}

/* ---- Event source ----------------------------------------------------- */

struct PipeEvent {
    Tcl_Event header;
    HANDLE handle;
};

int PipeEventProc(Tcl_Event *ev, int flags);

void SetupProc(ClientData, int flags)
{
    if (!(flags & TCL_FILE_EVENTS))
        return;
    ThreadPipes *list = (ThreadPipes *)CurrentBlock()->slots[pipe_slot];
    if (list == nullptr)
        return;
    /* Only what the check procedure would act on: a ready state nobody
     * watches (a blocking write just done) must not keep the loop awake. */
    for (PipeRecord *p = list->first; p; p = p->next) {
        if (Due(p)) {
            Tcl_Time none = {0, 0};
            Tcl_SetMaxBlockTime(&none);
            return;
        }
    }
}

void MoveToHead(ThreadPipes *list, PipeRecord *p)
{
    if (list->first == p)
        return;
    p->prev->next = p->next;
    if (p->next)
        p->next->prev = p->prev;
    else
        list->last = p->prev;
    p->prev = nullptr;
    p->next = list->first;
    list->first->prev = p;
    list->first = p;
}

void CheckProc(ClientData, int flags)
{
    if (!(flags & TCL_FILE_EVENTS))
        return;
    ThreadPipes *list = (ThreadPipes *)CurrentBlock()->slots[pipe_slot];
    if (list == nullptr)
        return;
    EnterCriticalSection(&list->lock);
    for (PipeRecord *p = list->first; p;) {
        PipeRecord *next = p->next;
        if (!(p->flags & EVENT_QUEUED) && Due(p)) {
            p->flags |= EVENT_QUEUED;
            MoveToHead(list, p);
            PipeEvent *ev = (PipeEvent *)Tcl_Alloc(sizeof(PipeEvent));
            ev->header.proc = PipeEventProc;
            ev->header.nextPtr = nullptr;
            ev->handle = p->handle;
            Tcl_QueueEvent(&ev->header, TCL_QUEUE_TAIL);
        }
        p = next;
    }
    LeaveCriticalSection(&list->lock);
}

int PipeEventProc(Tcl_Event *ev, int flags)
{
    if (!(flags & TCL_FILE_EVENTS))
        return 0;
    HANDLE handle = ((PipeEvent *)ev)->handle;
    ThreadPipes *list = (ThreadPipes *)CurrentBlock()->slots[pipe_slot];
    PipeRecord *p = nullptr;
    if (list) {
        EnterCriticalSection(&list->lock);
        for (p = list->first; p && p->handle != handle; p = p->next) {
        }
        LeaveCriticalSection(&list->lock);
    }
    if (p == nullptr)
        return 1;
    p->flags &= ~EVENT_QUEUED;
    if ((p->flags & CONNECTED) && !(p->flags & (WATCH_READ | WATCH_WRITE)))
        return 1;
    TakeFailures(p);
    int mask = 0;
    if ((p->flags & WATCH_READ) && ReadableReady(p))
        mask |= TCL_READABLE;
    if (WritableReady(p)) {
        if (!(p->flags & CONNECTED)) {
            /* A server's connect has ended. */
            p->flags |= CONNECTED;
            if (p->flags & WATCH_READ) {
                mask |= TCL_READABLE;
                StartReadAhead(p);
            }
        }
        if (p->flags & WATCH_WRITE)
            mask |= TCL_WRITABLE;
    }
    InterlockedCompareExchange(&p->write_state, IO_IDLE, IO_DONE);
    if (mask)
        Tcl_NotifyChannel(p->channel, mask);
    return 1;
}

/* ---- Channel procedures ----------------------------------------------- */

int BlockModeProc(ClientData cd, int mode)
{
    PipeRecord *p = (PipeRecord *)cd;
    if (mode == TCL_MODE_NONBLOCKING)
        p->flags |= NONBLOCKING;
    else
        p->flags &= ~NONBLOCKING;
    return 0;
}

/* Reads what is there into BUF (at least one byte when blocking); errors
 * become sticky and are reported by the caller. Returns the bytes read. */
int ReadAvailable(PipeRecord *p, char *buf, int want)
{
    int n = 0;
    if (ReadState(p) == IO_DONE) {
        buf[0] = p->readahead;
        InterlockedExchange(&p->read_state, IO_IDLE);
        n = 1;
    }
    if (n >= want)
        return n;
    DWORD avail = 0;
    if (!PeekNamedPipe(p->handle, nullptr, 0, nullptr, &avail, nullptr)) {
        p->error = GetLastError();
        return n;
    }
    if (avail == 0) {
        if ((p->flags & NONBLOCKING) || n > 0)
            return n;
        avail = 1;
    }
    DWORD count = (DWORD)(want - n) < avail ? (DWORD)(want - n) : avail;
    memset(&p->read_overlapped, 0, sizeof(p->read_overlapped));
    p->read_overlapped.hEvent = p->sync_event;
    DWORD got = 0;
    BOOL ok = ReadFile(p->handle, buf + n, count, &got, &p->read_overlapped);
    if (!ok && GetLastError() == ERROR_IO_PENDING)
        ok = GetOverlappedResult(p->handle, &p->read_overlapped, &got, TRUE);
    if (!ok)
        p->error = GetLastError();
    p->read_overlapped.hEvent = nullptr;
    return n + (ok ? (int)got : 0);
}

/* A server whose connect has ended but whose event has not run yet is
 * connected already for the I/O procedures. */
void NoticeConnect(PipeRecord *p)
{
    if (p->flags & CONNECTED)
        return;
    PollPending(p, &p->write_overlapped, &p->write_state);
    if (WriteState(p) == IO_DONE) {
        p->flags |= CONNECTED;
        InterlockedCompareExchange(&p->write_state, IO_IDLE, IO_DONE);
    }
}

int InputProc(ClientData cd, char *buf, int size, int *errorCodePtr)
{
    PipeRecord *p = (PipeRecord *)cd;
    NoticeConnect(p);
    if (!(p->flags & CONNECTED)) {
        *errorCodePtr = ErrnoOf(ERROR_PIPE_NOT_CONNECTED);
        return -1;
    }
    if (p->read_wait == INVALID_HANDLE_VALUE)
        PollPending(p, &p->read_overlapped, &p->read_state);
    for (;;) {
        if (ReadState(p) == IO_FAILED && p->error == 0)
            p->error = (DWORD)p->read_overlapped.Internal;
        if (p->error) {
            if (IsEof(p->error))
                return 0;
            *errorCodePtr = ErrnoOf(p->error);
            return -1;
        }
        if (ReadState(p) == IO_PENDING) {
            if (p->flags & NONBLOCKING) {
                *errorCodePtr = EAGAIN;
                return -1;
            }
            Release(p, UnregisterPipeWait(&p->read_wait));
            if (ReadState(p) == IO_PENDING) {
                DWORD got;
                BOOL ok = GetOverlappedResult(p->handle, &p->read_overlapped, &got, TRUE);
                InterlockedExchange(&p->read_state, ok ? IO_DONE : IO_FAILED);
                if (!ok && p->read_overlapped.Internal == 0)
                    p->read_overlapped.Internal = GetLastError();
            }
            if (ReadState(p) == IO_FAILED)
                continue;
        }
        int n = ReadAvailable(p, buf, size);
        if (n > 0 || p->error == 0) {
            if (p->error == 0 && (p->flags & WATCH_READ))
                StartReadAhead(p);
            if (n == 0) {
                /* Nothing there yet: would-block, never a false end of file. */
                *errorCodePtr = EAGAIN;
                return -1;
            }
            return n;
        }
    }
}

int OutputProc(ClientData cd, const char *buf, int size, int *errorCodePtr)
{
    PipeRecord *p = (PipeRecord *)cd;
    NoticeConnect(p);
    if (!(p->flags & CONNECTED)) {
        *errorCodePtr = ErrnoOf(ERROR_PIPE_NOT_CONNECTED);
        return -1;
    }
    if (p->write_wait == INVALID_HANDLE_VALUE)
        PollPending(p, &p->write_overlapped, &p->write_state);
    if (WriteState(p) == IO_FAILED && p->error == 0)
        p->error = (DWORD)p->write_overlapped.Internal;
    if (p->error) {
        *errorCodePtr = ErrnoOf(p->error);
        return -1;
    }
    if (p->flags & NONBLOCKING) {
        if (WriteState(p) == IO_PENDING) {
            *errorCodePtr = EAGAIN;
            return -1;
        }
        if (p->write_capacity < (DWORD)size) {
            size_t actual;
            char *nb = (char *)HeapAllocSizedOrPanic((size_t)size, &actual);
            if (p->write_buffer)
                MorvelHeapFree(p->write_buffer);
            p->write_buffer = nb;
            p->write_capacity = actual > 0xFFFFFFFFu ? 0xFFFFFFFFu : (DWORD)actual;
        }
        memcpy(p->write_buffer, buf, (size_t)size);
        memset(&p->write_overlapped, 0, sizeof(p->write_overlapped));
        p->write_overlapped.hEvent = p->write_event;
        InterlockedExchange(&p->write_state, IO_PENDING);
        if (WriteFile(p->handle, p->write_buffer, (DWORD)size, nullptr, &p->write_overlapped)) {
            InterlockedCompareExchange(&p->write_state, IO_DONE, IO_PENDING);
            return size;
        }
        DWORD err = GetLastError();
        if (err == ERROR_IO_PENDING) {
            if (p->write_wait == INVALID_HANDLE_VALUE &&
                !RegisterPipeWait(p, &p->write_wait, p->write_event, WriteWaitCallback)) {
                /* The write goes on; PollPending finds its end. */
                p->error = kWaitFailed;
                *errorCodePtr = ErrnoOf(p->error);
                return -1;
            }
            return size;
        }
        InterlockedExchange(&p->write_state, IO_IDLE);
        p->error = err;
        *errorCodePtr = ErrnoOf(err);
        return -1;
    }
    OVERLAPPED ov;
    memset(&ov, 0, sizeof(ov));
    ov.hEvent = p->sync_event;
    DWORD written = 0;
    BOOL ok = WriteFile(p->handle, buf, (DWORD)size, &written, &ov);
    if (!ok && GetLastError() == ERROR_IO_PENDING)
        ok = GetOverlappedResult(p->handle, &ov, &written, TRUE);
    if (!ok) {
        p->error = GetLastError();
        *errorCodePtr = ErrnoOf(p->error);
        return -1;
    }
    InterlockedCompareExchange(&p->write_state, IO_DONE, IO_IDLE);
    return (int)written;
}

void WatchProc(ClientData cd, int mask)
{
    PipeRecord *p = (PipeRecord *)cd;
    if (mask & TCL_READABLE) {
        if (!(p->flags & WATCH_READ)) {
            p->flags |= WATCH_READ;
            if (p->flags & CONNECTED)
                StartReadAhead(p);
        }
    } else {
        p->flags &= ~WATCH_READ;
        Release(p, UnregisterPipeWait(&p->read_wait));
    }
    if (mask & TCL_WRITABLE) {
        p->flags |= WATCH_WRITE;
    } else if (p->flags & WATCH_WRITE) {
        p->flags &= ~WATCH_WRITE;
        /* A background write, or a connect, still needs its wait. */
        if (!(p->flags & NONBLOCKING) && WriteState(p) != IO_PENDING)
            Release(p, UnregisterPipeWait(&p->write_wait));
    }
    if (((mask & TCL_READABLE) && ReadableReady(p)) || ((mask & TCL_WRITABLE) && WritableReady(p))) {
        Tcl_Time none = {0, 0};
        Tcl_SetMaxBlockTime(&none);
    }
}

int GetHandleProc(ClientData cd, int, ClientData *handlePtr)
{
    *handlePtr = (ClientData)((PipeRecord *)cd)->handle;
    return TCL_OK;
}

void InsertIntoThread(PipeRecord *p)
{
    ThreadPipes *list = CurrentPipes();
    EnterCriticalSection(&list->lock);
    p->prev = nullptr;
    p->next = list->first;
    if (list->first)
        list->first->prev = p;
    else
        list->last = p;
    list->first = p;
    list->count++;
    LeaveCriticalSection(&list->lock);
}

void RemoveFromThread(PipeRecord *p)
{
    ThreadPipes *list = CurrentPipes();
    EnterCriticalSection(&list->lock);
    if (p->prev)
        p->prev->next = p->next;
    else if (list->first == p)
        list->first = p->next;
    if (p->next)
        p->next->prev = p->prev;
    else if (list->last == p)
        list->last = p->prev;
    list->count--;
    p->prev = p->next = nullptr;
    LeaveCriticalSection(&list->lock);
}

void ThreadActionProc(ClientData cd, int action)
{
    PipeRecord *p = (PipeRecord *)cd;
    Tcl_ThreadId self = Tcl_GetCurrentThread();
    if (action == TCL_CHANNEL_THREAD_INSERT) {
        if (p->thread == self)
            return;
        p->thread = self;
        InterlockedIncrement(&p->refcount);
        InsertIntoThread(p);
        /* A completion that arrived while the channel had no thread. */
        Tcl_ThreadAlert(self);
    } else {
        if (p->thread == nullptr)
            return;
        p->thread = nullptr;
        p->flags &= ~EVENT_QUEUED;
        RemoveFromThread(p);
        Release(p, 1);
    }
}

/* Waits for an operation that closing the handle has cancelled. Returns
 * false when it could not be seen to end. */
bool WaitCancelled(Tcl_Interp *interp, PipeRecord *p, volatile LONG *state, OVERLAPPED *ov,
                   HANDLE *event, const WCHAR *message)
{
    bool ended = true;
    if (*event == nullptr)
        return true;
    if (InterlockedCompareExchange(state, 0, 0) == IO_PENDING && ov->hEvent == *event &&
        ov->Internal == kStatusPending) {
        if (WaitForSingleObject(*event, 1000) != WAIT_OBJECT_0 && ov->Internal == kStatusPending) {
            ended = false;
            if (interp)
                AppendToLog(interp, message);
        }
    }
    CloseHandle(*event);
    *event = nullptr;
    ov->hEvent = nullptr;
    return ended;
}

/* Tears P down; CHANNEL_REFS is 1 from the close procedure, 0 for a record
 * that never got a channel. */
void Teardown(PipeRecord *p, Tcl_Interp *interp, int channel_refs)
{
    int released = channel_refs;
    released += UnregisterPipeWait(&p->read_wait);
    released += UnregisterPipeWait(&p->write_wait);
    if (p->handle != INVALID_HANDLE_VALUE) {
        CloseHandle(p->handle);
        p->handle = INVALID_HANDLE_VALUE;
    }
    bool ended = WaitCancelled(
        interp, p, &p->write_state, &p->write_overlapped, &p->write_event,
        L"WaitForSingleObject did not return WAIT_OBJECT_0 while shutting named pipe (WRITER)");
    ended = WaitCancelled(
        interp, p, &p->read_state, &p->read_overlapped, &p->read_event,
        L"WaitForSingleObject did not return WAIT_OBJECT_0 while shutting named pipe (READER)") &&
        ended;
    if (p->sync_event) {
        CloseHandle(p->sync_event);
        p->sync_event = nullptr;
    }
    if (!ended) {
        /* Windows may still complete into the record or its write buffer:
         * keep both for the life of the process. */
        InterlockedDecrement(&live_pipes);
        return;
    }
    /* A record that never got a channel holds no references at all. */
    if (InterlockedExchangeAdd(&p->refcount, -released) <= released)
        FreeRecord(p);
}

/* Pool thread, inside the write callback: the lingering write has ended;
 * nothing else refers to P any more. */
void FinishLinger(PipeRecord *p)
{
    UnregisterWait(p->write_wait);   /* from its own callback: must not block */
    CloseHandle(p->handle);
    CloseHandle(p->write_event);
    if (p->read_event)
        CloseHandle(p->read_event);
    if (p->sync_event)
        CloseHandle(p->sync_event);
    FreeRecord(p);
}

typedef BOOL(WINAPI *CancelIoExFn)(HANDLE, LPOVERLAPPED);

/* Tries to leave P lingering until its background write ends; returns
 * true when P now belongs to the write callback. */
bool Linger(PipeRecord *p)
{
    static CancelIoExFn cancel_io_ex = (CancelIoExFn)(void (*)())GetProcAddress(
        GetModuleHandleW(L"kernel32.dll"), "CancelIoEx");
    if (!(p->flags & CONNECTED) || p->error || WriteState(p) != IO_PENDING ||
        p->write_overlapped.hEvent != p->write_event || p->write_wait == INVALID_HANDLE_VALUE ||
        cancel_io_ex == nullptr)
        return false;
    /* The read-ahead writes into the record: end it first. */
    Release(p, UnregisterPipeWait(&p->read_wait));
    if (ReadState(p) == IO_PENDING) {
        DWORD n;
        cancel_io_ex(p->handle, &p->read_overlapped);
        GetOverlappedResult(p->handle, &p->read_overlapped, &n, TRUE);
        InterlockedExchange(&p->read_state, IO_IDLE);
    }
    InterlockedExchange(&p->linger, LINGER_ASKED);
    if (WriteState(p) != IO_PENDING &&
        InterlockedCompareExchange(&p->linger, LINGER_NONE, LINGER_ASKED) == LINGER_ASKED)
        return false;   /* it ended meanwhile: close as usual */
    return true;
}

int CloseProc(ClientData cd, Tcl_Interp *interp)
{
    PipeRecord *p = (PipeRecord *)cd;
    if (Linger(p))
        return 0;
    Teardown(p, interp, 1);
    return 0;
}

Tcl_ChannelType pipe_channel_type = {
    (char *)"namedpipe",
    TCL_CHANNEL_VERSION_4,
    CloseProc,
    InputProc,
    OutputProc,
    nullptr,            /* seek */
    nullptr,            /* set option */
    nullptr,            /* get option */
    WatchProc,
    GetHandleProc,
    nullptr,            /* close2 */
    BlockModeProc,
    nullptr,            /* flush */
    nullptr,            /* handler */
    nullptr,            /* wide seek */
    ThreadActionProc,
    nullptr,
};

PipeRecord *NewRecord()
{
    PipeRecord *p = (PipeRecord *)HeapAllocZeroedOrPanic(sizeof(PipeRecord));
    InterlockedIncrement(&live_pipes);
    p->handle = INVALID_HANDLE_VALUE;
    p->read_wait = INVALID_HANDLE_VALUE;
    p->write_wait = INVALID_HANDLE_VALUE;
    return p;
}

/* Creates the three events; returns 0 or the Windows error. */
DWORD CreateEvents(PipeRecord *p)
{
    p->sync_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (p->sync_event == nullptr)
        return GetLastError();
    p->read_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (p->read_event == nullptr)
        return GetLastError();
    p->write_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (p->write_event == nullptr)
        return GetLastError();
    return 0;
}

/* Names, creates, configures and registers P's channel with MASK. */
void MakeChannel(Tcl_Interp *interp, PipeRecord *p, int mask, char *name)
{
    snprintf(name, 30, "np%llu", (unsigned long long)MorvelNewId());
    InterlockedIncrement(&p->refcount);   /* the channel's */
    p->channel = Tcl_CreateChannel(&pipe_channel_type, name, p, mask);
    Tcl_SetChannelOption(interp, p->channel, "-translation", "auto crlf");
    Tcl_SetChannelOption(interp, p->channel, "-eofchar", "");
    Tcl_RegisterChannel(interp, p->channel);
}

} // namespace

int MorvelNamedPipeServer(Tcl_Interp *interp, MorvelInterpContext *, int objc,
                          Tcl_Obj *const objv[])
{
    using namespace MorvelArg;
    if (PreparePipes(interp) != TCL_OK)
        return TCL_ERROR;
    const WCHAR *name;
    int namelen;
    int open_mode, pipe_mode, max_instances, out_size, in_size, timeout;
    Tcl_Obj *sa_obj;
    if (MorvelGetArgs(interp, objc, objv, WStrLen(&name, &namelen), Int(&open_mode),
                      Int(&pipe_mode), Int(&max_instances), Int(&out_size), Int(&in_size),
                      Int(&timeout), Obj(&sa_obj), End()) != TCL_OK)
        return TCL_ERROR;
    if (pipe_mode & 0x7)
        return RaiseWindowsErrorWithPrefix(
            interp, ERROR_INVALID_FUNCTION,
            "Pipe mode must be byte mode and not specify the NPIPE_NOWAIT flag.");
    if ((int)wcslen(name) != namelen)
        return RaiseWindowsError(interp, ERROR_INVALID_NAME);
    SECURITY_ATTRIBUTES *sa_raw;
    if (MorvelSecurityAttributesFromObj(interp, sa_obj, &sa_raw) != TCL_OK)
        return TCL_ERROR;
    OwnedSecurityAttributes sa(sa_raw);

    PipeRecord *p = NewRecord();
    p->handle = CreateNamedPipeW(name, (DWORD)open_mode | FILE_FLAG_OVERLAPPED, (DWORD)pipe_mode,
                                 (DWORD)max_instances, (DWORD)out_size, (DWORD)in_size,
                                 (DWORD)timeout, sa.get());
    DWORD err = p->handle == INVALID_HANDLE_VALUE ? GetLastError() : CreateEvents(p);
    if (err) {
        p->error = err;
        Teardown(p, interp, 0);
        return RaiseWindowsError(interp, err);
    }
    int mask = ((open_mode & PIPE_ACCESS_INBOUND) ? TCL_READABLE : 0) |
               ((open_mode & PIPE_ACCESS_OUTBOUND) ? TCL_WRITABLE : 0);
    char chan_name[30];
    MakeChannel(interp, p, mask, chan_name);

    memset(&p->write_overlapped, 0, sizeof(p->write_overlapped));
    p->write_overlapped.hEvent = p->write_event;
    if (ConnectNamedPipe(p->handle, &p->write_overlapped)) {
        err = 0;
    } else {
        err = GetLastError();
    }
    if (err == 0 || err == ERROR_PIPE_CONNECTED) {
        p->write_overlapped.hEvent = nullptr;
        p->flags |= CONNECTED;
        Tcl_Time none = {0, 0};
        Tcl_SetMaxBlockTime(&none);
        Tcl_SetObjResult(interp, Tcl_NewStringObj(chan_name, -1));
        return TCL_OK;
    }
    if (err == ERROR_IO_PENDING) {
        /* Pending before the wait exists, so a client that connects at once
         * is seen by the first callback. */
        InterlockedExchange(&p->write_state, IO_PENDING);
        if (RegisterPipeWait(p, &p->write_wait, p->write_event, WriteWaitCallback)) {
            Tcl_SetObjResult(interp, Tcl_NewStringObj(chan_name, -1));
            return TCL_OK;
        }
        err = GetLastError();
        if (err == 0)
            err = ERROR_INVALID_FUNCTION;
    }
    Tcl_UnregisterChannel(interp, p->channel);
    Tcl_ResetResult(interp);
    return RaiseWindowsError(interp, err);
}

int MorvelNamedPipeClient(Tcl_Interp *interp, MorvelInterpContext *, int objc,
                          Tcl_Obj *const objv[])
{
    using namespace MorvelArg;
    if (PreparePipes(interp) != TCL_OK)
        return TCL_ERROR;
    const WCHAR *name;
    int namelen;
    int access, share, disposition, flags;
    Tcl_Obj *sa_obj;
    if (MorvelGetArgs(interp, objc, objv, WStrLen(&name, &namelen), Int(&access), Int(&share),
                      Obj(&sa_obj), Int(&disposition), Int(&flags), End()) != TCL_OK)
        return TCL_ERROR;
    if ((int)wcslen(name) != namelen)
        return RaiseWindowsError(interp, ERROR_INVALID_NAME);
    SECURITY_ATTRIBUTES *sa_raw;
    if (MorvelSecurityAttributesFromObj(interp, sa_obj, &sa_raw) != TCL_OK)
        return TCL_ERROR;
    OwnedSecurityAttributes sa(sa_raw);

    HANDLE h = CreateFileW(name, (DWORD)access, (DWORD)share, sa.get(), (DWORD)disposition,
                           (DWORD)flags | FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return RaiseLastWindowsError(interp);
    if (GetFileType(h) != FILE_TYPE_PIPE) {
        CloseHandle(h);
        return RaiseWindowsErrorWithPrefix(interp, ERROR_INVALID_NAME,
                                           "Specified path is not a pipe.");
    }
    PipeRecord *p = NewRecord();
    p->handle = h;
    DWORD err = CreateEvents(p);
    if (err) {
        p->error = err;
        Teardown(p, interp, 0);
        return RaiseWindowsError(interp, err);
    }
    int mask = (((DWORD)access & 0x80000001u) ? TCL_READABLE : 0) |
               (((DWORD)access & 0x40000002u) ? TCL_WRITABLE : 0);
    p->flags |= CONNECTED;
    char chan_name[30];
    MakeChannel(interp, p, mask, chan_name);
    Tcl_SetObjResult(interp, Tcl_NewStringObj(chan_name, -1));
    return TCL_OK;
}

long MorvelNamedPipeLiveCount()
{
    return InterlockedCompareExchange(&live_pipes, 0, 0);
}
