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

/* The filter's exception code, one slot per thread. A Windows TLS slot
 * rather than a thread_local variable: the compiler's emulated TLS would
 * register a per-thread destructor inside this module, which can run after
 * Tcl has unloaded the module at exit. Allocated on first use; a race
 * allocates twice and frees the loser. */
static volatile DWORD guard_slot = TLS_OUT_OF_INDEXES;

static DWORD GuardSlot()
{
    DWORD slot = guard_slot;
    if (slot != TLS_OUT_OF_INDEXES)
        return slot;
    DWORD fresh = TlsAlloc();
    if (fresh == TLS_OUT_OF_INDEXES)
        return fresh;
    LONG prev = InterlockedCompareExchange((volatile LONG *)&guard_slot, (LONG)fresh,
                                           (LONG)TLS_OUT_OF_INDEXES);
    if ((DWORD)prev != TLS_OUT_OF_INDEXES) {
        TlsFree(fresh);
        return (DWORD)prev;
    }
    return fresh;
}

/* The filter must be a global function for the scope table. */
extern "C" LONG MorvelGuardFilter(EXCEPTION_POINTERS *ep, void *frame)
{
    (void)frame;
    TlsSetValue(guard_slot, (void *)(ULONG_PTR)ep->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

__attribute__((noinline)) DWORD MorvelGuardedCall(void (*fn)(void *), void *arg)
{
    DWORD slot = GuardSlot();
    if (slot == TLS_OUT_OF_INDEXES)   /* no slot for the code: refuse to run unguarded */
        return (DWORD)STATUS_NO_MEMORY;
    TlsSetValue(slot, nullptr);
    __try1(MorvelGuardFilter)
    fn(arg);
    __except1
    /* TlsGetValue clears the thread's last error; the caller may still
     * need the one FN's system call left. */
    DWORD last_error = GetLastError();
    DWORD code = (DWORD)(ULONG_PTR)TlsGetValue(slot);
    SetLastError(last_error);
    return code;
}

#endif
