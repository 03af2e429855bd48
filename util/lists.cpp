/*
 * lists.cpp --
 *
 *	Keyed list lookup (morvel::kl_get) and list interleaving
 *	(morvel::twine, and the routine record arrays build rows with).
 */
#include "util/util.h"
#include <algorithm>

Tcl_Obj *MorvelInterleaveElements(Tcl_Interp *interp, int m, Tcl_Obj *const a[], int n,
                                  Tcl_Obj *const b[], Tcl_Obj *filler)
{
    const int longest = std::max(m, n);
    ObjArray out;
    if (!out.Reserve(interp, 2 * (size_t)longest))
        return nullptr;
    for (int i = 0; i < longest; ++i) {
        out.Push(i < m ? a[i] : filler);
        out.Push(i < n ? b[i] : filler);
    }
    return out.NewList();
}

Tcl_Obj *MorvelInterleave(Tcl_Interp *interp, Tcl_Obj *a, Tcl_Obj *b)
{
    int m, n;
    Tcl_Obj **ae, **be;
    if (Tcl_ListObjGetElements(interp, a, &m, &ae) != TCL_OK)
        return nullptr;
    /* Splitting B cannot disturb A's elements: a list stays a list. */
    if (Tcl_ListObjGetElements(interp, b, &n, &be) != TCL_OK)
        return nullptr;
    ObjRef filler(m != n ? Tcl_NewObj() : nullptr);
    return MorvelInterleaveElements(interp, m, ae, n, be, filler.get());
}

/*
 * morvel::twine LIST1 ?LIST2? --
 *	Interleaves the two lists, or the two sublists of a single argument.
 */
int MorvelTwineObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Tcl_Obj *a, *b;
    if (objc == 2) {
        int n;
        Tcl_Obj **elems;
        if (Tcl_ListObjGetElements(interp, objv[1], &n, &elems) != TCL_OK)
            return TCL_ERROR;
        if (n != 2) {
            Tcl_SetObjResult(interp, Tcl_NewStringObj(
                "If a single argument is specified, it must be a list of exactly two sublists.",
                -1));
            return TCL_ERROR;
        }
        a = elems[0];
        b = elems[1];
    } else if (objc == 3) {
        a = objv[1];
        b = objv[2];
    } else {
        Tcl_WrongNumArgs(interp, 1, objv, "LIST1 ?LIST2?");
        return TCL_ERROR;
    }
    Tcl_Obj *result = MorvelInterleave(interp, a, b);
    if (result == nullptr)
        return TCL_ERROR;
    Tcl_SetObjResult(interp, result);
    return TCL_OK;
}

/*
 * morvel::kl_get KEYLIST KEY ?DEFAULT? --
 *	Returns the value following the first even-position element equal to
 *	KEY, else DEFAULT, else an error.
 */
int MorvelKlGetObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 3 && objc != 4) {
        Tcl_WrongNumArgs(interp, 1, objv, "KEYLIST KEY ?DEFAULT?");
        return TCL_ERROR;
    }
    int n;
    Tcl_Obj **elems;
    if (Tcl_ListObjGetElements(interp, objv[1], &n, &elems) != TCL_OK)
        return TCL_ERROR;
    if (n & 1) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(
            "Invalid keyed list format. Must have even number of elements.", -1));
        return TCL_ERROR;
    }
    int klen;
    const char *key = Tcl_GetStringFromObj(objv[2], &klen);
    for (int i = 0; i < n; i += 2) {
        int len;
        const char *s = Tcl_GetStringFromObj(elems[i], &len);
        if (SameString(s, len, key, klen)) {
            Tcl_SetObjResult(interp, elems[i + 1]);
            return TCL_OK;
        }
    }
    if (objc == 4) {
        Tcl_SetObjResult(interp, objv[3]);
        return TCL_OK;
    }
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("No field %s found in keyed list.", key));
    return TCL_ERROR;
}
