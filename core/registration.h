/*
 * registration.h --
 *
 *	How a subject hooks into the load, the deletion of an interpreter and
 *	the end of the process without the core knowing the subject.
 *
 *	Each hook is a static registrar object in the subject's own file, like
 *	the case tables of core/dispatch.h. The registrars link themselves into
 *	process-wide lists while the module's static objects are constructed
 *	(one thread, before any load); afterwards the lists are only read.
 *	Within a list the hooks run by ascending order key; static construction
 *	order across files is unspecified, so the key alone decides. Two hooks
 *	with the same key run in an unspecified order among themselves.
 *
 *	    #include "core/registration.h"
 *
 *	    static int CreateFooCommand(Tcl_Interp *interp, MorvelInterpContext *ctx)
 *	    {
 *	        Tcl_CreateObjCommand(interp, "morvel::Foo", FooObjCmd, ctx, nullptr);
 *	        return TCL_OK;
 *	    }
 *	    static MorvelNativeCommandRegistration foo_command(MORVEL_ORDER_FOO,
 *	                                                       CreateFooCommand);
 *
 *	    static void FooDetach(MorvelInterpContext *ctx) { ... }
 *	    static MorvelDetachRegistration foo_detach(MORVEL_DETACH_FOO, FooDetach);
 *
 *	    static void FooExit() { ... }
 *	    static MorvelProcessExitRegistration foo_exit(100, FooExit);
 */
#pragma once

#include "core/context.h"

/*
 * Natively created commands: step 9 of the load, after the dispatchers and
 * their aliases, before the script library. Each routine creates its
 * command(s) in INTERP with CTX as client data and returns TCL_OK, or
 * TCL_ERROR with the interpreter result set, which fails the load.
 *
 * The load creates them in this order; a new command picks a key between
 * its neighbours.
 */
enum MorvelNativeCommandOrder : int {
    MORVEL_ORDER_PARSEARGS = 100,
    MORVEL_ORDER_TRAP = 200,          /* with its alias morvel::try */
    MORVEL_ORDER_KL_GET = 400,
    MORVEL_ORDER_TWINE = 500,
    MORVEL_ORDER_RECORDARRAY = 600,
    MORVEL_ORDER_BUILD_INFO = 700,
    MORVEL_ORDER_IDISPATCH_INVOKE = 800,
    MORVEL_ORDER_COM_EVENT_SINK = 900,
    MORVEL_ORDER_SH_CHANGE_NOTIFY = 1000,
};

typedef int (*MorvelNativeCommandFn)(Tcl_Interp *interp, MorvelInterpContext *ctx);

struct MorvelNativeCommandRegistration {
    MorvelNativeCommandRegistration(int order, MorvelNativeCommandFn fn);
    MorvelNativeCommandRegistration(const MorvelNativeCommandRegistration &) = delete;
    MorvelNativeCommandRegistration &operator=(const MorvelNativeCommandRegistration &) = delete;
    int order;
    MorvelNativeCommandFn fn;
    MorvelNativeCommandRegistration *next;
};

/*
 * Detach routines: run in the interpreter's thread while the interpreter
 * is deleted, after its context has been unlisted and marked detached
 * (ctx->owner_interp is NULL) and before the interpreter's references to
 * the context are dropped. Each stops what the subject keeps per
 * interpreter (registrations, windows, worker threads) and drops the
 * context references it holds. Lower keys run first.
 */
enum MorvelDetachOrder : int {
    MORVEL_DETACH_EVENT_SOURCES = 500,
};

typedef void (*MorvelDetachFn)(MorvelInterpContext *ctx);

struct MorvelDetachRegistration {
    MorvelDetachRegistration(int order, MorvelDetachFn fn);
    MorvelDetachRegistration(const MorvelDetachRegistration &) = delete;
    MorvelDetachRegistration &operator=(const MorvelDetachRegistration &) = delete;
    int order;
    MorvelDetachFn fn;
    MorvelDetachRegistration *next;
};

/*
 * Process-exit routines: run once from Tcl's exit handling in the thread
 * that exits, if a load ever succeeded, before the core releases its own
 * process-wide state (the context list lock, Winsock). Lower keys run
 * first. They must not evaluate scripts: interpreters may be gone.
 */
typedef void (*MorvelProcessExitFn)();

struct MorvelProcessExitRegistration {
    MorvelProcessExitRegistration(int order, MorvelProcessExitFn fn);
    MorvelProcessExitRegistration(const MorvelProcessExitRegistration &) = delete;
    MorvelProcessExitRegistration &operator=(const MorvelProcessExitRegistration &) = delete;
    int order;
    MorvelProcessExitFn fn;
    MorvelProcessExitRegistration *next;
};

/* Run by the core: every registered routine of the kind, by key. */
int MorvelRunNativeCommandRegistrations(Tcl_Interp *interp, MorvelInterpContext *ctx);
void MorvelRunDetachRegistrations(MorvelInterpContext *ctx);
void MorvelRunProcessExitRegistrations();
