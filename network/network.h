/*
 * network.h --
 *
 *	What the network subject's files share: the IPv4 address argument
 *	form and its output, and the enumeration entry used by the test hooks.
 */
#pragma once

#include "core/dispatch.h"

/* Converts a dotted IPv4 address (any form inet_addr accepts) into *ADDR,
 * network order. "255.255.255.255" is the only string that may give
 * INADDR_NONE; anything else that does fails with "Invalid IP address
 * format: " and the string appended to the result of INTERP (may be NULL). */
int MorvelIpAddrFromObj(Tcl_Interp *interp, Tcl_Obj *obj, DWORD *addr);
/* The dotted form of a network-order IPv4 address. */
Tcl_Obj *MorvelObjFromIpAddr(DWORD addr);
