/*
 * util.cpp --
 *
 *	Registration of the native script utilities, and the list building
 *	helper they share.
 */
#include "util/util.h"
#include "core/registration.h"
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

/* Step 9 of loading: the utilities, each with the context as client data,
 * at their places in the load's order; morvel::try is an alias of
 * morvel::trap without extra words. */
static int CreateParseargs(Tcl_Interp *interp, MorvelInterpContext *ctx)
{
    Tcl_CreateObjCommand(interp, "morvel::parseargs", MorvelParseargsObjCmd, ctx, nullptr);
    return TCL_OK;
}

static int CreateTrap(Tcl_Interp *interp, MorvelInterpContext *ctx)
{
    Tcl_CreateObjCommand(interp, "morvel::trap", MorvelTrapObjCmd, ctx, nullptr);
    return Tcl_CreateAlias(interp, "morvel::try", interp, "morvel::trap", 0, nullptr);
}

static int CreateKlGet(Tcl_Interp *interp, MorvelInterpContext *ctx)
{
    Tcl_CreateObjCommand(interp, "morvel::kl_get", MorvelKlGetObjCmd, ctx, nullptr);
    return TCL_OK;
}

static int CreateTwine(Tcl_Interp *interp, MorvelInterpContext *ctx)
{
    Tcl_CreateObjCommand(interp, "morvel::twine", MorvelTwineObjCmd, ctx, nullptr);
    return TCL_OK;
}

static int CreateRecordArray(Tcl_Interp *interp, MorvelInterpContext *ctx)
{
    Tcl_CreateObjCommand(interp, "morvel::recordarray", MorvelRecordArrayObjCmd, ctx, nullptr);
    return TCL_OK;
}

static MorvelNativeCommandRegistration parseargs_command(MORVEL_ORDER_PARSEARGS, CreateParseargs);
static MorvelNativeCommandRegistration trap_command(MORVEL_ORDER_TRAP, CreateTrap);
static MorvelNativeCommandRegistration kl_get_command(MORVEL_ORDER_KL_GET, CreateKlGet);
static MorvelNativeCommandRegistration twine_command(MORVEL_ORDER_TWINE, CreateTwine);
static MorvelNativeCommandRegistration recordarray_command(MORVEL_ORDER_RECORDARRAY,
                                                           CreateRecordArray);
