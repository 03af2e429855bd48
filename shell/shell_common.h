/*
 * shell_common.h --
 *
 *	What the shell commands share: item identifier lists read from byte
 *	arrays, COM error reports that carry the object's description, the
 *	cached shell library, and the change-notification command.
 */
#pragma once

#include "core/morvel.h"
#include <shlobj.h>

/* Copies the item identifier list in the byte array OBJ into COM task
 * memory (*IDL; NULL for fewer than two bytes). The list must end with its
 * zero count inside the array; anything after it is not copied. Returns
 * TCL_OK, or TCL_ERROR with the message in INTERP and *IDL NULL. */
int MorvelObjToIdList(Tcl_Interp *interp, Tcl_Obj *obj, LPITEMIDLIST *idl);

/* Owns an item identifier list from MorvelObjToIdList. */
struct MorvelIdList {
    LPITEMIDLIST p = nullptr;
    MorvelIdList() = default;
    MorvelIdList(const MorvelIdList &) = delete;
    MorvelIdList &operator=(const MorvelIdList &) = delete;
    ~MorvelIdList()
    {
        if (p)
            CoTaskMemFree(p);
    }
};

/* Byte length of the list at P up to and including its terminator. */
size_t MorvelIdListLength(LPCITEMIDLIST p);

/* Reports the failure HR of a call on OBJECT's interface IID as a Windows
 * error, with the description of the object's error information added
 * when the object says it supplies error information for IID. OBJECT may
 * be NULL. Always returns TCL_ERROR. */
int MorvelShellComError(Tcl_Interp *interp, HRESULT hr, IUnknown *object, REFIID iid);

/* The shell library, loaded on first use and kept; NULL if it is missing. */
HMODULE MorvelShell32();

/* The change-notification call. Tests swap it to see the arguments the
 * command passes; everything else leaves it alone. */
typedef void(WINAPI *MorvelShChangeNotifyFn)(LONG event, UINT flags, LPCVOID item1,
                                              LPCVOID item2);
extern MorvelShChangeNotifyFn morvel_sh_change_notify;

