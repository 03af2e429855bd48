/*
 * open_handles.cpp --
 *
 *	The sets of open handles of the shell subjects (open_handles.h).
 */
#include "shell/open_handles.h"

// Keeps a count of openings per handle. An entry exists only while its count is above zero, so
// Contains needs just a lookup. Add and Remove change the map under the exclusive lock; Contains
// shares it with other readers.
void MorvelOpenHandles::Add(void *h)
{
    AcquireSRWLockExclusive(&lock_);
    if (!open_)
        open_ = new std::map<void *, int>;
    ++(*open_)[h];
    ReleaseSRWLockExclusive(&lock_);
}

bool MorvelOpenHandles::Remove(void *h)
{
    bool found = false;
    AcquireSRWLockExclusive(&lock_);
    if (open_) {
        auto it = open_->find(h);
        if (it != open_->end()) {
            found = true;
            // A handle added twice stays known after the first Remove, with count 1; the second
            // erases it.
            if (--it->second == 0)
                open_->erase(it);
        }
    }
    ReleaseSRWLockExclusive(&lock_);
    return found;
}

bool MorvelOpenHandles::Contains(void *h)
{
    AcquireSRWLockShared(&lock_);
    bool found = open_ && open_->count(h) != 0;
    ReleaseSRWLockShared(&lock_);
    return found;
}

int MorvelUnknownHandle(Tcl_Interp *interp, const char *what)
{
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("Unknown or closed %s handle.", what));
    return RaiseWindowsError(interp, ERROR_INVALID_HANDLE);
}
