/*
 * unique_id.cpp --
 *
 *	The process-wide counter of unique ids (see unique_id.h).
 */
#include "core/unique_id.h"
#include <windows.h>

/* Changed only by the atomic increment below, from any thread. */
static volatile LONG64 morvel_unique_id;

unsigned long long MorvelNewId()
{
    return (unsigned long long)InterlockedIncrement64(&morvel_unique_id);
}

void MorvelRaiseIdCounter(unsigned long long floor)
{
    LONG64 now = morvel_unique_id;
    while ((unsigned long long)now < floor) {
        LONG64 seen = InterlockedCompareExchange64(&morvel_unique_id, (LONG64)floor, now);
        if (seen == now)
            break;
        now = seen;
    }
}
