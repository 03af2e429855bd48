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
