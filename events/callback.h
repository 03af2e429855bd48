/*
 * callback.h --
 *
 *	Callback records: the one road by which an event raised on any thread
 *	reaches the Tcl interpreter that asked for it.
 *
 *	An event source allocates a record (MorvelCallbackAlloc), fills its
 *	event words, and hands it to MorvelCallbackQueue, which queues a Tcl
 *	event to the interpreter's thread. When that thread next services
 *	window or file events, the record's deliver procedure runs there and
 *	usually evaluates a handler procedure through MorvelCallbackEvalHandler.
 *
 *	A source that must answer Windows passes a time limit to
 *	MorvelCallbackQueue and waits for the delivery; it then reads `status`
 *	and, when that is 0, `answer`:
 *	    0     the handler ran; `answer` holds its answer in the kind asked for
 *	    258   the time limit passed first (the record is still delivered later)
 *	    160   the answer was not of the kind asked for, or delivery failed
 *	    1627  the handler raised an error; `answer` holds the message
 *	          (RK_NARROW_TEXT_FREED)
 *	    8240  the interpreter was gone or being deleted; nothing ran
 *	or the Windows error that prevented the wait.
 *
 *	Reference counting: the record starts at 0. Queuing adds 1 for the
 *	delivery and 1 more for a waiting requester; the delivery drops its
 *	reference after running, the requester drops its own when it stops
 *	waiting (itself, when it asked to receive the record). Queuing also
 *	takes a context reference for as long as the record is in flight, so
 *	a record never outlives the memory of the context it points at.
 */
#pragma once

#include "core/morvel.h"
#include "core/result.h"
#include <cstddef>

struct MorvelCallbackRecord;

/* Runs in the interpreter's thread; returns 0 on success, non-zero on
 * failure (the record's status then becomes 160). */
typedef int (*MorvelCallbackDeliverFn)(MorvelCallbackRecord *record);

/* A source may allocate a larger record and keep its own fields after
 * these; the base fields are laid out in this order. */
struct MorvelCallbackRecord {
    MorvelInterpContext *ctx;         /* set while queued, cleared after delivery */
    MorvelCallbackDeliverFn deliver;
    volatile LONG refcount;           /* atomic only; the last release frees */
    HANDLE done_event;                /* NULL for asynchronous records */
    DWORD status;                     /* written by the interpreter thread before done_event */
    unsigned long long event_words[3];/* the source's event data */
    MorvelResult answer;              /* as status */
};

/* Allocates a record of SIZE bytes from the process heap (panics when the
 * heap is exhausted) with refcount 0, no done event, status 0, the second
 * event word 0 and an empty answer. A SIZE below the base record gives
 * NULL, and extension error 8 in the context's interpreter when called in
 * that interpreter's thread. Any thread. */
MorvelCallbackRecord *MorvelCallbackAlloc(MorvelInterpContext *ctx,
                                          MorvelCallbackDeliverFn deliver, size_t size);

/* Queues RECORD to the interpreter thread of CTX. TIMEOUT_MS 0 returns at
 * once (0); otherwise waits up to TIMEOUT_MS for the delivery and returns
 * the record's status, 258 on a time-out, or the Windows error of a failed
 * wait or of the done event's creation (the record is then freed and
 * nothing is queued). With OUT_RECORD given and a completed wait,
 * *OUT_RECORD receives the record and the caller owns one reference
 * (MorvelCallbackRelease(record, 1) after reading the answer); otherwise
 * *OUT_RECORD is NULL. Any thread except, for a wait, the interpreter's. */
DWORD MorvelCallbackQueue(MorvelInterpContext *ctx, MorvelCallbackRecord *record,
                          DWORD timeout_ms, MorvelCallbackRecord **out_record);

/* Readies the current thread, which must be CTX's interpreter thread, to
 * receive records that other threads queue to CTX. A source that will
 * queue from another thread calls it when it is set up (a no-op with a
 * threaded Tcl, which needs no preparation). */
void MorvelCallbackPrepare(MorvelInterpContext *ctx);

/* Drops N references; the last one closes the done event, releases the
 * answer and frees the record. Any thread. */
void MorvelCallbackRelease(MorvelCallbackRecord *record, int n);

/* The Tcl event procedure of callback records: delivers only when FLAGS
 * include window or file events, so a pure timer or idle loop leaves the
 * record queued. Interpreter thread. */
int MorvelCallbackEventProc(Tcl_Event *event, int flags);

/* Evaluates the command OBJV (OBJC words, references held for the call) at
 * global level in the record's interpreter and stores status and answer
 * as described above, the answer converted to WANTED_KIND (RK_NOTHING,
 * RK_BOOLEAN, RK_INT32, RK_NARROW_TEXT_FREED or RK_WIDE_TEXT_FREED; any
 * other kind sets status 87). Leaves the interpreter result empty. Returns
 * 0, or 1 when the answer could not be stored in WANTED_KIND. Interpreter
 * thread, from a deliver procedure. */
int MorvelCallbackEvalHandler(MorvelCallbackRecord *record, int objc, Tcl_Obj *const objv[],
                              MorvelResultType wanted_kind);

/* Number of records allocated and not yet freed in the process: the
 * measure tests use to show that records are not leaked. */
long MorvelCallbackLiveCount();
