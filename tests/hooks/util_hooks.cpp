/*
 * util_hooks.cpp --
 *
 *	Test-only view of the interpreter context's scratch allocator, used to
 *	show that the utilities leave nothing behind in it:
 *	  morvel_test::scratch_state    {VALIDATE AT_BOTTOM}: MemLifoValidate's
 *	                                verdict (0 when consistent) and whether
 *	                                the top mark is the bottom mark
 */
#include "tests/hooks/hooks.h"

static int ScratchStateObjCmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 1) {
        Tcl_WrongNumArgs(interp, 1, objv, "");
        return TCL_ERROR;
    }
    MemLifo *lifo = &((MorvelInterpContext *)cd)->scratch_lifo;
    Tcl_Obj *elems[2] = {Tcl_NewIntObj(MemLifoValidate(lifo)),
                         Tcl_NewBooleanObj(lifo->top_mark == lifo->bot_mark)};
    Tcl_SetObjResult(interp, Tcl_NewListObj(2, elems));
    return TCL_OK;
}
static MorvelTestCommand scratch_reg("morvel_test::scratch_state", ScratchStateObjCmd);
