/*
 * variant.h --
 *
 *	Automation values between Tcl and COM: VARTYPE names, VARIANT and
 *	SAFEARRAY to Tcl, Tcl to a VARIANT of a requested type, and the small
 *	conversions that go with them (BSTR, DECIMAL, GUID).
 *
 *	A converted VARIANT is its "typed value": the list {VARTYPE ?value?}
 *	with VT_BYREF cleared; an array is {VARTYPE|VT_ARRAY bounds values}.
 */
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <oaidl.h>
#include <tcl.h>

/* Reads a VARTYPE: an integer, one of the 28 tokens ("i4", "bstr" ...),
 * or a type description list whose first element is 26, 27 or 29.
 * Fails with "Invalid or unsupported VARTYPE token: ..." (INTERP may be
 * NULL: then silently). */
int TclToVartype(Tcl_Interp *interp, Tcl_Obj *obj, VARTYPE *vt);

/* New object for VAR (NULL: VT_EMPTY): the typed value, or with VALUE_ONLY
 * the bare value ("" where there is none). Never fails. A by-reference
 * interface gains a reference for the script; a record is copied. */
Tcl_Obj *VariantToTcl(const VARIANT *var, bool value_only = false);

/* {VARTYPE|VT_ARRAY bounds values} of PSA; never fails. */
Tcl_Obj *SafeArrayToTcl(SAFEARRAY *psa);

/* Fills VAR (assumed empty) from OBJ as the VARTYPE VT (VT_BYREF ignored).
 * On failure VAR is left empty and the message is in INTERP. What VAR
 * holds afterwards belongs to the caller (a BSTR must be cleared;
 * interface pointers are borrowed from the script, without a reference). */
int TclToVariant(Tcl_Interp *interp, Tcl_Obj *obj, VARTYPE vt, VARIANT *var);

/* A BSTR of OBJ's exact characters (NULL OBJ: empty); NULL when out of
 * memory. Free with SysFreeString. */
BSTR TclToBSTR(Tcl_Obj *obj);
/* The string of exactly the BSTR's length; NULL gives "". */
Tcl_Obj *BSTRToTcl(BSTR bstr);

/* DECIMAL text through VarBstrFromDec ("" on failure). */
Tcl_Obj *DecimalToTcl(const DECIMAL *dec);
int TclToDecimal(Tcl_Interp *interp, Tcl_Obj *obj, DECIMAL *dec);

/* GUID text through CLSIDFromString (so a ProgID is accepted); NULL OBJ
 * gives the zero GUID; failures are Windows errors with the HRESULT. */
int TclToGUID(Tcl_Interp *interp, Tcl_Obj *obj, GUID *guid);
/* As TclToGUID, an empty string storing NULL in *GUIDP; else fills
 * **GUIDP, which the caller points at its own storage. */
int TclToGUIDOrNull(Tcl_Interp *interp, Tcl_Obj *obj, GUID **guidp);

/* Builds a one-dimensional SAFEARRAY of VT (VT_R8, VT_I4, VT_BSTR,
 * VT_VARIANT ...) from the list OBJ; each element converted as
 * TclToVariant would. Returns NULL with a message in INTERP on failure. */
SAFEARRAY *TclListToSafeArray(Tcl_Interp *interp, Tcl_Obj *obj, VARTYPE vt);
