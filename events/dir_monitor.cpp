/*
 * dir_monitor.cpp --
 *
 *	Directory change monitors (see dir_monitor.h).
 *
 *	Each monitor is one heap block: the fixed fields, then the pattern
 *	pointers, the pattern strings and the path. One ReadDirectoryChangesW
 *	is kept outstanding on the monitor's read buffer; the request's
 *	auto-reset event is waited on by the thread pool, and the callback
 *	hands the filled buffer to the interpreter thread inside a callback
 *	record, then starts the next read on a fresh buffer. Because only the
 *	callback starts a read and the event is auto-reset, at most one
 *	callback per monitor runs at a time; closing unregisters the wait with
 *	a blocking UnregisterWaitEx before it touches the buffer.
 *
 *	References on a monitor (refcount, atomic): one while the pool wait is
 *	registered, one while it is linked into its context's dir_watchers,
 *	one per queued callback record. The last release frees the buffer and
 *	the block.
 */
#include "events/dir_monitor.h"
#include "events/callback.h"
#include "core/convert.h"
#include <cstring>
#include <new>

int morvel_dirmon_fail_waits;
DWORD morvel_dirmon_fail_wait_error;

namespace {

const DWORD kDataSize = 8000;
const int kMaxPatterns = 32;   /* argument slots, one kept for the terminator */

/* The buffer of one directory read. hEvent is the monitor's event while
 * the read is outstanding and NULL once it has completed. */
struct ReadBuffer {
    OVERLAPPED overlapped;
    DWORD data_size;
    DWORD data[kDataSize / sizeof(DWORD)];   /* FILE_NOTIFY_INFORMATION needs DWORD alignment */
};

/* Process-wide count of live monitors; atomic only. */
volatile LONG live_monitors;

} // namespace

/* The fields after the pool wait is registered: ctx, the links, the handles
 * and buffer belong to the interpreter thread, except that the pool
 * callback owns `buffer` while it runs (close waits for it to finish). */
struct MorvelDirWatcher {
    MorvelInterpContext *ctx;   /* NULL once unlinked */
    HANDLE dir_handle;
    HANDLE wait_handle;
    HANDLE event;
    MorvelDirWatcher *prev;
    MorvelDirWatcher *next;
    volatile LONG refcount;
    ReadBuffer *buffer;
    WCHAR *path;
    DWORD filter;
    int subtree;
    int glob_count;
    WCHAR **globs;
};

namespace {

void FreeMonitor(MorvelDirWatcher *m)
{
    if (m->buffer)
        MorvelHeapFree(m->buffer);
    MorvelHeapFree(m);
    InterlockedDecrement(&live_monitors);
}

/* Drops N references; the thread that drops the last one frees. */
void ReleaseMonitor(MorvelDirWatcher *m, int n)
{
    if (n > 0 && InterlockedExchangeAdd(&m->refcount, -n) <= n)
        FreeMonitor(m);
}

/* Starts the next read. Returns 0 or the Windows error (the buffer is then
 * freed). Interpreter thread before registration, the pool callback after. */
DWORD StartRead(MorvelDirWatcher *m)
{
    if (m->buffer == nullptr) {
        m->buffer = (ReadBuffer *)HeapAllocOrPanic(sizeof(ReadBuffer));
        m->buffer->data_size = kDataSize;
    }
    ReadBuffer *b = m->buffer;
    memset(&b->overlapped, 0, sizeof(b->overlapped));
    b->overlapped.hEvent = m->event;
    if (!ReadDirectoryChangesW(m->dir_handle, b->data, kDataSize, m->subtree, m->filter, nullptr,
                               &b->overlapped, nullptr)) {
        DWORD err = GetLastError();
        if (err != ERROR_IO_PENDING) {
            MorvelHeapFree(b);
            m->buffer = nullptr;
            return err;
        }
    }
    return 0;
}

int DeliverChanges(MorvelCallbackRecord *record);

/* Queues a batch (BUFFER non-NULL, STATUS 0) or an error report. Takes a
 * monitor reference for the record. Pool thread. */
void QueueReport(MorvelDirWatcher *m, DWORD status, ReadBuffer *buffer)
{
    MorvelCallbackRecord *record =
        MorvelCallbackAlloc(m->ctx, DeliverChanges, sizeof(MorvelCallbackRecord));
    record->status = status;
    InterlockedIncrement(&m->refcount);
    record->event_words[1] = (unsigned long long)(ULONG_PTR)m;
    record->event_words[2] = (unsigned long long)(ULONG_PTR)buffer;
    MorvelCallbackQueue(m->ctx, record, 0, nullptr);
}

/* Pool callback, one call per completed read. The monitor is linked and
 * its context alive while the wait is registered. */
VOID CALLBACK ReadCompleted(PVOID param, BOOLEAN timed_out)
{
    MorvelDirWatcher *m = (MorvelDirWatcher *)param;
    if (timed_out)
        Tcl_Panic("Unexpected timeout in directory monitor callback.");
    if (m->buffer == nullptr)
        return;
    DWORD bytes = 0;
    DWORD err;
    if (GetOverlappedResult(m->dir_handle, &m->buffer->overlapped, &bytes, FALSE)) {
        ReadBuffer *done = m->buffer;
        m->buffer = nullptr;
        done->overlapped.hEvent = nullptr;
        /* A read that completes empty means Windows dropped the changes it
         * could not fit: say so rather than lose them silently, and keep
         * watching, as for the overflow status below. */
        if (done->overlapped.InternalHigh == 0) {
            MorvelHeapFree(done);
            QueueReport(m, ERROR_NOTIFY_ENUM_DIR, nullptr);
        } else {
            QueueReport(m, 0, done);
        }
        err = StartRead(m);
        if (err == 0)
            return;
    } else {
        err = GetLastError();
        if (err == ERROR_IO_INCOMPLETE)
            return;
        if (err == ERROR_NOTIFY_ENUM_DIR) {
            /* Overflow: the handle is sound, the script must rescan. */
            m->buffer->overlapped.hEvent = nullptr;
            QueueReport(m, err, nullptr);
            err = StartRead(m);
            if (err == 0)
                return;
        }
    }
    if (m->buffer) {
        MorvelHeapFree(m->buffer);
        m->buffer = nullptr;
    }
    QueueReport(m, err, nullptr);
}

void Link(MorvelInterpContext *ctx, MorvelDirWatcher *m)
{
    MorvelList<MorvelDirWatcher> &list = ctx->dir_watchers;
    m->prev = nullptr;
    m->next = list.first;
    if (list.first)
        list.first->prev = m;
    else
        list.last = m;
    list.first = m;
    list.count++;
    m->ctx = ctx;
    MorvelInterpContextRef(ctx, 1);
    InterlockedIncrement(&m->refcount);
}

/* Closes M: stops the pool wait, unlinks it, closes the directory (which
 * cancels the read) and releases the references those held. May free M.
 * Interpreter thread. */
void CloseMonitor(MorvelDirWatcher *m)
{
    int released = 0;
    if (m->wait_handle != INVALID_HANDLE_VALUE) {
        UnregisterWaitEx(m->wait_handle, INVALID_HANDLE_VALUE);
        m->wait_handle = INVALID_HANDLE_VALUE;
        released++;
    }
    MorvelInterpContext *ctx = m->ctx;
    if (ctx) {
        MorvelList<MorvelDirWatcher> &list = ctx->dir_watchers;
        if (m->prev)
            m->prev->next = m->next;
        else
            list.first = m->next;
        if (m->next)
            m->next->prev = m->prev;
        else
            list.last = m->prev;
        list.count--;
        m->prev = m->next = nullptr;
        m->ctx = nullptr;
        released++;
    }
    if (m->dir_handle != INVALID_HANDLE_VALUE) {
        CloseHandle(m->dir_handle);
        m->dir_handle = INVALID_HANDLE_VALUE;
    }
    if (m->event) {
        if (m->buffer && m->buffer->overlapped.hEvent) {
            if (WaitForSingleObject(m->event, 1000) != WAIT_OBJECT_0) {
                /* The cancelled read may still write into its buffer: it
                 * must outlive the monitor. */
                m->buffer = nullptr;
                if (ctx && ctx->owner_interp)
                    AppendToLog(ctx->owner_interp,
                                L"WaitForSingleObject did not return WAIT_OBJECT_0 while shutting "
                                L"down a directory monitor");
            } else {
                m->buffer->overlapped.hEvent = nullptr;
            }
        }
        CloseHandle(m->event);
        m->event = nullptr;
    }
    if (ctx)
        MorvelInterpContextRelease(ctx, 1);
    ReleaseMonitor(m, released);
}

const char *ActionWord(DWORD action)
{
    switch (action) {
    case FILE_ACTION_ADDED: return "added";
    case FILE_ACTION_REMOVED: return "removed";
    case FILE_ACTION_MODIFIED: return "modified";
    case FILE_ACTION_RENAMED_OLD_NAME: return "renameold";
    case FILE_ACTION_RENAMED_NEW_NAME: return "renamenew";
    }
    return "unknown";
}

/* Whether NAME passes the patterns: the first that matches decides, a
 * leading '-' excludes, '+' or nothing includes; no match excludes. */
bool Wanted(const MorvelDirWatcher *m, const WCHAR *name)
{
    if (m->glob_count == 0)
        return true;
    for (int i = 0; i < m->glob_count; i++) {
        const WCHAR *pattern = m->globs[i];
        bool include = true;
        if (*pattern == L'-') {
            include = false;
            pattern++;
        } else if (*pattern == L'+') {
            pattern++;
        }
        if (Tcl_UniCharCaseMatch((const Tcl_UniChar *)name, (const Tcl_UniChar *)pattern, 1))
            return include;
    }
    return false;
}

/* Interpreter thread: turns a completed buffer into one handler call. */
int DeliverChanges(MorvelCallbackRecord *record)
{
    MorvelDirWatcher *m = (MorvelDirWatcher *)(ULONG_PTR)record->event_words[1];
    ReadBuffer *buffer = (ReadBuffer *)(ULONG_PTR)record->event_words[2];
    record->event_words[2] = 0;
    MorvelInterpContext *ctx = m->ctx;
    if (ctx == nullptr || ctx->owner_interp == nullptr || Tcl_InterpDeleted(ctx->owner_interp)) {
        if (buffer)
            MorvelHeapFree(buffer);
        /* The record's reference keeps M alive through the close. */
        if (m->ctx)
            CloseMonitor(m);
        ReleaseMonitor(m, 1);
        record->status = 1;
        MorvelClearResult(&record->answer);
        return 1;
    }

    Tcl_Obj *events = Tcl_NewListObj(0, nullptr);
    Tcl_IncrRefCount(events);
    if (record->status != 0) {
        Tcl_ListObjAppendElement(nullptr, events, Tcl_NewStringObj("error", -1));
        Tcl_ListObjAppendElement(nullptr, events, Tcl_NewWideIntObj(record->status));
    } else if (buffer) {
        Tcl_Obj *words[6] = {};
        const BYTE *data = (const BYTE *)buffer->data;
        DWORD size = (DWORD)buffer->overlapped.InternalHigh;
        if (size > kDataSize)
            size = kDataSize;
        Tcl_DString name;
        Tcl_DStringInit(&name);
        DWORD offset = 0;
        for (;;) {
            if (offset > size || size - offset < 12)
                break;
            const FILE_NOTIFY_INFORMATION *fni = (const FILE_NOTIFY_INFORMATION *)(data + offset);
            DWORD len = fni->FileNameLength;
            if (len == 0 || (len & 1) || len > size - offset - 12)
                break;
            /* NUL-terminated copy for the matcher. */
            Tcl_DStringSetLength(&name, (int)len + 2);
            memcpy(Tcl_DStringValue(&name), fni->FileName, len);
            memset(Tcl_DStringValue(&name) + len, 0, 2);
            const WCHAR *wname = (const WCHAR *)Tcl_DStringValue(&name);
            if (Wanted(m, wname)) {
                DWORD action = fni->Action;
                int slot = (action >= 1 && action <= 5) ? (int)action : 0;
                if (words[slot] == nullptr)
                    words[slot] = Tcl_NewStringObj(ActionWord(action), -1);
                Tcl_ListObjAppendElement(nullptr, events, words[slot]);
                Tcl_ListObjAppendElement(nullptr, events,
                                         Tcl_NewUnicodeObj((const Tcl_UniChar *)wname, (int)len / 2));
            }
            if (fni->NextEntryOffset == 0)
                break;
            offset += fni->NextEntryOffset;
        }
        Tcl_DStringFree(&name);
    }
    Tcl_Obj *handle = OpaqueToTcl(m->dir_handle, "HANDLE");
    if (buffer)
        MorvelHeapFree(buffer);
    int nevents;
    Tcl_ListObjLength(nullptr, events, &nevents);
    int rc = 0;
    if (nevents > 0) {
        Tcl_Obj *objv[3] = {Tcl_NewStringObj("morvel::_filesystem_monitor_handler", -1), handle,
                            events};
        Tcl_Interp *interp = ctx->owner_interp;
        Tcl_Preserve(interp);
        /* The handler may close this monitor: keep it until we are done. */
        rc = MorvelCallbackEvalHandler(record, 3, objv, RK_NOTHING);
        if (record->status == ERROR_FUNCTION_FAILED && !Tcl_InterpDeleted(interp))
            AppendToLog(interp, L"CALLBACK FAIL");
        Tcl_Release(interp);
    } else {
        DiscardUnusedObj(handle);
        record->status = 0;
        MorvelClearResult(&record->answer);
    }
    Tcl_DecrRefCount(events);
    ReleaseMonitor(m, 1);
    return rc;
}

} // namespace

int MorvelDirMonitorRegister(Tcl_Interp *interp, MorvelInterpContext *ctx, int objc,
                             Tcl_Obj *const objv[])
{
    using namespace MorvelArg;
    if (!morvel_tcl_threaded) {
        Tcl_SetObjResult(interp,
                         Tcl_NewStringObj("This command requires a threaded build of Tcl.", -1));
        return TCL_ERROR;
    }
    const WCHAR *path;
    int subtree, filter, nglobs;
    const WCHAR *globs[kMaxPatterns];
    int pathlen;
    if (MorvelGetArgs(interp, objc, objv, WStrLen(&path, &pathlen), Bool(&subtree), Int(&filter),
                      WStrList(globs, &nglobs), End()) != TCL_OK)
        return TCL_ERROR;

    /* One block: fields, pattern pointers, pattern strings, path. */
    size_t size = sizeof(MorvelDirWatcher) + nglobs * sizeof(WCHAR *);
    for (int i = 0; i < nglobs; i++)
        size += (wcslen(globs[i]) + 1) * sizeof(WCHAR);
    size += ((size_t)pathlen + 1) * sizeof(WCHAR);
    MorvelDirWatcher *m = (MorvelDirWatcher *)HeapAllocZeroedOrPanic(size);
    InterlockedIncrement(&live_monitors);
    m->dir_handle = INVALID_HANDLE_VALUE;
    m->wait_handle = INVALID_HANDLE_VALUE;
    m->filter = (DWORD)filter;
    m->subtree = subtree;
    m->glob_count = nglobs;
    m->globs = (WCHAR **)(m + 1);
    WCHAR *strings = (WCHAR *)(m->globs + nglobs);
    for (int i = 0; i < nglobs; i++) {
        size_t n = wcslen(globs[i]) + 1;
        memcpy(strings, globs[i], n * sizeof(WCHAR));
        m->globs[i] = strings;
        strings += n;
    }
    m->path = strings;
    memcpy(m->path, path, (size_t)pathlen * sizeof(WCHAR));
    m->path[pathlen] = 0;

    DWORD err = 0;
    if ((int)wcslen(m->path) != pathlen) {
        err = ERROR_INVALID_NAME;   /* an embedded NUL would watch another directory */
    } else {
        m->dir_handle = CreateFileW(m->path, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        if (m->dir_handle == INVALID_HANDLE_VALUE)
            err = GetLastError();
    }
    if (err == 0) {
        m->event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (m->event == nullptr)
            err = GetLastError();
    }
    if (err == 0)
        err = StartRead(m);
    if (err == 0) {
        MorvelCallbackPrepare(ctx);
        Link(ctx, m);
        /* The wait's reference, taken before the callback can run. */
        InterlockedIncrement(&m->refcount);
        HANDLE wait;
        BOOL ok;
        if (morvel_dirmon_fail_waits > 0) {
            morvel_dirmon_fail_waits--;
            SetLastError(morvel_dirmon_fail_wait_error);
            ok = FALSE;
        } else {
            ok = RegisterWaitForSingleObject(&wait, m->event, ReadCompleted, m, INFINITE,
                                             WT_EXECUTEINIOTHREAD);
        }
        if (ok) {
            m->wait_handle = wait;
        } else {
            err = GetLastError();
            if (err == 0)
                err = ERROR_INVALID_FUNCTION;
            InterlockedDecrement(&m->refcount);   /* the list link still holds it */
        }
    }
    if (err != 0) {
        /* Close releases exactly the references and the context taken so
         * far, whichever step failed. */
        if (m->ctx == nullptr && m->refcount == 0) {
            if (m->dir_handle != INVALID_HANDLE_VALUE)
                CloseHandle(m->dir_handle);
            m->dir_handle = INVALID_HANDLE_VALUE;
            if (m->event) {
                CloseHandle(m->event);
                m->event = nullptr;
            }
            FreeMonitor(m);
        } else {
            CloseMonitor(m);
        }
        return RaiseWindowsError(interp, err);
    }
    Tcl_SetObjResult(interp, OpaqueToTcl(m->dir_handle, "HANDLE"));
    return TCL_OK;
}

int MorvelDirMonitorUnregister(Tcl_Interp *interp, MorvelInterpContext *ctx, HANDLE handle)
{
    for (MorvelDirWatcher *m = ctx->dir_watchers.first; m; m = m->next) {
        if (m->dir_handle == handle) {
            CloseMonitor(m);
            Tcl_ResetResult(interp);
            return TCL_OK;
        }
    }
    return RaiseExtensionError(interp, nullptr, MORVEL_ERROR_NOT_FOUND);
}

void MorvelDirMonitorsDetach(MorvelInterpContext *ctx)
{
    while (ctx->dir_watchers.first)
        CloseMonitor(ctx->dir_watchers.first);
}

long MorvelDirMonitorLiveCount()
{
    return InterlockedCompareExchange(&live_monitors, 0, 0);
}
