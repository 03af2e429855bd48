/*
 * setupapi.h --
 *
 *	Seam of the device setup cases for the tests.
 */
#pragma once

#include <windows.h>

/* The number of GUIDs SetupDiClassGuidsFromNameEx has room for on its
 * first call (10). The tests lower it to reach the retry for a class with
 * more GUIDs than fit, which no class of theirs has. Interpreter threads
 * only. */
extern DWORD morvel_class_guids_first_capacity;
