/*
 * acl.cpp --
 *
 *	ACEs and ACLs between their Tcl list forms and Windows.
 *
 *	Allowed, denied, audit and label ACEs (types 0, 1, 2, 17) are built in a
 *	fixed 80-byte form: room for a SID of 15 sub-authorities after the
 *	8-byte header and mask, whatever the SID's length. Every other type
 *	travels as its raw bytes. Object ACEs are read into a six-element list
 *	but can only be written back as bytes.
 */
#include "security/security.h"
#include "security/internal.h"
#include <cstddef>
#include <cstring>

namespace {

constexpr WORD kFixedAceSize = 80;       /* GetSidLengthRequired(15) + 12 */
constexpr DWORD kFixedSidOffset = 8;     /* header, Mask */
constexpr DWORD kMaxAclSize = 0xFFFF;    /* the ACL header's size field */

const char kBadAce[] = "Invalid ACE format.";
const char kBadAcl[] = "Invalid ACL format. Should be 'null' or have exactly two elements";

bool IsFixedAceType(int type)
{
    return type == ACCESS_ALLOWED_ACE_TYPE || type == ACCESS_DENIED_ACE_TYPE ||
           type == SYSTEM_AUDIT_ACE_TYPE || type == SYSTEM_MANDATORY_LABEL_ACE_TYPE;
}

bool IsObjectAceType(int type)
{
    return type == ACCESS_ALLOWED_OBJECT_ACE_TYPE || type == ACCESS_DENIED_OBJECT_ACE_TYPE ||
           type == SYSTEM_AUDIT_OBJECT_ACE_TYPE;
}

/* ACE types that need an ACL of revision ACL_REVISION_DS. */
bool NeedsDsRevision(int type)
{
    switch (type) {
    case ACCESS_ALLOWED_OBJECT_ACE_TYPE: case ACCESS_DENIED_OBJECT_ACE_TYPE:
    case SYSTEM_AUDIT_OBJECT_ACE_TYPE: case SYSTEM_ALARM_OBJECT_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_OBJECT_ACE_TYPE: case ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE:
    case SYSTEM_AUDIT_CALLBACK_OBJECT_ACE_TYPE: case SYSTEM_ALARM_CALLBACK_OBJECT_ACE_TYPE:
        return true;
    default:
        return false;
    }
}

DWORD ReadDword(const BYTE *p)
{
    DWORD v;
    memcpy(&v, p, sizeof v);
    return v;
}

/* The string form of the SID at OFFSET of ACE, or NULL with an error when
 * the SID does not lie wholly inside the ACE (possible only for ACEs that
 * were handed in as bytes). */
Tcl_Obj *SidInAce(Tcl_Interp *interp, const ACE_HEADER *ace, DWORD offset)
{
    const BYTE *base = (const BYTE *)ace;
    DWORD size = ace->AceSize;
    if (offset + 8 > size || offset + GetSidLengthRequired(base[offset + 1]) > size) {
        SecurityWindowsError(interp, ERROR_INVALID_ACL);
        return nullptr;
    }
    return MorvelObjFromSid(interp, (PSID)(base + offset));
}

/* The braced GUID at P, or NULL with an error when it
 * would extend past the ACE's END. */
Tcl_Obj *GuidInAce(Tcl_Interp *interp, const BYTE *p, const BYTE *end)
{
    if (p + sizeof(GUID) > end) {
        SecurityWindowsError(interp, ERROR_INVALID_ACL);
        return nullptr;
    }
    GUID guid;
    memcpy(&guid, p, sizeof guid);
    return GuidToTcl(guid);
}

/* The ACE blocks of an ACL under construction, released with it. */
struct AceBlocks {
    ACE_HEADER **items = nullptr;
    int count = 0;
    explicit AceBlocks(int capacity)
        : items(capacity ? (ACE_HEADER **)HeapAllocZeroedOrPanic(capacity * sizeof(ACE_HEADER *))
                         : nullptr) {}
    ~AceBlocks()
    {
        for (int i = 0; i < count; i++)
            MorvelHeapFree(items[i]);
        if (items)
            MorvelHeapFree(items);
    }
    AceBlocks(const AceBlocks &) = delete;
    AceBlocks &operator=(const AceBlocks &) = delete;
};

} /* namespace */

Tcl_Obj *MorvelObjFromAce(Tcl_Interp *interp, const ACE_HEADER *ace)
{
    if (ace == nullptr) {
        SecurityFormatError(interp, "NULL ACE pointer");
        return nullptr;
    }
    const BYTE *base = (const BYTE *)ace;
    const BYTE *end = base + ace->AceSize;
    int type = ace->AceType;
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewIntObj(type));
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewIntObj(ace->AceFlags));

    if (!IsFixedAceType(type) && !IsObjectAceType(type)) {
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewByteArrayObj(base, ace->AceSize));
        return list;
    }

    DWORD sid_offset = kFixedSidOffset;
    if (ace->AceSize < (IsObjectAceType(type) ? 12 : kFixedSidOffset)) {
        SecurityWindowsError(interp, ERROR_INVALID_ACL);
        DiscardUnusedObj(list);
        return nullptr;
    }
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewIntObj((int)ReadDword(base + 4)));
    if (IsObjectAceType(type)) {
        /* The GUIDs that Flags marks present are packed after it. */
        DWORD flags = ReadDword(base + 8);
        const BYTE *p = base + 12;
        const DWORD marks[2] = {ACE_OBJECT_TYPE_PRESENT, ACE_INHERITED_OBJECT_TYPE_PRESENT};
        for (DWORD mark : marks) {
            Tcl_Obj *guid;
            if (!(flags & mark)) {
                guid = Tcl_NewObj();
            } else if ((guid = GuidInAce(interp, p, end)) != nullptr) {
                p += sizeof(GUID);
            } else {
                DiscardUnusedObj(list);
                return nullptr;
            }
            Tcl_ListObjAppendElement(nullptr, list, guid);
        }
        sid_offset = (DWORD)(p - base);
    }
    Tcl_Obj *sid = SidInAce(interp, ace, sid_offset);
    if (sid == nullptr) {
        DiscardUnusedObj(list);
        return nullptr;
    }
    Tcl_ListObjAppendElement(nullptr, list, sid);
    return list;
}

int MorvelAceFromObj(Tcl_Interp *interp, Tcl_Obj *obj, ACE_HEADER **acep)
{
    *acep = nullptr;
    int n;
    Tcl_Obj **elems;
    if (obj == nullptr || Tcl_ListObjGetElements(nullptr, obj, &n, &elems) != TCL_OK || n < 2)
        return SecurityFormatError(interp, kBadAce);
    int type, flags;
    if (Tcl_GetIntFromObj(interp, elems[0], &type) != TCL_OK ||
        Tcl_GetIntFromObj(interp, elems[1], &flags) != TCL_OK)
        return TCL_ERROR;

    if (IsFixedAceType(type)) {
        if (n != 4)
            return SecurityFormatError(interp, kBadAce);
        int mask;
        if (Tcl_GetIntFromObj(interp, elems[2], &mask) != TCL_OK)
            return TCL_ERROR;
        PSID sid;
        if (MorvelSidFromString(interp, elems[3], &sid) != TCL_OK)
            return TCL_ERROR;
        OwnedSid owned(sid);
        /* An ACE cannot do without its SID; CopySid would read through NULL. */
        if (sid == nullptr)
            return SecurityWindowsError(interp, ERROR_INVALID_SID);
        /* Zeroed, so the unused tail carries no stale heap bytes into
         * descriptors that are handed to the system. */
        BYTE *ace = (BYTE *)HeapAllocZeroedOrPanic(kFixedAceSize);
        ACE_HEADER *hdr = (ACE_HEADER *)ace;
        hdr->AceType = (BYTE)type;
        hdr->AceFlags = (BYTE)flags;
        hdr->AceSize = kFixedAceSize;
        memcpy(ace + 4, &mask, sizeof mask);
        if (!CopySid(kFixedAceSize - kFixedSidOffset, ace + kFixedSidOffset, sid)) {
            DWORD err = GetLastError();
            MorvelHeapFree(ace);
            return SecurityWindowsError(interp, err);
        }
        *acep = hdr;
        return TCL_OK;
    }

    if (n != 3)
        return SecurityFormatError(interp, kBadAce);
    int len;
    const unsigned char *bytes = Tcl_GetByteArrayFromObj(elems[2], &len);
    /* The header inside the bytes governs; it must describe exactly these
     * bytes, or AddAce would read past them. */
    WORD size = 0;
    if (len >= (int)sizeof(ACE_HEADER))
        memcpy(&size, bytes + offsetof(ACE_HEADER, AceSize), sizeof size);
    if (len < (int)sizeof(ACE_HEADER) || size != len)
        return SecurityFormatError(interp, kBadAce);
    ACE_HEADER *ace = (ACE_HEADER *)HeapAllocOrPanic(len);
    memcpy(ace, bytes, len);
    *acep = ace;
    return TCL_OK;
}

int MorvelAclFromObj(Tcl_Interp *interp, Tcl_Obj *obj, ACL **aclp)
{
    *aclp = nullptr;
    if (obj == nullptr)
        return TCL_OK;
    int len;
    const char *s = Tcl_GetStringFromObj(obj, &len);
    if (len == 4 && strcmp(s, "null") == 0)
        return TCL_OK;

    int n;
    Tcl_Obj **elems;
    if (Tcl_ListObjGetElements(nullptr, obj, &n, &elems) != TCL_OK || n != 2)
        return SecurityFormatError(interp, kBadAcl);
    int nace;
    Tcl_Obj **aceobjs;
    if (Tcl_ListObjGetElements(interp, elems[1], &nace, &aceobjs) != TCL_OK)
        return TCL_ERROR;

    AceBlocks aces(nace);
    DWORD size = sizeof(ACL);
    DWORD revision = ACL_REVISION;
    for (int i = 0; i < nace; i++) {
        if (MorvelAceFromObj(interp, aceobjs[i], &aces.items[i]) != TCL_OK)
            return TCL_ERROR;
        aces.count++;
        size += aces.items[i]->AceSize;
        /* Stop at once rather than convert the rest of an ACL that cannot be. */
        if (size > kMaxAclSize)
            return SecurityWindowsError(interp, ERROR_INVALID_PARAMETER);
        if (NeedsDsRevision(aces.items[i]->AceType))
            revision = ACL_REVISION_DS;
    }

    ACL *acl = (ACL *)HeapAllocZeroedOrPanic(size);
    if (!InitializeAcl(acl, size, revision)) {
        DWORD err = GetLastError();
        MorvelHeapFree(acl);
        return SecurityWindowsError(interp, err);
    }
    for (int i = 0; i < aces.count; i++) {
        if (!AddAce(acl, revision, MAXDWORD, aces.items[i], aces.items[i]->AceSize)) {
            DWORD err = GetLastError();
            MorvelHeapFree(acl);
            return SecurityWindowsError(interp, err);
        }
    }
    if (!IsValidAcl(acl)) {
        MorvelHeapFree(acl);
        return RaiseExtensionError(interp, "Internal error constructing ACL", MORVEL_ERROR_BUG);
    }
    *aclp = acl;
    return TCL_OK;
}

Tcl_Obj *MorvelObjFromAcl(Tcl_Interp *interp, const ACL *acl)
{
    if (acl == nullptr)
        return Tcl_NewStringObj("null", 4);
    ACL_REVISION_INFORMATION rev;
    ACL_SIZE_INFORMATION info;
    if (!GetAclInformation((PACL)acl, &rev, sizeof rev, AclRevisionInformation) ||
        !GetAclInformation((PACL)acl, &info, sizeof info, AclSizeInformation)) {
        SecurityWindowsError(interp, GetLastError());
        return nullptr;
    }
    Tcl_Obj *aces = Tcl_NewListObj(0, nullptr);
    for (DWORD i = 0; i < info.AceCount; i++) {
        void *ace;
        if (!GetAce((PACL)acl, i, &ace)) {
            SecurityWindowsError(interp, GetLastError());
            DiscardUnusedObj(aces);
            return nullptr;
        }
        Tcl_Obj *one = MorvelObjFromAce(interp, (const ACE_HEADER *)ace);
        if (one == nullptr) {
            DiscardUnusedObj(aces);
            return nullptr;
        }
        Tcl_ListObjAppendElement(nullptr, aces, one);
    }
    Tcl_Obj *elems[2] = {Tcl_NewWideIntObj(rev.AclRevision), aces};
    return Tcl_NewListObj(2, elems);
}

void MorvelFreeAcl(ACL *acl)
{
    if (acl)
        MorvelHeapFree(acl);
}
