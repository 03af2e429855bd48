/*
 * registration.cpp --
 *
 *	The registrar lists of core/registration.h. Each list is kept sorted by
 *	key as registrars insert themselves, so running one is a plain walk.
 *	Insertion happens only during static construction.
 */
#include "core/registration.h"

/* Inserts NODE into the list at HEAD after every node of a key not greater
 * than its own. */
template <typename T>
static void InsertByOrder(T *&head, T *node)
{
    T **link = &head;
    while (*link && (*link)->order <= node->order)
        link = &(*link)->next;
    node->next = *link;
    *link = node;
}

static MorvelNativeCommandRegistration *&NativeCommandHead()
{
    static MorvelNativeCommandRegistration *head;
    return head;
}

static MorvelDetachRegistration *&DetachHead()
{
    static MorvelDetachRegistration *head;
    return head;
}

static MorvelProcessExitRegistration *&ProcessExitHead()
{
    static MorvelProcessExitRegistration *head;
    return head;
}

MorvelNativeCommandRegistration::MorvelNativeCommandRegistration(int o, MorvelNativeCommandFn f)
    : order(o), fn(f), next(nullptr)
{
    InsertByOrder(NativeCommandHead(), this);
}

MorvelDetachRegistration::MorvelDetachRegistration(int o, MorvelDetachFn f)
    : order(o), fn(f), next(nullptr)
{
    InsertByOrder(DetachHead(), this);
}

MorvelProcessExitRegistration::MorvelProcessExitRegistration(int o, MorvelProcessExitFn f)
    : order(o), fn(f), next(nullptr)
{
    InsertByOrder(ProcessExitHead(), this);
}

int MorvelRunNativeCommandRegistrations(Tcl_Interp *interp, MorvelInterpContext *ctx)
{
    for (MorvelNativeCommandRegistration *r = NativeCommandHead(); r; r = r->next) {
        if (r->fn(interp, ctx) != TCL_OK)
            return TCL_ERROR;
    }
    return TCL_OK;
}

void MorvelRunDetachRegistrations(MorvelInterpContext *ctx)
{
    for (MorvelDetachRegistration *r = DetachHead(); r; r = r->next)
        r->fn(ctx);
}

void MorvelRunProcessExitRegistrations()
{
    for (MorvelProcessExitRegistration *r = ProcessExitHead(); r; r = r->next)
        r->fn();
}
