/*
 * util.cpp --
 *
 *	Registration of the native script utilities, and the list building
 *	helper they share.
 */
#include "util/util.h"
#include <climits>

/* The longest list built here; below Tcl's own limit on every platform, so
 * Tcl_NewListObj never panics on length. */
static constexpr size_t kMaxListLength = (UINT_MAX - 64) / sizeof(Tcl_Obj *);

ObjArray::~ObjArray()
{
    if (data_ != inline_)
        Tcl_Free((char *)data_);
}

bool ObjArray::Reserve(Tcl_Interp *interp, size_t n)
{
    if (n <= capacity_)
        return true;
    if (n > kMaxListLength) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("max length of a Tcl list (%u elements) exceeded",
                                               (unsigned)kMaxListLength));
        return false;
    }
    Tcl_Obj **mem = (Tcl_Obj **)Tcl_AttemptAlloc((unsigned)(n * sizeof(Tcl_Obj *)));
    if (mem == nullptr) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("list creation failed: unable to alloc %u bytes",
                                               (unsigned)(n * sizeof(Tcl_Obj *))));
        return false;
    }
    if (size_)
        memcpy(mem, data_, size_ * sizeof(Tcl_Obj *));
    if (data_ != inline_)
        Tcl_Free((char *)data_);
    data_ = mem;
    capacity_ = n;
    return true;
}

void ObjArray::Discard()
{
    for (size_t i = 0; i < size_; ++i) {
        Tcl_IncrRefCount(data_[i]);
        Tcl_DecrRefCount(data_[i]);
    }
    size_ = 0;
}

/* Step 9 of loading: the utilities, in this order, each with the context as
 * client data; morvel::try is an alias of morvel::trap without extra words. */
int MorvelUtilCreateCommands(Tcl_Interp *interp, MorvelInterpContext *ctx)
{
    Tcl_CreateObjCommand(interp, "morvel::parseargs", MorvelParseargsObjCmd, ctx, nullptr);
    Tcl_CreateObjCommand(interp, "morvel::trap", MorvelTrapObjCmd, ctx, nullptr);
    if (Tcl_CreateAlias(interp, "morvel::try", interp, "morvel::trap", 0, nullptr) != TCL_OK)
        return TCL_ERROR;
    Tcl_CreateObjCommand(interp, "morvel::kl_get", MorvelKlGetObjCmd, ctx, nullptr);
    Tcl_CreateObjCommand(interp, "morvel::twine", MorvelTwineObjCmd, ctx, nullptr);
    Tcl_CreateObjCommand(interp, "morvel::recordarray", MorvelRecordArrayObjCmd, ctx, nullptr);
    return TCL_OK;
}
