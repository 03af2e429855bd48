/*
 * com_ext.h --
 *
 *	Helpers shared by the CallCOM families of families_ext.cpp and
 *	task_scheduler.cpp: argument counts, the HRESULT-decided results and
 *	the enumerator Next helper.
 */
#pragma once

#include "core/dispatch.h"
#include "core/result.h"
#include <oaidl.h>

/* Largest COUNT a Next or Skip accepts: the scratch buffer (at most one
 * MemLifo block, 1000000 bytes, for 24-byte VARIANTs) is sized from
 * it before the enumerator runs. */
enum { MORVEL_ENUM_MAX_COUNT = 32768 };

/* Enumerator kinds of MorvelIEnumNextHelper. */
enum {
    MORVEL_ENUM_CONNECTIONS = 0,
    MORVEL_ENUM_VARIANTS = 1,
    MORVEL_ENUM_CONNECTION_POINTS = 2,
};

/* Extension error 4; returns TCL_ERROR. */
int MorvelComBadArgCount(MorvelCall &call);
/* True when the further words number exactly N, else the error is set. */
bool MorvelComExactly(MorvelCall &call, int n);
/* HRESULT-only outcome in RESULT; returns MORVEL_RESULT_RECORD. */
int MorvelComStatus(MorvelResult &result, HRESULT hr);
/* P as an opaque pointer of type NAME when HR is S_OK, else the error. */
int MorvelComInterface(MorvelResult &result, HRESULT hr, void *p, const char *name);
int MorvelComInt32(MorvelResult &result, HRESULT hr, int value);
/* Takes over TEXT (task memory): the string, or the error for HR. */
int MorvelComTaskText(MorvelResult &result, HRESULT hr, WCHAR *text);
int MorvelComGuid(MorvelResult &result, HRESULT hr, const GUID &guid);
/* Reads an enumeration COUNT: 0 to MORVEL_ENUM_MAX_COUNT. */
int MorvelComReadCount(Tcl_Interp *interp, Tcl_Obj *obj, ULONG *count);

/* Sets the result to the enumeration result {1|0 elements} of calling
 * ENUMERATOR's Next with COUNT. KIND is one of the MORVEL_ENUM_ values;
 * VALUE_ONLY gives VARIANTs in their bare-value form. The buffer comes
 * from CALL's scratch memory. */
int MorvelIEnumNextHelper(MorvelCall &call, IUnknown *enumerator, ULONG count, int kind,
                          bool value_only);
