/*
 * trap.cpp --
 *
 *	morvel::trap (and its alias morvel::try): evaluates a script, runs the
 *	first onerror handler whose pattern matches the errorCode of a failure,
 *	and always runs the finally script, keeping the outcome of the
 *	protected script unless the finally script itself fails.
 *
 *	The argument vector is copied into a frame of the context's scratch
 *	MemLifo for the call; the frame is popped on every path out.
 */
#include "util/util.h"

namespace {

constexpr const char kUsage[] = "script ?onerror ERROR errorscript? ...?finally FINALSCRIPT?";

int WrongArgs(Tcl_Interp *interp, Tcl_Obj *const objv[])
{
    Tcl_ResetResult(interp);
    Tcl_WrongNumArgs(interp, 1, objv, kUsage);
    return TCL_ERROR;
}

/* The errorCode words a pattern is matched against. */
struct ErrorClass {
    const char *c0;
    int c0_len;
    const char *c1;
    int c1_len;
    Tcl_Obj *c1_obj;   /* NULL when errorCode has one word or none */
};

/*
 * PatternMatches --
 *	Decides whether the split pattern WORDS (N of them) matches EC: an
 *	empty pattern matches anything; otherwise the first word must equal
 *	the class and, when there is a second word, it must equal the code as
 *	a string or as a 32-bit integer. Never touches the interpreter result.
 */
bool PatternMatches(int n, Tcl_Obj *const words[], const ErrorClass &ec)
{
    if (n == 0)
        return true;
    int len;
    const char *w0 = Tcl_GetStringFromObj(words[0], &len);
    if (!SameString(w0, len, ec.c0, ec.c0_len))
        return false;
    if (n == 1)
        return true;
    const char *w1 = Tcl_GetStringFromObj(words[1], &len);
    if (SameString(w1, len, ec.c1, ec.c1_len))
        return true;
    if (ec.c1_len == 0)
        return false;
    int a, b;
    return Tcl_GetIntFromObj(nullptr, words[1], &a) == TCL_OK &&
           Tcl_GetIntFromObj(nullptr, ec.c1_obj, &b) == TCL_OK && a == b;
}

/*
 * RunHandler --
 *	Makes the error visible to HANDLER and evaluates it in the caller's
 *	scope: errorResult, errorInfo and errorCode are linked as globals, as
 *	the global command would link them there, and errorResult receives the
 *	error message. Returns the completion code of the linking, the setting
 *	or the handler, whichever ended the run.
 */
int RunHandler(Tcl_Interp *interp, Tcl_Obj *handler)
{
    ObjRef message(Tcl_DuplicateObj(Tcl_GetObjResult(interp)));
    Tcl_ResetResult(interp);

    Tcl_CmdInfo info;
    if (!Tcl_GetCommandInfo(interp, "::global", &info) || info.objProc == nullptr) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("can't find \"global\" command", -1));
        return TCL_ERROR;
    }
    Tcl_Obj *words[4] = {Tcl_NewStringObj("global", -1), Tcl_NewStringObj("errorResult", -1),
                         Tcl_NewStringObj("errorInfo", -1), Tcl_NewStringObj("errorCode", -1)};
    for (Tcl_Obj *w : words)
        Tcl_IncrRefCount(w);
    int code = info.objProc(info.objClientData, interp, 4, words);
    for (Tcl_Obj *w : words)
        Tcl_DecrRefCount(w);
    if (code != TCL_OK)
        return code;
    if (Tcl_SetVar2Ex(interp, "errorResult", nullptr, message.get(), TCL_LEAVE_ERR_MSG) ==
        nullptr)
        return TCL_ERROR;
    return Tcl_EvalObjEx(interp, handler, 0);
}

/*
 * HandleError --
 *	SCRIPT has failed: tries the onerror clauses of ARGV (all clauses but
 *	the finally one, from index 2) in order against the global errorCode
 *	and runs the first match. Returns the resulting completion code; sets
 *	*ABORT when a pattern is not a list, which ends the command with that
 *	error at once.
 */
int HandleError(Tcl_Interp *interp, int argc, Tcl_Obj *const argv[], bool *abort)
{
    *abort = false;
    Tcl_Obj *ec_obj = Tcl_GetVar2Ex(interp, "errorCode", nullptr, TCL_GLOBAL_ONLY);
    if (ec_obj == nullptr)
        return TCL_ERROR;
    ObjRef ec_hold(ec_obj);
    int nec;
    Tcl_Obj **ecw;
    if (Tcl_ListObjGetElements(nullptr, ec_obj, &nec, &ecw) != TCL_OK)
        return TCL_ERROR;
    ErrorClass ec = {"", 0, "", 0, nullptr};
    if (nec > 0)
        ec.c0 = Tcl_GetStringFromObj(ecw[0], &ec.c0_len);
    if (nec > 1) {
        ec.c1_obj = ecw[1];
        ec.c1 = Tcl_GetStringFromObj(ecw[1], &ec.c1_len);
    }
    /* The words of errorCode outlive anything a pattern conversion does to
     * the list they came from. */
    ObjRef c0_hold(nec > 0 ? ecw[0] : nullptr), c1_hold(ec.c1_obj);

    for (int i = 2; i < argc;) {
        if (strcmp(Tcl_GetString(argv[i]), "finally") == 0) {
            i += 2;
            continue;
        }
        int n;
        Tcl_Obj **words;
        if (Tcl_ListObjGetElements(nullptr, argv[i + 1], &n, &words) != TCL_OK) {
            Tcl_ResetResult(interp);
            Tcl_ListObjGetElements(interp, argv[i + 1], &n, &words);
            *abort = true;
            return TCL_ERROR;
        }
        if (PatternMatches(n, words, ec))
            return RunHandler(interp, argv[i + 2]);
        i += 3;
    }
    return TCL_ERROR;
}

} // namespace

/*
 * morvel::trap SCRIPT ?onerror ERROR ERRORSCRIPT? ... ?finally FINALSCRIPT? --
 *	Returns the completion code and result of SCRIPT, or of the handler
 *	that caught its error, or the error of a failed finally script. Nothing
 *	is evaluated when the clauses are malformed.
 */
int MorvelTrapObjCmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc < 2)
        return WrongArgs(interp, objv);
    MorvelInterpContext *ctx = (MorvelInterpContext *)cd;
    ScratchFrame frame(ctx->scratch_lifo);

    /* A vector too large for one scratch block is used in place: it stays
     * valid for the whole command either way. */
    Tcl_Obj *const *argv = objv;
    const size_t bytes = (size_t)objc * sizeof(Tcl_Obj *);
    if (bytes <= MEMLIFO_MAX_ALLOC) {
        Tcl_Obj **copy = (Tcl_Obj **)MemLifoAlloc(&ctx->scratch_lifo, (DWORD)bytes, nullptr);
        memcpy(copy, objv, bytes);
        argv = copy;
    }

    int finally_at = -1;
    for (int i = 2; i < objc;) {
        const char *w = Tcl_GetString(argv[i]);
        if (strcmp(w, "onerror") == 0) {
            if (i + 2 >= objc)
                return WrongArgs(interp, objv);
            i += 3;
        } else if (strcmp(w, "finally") == 0 && i + 1 >= objc) {
            return WrongArgs(interp, objv);
        } else if (strcmp(w, "finally") == 0 && finally_at < 0) {
            finally_at = i + 1;
            i += 2;
        } else {
            Tcl_ResetResult(interp);
            Tcl_AppendResult(interp, "Invalid syntax: should be ", Tcl_GetString(argv[0]),
                             " SCRIPT ?onerror ERROR ERRORSCRIPT? ...?finally FINALSCRIPT?",
                             (char *)nullptr);
            return TCL_ERROR;
        }
    }

    int code = Tcl_EvalObjEx(interp, argv[1], 0);
    if (code == TCL_ERROR) {
        bool abort;
        code = HandleError(interp, objc, argv, &abort);
        if (abort)
            return code;
    }

    if (finally_at >= 0) {
        Tcl_InterpState state = Tcl_SaveInterpState(interp, code);
        Tcl_ResetResult(interp);
        if (Tcl_EvalObjEx(interp, argv[finally_at], 0) == TCL_ERROR) {
            Tcl_DiscardInterpState(state);
            return TCL_ERROR;
        }
        code = Tcl_RestoreInterpState(interp, state);
    }
    return code;
}
