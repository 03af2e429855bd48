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

/* Test module only: the preferred length every network enumeration passes
 * instead of the process-wide setting, which refuses values below 4000;
 * 0 restores the setting. */
void MorvelNetEnumPrefMaxOverride(DWORD prefmaxlen);

/* The record families of the network management functions. */
enum MorvelNetRecordKind : int {
    MORVEL_NETREC_USER,
    MORVEL_NETREC_GROUP,
    MORVEL_NETREC_LOCALGROUP,
    MORVEL_NETREC_GROUP_USERS,
    MORVEL_NETREC_LOCALGROUP_USERS,
    MORVEL_NETREC_LOCALGROUP_MEMBERS,
    MORVEL_NETREC_SESSION,
    MORVEL_NETREC_FILE,
    MORVEL_NETREC_CONNECTION,
    MORVEL_NETREC_SHARE,
    MORVEL_NETREC_USE,
};

/* The flat name/value list of the system record REC of KIND at LEVEL, or
 * NULL with the error in INTERP ("Invalid info level" for a level the
 * family does not have, or the failure of a member's conversion). */
Tcl_Obj *MorvelNetRecordObj(Tcl_Interp *interp, MorvelNetRecordKind kind, int level, const void *rec);
