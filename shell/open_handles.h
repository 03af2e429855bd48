/*
 * open_handles.h --
 *
 *	Sets of the handles a subject opened and has not yet closed, for
 *	handle types whose system functions read through the handle without
 *	checking it (theme handles, device information sets): a handle from a
 *	script is used only if it is in its set, so a stale or made-up one is
 *	an error instead of a fault. Each set is process-wide and guarded by a
 *	lock of its own; a handle opened several times is counted.
 */
#pragma once

#include "core/morvel.h"
#include <map>

class MorvelOpenHandles {
public:
    MorvelOpenHandles() = default;
    MorvelOpenHandles(const MorvelOpenHandles &) = delete;
    MorvelOpenHandles &operator=(const MorvelOpenHandles &) = delete;

    void Add(void *h);
    /* Forgets one opening of H; false if H is not open. */
    bool Remove(void *h);
    bool Contains(void *h);

private:
    SRWLOCK lock_ = SRWLOCK_INIT;
    std::map<void *, int> *open_ = nullptr;   /* made on first Add, under lock_ */
};

/* Sets the interpreter result to "Unknown or closed <WHAT> handle." with
 * ERROR_INVALID_HANDLE and returns TCL_ERROR. */
int MorvelUnknownHandle(Tcl_Interp *interp, const char *what);
