/*
 * typeinfo.cpp --
 *
 *	Type attributes, function and variable descriptions, library attributes
 *	and ITypeComp::Bind results as Tcl lists.
 */
#include "com/typeinfo.h"
#include "com/variant.h"
#include "core/convert.h"

namespace {
/* A flat name/value list under construction. */
struct Pairs {
    // The list starts with no references and nothing here frees it, so each function that makes a
    // Pairs has to return this list.
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    // A NULL value becomes an empty object, which keeps the list at an even length so a script can
    // read it as a dict or with array set.
    void Add(const char *name, Tcl_Obj *value)
    {
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(name, -1));
        Tcl_ListObjAppendElement(nullptr, list, value ? value : Tcl_NewObj());
    }
    // Unsigned fields pass through a signed 32-bit int, so a value of 0x80000000 or more shows up
    // negative with its bits unchanged.
    void Int(const char *name, long v) { Add(name, Tcl_NewIntObj((int)v)); }
};
} // namespace

// NULL becomes an empty object. The cast relies on Tcl_UniChar being as wide as OLECHAR, and -1
// reads up to the terminating NUL.
static Tcl_Obj *WideText(const OLECHAR *s)
{
    return s ? Tcl_NewUnicodeObj((const Tcl_UniChar *)s, -1) : Tcl_NewObj();
}

// Recurses through pointer, SAFEARRAY and C array element types. A pointer to a BSTR gives {26 8};
// a C array of ten VT_I4 with lower bound 0 gives {28 3 {0 10}}.
Tcl_Obj *ObjFromTYPEDESC(Tcl_Interp *interp, const TYPEDESC *td)
{
    if (td == nullptr) {
        if (interp)
            Tcl_SetObjResult(interp, Tcl_NewStringObj(
                "Internal error: ObjFromTYPEDESC: NULL TYPEDESC pointer", -1));
        return nullptr;
    }
    Tcl_Obj *elems[3];
    int n = 1;
    elems[0] = Tcl_NewIntObj(td->vt);
    switch (td->vt) {
    case VT_PTR:
    case VT_SAFEARRAY:
        elems[1] = ObjFromTYPEDESC(interp, td->lptdesc);
        n = 2;
        break;
    case VT_CARRAY: {
        const ARRAYDESC *ad = td->lpadesc;
        if (ad == nullptr) {
            // A NULL here marks the failure for the check after the switch. With n at 2, the unset
            // third slot is never read.
            elems[1] = nullptr;
            n = 2;
            break;
        }
        elems[1] = ObjFromTYPEDESC(interp, &ad->tdescElem);
        // One flat list of lower bound and element count per dimension. The count is unsigned, so
        // it goes through a wide integer to stay positive.
        Tcl_Obj *bounds = Tcl_NewListObj(0, nullptr);
        for (USHORT d = 0; d < ad->cDims; ++d) {
            Tcl_ListObjAppendElement(nullptr, bounds, Tcl_NewIntObj(ad->rgbounds[d].lLbound));
            Tcl_ListObjAppendElement(nullptr, bounds,
                                     Tcl_NewWideIntObj(ad->rgbounds[d].cElements));
        }
        elems[2] = bounds;
        n = 3;
        break;
    }
    case VT_USERDEFINED:
        // An HREFTYPE has meaning only to the ITypeInfo the description came from, so a script
        // needs that object to resolve the number.
        elems[1] = Tcl_NewIntObj((int)td->hreftype);
        n = 2;
        break;
    default:
        break;
    }
    bool failed = false;
    // Slot 0 is always filled, so the scan starts at 1. One failed inner description fails the
    // whole chain above it.
    for (int i = 1; i < n; ++i)
        failed |= elems[i] == nullptr;
    if (failed) {
        for (int i = 0; i < n; ++i)
            DiscardUnusedObj(elems[i]);
        // A failure further down has already left its message through the recursive call; only a
        // NULL array descriptor has had none set yet.
        if (interp && td->vt == VT_CARRAY && td->lpadesc == nullptr)
            Tcl_SetObjResult(interp, Tcl_NewStringObj(
                "Internal error: ObjFromTYPEDESC: NULL TYPEDESC pointer", -1));
        return nullptr;
    }
    return Tcl_NewListObj(n, elems);
}

static Tcl_Obj *TypeDescOrEmpty(const TYPEDESC *td)
{
    // Passing no interpreter keeps a failed description from leaving an error message behind when
    // the surrounding conversion succeeds.
    Tcl_Obj *obj = ObjFromTYPEDESC(nullptr, td);
    return obj ? obj : Tcl_NewObj();
}

Tcl_Obj *ObjFromPARAMDESC(const PARAMDESC &pd)
{
    Tcl_Obj *elems[2] = {Tcl_NewIntObj(pd.wParamFlags), nullptr};
    int n = 1;
    // The default value pointer is read only when both flags are set. An optional parameter (flags
    // 48) with a VT_I4 default of 5 gives {48 {3 5}}.
    if ((pd.wParamFlags & PARAMFLAG_FOPT) && (pd.wParamFlags & PARAMFLAG_FHASDEFAULT) &&
        pd.pparamdescex != nullptr) {
        elems[1] = VariantToTcl(&pd.pparamdescex->varDefaultValue, false);
        n = 2;
    }
    return Tcl_NewListObj(n, elems);
}

static Tcl_Obj *ObjFromELEMDESC(const ELEMDESC &ed)
{
    Tcl_Obj *elems[2] = {TypeDescOrEmpty(&ed.tdesc), ObjFromPARAMDESC(ed.paramdesc)};
    return Tcl_NewListObj(2, elems);
}

Tcl_Obj *ObjFromTYPEATTR(const TYPEATTR *ta)
{
    Pairs p;
    p.Add("guid", GuidToTcl(ta->guid));
    p.Int("lcid", (long)ta->lcid);
    p.Int("dwReserved", (long)ta->dwReserved);
    p.Int("memidConstructor", ta->memidConstructor);
    p.Int("memidDestructor", ta->memidDestructor);
    p.Add("lpstrSchema", WideText(ta->lpstrSchema));
    p.Int("cbSizeInstance", (long)ta->cbSizeInstance);
    p.Int("typekind", ta->typekind);
    p.Int("cFuncs", ta->cFuncs);
    p.Int("cVars", ta->cVars);
    p.Int("cImplTypes", ta->cImplTypes);
    p.Int("cbSizeVft", ta->cbSizeVft);
    p.Int("cbAlignment", ta->cbAlignment);
    p.Int("wTypeFlags", ta->wTypeFlags);
    p.Int("wMajorVerNum", ta->wMajorVerNum);
    p.Int("wMinorVerNum", ta->wMinorVerNum);
    // The alias description counts only for TKIND_ALIAS. Other kinds keep the key with an empty
    // value, so the set of names stays the same.
    p.Add("tdescAlias", ta->typekind == TKIND_ALIAS ? TypeDescOrEmpty(&ta->tdescAlias)
                                                    : Tcl_NewObj());
    p.Int("idldescType", ta->idldescType.wIDLFlags);
    return p.list;
}

Tcl_Obj *ObjFromFUNCDESC(const FUNCDESC *fd)
{
    Pairs p;
    p.Int("memid", fd->memid);
    p.Int("funckind", fd->funckind);
    p.Int("invkind", fd->invkind);
    p.Int("callconv", fd->callconv);
    p.Int("cParams", fd->cParams);
    p.Int("cParamsOpt", fd->cParamsOpt);
    p.Int("oVft", fd->oVft);
    p.Int("wFuncFlags", fd->wFuncFlags);
    p.Add("elemdescFunc.tdesc", TypeDescOrEmpty(&fd->elemdescFunc.tdesc));
    p.Add("elemdescFunc.paramdesc", ObjFromPARAMDESC(fd->elemdescFunc.paramdesc));
    Tcl_Obj *scodes = Tcl_NewListObj(0, nullptr);
    // A NULL array gives an empty list whatever the count says, and a count of zero or less runs
    // no iterations.
    if (fd->lprgscode)
        for (SHORT i = 0; i < fd->cScodes; ++i)
            Tcl_ListObjAppendElement(nullptr, scodes, Tcl_NewIntObj((int)fd->lprgscode[i]));
    p.Add("lprgscode", scodes);
    Tcl_Obj *params = Tcl_NewListObj(0, nullptr);
    if (fd->lprgelemdescParam)
        for (SHORT i = 0; i < fd->cParams; ++i)
            Tcl_ListObjAppendElement(nullptr, params, ObjFromELEMDESC(fd->lprgelemdescParam[i]));
    p.Add("lprgelemdescParam", params);
    return p.list;
}

Tcl_Obj *ObjFromVARDESC(const VARDESC *vd)
{
    Pairs p;
    p.Int("memid", vd->memid);
    p.Add("lpstrSchema", WideText(vd->lpstrSchema));
    // oInst and lpvarValue share a union, so varkind must pick the member; reading lpvarValue for
    // an instance variable would take an offset for a pointer. The names in the list therefore
    // vary with varkind.
    switch (vd->varkind) {
    case VAR_PERINSTANCE:
    case VAR_STATIC:
    case VAR_DISPATCH:
        p.Int("oInst", (long)vd->oInst);
        break;
    case VAR_CONST:
        p.Add("lpvarValue", VariantToTcl(vd->lpvarValue, false));
        break;
    default:
        break;
    }
    p.Add("elemdescVar.tdesc", TypeDescOrEmpty(&vd->elemdescVar.tdesc));
    p.Add("elemdescVar.paramdesc", ObjFromPARAMDESC(vd->elemdescVar.paramdesc));
    p.Int("varkind", vd->varkind);
    p.Int("wVarFlags", vd->wVarFlags);
    return p.list;
}

Tcl_Obj *ObjFromTLIBATTR(const TLIBATTR *la)
{
    Pairs p;
    p.Add("guid", GuidToTcl(la->guid));
    p.Int("lcid", (long)la->lcid);
    p.Int("syskind", la->syskind);
    p.Int("wMajorVerNum", la->wMajorVerNum);
    p.Int("wMinorVerNum", la->wMinorVerNum);
    p.Int("wLibFlags", la->wLibFlags);
    return p.list;
}

// Takes over the caller's reference to TI: it either goes to the script inside the result or is
// released here. On success the result is empty, {funcdesc description typeinfo}, {vardesc
// description typeinfo} or {typecomp pointer}.
int MorvelSetBindResult(Tcl_Interp *interp, ITypeInfo *ti, DESCKIND kind, BINDPTR bp)
{
    Tcl_Obj *elems[3];
    int n;
    switch (kind) {
    case DESCKIND_NONE:
        if (ti)
            ti->Release();
        Tcl_SetObjResult(interp, Tcl_NewObj());
        return TCL_OK;
    case DESCKIND_FUNCDESC:
        elems[0] = Tcl_NewStringObj("funcdesc", -1);
        // The description is copied into Tcl objects first, because ReleaseFuncDesc below ends the
        // life of the memory it reads.
        elems[1] = ObjFromFUNCDESC(bp.lpfuncdesc);
        elems[2] = OpaqueToTcl(ti, "ITypeInfo");
        if (ti)
            ti->ReleaseFuncDesc(bp.lpfuncdesc);
        n = 3;
        break;
    case DESCKIND_VARDESC:
        elems[0] = Tcl_NewStringObj("vardesc", -1);
        elems[1] = ObjFromVARDESC(bp.lpvardesc);
        elems[2] = OpaqueToTcl(ti, "ITypeInfo");
        if (ti)
            ti->ReleaseVarDesc(bp.lpvardesc);
        n = 3;
        break;
    case DESCKIND_TYPECOMP:
        // The script gets just the ITypeComp in this case, so the type info reference has no
        // further owner.
        if (ti)
            ti->Release();
        elems[0] = Tcl_NewStringObj("typecomp", -1);
        elems[1] = OpaqueToTcl(bp.lptcomp, "ITypeComp");
        n = 2;
        break;
    default:
        /* Whatever Bind handed out is ours to give back. */
        if (kind == DESCKIND_IMPLICITAPPOBJ && ti) {
            // An implicit application object arrives as a VARDESC. It has to go back through TI
            // before TI itself is released.
            if (bp.lpvardesc)
                ti->ReleaseVarDesc(bp.lpvardesc);
        }
        if (ti)
            ti->Release();
        Tcl_SetObjResult(interp, Tcl_NewStringObj("Unsupported ITypeComp desckind value", -1));
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, Tcl_NewListObj(n, elems));
    return TCL_OK;
}
