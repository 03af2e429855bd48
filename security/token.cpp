/*
 * token.cpp --
 *
 *	Access tokens and privileges: opening, duplicating and reading tokens,
 *	setting the few classes a token lets its holder change, group
 *	membership, privilege names, adjustment and checks, logging on and
 *	impersonation. Also the two list forms tokens add to the SID forms:
 *	privilege lists and SID-and-attributes pairs.
 *
 *	Every block converted from a word has an owner object, so it is
 *	released after the Windows call on every path. Failures are raised
 *	before the holders go, so the last error read is the call's own.
 */
#include "core/dispatch.h"
#include "security/security.h"
#include "security/internal.h"
#include <cstring>

/* ---- List forms --------------------------------------------------------- */

/* Appends "\nInvalid LUID_AND_ATTRIBUTES: ELEM" to whatever the failing
 * element conversion left in the result. */
static int BadPrivilegeElement(Tcl_Interp *interp, Tcl_Obj *elem)
{
    // Without an interpreter there is nowhere to put a message, so only the error code goes back.
    if (interp == nullptr)
        return TCL_ERROR;
    Tcl_Obj *result = Tcl_GetObjResult(interp);
    // Tcl_AppendToObj panics on a shared object, so a shared result is copied first. Installing
    // the copy as the result gives the interpreter the one reference to it, and the appends below
    // then change the message the script will see.
    if (Tcl_IsShared(result)) {
        result = Tcl_DuplicateObj(result);
        Tcl_SetObjResult(interp, result);
    }
    Tcl_AppendToObj(result, "\nInvalid LUID_AND_ATTRIBUTES: ", -1);
    Tcl_AppendObjToObj(result, elem);
    return TCL_ERROR;
}

// Converts a list of {luid attributes} pairs into one heap block. On success the caller owns the
// block in *privp. On every failure *privp stays null, so callers can hand it to an owner object
// before they look at the return code.
int MorvelPrivilegesFromObj(Tcl_Interp *interp, Tcl_Obj *obj, TOKEN_PRIVILEGES **privp)
{
    *privp = nullptr;
    if (obj == nullptr) {
        if (interp)
            Tcl_SetResult(interp, (char *)morvel_argvar_default_message, TCL_STATIC);
        return TCL_ERROR;
    }
    int n;
    Tcl_Obj **elems;
    if (Tcl_ListObjGetElements(interp, obj, &n, &elems) != TCL_OK)
        return TCL_ERROR;
    // The structure declares a one-element array, so the size is counted from the offset of that
    // array and not from sizeof. Three pairs take 4 + 3 * 12 = 40 bytes, and an empty list takes
    // just the 4-byte count.
    size_t size = offsetof(TOKEN_PRIVILEGES, Privileges) + (size_t)n * sizeof(LUID_AND_ATTRIBUTES);
    // The owner frees the block on each early return in the loop. Only the release() at the end
    // passes it on.
    OwnedPrivileges priv((TOKEN_PRIVILEGES *)HeapAllocOrPanic(size));
    priv->PrivilegeCount = (DWORD)n;
    LUID_AND_ATTRIBUTES *entries = priv->Privileges;
    // Elements are converted from last to first, each into its own slot, so the order of the list
    // is kept. With several bad elements the message names the one nearest the end of the list.
    for (int i = n - 1; i >= 0; --i) {
        int m;
        Tcl_Obj **pair;
        // BadPrivilegeElement appends to whatever the result holds, so text left from before this
        // element has to go first.
        if (interp)
            Tcl_ResetResult(interp);
        if (Tcl_ListObjGetElements(interp, elems[i], &m, &pair) != TCL_OK)
            return BadPrivilegeElement(interp, elems[i]);
        // A wrong length leaves no conversion message behind, so the result is only the "Invalid
        // LUID_AND_ATTRIBUTES" line with the element.
        if (m != 2)
            return BadPrivilegeElement(interp, elems[i]);
        int attrs;
        if (Tcl_GetIntFromObj(interp, pair[1], &attrs) != TCL_OK ||
            TclToLuid(interp, pair[0], &entries[i].Luid) != TCL_OK)
            return BadPrivilegeElement(interp, elems[i]);
        // The cast keeps the bit pattern, so an attribute word given as -1 is stored as
        // 0xFFFFFFFF.
        entries[i].Attributes = (DWORD)attrs;
    }
    *privp = priv.release();
    return TCL_OK;
}

// Builds the same pair form that MorvelPrivilegesFromObj reads, so a list returned to a script can
// be passed back in. The count is trusted as given: callers must check it against their buffer
// first. Attributes go out as wide integers, so a set top bit does not make them negative.
Tcl_Obj *MorvelObjFromPrivileges(const LUID_AND_ATTRIBUTES *entries, DWORD count)
{
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (DWORD i = 0; i < count; ++i) {
        Tcl_Obj *pair[2] = {LuidToTcl(entries[i].Luid),
                            Tcl_NewWideIntObj((Tcl_WideInt)entries[i].Attributes)};
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewListObj(2, pair));
    }
    return list;
}

// Converts a {sid attributes} pair. On success sa->Sid belongs to the caller, which has to free
// it. It can be null even then, so a caller that needs a SID tests for it, as
// SetTokenIntegrityLevelCase does.
int MorvelSidAndAttributesFromObj(Tcl_Interp *interp, Tcl_Obj *obj, SID_AND_ATTRIBUTES *sa)
{
    // Cleared before anything can fail, so that a caller may give sa->Sid to an owner object
    // whatever the outcome.
    sa->Sid = nullptr;
    sa->Attributes = 0;
    if (obj == nullptr) {
        if (interp)
            Tcl_SetResult(interp, (char *)morvel_argvar_default_message, TCL_STATIC);
        return TCL_ERROR;
    }
    int n;
    Tcl_Obj **elems;
    if (Tcl_ListObjGetElements(interp, obj, &n, &elems) != TCL_OK)
        return TCL_ERROR;
    if (n != 2)
        return SecurityFormatError(interp, "Invalid SID_AND_ATTRIBUTES: a list {sid attributes} was expected.");
    // The attributes are converted before the SID because they allocate nothing: if they are bad,
    // there is no SID to release.
    int attrs;
    if (Tcl_GetIntFromObj(interp, elems[1], &attrs) != TCL_OK)
        return TCL_ERROR;
    PSID sid;
    if (MorvelSidFromObj(interp, elems[0], &sid) != TCL_OK)
        return TCL_ERROR;
    sa->Sid = sid;
    sa->Attributes = (DWORD)attrs;
    return TCL_OK;
}

// Returns a new pair, or null if the SID cannot be converted. The attributes pass through a signed
// int, so a word with its top bit set reads as negative: 0xC0000007 comes out as -1073741817.
Tcl_Obj *MorvelObjFromSidAndAttributes(Tcl_Interp *interp, const SID_AND_ATTRIBUTES *sa)
{
    Tcl_Obj *sid = MorvelObjFromSid(interp, sa->Sid);
    if (sid == nullptr)
        return nullptr;
    Tcl_Obj *pair[2] = {sid, Tcl_NewIntObj((int)sa->Attributes)};
    return Tcl_NewListObj(2, pair);
}

namespace {

/* ---- Helpers ------------------------------------------------------------ */

int ReturnHandle(Tcl_Interp *interp, HANDLE h)
{
    // The handle is passed on open and is not closed here, so from now on it is the script's to
    // close.
    Tcl_SetObjResult(interp, OpaqueToTcl(h, "HANDLE"));
    return TCL_OK;
}

/* The last error of a failed impersonation, after making sure the thread
 * is back on its own token: a call that fails part way must not leave the
 * thread acting as someone else. */
int ImpersonationFailed(Tcl_Interp *interp)
{
    // Read before RevertToSelf, which may set a last error of its own. The revert also ends an
    // impersonation that was already in place before the failed call, not just one that call
    // began.
    DWORD err = GetLastError();
    RevertToSelf();
    return SecurityWindowsError(interp, err);
}

/* The holder of a token information buffer. */
struct InfoBuffer {
    // data is owned and size is the number of bytes allocated for it, which the list builders use
    // as their bound. A copy would free the same block twice, so the holder is passed by
    // reference.
    void *data = nullptr;
    DWORD size = 0;
    ~InfoBuffer() { if (data) MorvelHeapFree(data); }
};

const char token_read_prefix[] = "Error getting security token information:";

int TokenReadError(Tcl_Interp *interp, DWORD code)
{
    // A code of 0 would read as success in the message, so it is replaced with
    // ERROR_INVALID_PARAMETER.
    Tcl_ResetResult(interp);
    return RaiseWindowsErrorWithPrefix(interp, code ? code : ERROR_INVALID_PARAMETER,
                                       token_read_prefix);
}

/* Reads a variable-size class into BUF. The size the system asks for is
 * allocated and the call repeated, a bounded number of times: a token
 * whose information keeps growing between calls ends in an error instead
 * of a loop. Returns 0 or the Windows error. */
DWORD ReadTokenClass(HANDLE token, TOKEN_INFORMATION_CLASS cls, InfoBuffer &buf)
{
    const int kMaxCalls = 8;
    // The first call passes a null buffer of size 0 just to learn the size. If that asks for 300
    // bytes, 300 are allocated and the second call normally succeeds; if the data has grown to 340
    // by then, a third call follows. The eighth call is the last, so at most seven buffers are
    // allocated.
    for (int calls = 1;; ++calls) {
        DWORD needed = 0;
        if (GetTokenInformation(token, cls, buf.data, buf.size, &needed))
            return 0;
        DWORD err = GetLastError();
        // Another try makes sense only if the system wants more than it was given. If needed is no
        // larger than the current size, the same call would fail again, so the error is returned.
        if (err != ERROR_INSUFFICIENT_BUFFER || calls >= kMaxCalls || needed <= buf.size)
            return err ? err : ERROR_INVALID_PARAMETER;
        // The holder is emptied between the free and the new allocation, so its destructor can
        // never see a block that is already gone.
        MorvelHeapFree(buf.data);
        buf.data = nullptr;
        buf.size = 0;
        buf.data = HeapAllocOrPanic(needed);
        buf.size = needed;
    }
}

/* TOKEN_GROUPS as a list of SID-and-attributes pairs; the count is checked
 * against the buffer the system filled. */
Tcl_Obj *GroupsToObj(Tcl_Interp *interp, const InfoBuffer &buf)
{
    const TOKEN_GROUPS *groups = (const TOKEN_GROUPS *)buf.data;
    // In a 64-bit build the array starts at byte 8 and each entry takes 16, so a 200-byte buffer
    // has room for (200 - 8) / 16 = 12 entries. If the buffer is shorter than the offset, this
    // unsigned subtraction wraps to a huge value, which is why the next line tests the size by
    // itself before it compares the count.
    size_t room = (buf.size - offsetof(TOKEN_GROUPS, Groups)) / sizeof(SID_AND_ATTRIBUTES);
    if (buf.size < offsetof(TOKEN_GROUPS, Groups) || groups->GroupCount > room) {
        SecurityWindowsError(interp, ERROR_INVALID_DATA);
        return nullptr;
    }
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (DWORD i = 0; i < groups->GroupCount; ++i) {
        Tcl_Obj *pair = MorvelObjFromSidAndAttributes(interp, &groups->Groups[i]);
        if (pair == nullptr) {
            // The list has not been given to the interpreter yet, so it must be discarded here
            // along with the pairs already in it. The failed conversion's error stays as the
            // result.
            DiscardUnusedObj(list);
            return nullptr;
        }
        Tcl_ListObjAppendElement(nullptr, list, pair);
    }
    return list;
}

Tcl_Obj *PrivilegesToObj(Tcl_Interp *interp, const InfoBuffer &buf)
{
    const TOKEN_PRIVILEGES *priv = (const TOKEN_PRIVILEGES *)buf.data;
    // The same bound as in GroupsToObj, with 12-byte entries after a 4-byte count: 292 bytes leave
    // room for (292 - 4) / 12 = 24 privileges.
    size_t room = (buf.size - offsetof(TOKEN_PRIVILEGES, Privileges)) / sizeof(LUID_AND_ATTRIBUTES);
    if (buf.size < offsetof(TOKEN_PRIVILEGES, Privileges) || priv->PrivilegeCount > room) {
        SecurityWindowsError(interp, ERROR_INVALID_DATA);
        return nullptr;
    }
    return MorvelObjFromPrivileges(priv->Privileges, priv->PrivilegeCount);
}

Tcl_Obj *StatisticsToObj(const TOKEN_STATISTICS *st)
{
    // Scripts pick these values by position, so the order is part of the interface: index 3 is the
    // token type, index 7 the group count. The expiration time is the one 64-bit number and needs
    // a wide integer.
    Tcl_Obj *items[10] = {
        LuidToTcl(st->TokenId),
        LuidToTcl(st->AuthenticationId),
        Tcl_NewWideIntObj((Tcl_WideInt)st->ExpirationTime.QuadPart),
        Tcl_NewIntObj((int)st->TokenType),
        Tcl_NewIntObj((int)st->ImpersonationLevel),
        Tcl_NewIntObj((int)st->DynamicCharged),
        Tcl_NewIntObj((int)st->DynamicAvailable),
        Tcl_NewIntObj((int)st->GroupCount),
        Tcl_NewIntObj((int)st->PrivilegeCount),
        LuidToTcl(st->ModifiedId),
    };
    return Tcl_NewListObj(10, items);
}

/* ---- Opening and duplicating -------------------------------------------- */

/* morvel::OpenProcessToken PROCESS ACCESS */
int OpenProcessTokenCase(MorvelCall &call, MorvelResult &result)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken((HANDLE)call.handle, (DWORD)call.num, &token))
        token = nullptr;
    // A null token marks the failure, and the error is not raised here. No other Windows call may
    // come before the return, or the last error would no longer be that of the open.
    result.SetPtr(RK_HANDLE_OR_ERROR, token);
    return MORVEL_RESULT_RECORD;
}

/* morvel::OpenThreadToken THREAD ACCESS OPENASSELF */
int OpenThreadTokenCase(MorvelCall &call, MorvelResult &result)
{
    HANDLE token = nullptr;
    if (!OpenThreadToken((HANDLE)call.handle, (DWORD)call.num, call.num2 != 0, &token))
        token = nullptr;
    result.SetPtr(RK_HANDLE_OR_ERROR, token);
    return MORVEL_RESULT_RECORD;
}

/* morvel::DuplicateTokenEx TOKEN ACCESS SECURITYATTRIBUTES LEVEL TYPE */
int DuplicateTokenExCase(MorvelCall &call, MorvelResult &)
{
    using namespace MorvelArg;
    void *token;
    int access, level, type;
    SECURITY_ATTRIBUTES *raw = nullptr;
    int rc = MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&token, nullptr),
                           Int(&access), ArgVar(&raw, MorvelSecurityAttributesFromObj),
                           Int(&level), Int(&type), End());
    // Takes ownership before rc is tested: the security attributes may already be converted when
    // LEVEL or TYPE turns out to be bad, and they must be freed then too.
    OwnedSecurityAttributes sa(raw);
    if (rc != TCL_OK)
        return TCL_ERROR;
    HANDLE dup = nullptr;
    if (!DuplicateTokenEx((HANDLE)token, (DWORD)access, raw, (SECURITY_IMPERSONATION_LEVEL)level,
                          (TOKEN_TYPE)type, &dup))
        return RaiseLastWindowsError(call.interp);
    return ReturnHandle(call.interp, dup);
}

/* morvel::LogonUser USER DOMAIN PASSWORD TYPE PROVIDER. The password is
 * handed to the system as the script gave it and appears in no result,
 * message or log. */
int LogonUserCase(MorvelCall &call, MorvelResult &)
{
    using namespace MorvelArg;
    // Six words are the command and its five arguments. The first four arrive already converted in
    // str, str2, str3 and num; only the provider is still in argv.
    if (call.objc != 6)
        return BadArgCount(call.interp);
    int provider;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Int(&provider), End()) != TCL_OK)
        return TCL_ERROR;
    const WCHAR *user = call.str ? call.str : L"";
    // An empty domain becomes null, the form LogonUserW requires when the user name is a user
    // principal name that carries its own domain.
    const WCHAR *domain = (call.str2 && *call.str2) ? call.str2 : nullptr;
    HANDLE token = nullptr;
    if (!LogonUserW(user, domain, call.str3, (DWORD)call.num, (DWORD)provider, &token))
        return RaiseLastWindowsError(call.interp);
    return ReturnHandle(call.interp, token);
}

/* ---- Reading ------------------------------------------------------------ */

/* morvel::GetTokenInformation TOKEN CLASS */
int GetTokenInformationCase(MorvelCall &call, MorvelResult &result)
{
    HANDLE token = (HANDLE)call.handle;
    TOKEN_INFORMATION_CLASS cls = (TOKEN_INFORMATION_CLASS)call.num;
    switch (call.num) {
    case 8: case 9: case 12: case 15: case 18: case 19: case 20: case 21:
    case 23: case 24: case 26: case 27: {
        // These classes return one small value, so eight bytes, enough for an int or a handle,
        // replace the sizing loop. The buffer is zeroed and aligned for either, and the value is
        // copied out with memcpy.
        alignas(8) unsigned char fixed[8] = {0};
        DWORD len = 0;
        if (!GetTokenInformation(token, cls, fixed, sizeof fixed, &len))
            return TokenReadError(call.interp, GetLastError());
        // Class 19 yields a handle rather than a number. The system opens it for this caller, so
        // the script has to close it like any other token.
        if (call.num == 19) {
            HANDLE linked;
            memcpy(&linked, fixed, sizeof linked);
            return ReturnHandle(call.interp, linked);
        }
        int value;
        memcpy(&value, fixed, sizeof value);
        result.SetInt(RK_INT32, value);
        return MORVEL_RESULT_RECORD;
    }
    default:
        break;
    }

    InfoBuffer buf;
    DWORD err = ReadTokenClass(token, cls, buf);
    if (err)
        return TokenReadError(call.interp, err);
    Tcl_Interp *interp = call.interp;
    const char *refusal = nullptr;
    // The class is judged only after the read, so a class the system itself rejects ends with the
    // Windows error, and the two refusals below appear only for classes that could be read.
    switch (call.num) {
    case 6: case 13: case 14:
        refusal = "Unsupported token information type";
        break;
    case 1: case 2: case 3: case 4: case 5: case 7: case 10: case 11: case 25:
        break;
    default:
        refusal = "Unknown token information type";
        break;
    }
    if (refusal)
        return RaiseExtensionError(interp, refusal, MORVEL_ERROR_INVALID_ARGS);
    /* Every class read here starts with a pointer or is larger than one. */
    if (buf.data == nullptr || buf.size < sizeof(void *))
        return TokenReadError(interp, ERROR_INVALID_DATA);

    // The SID pointers inside these structures point into buf itself, so every value has to become
    // a Tcl object before buf is released on return.
    switch (call.num) {
    case 1:
        return SetObjResult(interp, MorvelObjFromSidAndAttributes(
                                        interp, &((TOKEN_USER *)buf.data)->User));
    case 2: case 11:
        return SetObjResult(interp, GroupsToObj(interp, buf));
    case 3:
        return SetObjResult(interp, PrivilegesToObj(interp, buf));
    case 4:
        return SetObjResult(interp, MorvelObjFromSid(interp, ((TOKEN_OWNER *)buf.data)->Owner));
    case 5:
        return SetObjResult(interp, MorvelObjFromSid(
                                        interp, ((TOKEN_PRIMARY_GROUP *)buf.data)->PrimaryGroup));
    case 7: {
        if (buf.size < sizeof(TOKEN_SOURCE))
            return TokenReadError(interp, ERROR_INVALID_DATA);
        const TOKEN_SOURCE *src = (const TOKEN_SOURCE *)buf.data;
        // The source name is a fixed field that need not end in a null, so all TOKEN_SOURCE_LENGTH
        // bytes are returned as a byte array, padding included.
        Tcl_Obj *pair[2] = {
            Tcl_NewByteArrayObj((const unsigned char *)src->SourceName, TOKEN_SOURCE_LENGTH),
            LuidToTcl(src->SourceIdentifier)};
        return SetObjResult(interp, Tcl_NewListObj(2, pair));
    }
    case 10:
        if (buf.size < sizeof(TOKEN_STATISTICS))
            return TokenReadError(interp, ERROR_INVALID_DATA);
        return SetObjResult(interp, StatisticsToObj((const TOKEN_STATISTICS *)buf.data));
    case 25:
        if (buf.size < sizeof(TOKEN_MANDATORY_LABEL))
            return TokenReadError(interp, ERROR_INVALID_DATA);
        return SetObjResult(interp, MorvelObjFromSidAndAttributes(
                                        interp, &((TOKEN_MANDATORY_LABEL *)buf.data)->Label));
    }
    // Reached only if the switch above accepts a class that this one does not handle. A new class
    // therefore has to be added to both.
    return RaiseExtensionError(interp, nullptr, MORVEL_ERROR_BUG);
}

/* ---- Setting ------------------------------------------------------------ */

int SetTokenInfo(Tcl_Interp *interp, HANDLE token, TOKEN_INFORMATION_CLASS cls, void *data,
                 DWORD size)
{
    if (!SetTokenInformation(token, cls, data, size))
        return RaiseLastWindowsError(interp);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

/* Morvel_SetTokenOwner and Morvel_SetTokenPrimaryGroup TOKEN SID: both
 * structures are the one SID pointer. A token has no empty owner. */
int SetTokenSidCase(MorvelCall &call, TOKEN_INFORMATION_CLASS cls)
{
    // The handle and the SID have been taken from the words already, so anything left in argv is
    // one argument too many.
    if (call.argc != 0)
        return BadArgCount(call.interp);
    if (call.sid == nullptr)
        return SecurityWindowsError(call.interp, ERROR_INVALID_SID);
    // The address of this local serves as the whole structure, and the size passed is that of a
    // pointer, not of the SID it points to.
    PSID sid = call.sid;
    return SetTokenInfo(call.interp, (HANDLE)call.handle, cls, &sid, sizeof sid);
}
int SetTokenOwnerCase(MorvelCall &call, MorvelResult &)
{
    return SetTokenSidCase(call, TokenOwner);
}
int SetTokenPrimaryGroupCase(MorvelCall &call, MorvelResult &)
{
    return SetTokenSidCase(call, TokenPrimaryGroup);
}

/* morvel::Morvel_SetTokenIntegrityLevel TOKEN {sid attributes} */
int SetTokenIntegrityLevelCase(MorvelCall &call, MorvelResult &)
{
    using namespace MorvelArg;
    // Zeroed so that the owner below holds null if argument parsing stops before the pair is
    // converted.
    TOKEN_MANDATORY_LABEL label{};
    int rc = MorvelGetArgs(call.interp, call.argc, call.argv,
                           ArgVar(&label.Label, MorvelSidAndAttributesFromObj), End());
    OwnedSid sid(label.Label.Sid);
    if (rc != TCL_OK)
        return TCL_ERROR;
    if (label.Label.Sid == nullptr)
        return SecurityWindowsError(call.interp, ERROR_INVALID_SID);
    return SetTokenInfo(call.interp, (HANDLE)call.handle, TokenIntegrityLevel, &label,
                        sizeof label);
}

/* Morvel_SetTokenVirtualizationEnabled and Morvel_SetTokenMandatoryPolicy
 * TOKEN VALUE: a 32-bit value each. */
int SetTokenVirtualizationCase(MorvelCall &call, MorvelResult &)
{
    // Any nonzero number becomes exactly 1.
    DWORD value = call.num != 0;
    return SetTokenInfo(call.interp, (HANDLE)call.handle, TokenVirtualizationEnabled, &value,
                        sizeof value);
}
int SetTokenMandatoryPolicyCase(MorvelCall &call, MorvelResult &)
{
    TOKEN_MANDATORY_POLICY policy = {(DWORD)call.num};
    return SetTokenInfo(call.interp, (HANDLE)call.handle, TokenMandatoryPolicy, &policy,
                        sizeof policy);
}

/* morvel::CheckTokenMembership TOKEN SID: 1 or 0. */
int CheckTokenMembershipCase(MorvelCall &call, MorvelResult &result)
{
    if (call.argc != 0)
        return BadArgCount(call.interp);
    // Only the SID is refused when null. A null token goes through, and the system then checks
    // against the calling thread's own identity.
    if (call.sid == nullptr)
        return SecurityWindowsError(call.interp, ERROR_INVALID_SID);
    BOOL member = FALSE;
    if (!CheckTokenMembership((HANDLE)call.handle, call.sid, &member))
        return RaiseLastWindowsError(call.interp);
    result.SetInt(RK_BOOLEAN, member != 0);
    return MORVEL_RESULT_RECORD;
}

/* ---- Privileges --------------------------------------------------------- */

/* morvel::Morvel_AdjustTokenPrivileges TOKEN DISABLEALL PRIVILEGES: the
 * previous state. A change the token could make only in part is undone. */
int AdjustTokenPrivilegesCase(MorvelCall &call, MorvelResult &)
{
    using namespace MorvelArg;
    void *token;
    int disable_all;
    TOKEN_PRIVILEGES *raw = nullptr;
    int rc = MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&token, nullptr),
                           Bool(&disable_all), ArgVar(&raw, MorvelPrivilegesFromObj), End());
    // Owns the list from here on, also when parsing failed. PRIVILEGES has to be a valid list even
    // if DISABLEALL is true, although the system then ignores it.
    OwnedPrivileges privs(raw);
    if (rc != TCL_OK)
        return TCL_ERROR;

    // Both blocks that prev may point to come from this scratch area and are not freed one by one,
    // so the frame has to be opened before the first is taken.
    ScratchFrame frame(call.ctx->scratch_lifo);
    DWORD size = 0;
    /* Zeroed, so that a previous state the system does not report reads
     * as no privileges rather than as whatever the block held. */
    TOKEN_PRIVILEGES *prev =
        (TOKEN_PRIVILEGES *)MemLifoAlloc(&call.ctx->scratch_lifo, 128, &size);
    memset(prev, 0, size);
    DWORD needed = 0;
    BOOL ok = AdjustTokenPrivileges((HANDLE)token, disable_all, raw, size, prev, &needed);
    // A buffer too small for the previous state makes the call fail without changing any
    // privilege, so repeating it is harmless and still reports the original state. With 128 bytes
    // there is room for (128 - 4) / 12 = 10 entries; 24 changed privileges need 292 bytes and take
    // this path.
    if (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER && needed > size) {
        size = needed;
        prev = (TOKEN_PRIVILEGES *)MemLifoAlloc(&call.ctx->scratch_lifo, size, nullptr);
        memset(prev, 0, size);
        ok = AdjustTokenPrivileges((HANDLE)token, disable_all, raw, size, prev, &needed);
    }
    if (!ok)
        return RaiseLastWindowsError(call.interp);
    // The call returns TRUE even if it could change only some of the privileges, and only the last
    // error tells the difference. Nothing that might alter the last error may be put between the
    // call and this test.
    if (GetLastError() == ERROR_NOT_ALL_ASSIGNED) {
        // prev lists the old attributes of just the privileges that were changed, so applying it
        // puts them back. With a count of 0 nothing was changed and there is nothing to undo.
        if (needed >= offsetof(TOKEN_PRIVILEGES, Privileges) && prev->PrivilegeCount > 0)
            AdjustTokenPrivileges((HANDLE)token, FALSE, prev, 0, nullptr, nullptr);
        // The code is given as a constant because the undo call has replaced the last error by
        // now.
        return SecurityWindowsError(call.interp, ERROR_NOT_ALL_ASSIGNED);
    }
    /* The system leaves the previous state alone when it reports none. */
    DWORD count = 0;
    if (needed >= offsetof(TOKEN_PRIVILEGES, Privileges)) {
        count = prev->PrivilegeCount;
        // Caps the count at what the block can hold, so the conversion never reads past its end.
        DWORD room = (size - offsetof(TOKEN_PRIVILEGES, Privileges)) / sizeof(LUID_AND_ATTRIBUTES);
        if (count > room)
            count = room;
    }
    // The list is built while the scratch block still exists. It has the form PRIVILEGES takes, so
    // a script can restore the old state by passing it back with DISABLEALL 0.
    Tcl_SetObjResult(call.interp, MorvelObjFromPrivileges(prev->Privileges, count));
    return TCL_OK;
}

/* morvel::Morvel_PrivilegeCheck TOKEN PRIVILEGES REQUIREALL: 1 or 0. */
int PrivilegeCheckCase(MorvelCall &call, MorvelResult &result)
{
    using namespace MorvelArg;
    void *token;
    int require_all;
    TOKEN_PRIVILEGES *raw = nullptr;
    int rc = MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&token, nullptr),
                           ArgVar(&raw, MorvelPrivilegesFromObj), Bool(&require_all), End());
    OwnedPrivileges privs(raw);
    if (rc != TCL_OK)
        return TCL_ERROR;
    DWORD count = raw->PrivilegeCount;
    // PRIVILEGE_SET has a Control field before its array, so the entries start at byte 8: three
    // need 8 + 36 = 44 bytes. An empty list would give 8, less than the structure itself, so the
    // allocation is raised to sizeof.
    size_t size = offsetof(PRIVILEGE_SET, Privilege) + (size_t)count * sizeof(LUID_AND_ATTRIBUTES);
    std::unique_ptr<PRIVILEGE_SET, MorvelHeapRelease> set(
        (PRIVILEGE_SET *)HeapAllocOrPanic(size < sizeof(PRIVILEGE_SET) ? sizeof(PRIVILEGE_SET) : size));
    set->PrivilegeCount = count;
    // With Control 0, holding any one of the listed privileges is enough for a result of 1.
    set->Control = require_all ? PRIVILEGE_SET_ALL_NECESSARY : 0;
    // Both structures hold the same entry type, so the array is copied whole. PrivilegeCheck marks
    // entries in the set it is given, and those marks stay in this copy.
    memcpy(set->Privilege, raw->Privileges, (size_t)count * sizeof(LUID_AND_ATTRIBUTES));
    BOOL held = FALSE;
    if (!PrivilegeCheck((HANDLE)token, set.get(), &held))
        return RaiseLastWindowsError(call.interp);
    result.SetInt(RK_INT32, held ? 1 : 0);
    return MORVEL_RESULT_RECORD;
}

/* morvel::LookupPrivilegeValue SYSTEM NAME */
int LookupPrivilegeValueCase(MorvelCall &call, MorvelResult &result)
{
    if (call.objc < 3)
        return BadArgCount(call.interp);
    LUID luid;
    if (!LookupPrivilegeValueW(call.str, call.str2, &luid))
        return RaiseLastWindowsError(call.interp);
    result.SetLuid(luid);
    return MORVEL_RESULT_RECORD;
}

/* morvel::LookupPrivilegeName SYSTEM LUID */
int LookupPrivilegeNameCase(MorvelCall &call, MorvelResult &)
{
    using namespace MorvelArg;
    const WCHAR *system;
    LUID luid;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStrEmptyNull(&system),
                      ArgVar(&luid, TclToLuid), End()) != TCL_OK)
        return TCL_ERROR;
    // The size is fixed and there is no second try: a name that does not fit is raised as a
    // Windows error.
    WCHAR name[261];
    DWORD len = ARRAYSIZE(name);
    if (!LookupPrivilegeNameW(system, &luid, name, &len))
        return RaiseLastWindowsError(call.interp);
    // A length of -1 makes Tcl read up to the terminating null, which the lookup writes on
    // success. The cast relies on Tcl_UniChar being 16 bits wide, like WCHAR.
    Tcl_SetObjResult(call.interp, Tcl_NewUnicodeObj((const Tcl_UniChar *)name, -1));
    return TCL_OK;
}

/* morvel::LookupPrivilegeDisplayName SYSTEM NAME */
int LookupPrivilegeDisplayNameCase(MorvelCall &call, MorvelResult &)
{
    if (call.objc < 3)
        return BadArgCount(call.interp);
    WCHAR name[261];
    // The call requires a place for the language identifier, but the value is not returned.
    DWORD len = ARRAYSIZE(name), lang = 0;
    if (!LookupPrivilegeDisplayNameW(call.str, call.str2, name, &len, &lang))
        return RaiseLastWindowsError(call.interp);
    Tcl_SetObjResult(call.interp, Tcl_NewUnicodeObj((const Tcl_UniChar *)name, -1));
    return TCL_OK;
}

/* morvel::AllocateLocallyUniqueId */
int AllocateLocallyUniqueIdCase(MorvelCall &call, MorvelResult &result)
{
    LUID luid;
    if (!AllocateLocallyUniqueId(&luid))
        return RaiseLastWindowsError(call.interp);
    result.SetLuid(luid);
    return MORVEL_RESULT_RECORD;
}

/* ---- Impersonation ------------------------------------------------------ */

/* morvel::ImpersonateSelf LEVEL */
int ImpersonateSelfCase(MorvelCall &call, MorvelResult &)
{
    // On success the thread goes on impersonating after the command returns, until RevertToSelf or
    // a null SetThreadToken ends it.
    if (!ImpersonateSelf((SECURITY_IMPERSONATION_LEVEL)call.num))
        return ImpersonationFailed(call.interp);
    return TCL_OK;
}

/* morvel::ImpersonateLoggedOnUser TOKEN */
int ImpersonateLoggedOnUserCase(MorvelCall &call, MorvelResult &)
{
    if (!ImpersonateLoggedOnUser((HANDLE)call.handle))
        return ImpersonationFailed(call.interp);
    return TCL_OK;
}

/* morvel::ImpersonateNamedPipeClient PIPE */
int ImpersonateNamedPipeClientCase(MorvelCall &call, MorvelResult &)
{
    if (!ImpersonateNamedPipeClient((HANDLE)call.handle))
        return ImpersonationFailed(call.interp);
    return TCL_OK;
}

/* morvel::SetThreadToken THREAD TOKEN: a null thread is the calling one,
 * a null token ends its impersonation. */
int SetThreadTokenCase(MorvelCall &call, MorvelResult &result)
{
    using namespace MorvelArg;
    void *token;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&token, nullptr), End()) != TCL_OK)
        return TCL_ERROR;
    HANDLE thread = (HANDLE)call.handle;
    // SetThreadToken takes a pointer to the thread handle, and the calling thread is meant by a
    // null pointer, not by a pointer to a null handle. A failure here leaves the thread's token as
    // it was, since this path does not go through ImpersonationFailed.
    result.SetInt(RK_OK_UNLESS_FALSE,
                  SetThreadToken(thread ? &thread : nullptr, (HANDLE)token) ? 1 : 0);
    return MORVEL_RESULT_RECORD;
}

/* morvel::RevertToSelf */
int RevertToSelfCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, RevertToSelf() ? 1 : 0);
    return MORVEL_RESULT_RECORD;
}

// The table a case stands in decides which fields of MorvelCall are filled for it. Handlers here
// take their arguments from argv, so DuplicateTokenExCase parses its token with Opaque, while
// those in callh_cases find the first handle in call.handle. Moving a case to another table means
// changing how it reads its arguments.
const MorvelCase call_cases[] = {
    {48, AllocateLocallyUniqueIdCase, "-> LUID string"},
    {51, RevertToSelfCase, "-> empty"},
    {10036, LookupPrivilegeNameCase, "system name string, LUID string -> privilege name"},
    {10045, DuplicateTokenExCase, "token handle, desired access int, security attributes list, impersonation level int, token type int -> new token \"HANDLE\""},
    {10047, AdjustTokenPrivilegesCase, "token handle, disable-all bool, privilege list -> the previous state as a privilege list"},
    {10048, PrivilegeCheckCase, "token handle, privilege list, require-all bool -> 1 or 0"},
};
const MorvelCase callu_cases[] = {
    {23, ImpersonateSelfCase, "impersonation level int -> empty"},
};
const MorvelCase callh_cases[] = {
    {27, ImpersonateLoggedOnUserCase, "token handle -> empty"},
    {64, ImpersonateNamedPipeClientCase, "pipe handle -> empty"},
    {1005, OpenProcessTokenCase, "process handle, desired access int -> token as a \"HANDLE\" opaque pointer"},
    {1006, GetTokenInformationCase, "token handle, information class int -> depends on the class"},
    {1007, SetTokenVirtualizationCase, "token handle, int (nonzero enables) -> empty"},
    {1008, SetTokenMandatoryPolicyCase, "token handle, policy int -> empty"},
    {2005, OpenThreadTokenCase, "thread handle, desired access int, open-as-self int -> token \"HANDLE\""},
    {10002, SetThreadTokenCase, "thread handle, token handle -> empty"},
    {10004, SetTokenIntegrityLevelCase, "token handle, SID and attributes list -> empty"},
};
// The strings come in str, str2 and str3, and the number after them in num.
const MorvelCase callsssd_cases[] = {
    {5, LogonUserCase, "user name, domain, password, logon type int, logon provider int -> token \"HANDLE\""},
    {13, LookupPrivilegeDisplayNameCase, "system name (empty means local), privilege name -> display name"},
    {14, LookupPrivilegeValueCase, "system name (empty means the local system), privilege name -> LUID string"},
};
const MorvelCase callpsid_cases[] = {
    {1002, CheckTokenMembershipCase, "token handle (may be the null pointer value), SID -> 1 or 0"},
    {1003, SetTokenPrimaryGroupCase, "token handle, SID -> empty"},
    {1004, SetTokenOwnerCase, "token handle, SID -> empty"},
};

// No other code here refers to these objects, and they are local to this namespace, so
// constructing them is the only link between the handlers above and the dispatcher. A new case
// array needs a table object of its own.
MorvelCaseTable call_table(MORVEL_CALL, call_cases);
MorvelCaseTable callu_table(MORVEL_CALLU, callu_cases);
MorvelCaseTable callh_table(MORVEL_CALLH, callh_cases);
MorvelCaseTable callsssd_table(MORVEL_CALLSSSD, callsssd_cases);
MorvelCaseTable callpsid_table(MORVEL_CALLPSID, callpsid_cases);

} /* namespace */
