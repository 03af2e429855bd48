/*
 * seh_guard.h --
 *
 *	Runs a function under a structured-exception guard, so that a fault
 *	inside a system call (an access violation while FormatMessage reads
 *	inserts, say) becomes an error code instead of ending the process.
 */
#pragma once

#include <windows.h>

/* Calls FN(ARG). Returns 0 if it returned normally, else the code of the
 * structured exception that ended it (e.g. EXCEPTION_ACCESS_VIOLATION).
 * The thread's last error is what FN left it. */
DWORD MorvelGuardedCall(void (*fn)(void *), void *arg);

/*
 * MorvelGuarded --
 *	Returns CALL() run under the guard. Where Windows validates a handle
 *	or buffer a script gave and fails the call, Wine may read through it
 *	first; on a fault this returns FAILED with the thread's last error
 *	set to FAULT_ERROR, which is what Windows answers (ERROR_INVALID_HANDLE
 *	for a handle, ERROR_NOACCESS for a buffer). CALL is any callable
 *	returning R.
 */
template <typename R, typename F>
R MorvelGuarded(F call, R failed, DWORD fault_error)
{
    struct Frame {
        F *call;
        R value;
    } frame{&call, failed};
    DWORD fault = MorvelGuardedCall(
        [](void *arg) {
            Frame *f = (Frame *)arg;
            f->value = (*f->call)();
        },
        &frame);
    if (fault != 0) {
        SetLastError(fault_error);
        return failed;
    }
    return frame.value;
}
