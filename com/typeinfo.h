/*
 * typeinfo.h --
 *
 *	Type information structures as flat name/value lists named after their
 *	fields. The type and parameter description shapes are those that
 *	morvel::IDispatch_Invoke accepts back in a prototype.
 */
#pragma once

#include <winsock2.h>
#include <windows.h>
#include <oaidl.h>
#include <tcl.h>

/* {VARTYPE ?inner? ?bounds?}, or NULL with a message in INTERP (may be
 * NULL) when a description pointer inside is NULL. */
Tcl_Obj *ObjFromTYPEDESC(Tcl_Interp *interp, const TYPEDESC *td);
/* {wParamFlags ?default-typed-value?} */
Tcl_Obj *ObjFromPARAMDESC(const PARAMDESC &pd);

/* The conversions of whole structures never fail; a failed type
 * description inside becomes an empty list. None releases anything. */
Tcl_Obj *ObjFromTYPEATTR(const TYPEATTR *ta);
Tcl_Obj *ObjFromFUNCDESC(const FUNCDESC *fd);
Tcl_Obj *ObjFromVARDESC(const VARDESC *vd);
Tcl_Obj *ObjFromTLIBATTR(const TLIBATTR *la);

/* Sets the interpreter result to the bind result of ITypeComp::Bind's
 * three outputs and releases what Bind returned that the script does not
 * keep (descriptions are released through TI). Returns TCL_OK, or
 * TCL_ERROR for an unsupported DESCKIND, everything released. */
int MorvelSetBindResult(Tcl_Interp *interp, ITypeInfo *ti, DESCKIND kind, BINDPTR bp);
