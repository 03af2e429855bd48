/*
 * seh_guard.cpp --
 *
 *	The one structured-exception guard of the extension. GCC has no
 *	__try/__except; mingw-w64's frame-based __try1/__except1 macros are
 *	used instead. Their labels have fixed names, so this file holds exactly
 *	one guarded region and every guarded call goes through it.
 */
#include "core/seh_guard.h"

#if defined(_MSC_VER)

DWORD MorvelGuardedCall(void (*fn)(void *), void *arg)
{
    DWORD code = 0;
    __try {
        fn(arg);
    } __except (code = GetExceptionCode(), EXCEPTION_EXECUTE_HANDLER) {
        return code ? code : 1;
    }
    return 0;
}

#else

#include <excpt.h>

/* Written by the filter, read after the jump back; one per thread. */
static thread_local DWORD guard_code;

/* The filter must be a global function for the scope table. */
extern "C" LONG MorvelGuardFilter(EXCEPTION_POINTERS *ep, void *frame)
{
    (void)frame;
    guard_code = ep->ExceptionRecord->ExceptionCode;
    return EXCEPTION_EXECUTE_HANDLER;
}

__attribute__((noinline)) DWORD MorvelGuardedCall(void (*fn)(void *), void *arg)
{
    guard_code = 0;
    __try1(MorvelGuardFilter)
    fn(arg);
    __except1
    return guard_code;
}

#endif
