/*
 * unique_id.h --
 *
 *	The process-wide counter of unique ids. Handle waits, device
 *	notifications, name resolution requests, named pipe channel names and
 *	morvel::MorvelId all draw from it, so an id never repeats within the
 *	process whichever of them handed it out.
 */
#pragma once

/* Next value of the counter: 1 first, then 2, 3, ... Any thread. */
unsigned long long MorvelNewId();

/* Moves the counter up to at least FLOOR (never down), so tests can show
 * that ids past 32 bits survive every path. Any thread. */
void MorvelRaiseIdCounter(unsigned long long floor);
