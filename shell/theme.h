/*
 * theme.h --
 *
 *	The text form of theme colours, shared with the test hooks.
 */
#pragma once

#include "core/morvel.h"

/* "#rrggbb" of a COLORREF (red in its low byte), lower-case hexadecimal. */
Tcl_Obj *MorvelThemeColorToTcl(COLORREF color);
