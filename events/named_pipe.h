/*
 * named_pipe.h --
 *
 *	Named pipes as Tcl channels of type "namedpipe": a server command that
 *	creates a pipe instance and starts an overlapped connect, a client
 *	command that opens an existing pipe. All I/O is overlapped; thread-pool
 *	waits only flip a state word and wake the owning thread, whose Tcl
 *	event source turns the states into channel notifications.
 */
#pragma once

#include "core/morvel.h"

/* morvel::Morvel_NPipeServer NAME OPENMODE PIPEMODE MAXINSTANCES OUTBUFSIZE
 * INBUFSIZE TIMEOUT SECATTR: sets the channel name as the result. */
int MorvelNamedPipeServer(Tcl_Interp *interp, MorvelInterpContext *ctx, int objc,
                          Tcl_Obj *const objv[]);

/* morvel::Morvel_NPipeClient NAME DESIREDACCESS SHAREMODE SECATTR
 * CREATIONDISPOSITION FLAGS: sets the channel name as the result. */
int MorvelNamedPipeClient(Tcl_Interp *interp, MorvelInterpContext *ctx, int objc,
                          Tcl_Obj *const objv[]);

/* Pipe records allocated and not yet freed, process-wide (for leak tests). */
long MorvelNamedPipeLiveCount();

/* Test seam: while non-zero, thread-pool wait registrations of pipes fail
 * (counting down one per attempt). Owning thread. */
extern int morvel_npipe_fail_waits;
