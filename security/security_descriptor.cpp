/*
 * security_descriptor.cpp --
 *
 *	Security descriptors and SECURITY_ATTRIBUTES between their Tcl list
 *	forms and Windows. Built descriptors are absolute, revision 1, and own
 *	their owner, group, DACL and SACL blocks.
 */
#include "security/security.h"
#include "security/internal.h"

namespace {

// Translates five-element descriptor lists and two-element attribute lists into heap structures
// for Windows calls, and reads descriptors back into lists. Building works inward: the attributes
// converter calls the descriptor converter, which attaches owner, group, DACL and SACL in turn
// through two helpers. Each block sits in a holder until its new owner has accepted it, so an
// early return frees what was built so far. The free routines undo this by following the stored
// pointers before releasing the block that contains them.
const char kBadDescriptor[] =
    "Invalid SECURITY_DESCRIPTOR format. Should have 0 or five elements";
const char kBadAttributes[] = "Invalid SECURITY_ATTRIBUTES format. Should have 0 or 2 elements";

/* The control bits SetSecurityDescriptorControl may change. */
constexpr SECURITY_DESCRIPTOR_CONTROL kSettableControl =
    SE_DACL_AUTO_INHERIT_REQ | SE_SACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED |
    SE_SACL_AUTO_INHERITED | SE_DACL_PROTECTED | SE_SACL_PROTECTED;

/* Converts ACLOBJ and makes it the descriptor's DACL (SACL false) or SACL,
 * handing the block to the descriptor. */
int SetAclPart(Tcl_Interp *interp, PSECURITY_DESCRIPTOR sd, Tcl_Obj *aclobj, bool sacl,
               BOOL defaulted)
{
    ACL *raw;
    if (MorvelAclFromObj(interp, aclobj, &raw) != TCL_OK)
        return TCL_ERROR;
    OwnedAcl acl(raw);
    // A NULL ACL is recorded as not present, so "null" yields an absent ACL and not a present one
    // with a NULL pointer.
    BOOL ok = sacl ? SetSecurityDescriptorSacl(sd, raw != nullptr, raw, defaulted)
                   : SetSecurityDescriptorDacl(sd, raw != nullptr, raw, defaulted);
    if (!ok)
        return SecurityWindowsError(interp, GetLastError());
    // An absolute descriptor keeps only the pointer. From here MorvelFreeSecurityDescriptor frees
    // the ACL, and keeping it in the holder as well would free it twice.
    acl.release();
    return TCL_OK;
}

/* Converts SIDOBJ (string form) and makes it the owner (GROUP false) or the
 * group, handing the block to the descriptor. An empty value sets nothing. */
int SetSidPart(Tcl_Interp *interp, PSECURITY_DESCRIPTOR sd, Tcl_Obj *sidobj, bool group,
               BOOL defaulted)
{
    PSID raw;
    if (MorvelSidFromString(interp, sidobj, &raw) != TCL_OK)
        return TCL_ERROR;
    // The setter is skipped, so the defaulted flag passed for this part is dropped too.
    if (raw == nullptr)
        return TCL_OK;
    OwnedSid sid(raw);
    BOOL ok = group ? SetSecurityDescriptorGroup(sd, raw, defaulted)
                    : SetSecurityDescriptorOwner(sd, raw, defaulted);
    if (!ok)
        return SecurityWindowsError(interp, GetLastError());
    sid.release();
    return TCL_OK;
}

} /* namespace */

int MorvelSecurityDescriptorFromObj(Tcl_Interp *interp, Tcl_Obj *obj, PSECURITY_DESCRIPTOR *sdp)
{
    *sdp = nullptr;
    if (obj == nullptr)
        return TCL_OK;
    int n;
    Tcl_Obj **elems;
    if (Tcl_ListObjGetElements(nullptr, obj, &n, &elems) != TCL_OK || (n != 0 && n != 5))
        return SecurityFormatError(interp, kBadDescriptor);
    if (n == 0)
        return TCL_OK;

    // The block is zeroed and held before any part is attached, so a failure further down releases
    // the parts already set along with it.
    OwnedSecurityDescriptor sd(HeapAllocZeroedOrPanic(sizeof(SECURITY_DESCRIPTOR)));
    if (!InitializeSecurityDescriptor(sd.get(), SECURITY_DESCRIPTOR_REVISION))
        return SecurityWindowsError(interp, GetLastError());

    int control;
    if (Tcl_GetIntFromObj(interp, elems[0], &control) != TCL_OK)
        return TCL_ERROR;
    // The unsigned cast also catches negative values: -1 becomes 0xFFFFFFFF and is refused, where
    // the 16-bit cast below would silently cut it down. In that call, 0x9004 keeps only 0x1000,
    // the DACL-protected bit. The defaulted bits lie outside the mask and reach the descriptor
    // through the part setters instead.
    if ((unsigned)control > 0xFFFF)
        return SecurityFormatError(interp, "Invalid control flags for SECURITY_DESCRIPTOR");
    /* Presence, self-relative and the other bits are not the caller's to
     * choose: the parts given decide them. */
    if (!SetSecurityDescriptorControl(sd.get(), kSettableControl,
                                      (SECURITY_DESCRIPTOR_CONTROL)(control & kSettableControl)))
        return SecurityWindowsError(interp, GetLastError());

    // Parts are converted left to right and the first failure stops the chain; a bad SACL
    // therefore frees the owner, group and DACL through the holder.
    if (SetSidPart(interp, sd.get(), elems[1], false, (control & SE_OWNER_DEFAULTED) != 0) != TCL_OK ||
        SetSidPart(interp, sd.get(), elems[2], true, (control & SE_GROUP_DEFAULTED) != 0) != TCL_OK ||
        SetAclPart(interp, sd.get(), elems[3], false, (control & SE_DACL_DEFAULTED) != 0) != TCL_OK ||
        SetAclPart(interp, sd.get(), elems[4], true, (control & SE_SACL_DEFAULTED) != 0) != TCL_OK)
        return TCL_ERROR;
    *sdp = sd.release();
    return TCL_OK;
}

void MorvelFreeSecurityDescriptor(PSECURITY_DESCRIPTOR sd)
{
    if (sd == nullptr)
        return;
    PSID sid;
    PACL acl;
    BOOL defaulted, present;
    if (GetSecurityDescriptorOwner(sd, &sid, &defaulted))
        MorvelFreeSid(sid);
    if (GetSecurityDescriptorGroup(sd, &sid, &defaulted))
        MorvelFreeSid(sid);
    // The ACL pointer is meaningful only when the call reports the ACL as present, so both results
    // are tested before freeing.
    if (GetSecurityDescriptorDacl(sd, &present, &acl, &defaulted) && present)
        MorvelFreeAcl(acl);
    if (GetSecurityDescriptorSacl(sd, &present, &acl, &defaulted) && present)
        MorvelFreeAcl(acl);
    MorvelHeapFree(sd);
}

Tcl_Obj *MorvelObjFromSecurityDescriptor(Tcl_Interp *interp, PSECURITY_DESCRIPTOR sd)
{
    if (sd == nullptr)
        return Tcl_NewObj();

    SECURITY_DESCRIPTOR_CONTROL control = 0;
    // Preset to the supported value, so a failure that leaves the revision unwritten is reported
    // below as a Windows error and not as a version mismatch.
    DWORD revision = SECURITY_DESCRIPTOR_REVISION;
    BOOL ok = GetSecurityDescriptorControl(sd, &control, &revision);
    DWORD err = GetLastError();
    /* The system fills in the revision before refusing an unknown one. */
    if (revision != SECURITY_DESCRIPTOR_REVISION) {
        SecurityFormatError(interp, "Unsupported SECURITY_DESCRIPTOR version");
        return nullptr;
    }
    if (!ok) {
        SecurityWindowsError(interp, err);
        return nullptr;
    }

    PSID owner, group;
    PACL dacl, sacl;
    BOOL defaulted, dacl_present, sacl_present;
    if (!GetSecurityDescriptorOwner(sd, &owner, &defaulted) ||
        !GetSecurityDescriptorGroup(sd, &group, &defaulted) ||
        !GetSecurityDescriptorDacl(sd, &dacl_present, &dacl, &defaulted) ||
        !GetSecurityDescriptorSacl(sd, &sacl_present, &sacl, &defaulted)) {
        SecurityWindowsError(interp, GetLastError());
        return nullptr;
    }

    // The control word is returned with all its bits, so a self-relative descriptor with a DACL
    // can give 0x8004, or 32772. Converting that list back ignores both bits.
    Tcl_Obj *elems[5] = {Tcl_NewIntObj(control), nullptr, nullptr, nullptr, nullptr};
    if ((elems[1] = MorvelObjFromSid(interp, owner)) != nullptr &&
        (elems[2] = MorvelObjFromSid(interp, group)) != nullptr &&
        (elems[3] = MorvelObjFromAcl(interp, dacl_present ? dacl : nullptr)) != nullptr &&
        (elems[4] = MorvelObjFromAcl(interp, sacl_present ? sacl : nullptr)) != nullptr)
        return Tcl_NewListObj(5, elems);
    // Reached when one part failed to convert; the elements made before it belong to no list yet
    // and must be discarded here.
    for (Tcl_Obj *e : elems)
        DiscardUnusedObj(e);
    return nullptr;
}

int MorvelSecurityAttributesFromObj(Tcl_Interp *interp, Tcl_Obj *obj, SECURITY_ATTRIBUTES **sap)
{
    *sap = nullptr;
    if (obj == nullptr)
        return TCL_OK;
    int n;
    Tcl_Obj **elems;
    if (Tcl_ListObjGetElements(nullptr, obj, &n, &elems) != TCL_OK || (n != 0 && n != 2))
        return SecurityFormatError(interp, kBadAttributes);
    if (n == 0)
        return TCL_OK;

    // Zeroing leaves the descriptor pointer NULL, so a bad inherit value below frees just this
    // structure.
    OwnedSecurityAttributes sa(
        (SECURITY_ATTRIBUTES *)HeapAllocZeroedOrPanic(sizeof(SECURITY_ATTRIBUTES)));
    sa->nLength = sizeof(SECURITY_ATTRIBUTES);
    int inherit;
    if (Tcl_GetIntFromObj(interp, elems[1], &inherit) != TCL_OK)
        return TCL_ERROR;
    sa->bInheritHandle = inherit != 0;
    // An empty first element leaves the pointer NULL yet still gives a structure: {{} 1} means no
    // descriptor with an inheritable handle, while {} stores no structure.
    if (MorvelSecurityDescriptorFromObj(interp, elems[0], &sa->lpSecurityDescriptor) != TCL_OK)
        return TCL_ERROR;
    *sap = sa.release();
    return TCL_OK;
}

void MorvelFreeSecurityAttributes(SECURITY_ATTRIBUTES *sa)
{
    if (sa == nullptr)
        return;
    MorvelFreeSecurityDescriptor(sa->lpSecurityDescriptor);
    MorvelHeapFree(sa);
}
