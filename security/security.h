/*
 * security.h --
 *
 *	SIDs, ACEs, ACLs, security descriptors and SECURITY_ATTRIBUTES between
 *	their Tcl list forms and Windows. Every subject that takes or returns
 *	one of them uses these converters.
 *
 *	Tcl forms:
 *	  SID        string ("S-1-5-18"; aliases such as "BA" on input); "" is none
 *	  ACE        {type flags rights sid}                       types 0 1 2 17
 *	             {type flags rights objtype inhobjtype sid}    types 5 6 7 (output only)
 *	             {type flags bytes}                            any other type
 *	  ACL        "null" (none) or {revision {ace ...}}
 *	  descriptor {} (none) or {control owner group dacl sacl}
 *	  attributes {} (none) or {descriptor inherit}
 *
 *	Ownership: every block a "FromObj" converter returns lives on the
 *	process heap and belongs to the caller, who releases it with the
 *	matching MorvelFree routine (or an Owned holder) after the Windows call,
 *	on success and failure alike. A converter that fails has already
 *	released whatever it built and stores NULL.
 *
 *	Inside MorvelGetArgs, start the destinations at NULL and take them into
 *	holders whatever MorvelGetArgs returns: a later word can fail after a
 *	converter has stored its block.
 *
 *	The FromObj converters have the signature of MorvelArg::ArgVar
 *	converters (core/getargs.h). Given no object (an absent optional word)
 *	they store none, except the ACE converter, which fails.
 *
 *	Errors: a converter that fails leaves the message and errorCode in the
 *	interpreter and returns TCL_ERROR; with a NULL interpreter it only
 *	returns TCL_ERROR. Converters returning Tcl_Obj * return NULL on
 *	failure; their objects have a reference count of 0.
 */
#pragma once

#include "core/morvel.h"
#include <memory>

/* SIDs. MorvelSidFromObj is the general converter for every SID argument:
 * the string form, or failing that a binary SID given as a byte string of
 * exactly its length. MorvelSidFromString accepts the string form only. An
 * empty value stores NULL and succeeds. */
int MorvelSidFromObj(Tcl_Interp *interp, Tcl_Obj *obj, PSID *sidp);
int MorvelSidFromString(Tcl_Interp *interp, Tcl_Obj *obj, PSID *sidp);
/* The string form of SID; "" for a NULL SID. */
Tcl_Obj *MorvelObjFromSid(Tcl_Interp *interp, PSID sid);
void MorvelFreeSid(PSID sid);

/* ACEs. MorvelAceFromObj builds one heap ACE (the fixed 80-byte form for
 * types 0, 1, 2 and 17, else a copy of the given bytes). */
int MorvelAceFromObj(Tcl_Interp *interp, Tcl_Obj *obj, ACE_HEADER **acep);
Tcl_Obj *MorvelObjFromAce(Tcl_Interp *interp, const ACE_HEADER *ace);

/* ACLs. "null" stores NULL and succeeds. The revision of a built ACL is
 * derived from its ACE types. */
int MorvelAclFromObj(Tcl_Interp *interp, Tcl_Obj *obj, ACL **aclp);
/* "null" for a NULL ACL. */
Tcl_Obj *MorvelObjFromAcl(Tcl_Interp *interp, const ACL *acl);
void MorvelFreeAcl(ACL *acl);

/* Security descriptors. A built descriptor is absolute, revision 1, with
 * owner, group, DACL and SACL in heap blocks of their own; release it with
 * MorvelFreeSecurityDescriptor, which must only be given descriptors built
 * here. MorvelObjFromSecurityDescriptor reads any descriptor, absolute or
 * self-relative; NULL gives the empty list. */
int MorvelSecurityDescriptorFromObj(Tcl_Interp *interp, Tcl_Obj *obj,
                                    PSECURITY_DESCRIPTOR *sdp);
Tcl_Obj *MorvelObjFromSecurityDescriptor(Tcl_Interp *interp, PSECURITY_DESCRIPTOR sd);
void MorvelFreeSecurityDescriptor(PSECURITY_DESCRIPTOR sd);

/* SECURITY_ATTRIBUTES. The structure owns its descriptor. */
int MorvelSecurityAttributesFromObj(Tcl_Interp *interp, Tcl_Obj *obj,
                                    SECURITY_ATTRIBUTES **sap);
void MorvelFreeSecurityAttributes(SECURITY_ATTRIBUTES *sa);

/* Holders that release a converted block when they go out of scope. */
struct MorvelSidRelease { void operator()(void *p) const noexcept { MorvelFreeSid(p); } };
struct MorvelAclRelease { void operator()(ACL *p) const noexcept { MorvelFreeAcl(p); } };
struct MorvelSecurityDescriptorRelease {
    void operator()(void *p) const noexcept { MorvelFreeSecurityDescriptor(p); }
};
struct MorvelSecurityAttributesRelease {
    void operator()(SECURITY_ATTRIBUTES *p) const noexcept { MorvelFreeSecurityAttributes(p); }
};
using OwnedSid = std::unique_ptr<void, MorvelSidRelease>;
using OwnedAcl = std::unique_ptr<ACL, MorvelAclRelease>;
using OwnedSecurityDescriptor = std::unique_ptr<void, MorvelSecurityDescriptorRelease>;
using OwnedSecurityAttributes = std::unique_ptr<SECURITY_ATTRIBUTES, MorvelSecurityAttributesRelease>;

/* Privilege lists: {{luid attributes} ...}, the Tcl form of
 * TOKEN_PRIVILEGES. MorvelPrivilegesFromObj builds a process-heap block of
 * a 32-bit count followed by the entries (4 + 12 x count bytes), released
 * with MorvelHeapFree. Elements are converted from the last to the first;
 * the first bad one met fails the conversion, its own message followed by
 * a newline and "Invalid LUID_AND_ATTRIBUTES: " with the element. */
int MorvelPrivilegesFromObj(Tcl_Interp *interp, Tcl_Obj *obj, TOKEN_PRIVILEGES **privp);
/* Attributes read as unsigned 32-bit values. */
Tcl_Obj *MorvelObjFromPrivileges(const LUID_AND_ATTRIBUTES *entries, DWORD count);

/* SID and attributes: {sid attributes}. The converter stores a heap SID in
 * SA->Sid (the caller releases it with MorvelFreeSid; NULL on failure).
 * The attributes are read back as a signed 32-bit value. */
int MorvelSidAndAttributesFromObj(Tcl_Interp *interp, Tcl_Obj *obj, SID_AND_ATTRIBUTES *sa);
Tcl_Obj *MorvelObjFromSidAndAttributes(Tcl_Interp *interp, const SID_AND_ATTRIBUTES *sa);

struct MorvelHeapRelease { void operator()(void *p) const noexcept { if (p) MorvelHeapFree(p); } };
using OwnedPrivileges = std::unique_ptr<TOKEN_PRIVILEGES, MorvelHeapRelease>;
