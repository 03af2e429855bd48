/*
 * morvel.h --
 *
 *	Umbrella header of the extension core.
 */
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <tcl.h>
#include "core/context.h"
#include "core/errors.h"
#include "core/heap.h"
#include "core/memlifo.h"
#include "core/convert.h"
#include "core/getargs.h"
#include "core/result.h"

/* Keeps a rarely taken path out of its caller, so that the common path's
 * frame stays small. */
#if defined(_MSC_VER)
#define MORVEL_NOINLINE __declspec(noinline)
#else
#define MORVEL_NOINLINE __attribute__((noinline))
#endif
