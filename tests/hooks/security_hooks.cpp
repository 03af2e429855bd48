/*
 * security_hooks.cpp --
 *
 *	Test-only access to the security converters, each a round trip from
 *	the Tcl form to the native block and back:
 *	  morvel_test::sid VALUE ?string?   general (or string-only) SID
 *	                                    converter: {} or {length sid}
 *	  morvel_test::ace LIST             ACE
 *	  morvel_test::ace_null             ACE to list of a NULL ACE
 *	  morvel_test::acl LIST             ACL
 *	  morvel_test::acl_bytes LIST       the built ACL's bytes ("null" for none)
 *	  morvel_test::sd LIST              security descriptor
 *	  morvel_test::sd_bytes BYTES       reads BYTES as a self-relative descriptor
 *	  morvel_test::sa LIST              SECURITY_ATTRIBUTES: {} or
 *	                                    {nLength inherit descriptor}
 *	  morvel_test::quiet KIND VALUE     the converter of KIND (sid ace acl sd
 *	                                    sa) without an interpreter: 1 or 0
 *	  morvel_test::heap_busy            bytes in use in the process heap
 *	  morvel_test::heap_dirty SIZE COUNT
 *	                                    leaves dirty freed blocks of SIZE bytes
 *	  morvel_test::create_secured_event NAME ATTRIBUTES
 *	  morvel_test::create_pipe NAME ATTRIBUTES
 *	                                    objects made with converted attributes
 *	  morvel_test::handle_inherit HANDLE
 *	  morvel_test::close_handle HANDLE
 *	  morvel_test::privileges LIST      privilege list: {blocksize count list}
 *	  morvel_test::sid_attrs LIST       SID and attributes: {sid attributes}
 *	  morvel_test::session_id           the process's session, from its id
 *	  morvel_test::next_handle          the value a new handle gets now: it
 *	                                    grows when handles leak
 *	  morvel_test::peek ADDRESS LENGTH  LENGTH bytes at ADDRESS (an opaque
 *	                                    pointer), read under a fault guard
 */
#include "tests/hooks/hooks.h"
#include "security/security.h"
#include "core/seh_guard.h"
#include <cstring>

// Gives Tcl scripts round trips through the security converters, with helpers that look at the
// heap, handles and memory around them. A value typically goes from its Tcl form to a native block
// and back to an object, and the block is released before the handler returns, by an Owned wrapper
// or an explicit free. SetOrFail is the common ending: a null object becomes TCL_ERROR, another
// object the result. Handles pass between commands as {address type} lists, and a script that
// creates one has to close it.
static int SetOrFail(Tcl_Interp *interp, Tcl_Obj *obj)
{
    if (obj == nullptr)
        return TCL_ERROR;
    Tcl_SetObjResult(interp, obj);
    return TCL_OK;
}

static int SidObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2 && objc != 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "value ?string?");
        return TCL_ERROR;
    }
    PSID raw;
    // The presence of a third argument selects the string-only converter; its text is not looked
    // at.
    int rc = objc == 3 ? MorvelSidFromString(interp, objv[1], &raw)
                       : MorvelSidFromObj(interp, objv[1], &raw);
    if (rc != TCL_OK)
        return TCL_ERROR;
    // Takes over raw before the first return below, so a failure in MorvelObjFromSid does not leak
    // the SID.
    OwnedSid sid(raw);
    // A conversion can succeed without yielding a SID. The result then stays empty, and TCL_OK
    // tells this apart from a failure.
    if (!sid)
        return TCL_OK;
    // Checked before the list is built, because a Tcl list cannot hold a null element.
    Tcl_Obj *str = MorvelObjFromSid(interp, raw);
    if (str == nullptr)
        return TCL_ERROR;
    // A SID takes 8 bytes plus 4 for each subauthority: S-1-5-32-544 has two, so its length is 16.
    Tcl_Obj *elems[2] = {Tcl_NewIntObj((int)GetLengthSid(raw)), str};
    Tcl_SetObjResult(interp, Tcl_NewListObj(2, elems));
    return TCL_OK;
}
static MorvelTestCommand sid_reg("morvel_test::sid", SidObjCmd);

static int AceObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "ace");
        return TCL_ERROR;
    }
    ACE_HEADER *ace;
    if (MorvelAceFromObj(interp, objv[1], &ace) != TCL_OK)
        return TCL_ERROR;
    Tcl_Obj *obj = MorvelObjFromAce(interp, ace);
    // Freed before the null check in SetOrFail, so the block goes away whether or not the
    // conversion back worked.
    MorvelHeapFree(ace);
    return SetOrFail(interp, obj);
}
static MorvelTestCommand ace_reg("morvel_test::ace", AceObjCmd);

static int AceNullObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    return SetOrFail(interp, MorvelObjFromAce(interp, nullptr));
}
static MorvelTestCommand acenull_reg("morvel_test::ace_null", AceNullObjCmd);

static int AclObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "acl");
        return TCL_ERROR;
    }
    ACL *raw;
    if (MorvelAclFromObj(interp, objv[1], &raw) != TCL_OK)
        return TCL_ERROR;
    OwnedAcl acl(raw);
    // The list is built while acl still holds the block; the release comes when the function
    // returns.
    return SetOrFail(interp, MorvelObjFromAcl(interp, raw));
}
static MorvelTestCommand acl_reg("morvel_test::acl", AclObjCmd);

static int AclBytesObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "acl");
        return TCL_ERROR;
    }
    ACL *raw;
    if (MorvelAclFromObj(interp, objv[1], &raw) != TCL_OK)
        return TCL_ERROR;
    OwnedAcl acl(raw);
    // No block means a null ACL, which differs from an ACL without entries: that one still has its
    // 8-byte header and is returned as bytes.
    if (!acl)
        return SetOrFail(interp, Tcl_NewStringObj("null", 4));
    // AclSize covers the whole ACL, including space after the last entry. The byte array takes a
    // copy, so the result outlives the block.
    return SetOrFail(interp, Tcl_NewByteArrayObj((const unsigned char *)raw, raw->AclSize));
}
static MorvelTestCommand aclbytes_reg("morvel_test::acl_bytes", AclBytesObjCmd);

static int SdObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "descriptor");
        return TCL_ERROR;
    }
    PSECURITY_DESCRIPTOR raw;
    if (MorvelSecurityDescriptorFromObj(interp, objv[1], &raw) != TCL_OK)
        return TCL_ERROR;
    OwnedSecurityDescriptor sd(raw);
    return SetOrFail(interp, MorvelObjFromSecurityDescriptor(interp, raw));
}
static MorvelTestCommand sd_reg("morvel_test::sd", SdObjCmd);

static int SdBytesObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "bytes");
        return TCL_ERROR;
    }
    int len;
    unsigned char *bytes = Tcl_GetByteArrayFromObj(objv[1], &len);
    /* A private, aligned copy: the system reads the descriptor in place. */
    void *copy = HeapAllocZeroedOrPanic(len + 64);
    // The converter gets a pointer and no length. The 64 bytes after the data stay zero, so input
    // that is cut short is followed by zeros: 20 bytes of input sit in an 84-byte block. Empty
    // input still gets a block of 64 bytes.
    memcpy(copy, bytes, len);
    Tcl_Obj *obj = MorvelObjFromSecurityDescriptor(interp, copy);
    MorvelHeapFree(copy);
    return SetOrFail(interp, obj);
}
static MorvelTestCommand sdbytes_reg("morvel_test::sd_bytes", SdBytesObjCmd);

static int SaObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "attributes");
        return TCL_ERROR;
    }
    SECURITY_ATTRIBUTES *raw;
    if (MorvelSecurityAttributesFromObj(interp, objv[1], &raw) != TCL_OK)
        return TCL_ERROR;
    OwnedSecurityAttributes sa(raw);
    if (!sa)
        return TCL_OK;
    // The descriptor is reached through raw, so it has to be converted while sa holds the
    // structure.
    Tcl_Obj *sd = MorvelObjFromSecurityDescriptor(interp, raw->lpSecurityDescriptor);
    if (sd == nullptr)
        return TCL_ERROR;
    // The first element shows the size stored in the structure; sizeof(SECURITY_ATTRIBUTES) is 24
    // in a 64-bit process and 12 in a 32-bit one.
    Tcl_Obj *elems[3] = {Tcl_NewIntObj((int)raw->nLength), Tcl_NewIntObj(raw->bInheritHandle), sd};
    Tcl_SetObjResult(interp, Tcl_NewListObj(3, elems));
    return TCL_OK;
}
static MorvelTestCommand sa_reg("morvel_test::sa", SaObjCmd);

static int QuietObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "kind value");
        return TCL_ERROR;
    }
    const char *kind = Tcl_GetString(objv[1]);
    Tcl_Obj *value = objv[2];
    int rc;
    if (strcmp(kind, "sid") == 0) {
        PSID p;
        // With a null interpreter the converter has nowhere to put a message, so rc alone carries
        // the outcome. The free below does not depend on rc: the converter must set p on failure
        // too, to a value that MorvelFreeSid accepts. The acl, sd and sa branches rely on the same
        // rule.
        rc = MorvelSidFromObj(nullptr, value, &p);
        MorvelFreeSid(p);
    } else if (strcmp(kind, "ace") == 0) {
        ACE_HEADER *p;
        rc = MorvelAceFromObj(nullptr, value, &p);
        // This branch tests for null itself before the general heap free. p has no initial value,
        // so the test relies on the converter having written it.
        if (p)
            MorvelHeapFree(p);
    } else if (strcmp(kind, "acl") == 0) {
        ACL *p;
        rc = MorvelAclFromObj(nullptr, value, &p);
        MorvelFreeAcl(p);
    } else if (strcmp(kind, "sd") == 0) {
        PSECURITY_DESCRIPTOR p;
        rc = MorvelSecurityDescriptorFromObj(nullptr, value, &p);
        MorvelFreeSecurityDescriptor(p);
    } else if (strcmp(kind, "sa") == 0) {
        SECURITY_ATTRIBUTES *p;
        rc = MorvelSecurityAttributesFromObj(nullptr, value, &p);
        MorvelFreeSecurityAttributes(p);
    } else {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("unknown kind", -1));
        return TCL_ERROR;
    }
    // A failed conversion is an answer here, reported as 0 with TCL_OK. TCL_ERROR is left for a
    // wrong argument count or an unknown kind.
    Tcl_SetObjResult(interp, Tcl_NewBooleanObj(rc == TCL_OK));
    return TCL_OK;
}
static MorvelTestCommand quiet_reg("morvel_test::quiet", QuietObjCmd);

static int HeapBusyObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    HANDLE heap = GetProcessHeap();
    Tcl_WideInt busy = 0;
    PROCESS_HEAP_ENTRY entry;
    // A null lpData tells HeapWalk to begin with the first entry. Later calls continue from what
    // the previous one left in entry, so the loop must not modify it.
    entry.lpData = nullptr;
    // Keeps other threads from allocating or freeing in this heap during the walk, which would
    // upset the enumeration.
    HeapLock(heap);
    // Regions, uncommitted ranges and free blocks lack the busy flag and are passed over. cbData
    // is the size of the data part, without the heap's own overhead.
    while (HeapWalk(heap, &entry))
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
            busy += entry.cbData;
    HeapUnlock(heap);
    // Created after the walk, so memory taken for the result object is not part of the total.
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(busy));
    return TCL_OK;
}
static MorvelTestCommand heapbusy_reg("morvel_test::heap_busy", HeapBusyObjCmd);

/* morvel_test::heap_dirty SIZE COUNT: allocates COUNT process-heap blocks of
 * SIZE bytes, fills them with 0xA5 and frees them again, so that the next
 * allocations of that size are likely to reuse dirty memory. */
static int HeapDirtyObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    int size, count;
    if (objc != 3 || Tcl_GetIntFromObj(interp, objv[1], &size) != TCL_OK ||
        Tcl_GetIntFromObj(interp, objv[2], &count) != TCL_OK || size <= 0 || count <= 0)
        return TCL_ERROR;
    // The pointers are kept so that all the blocks are live at once. Freeing each one right after
    // filling it could hand the same block back on every turn, leaving a single dirty block
    // instead of COUNT.
    void **blocks = (void **)HeapAllocOrPanic(count * sizeof(void *));
    for (int i = 0; i < count; i++) {
        blocks[i] = HeapAllocOrPanic(size);
        memset(blocks[i], 0xA5, size);
    }
    for (int i = count - 1; i >= 0; i--)
        MorvelHeapFree(blocks[i]);
    // Goes last, because the loop above still reads the block pointers from it.
    MorvelHeapFree(blocks);
    return TCL_OK;
}
static MorvelTestCommand heapdirty_reg("morvel_test::heap_dirty", HeapDirtyObjCmd);

/* Opaque "HANDLE" value of H. */
static Tcl_Obj *HandleObj(HANDLE h)
{
    // Going through INT_PTR sign-extends a 32-bit handle, and ObjHandle narrows it the same way,
    // so the value survives the trip: INVALID_HANDLE_VALUE is written as -1 at either width.
    Tcl_Obj *elems[2] = {Tcl_NewWideIntObj((Tcl_WideInt)(INT_PTR)h), Tcl_NewStringObj("HANDLE", 6)};
    return Tcl_NewListObj(2, elems);
}

/* Handle from an opaque value {address type}. */
static int ObjHandle(Tcl_Interp *interp, Tcl_Obj *obj, HANDLE *h)
{
    Tcl_Obj *addr;
    Tcl_WideInt w;
    // Tcl_ListObjIndex returns TCL_OK with a null element when the index is past the end, so the
    // null test is what catches an empty list. Only element 0 is read and the type word is not
    // compared, so a bare 120 works like {120 HANDLE}.
    if (Tcl_ListObjIndex(interp, obj, 0, &addr) != TCL_OK || addr == nullptr ||
        Tcl_GetWideIntFromObj(interp, addr, &w) != TCL_OK)
        return TCL_ERROR;
    *h = (HANDLE)(INT_PTR)w;
    return TCL_OK;
}

/* morvel_test::create_secured_event NAME ATTRIBUTES and
 * morvel_test::create_pipe NAME ATTRIBUTES: a manual-reset event or the
 * server end of a byte-mode pipe, created with the converted security
 * attributes; the handle as an opaque "HANDLE". */
static int CreateObjectObjCmd(ClientData pipe, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "name attributes");
        return TCL_ERROR;
    }
    SECURITY_ATTRIBUTES *raw;
    if (MorvelSecurityAttributesFromObj(interp, objv[2], &raw) != TCL_OK)
        return TCL_ERROR;
    // Has to outlive the create call, which reads raw. The system keeps its own copy of the
    // descriptor with the object, so releasing the block afterwards does not affect the handle.
    OwnedSecurityAttributes sa(raw);
    // The buffer belongs to objv[1], so that object must not change its representation before the
    // create call has used the name.
    const WCHAR *name = (const WCHAR *)Tcl_GetUnicode(objv[1]);
    // Non-null client data selects the pipe, whose name must have the system's pipe prefix.
    // WRITE_DAC and WRITE_OWNER let the returned handle change the DACL and the owner later. With
    // a limit of one instance, a second create under the same name fails while the first exists.
    HANDLE h = pipe ? CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX | WRITE_DAC | WRITE_OWNER,
                                       PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                       512, 512, 0, raw)
                    : CreateEventW(raw, TRUE, FALSE, name);
    // The two calls fail differently: CreateEventW returns null, CreateNamedPipeW returns
    // INVALID_HANDLE_VALUE. An event name already in use is no failure: the existing event is
    // opened and keeps its old descriptor, so a test of the attributes needs an unused name.
    if (h == nullptr || h == INVALID_HANDLE_VALUE)
        return RaiseLastWindowsError(interp);
    Tcl_SetObjResult(interp, HandleObj(h));
    return TCL_OK;
}
static int CreateEventObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    // A registration carries no client data of its own, so the choice between event and pipe is
    // made by these two wrappers and not by the registered entry.
    return CreateObjectObjCmd(nullptr, interp, objc, objv);
}
static int CreatePipeObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    // Only the fact that it is not null counts; the pointer is never followed.
    return CreateObjectObjCmd((ClientData)1, interp, objc, objv);
}
static MorvelTestCommand createevent_reg("morvel_test::create_secured_event", CreateEventObjCmd);
static MorvelTestCommand createpipe_reg("morvel_test::create_pipe", CreatePipeObjCmd);

/* morvel_test::handle_inherit HANDLE: whether the handle is inheritable. */
static int HandleInheritObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    HANDLE h;
    DWORD flags;
    if (objc != 2 || ObjHandle(interp, objv[1], &h) != TCL_OK)
        return TCL_ERROR;
    if (!GetHandleInformation(h, &flags))
        return RaiseLastWindowsError(interp);
    // The flags can also include protection from closing, so the inherit bit is masked out before
    // it becomes a boolean.
    Tcl_SetObjResult(interp, Tcl_NewBooleanObj(flags & HANDLE_FLAG_INHERIT));
    return TCL_OK;
}
static MorvelTestCommand inherit_reg("morvel_test::handle_inherit", HandleInheritObjCmd);

/* morvel_test::close_handle HANDLE. */
static int CloseHandleObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    HANDLE h;
    if (objc != 2 || ObjHandle(interp, objv[1], &h) != TCL_OK)
        return TCL_ERROR;
    // Once closed, the value can be given to a new handle, so a script must not use it again.
    if (!CloseHandle(h))
        return RaiseLastWindowsError(interp);
    return TCL_OK;
}
static MorvelTestCommand closehandle_reg("morvel_test::close_handle", CloseHandleObjCmd);

/* morvel_test::privileges LIST */
static int PrivilegesObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "list");
        return TCL_ERROR;
    }
    TOKEN_PRIVILEGES *raw;
    if (MorvelPrivilegesFromObj(interp, objv[1], &raw) != TCL_OK)
        return TCL_ERROR;
    OwnedPrivileges priv(raw);
    // HeapSize needs a block from the process heap, so the converter must allocate there. raw is
    // read without a null test, which means that TCL_OK has to come with a block even for an empty
    // list. For comparison, three privileges take 4 + 3 * 12 = 40 bytes.
    Tcl_Obj *items[3] = {
        Tcl_NewWideIntObj((Tcl_WideInt)HeapSize(GetProcessHeap(), 0, raw)),
        Tcl_NewWideIntObj(raw->PrivilegeCount),
        MorvelObjFromPrivileges(raw->Privileges, raw->PrivilegeCount)};
    Tcl_SetObjResult(interp, Tcl_NewListObj(3, items));
    return TCL_OK;
}
static MorvelTestCommand privileges_reg("morvel_test::privileges", PrivilegesObjCmd);

/* morvel_test::sid_attrs LIST */
static int SidAttrsObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "list");
        return TCL_ERROR;
    }
    SID_AND_ATTRIBUTES sa;
    if (MorvelSidAndAttributesFromObj(interp, objv[1], &sa) != TCL_OK)
        return TCL_ERROR;
    // The structure itself is on the stack; only the SID it points to needs an owner.
    OwnedSid sid(sa.Sid);
    return SetOrFail(interp, MorvelObjFromSidAndAttributes(interp, &sa));
}
static MorvelTestCommand sidattrs_reg("morvel_test::sid_attrs", SidAttrsObjCmd);

static int SessionIdObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session))
        return RaiseLastWindowsError(interp);
    // A wide integer keeps a DWORD above 2147483647 from turning negative.
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(session));
    return TCL_OK;
}
static MorvelTestCommand session_reg("morvel_test::session_id", SessionIdObjCmd);

static int NextHandleObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    // Without a name the event cannot match an existing one, so the call makes a new object and a
    // new handle.
    HANDLE h = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (h == nullptr)
        return RaiseLastWindowsError(interp);
    // Closed before reporting, so the probe leaves no handle behind and its slot is free for the
    // next call. From here on h is only a number.
    CloseHandle(h);
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj((Tcl_WideInt)(ULONG_PTR)h));
    return TCL_OK;
}
static MorvelTestCommand nexthandle_reg("morvel_test::next_handle", NextHandleObjCmd);

namespace {
// Packs the copy's arguments into one block, because a guarded function receives a single pointer.
// The buffer at to must have room for length bytes, and length must not be negative: cast to
// size_t, -1 would become a huge count.
struct PeekArgs {
    const unsigned char *from;
    unsigned char *to;
    int length;
};
// Runs under MorvelGuardedCall. A fault can abandon the copy halfway, so the function should hold
// nothing that needs cleaning up afterwards.
void PeekCopy(void *p)
{
    PeekArgs *a = (PeekArgs *)p;
    memcpy(a->to, a->from, (size_t)a->length);
}
}

static int PeekObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    void *address;
    int length;
    if (objc != 3 || TclToOpaque(interp, objv[1], &address, nullptr) != TCL_OK ||
        Tcl_GetIntFromObj(interp, objv[2], &length) != TCL_OK || length < 0)
        return TCL_ERROR;
    // A null source reserves length bytes without filling them, so PeekCopy can write straight
    // into the object. A length of 0 gives an empty byte array.
    Tcl_Obj *bytes = Tcl_NewByteArrayObj(nullptr, length);
    PeekArgs args = {(const unsigned char *)address, Tcl_GetByteArrayFromObj(bytes, nullptr), length};
    // A nonzero return means that the copy did not complete, so the bytes may be only partly
    // written.
    if (MorvelGuardedCall(PeekCopy, &args) != 0) {
        // The object has not been given to the interpreter yet, so nothing else would release it
        // on this path.
        DiscardUnusedObj(bytes);
        // TCL_STATIC makes Tcl keep the pointer without copying or freeing it, which fits a string
        // literal.
        Tcl_SetResult(interp, (char *)"unreadable", TCL_STATIC);
        return TCL_ERROR;
    }
    Tcl_SetObjResult(interp, bytes);
    return TCL_OK;
}
static MorvelTestCommand peek_reg("morvel_test::peek", PeekObjCmd);
