/*
 * eventlog.h --
 *
 *	The event record conversion of the event log commands, exposed for
 *	the unit tests that feed it hand-made records.
 */
#pragma once

#include <windows.h>
#include <tcl.h>

/* The 14-element list of the record at REC, of which AVAIL bytes are
 * valid; NULL when the record is malformed. */
Tcl_Obj *MorvelEventRecordToObj(const BYTE *rec, DWORD avail);

/* The records of the NBYTES bytes at BUF as a list in *OUT. TCL_ERROR with
 * Windows error 1500 in INTERP for a malformed record. */
int MorvelEventRecordsToObj(Tcl_Interp *interp, const BYTE *buf, DWORD nbytes, Tcl_Obj **out);
