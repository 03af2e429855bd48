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
