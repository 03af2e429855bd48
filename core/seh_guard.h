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
