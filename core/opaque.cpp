/*
 * opaque.cpp --
 *
 *	Opaque pointers: native addresses carried in Tcl as the two-element list
 *	{address typename}, so that a handle of one type cannot silently be
 *	passed where another is expected.
 *
 *	Both directions stay on the list representation: OpaqueToTcl builds the
 *	list from a wide-integer element and a name element, and TclToOpaque
 *	reads the cached elements back, so a value made here and passed back
 *	needs no string formatting or parsing.
 */
#include "core/morvel.h"
#include <cstring>

Tcl_Obj *OpaqueToTcl(const void *ptr, const char *type_name)
{
    Tcl_Obj *elems[2] = {Tcl_NewWideIntObj((Tcl_WideInt)(intptr_t)ptr),
                         Tcl_NewStringObj(type_name ? type_name : "void*", -1)};
    return Tcl_NewListObj(2, elems);
}

int TclToOpaque(Tcl_Interp *interp, Tcl_Obj *obj, void **pv, const char *type_name)
{
    if (obj == nullptr) {
        *pv = nullptr;
        return TCL_OK;
    }
    int n;
    Tcl_Obj **elems;
    if (Tcl_ListObjGetElements(interp, obj, &n, &elems) != TCL_OK)
        return TCL_ERROR;

    if (n == 2) {
        if (type_name) {
            const char *given = Tcl_GetString(elems[1]);
            if (strcmp(given, type_name) != 0) {
                if (interp)
                    Tcl_AppendResult(interp, "Unexpected type '", given, "', expected '",
                                     type_name, "'.", (char *)nullptr);
                return TCL_ERROR;
            }
        }
        Tcl_WideInt address;
        if (Tcl_GetWideIntFromObj(nullptr, elems[0], &address) != TCL_OK) {
            if (interp)
                Tcl_AppendResult(interp, "Invalid pointer or opaque value '",
                                 Tcl_GetString(elems[0]), "'.", (char *)nullptr);
            return TCL_ERROR;
        }
        *pv = (void *)(intptr_t)address;
        return TCL_OK;
    }

    if (n == 1) {
        int value;
        if (strcmp(Tcl_GetString(elems[0]), "NULL") == 0 ||
            (Tcl_GetIntFromObj(nullptr, elems[0], &value) == TCL_OK && value == 0)) {
            *pv = nullptr;
            return TCL_OK;
        }
    }

    if (interp) {
        Tcl_ResetResult(interp);
        Tcl_AppendResult(interp, "Invalid pointer or opaque value: '", Tcl_GetString(obj), "'.",
                         (char *)nullptr);
    }
    return TCL_ERROR;
}

int TclToOpaqueOneOf(Tcl_Interp *interp, Tcl_Obj *obj, void **pv, int ntypes,
                     const char *const *types)
{
    if (types == nullptr || ntypes <= 0)
        return TclToOpaque(interp, obj, pv, nullptr);
    for (int i = 0; i < ntypes; ++i) {
        /* Each try appends its own message; only the last one may stay. */
        if (interp && i > 0)
            Tcl_ResetResult(interp);
        if (TclToOpaque(interp, obj, pv, types[i]) == TCL_OK) {
            if (interp)
                Tcl_ResetResult(interp);
            return TCL_OK;
        }
    }
    return TCL_ERROR;
}

int TclToIDispatch(Tcl_Interp *interp, Tcl_Obj *obj, IDispatch **pv)
{
    int n;
    Tcl_Obj **elems;
    const char *type_name = "IDispatch";
    if (obj && Tcl_ListObjGetElements(nullptr, obj, &n, &elems) == TCL_OK && n == 2 &&
        strcmp(Tcl_GetString(elems[1]), "IDispatchEx") == 0)
        type_name = "IDispatchEx";
    return TclToOpaque(interp, obj, pv, type_name);
}
