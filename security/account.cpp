/*
 * account.cpp --
 *
 *	Accounts and the local security authority: name and SID lookups, the
 *	caller's name in its several formats, name translation, the LSA policy
 *	handle and what it answers, account rights, logon sessions.
 *
 *	LSA calls return an NTSTATUS, reported through the core's conversion
 *	to a Windows error. Every buffer LSA returns is released with the
 *	routine that goes with it before the case returns.
 */
#include "core/dispatch.h"
#include "security/security.h"
#include "security/internal.h"
#include <ntsecapi.h>
#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include <security.h>
#include <cstring>
#include <string>

namespace {

// Implements the numbered cases through which scripts translate account names and SIDs, query and
// edit LSA policy, and inspect logon sessions. The tables at the end tie each case to a command
// family; a case reads the operands already converted in MorvelCall, parses any remaining words
// from argv, calls Windows, and leaves either a Tcl result or an error in the interpreter. Policy
// work runs in order: a script opens a policy to get an LSA_HANDLE, passes that handle to the
// query and rights cases, and closes it last. No state is kept here between calls, so an opened
// handle is the script's to release.
int BadArgs(Tcl_Interp *interp)
{
    return RaiseExtensionError(interp, nullptr, MORVEL_ERROR_INVALID_ARGS);
}

/* Reports STATUS (nonzero) as its Windows error, after PREFIX when given. */
int NtStatusError(Tcl_Interp *interp, NTSTATUS status, const char *prefix = nullptr)
{
    // Clears text left by earlier steps, so that the message raised next does not start from a
    // stale result.
    Tcl_ResetResult(interp);
    return RaiseWindowsErrorWithPrefix(interp, NtStatusToWindowsError((LONG)status), prefix);
}

Tcl_Obj *WideObj(const WCHAR *s)
{
    // A null pointer becomes an empty object, so callers can place the return value straight into
    // a list without a test.
    return s ? Tcl_NewUnicodeObj((const Tcl_UniChar *)s, -1) : Tcl_NewObj();
}

/* Frees what LSA returned on every path. */
struct LsaMemory {
    // Passed by address to the LSA call to be filled in. It stays null if the call fails without
    // allocating, and the destructor then does nothing.
    void *p = nullptr;
    ~LsaMemory() { if (p) LsaFreeMemory(p); }
};
// Counterpart of LsaMemory for the logon session calls, whose buffers come from a different
// allocator and need LsaFreeReturnBuffer. The two holders are not interchangeable.
struct LsaReturnBuffer {
    void *p = nullptr;
    ~LsaReturnBuffer() { if (p) LsaFreeReturnBuffer(p); }
};

/* ---- Account lookups ---------------------------------------------------- */

const char name_prefix[] = "Error looking up account name:";
const char sid_prefix[] = "Error looking up account SID:";

// Raises CODE after PREFIX. A code of 0 is replaced by ERROR_INVALID_PARAMETER, so a lookup that
// failed without setting an error is not reported as success.
int PrefixedError(Tcl_Interp *interp, DWORD code, const char *prefix)
{
    Tcl_ResetResult(interp);
    return RaiseWindowsErrorWithPrefix(interp, code ? code : ERROR_INVALID_PARAMETER, prefix);
}

/* One two-call lookup of NAME on SYSTEM: sets {sid domain type} as the
 * result and *TYPE, or raises the prefixed error. */
int LookupName(Tcl_Interp *interp, const WCHAR *system, const WCHAR *name, SID_NAME_USE *type)
{
    DWORD sidsize = 0, domsize = 0;
    // The last error is cleared first so that 0 after a failure means that no reason was given,
    // not that an older error was picked up. Both 0 and ERROR_INSUFFICIENT_BUFFER let the lookup
    // go on to the second call.
    SetLastError(0);
    if (!LookupAccountNameW(system, name, nullptr, &sidsize, nullptr, &domsize, type)) {
        DWORD err = GetLastError();
        if (err != 0 && err != ERROR_INSUFFICIENT_BUFFER)
            return PrefixedError(interp, err, name_prefix);
    }
    // The sizing call may have left both sizes at 0, so at least one byte is requested for the
    // SID, and the domain gets one extra zeroed character that keeps it terminated.
    std::unique_ptr<void, MorvelHeapRelease> sid(HeapAllocZeroedOrPanic(sidsize ? sidsize : 1));
    std::unique_ptr<void, MorvelHeapRelease> dom(
        HeapAllocZeroedOrPanic(((size_t)domsize + 1) * sizeof(WCHAR)));
    if (!LookupAccountNameW(system, name, sid.get(), &sidsize, (WCHAR *)dom.get(), &domsize, type))
        return PrefixedError(interp, GetLastError(), name_prefix);
    // The SID is converted before the other list items are created, so a failure here leaves no
    // unowned objects behind.
    Tcl_Obj *sidobj = MorvelObjFromSid(interp, sid.get());
    if (sidobj == nullptr)
        return TCL_ERROR;
    Tcl_Obj *items[3] = {sidobj, WideObj((const WCHAR *)dom.get()), Tcl_NewIntObj((int)*type)};
    Tcl_SetObjResult(interp, Tcl_NewListObj(3, items));
    return TCL_OK;
}

/* morvel::LookupAccountName SYSTEM NAME: {sid domain type}. A name the
 * system reports as a domain is looked up again qualified by the system's
 * name (the local computer's when none was given). */
int LookupAccountNameCase(MorvelCall &call, MorvelResult &)
{
    if (call.objc < 3)
        return BadArgCount(call.interp);
    const WCHAR *name = call.str2;
    // An absent or empty name is refused before Windows is asked, with a message of its own.
    if (name == nullptr || *name == 0) {
        Tcl_ResetResult(call.interp);
        return RaiseWindowsErrorWithPrefix(call.interp, ERROR_INVALID_PARAMETER,
                                           "Empty string passed for account name.");
    }
    SID_NAME_USE type;
    if (LookupName(call.interp, call.str, name, &type) != TCL_OK)
        return TCL_ERROR;
    // Only a domain match needs the second lookup. On a computer named SRV, the name SRV can
    // resolve to the machine's own domain; the retry then asks for SRV\SRV, which can only match
    // an account inside it. The retry's result or error replaces the first one.
    if (type != SidTypeDomain)
        return TCL_OK;
    std::wstring qualified;
    if (call.str) {
        qualified = call.str;
    } else {
        WCHAR computer[MAX_COMPUTERNAME_LENGTH + 1];
        DWORD len = ARRAYSIZE(computer);
        // Without the computer name no qualified name can be built, so the domain answer already
        // in the interpreter stands.
        if (!GetComputerNameW(computer, &len))
            return TCL_OK;
        // On success GetComputerNameW sets len to the length without the terminator, so exactly
        // the name is copied.
        qualified.assign(computer, len);
    }
    qualified += L'\\';
    qualified += name;
    return LookupName(call.interp, call.str, qualified.c_str(), &type);
}

/* morvel::LookupAccountSid SYSTEM SID: {name domain type}. */
int LookupAccountSidCase(MorvelCall &call, MorvelResult &)
{
    // The system name and the SID have been taken from the arguments already, so argc counts only
    // surplus words and must be 0.
    if (call.argc != 0)
        return BadArgCount(call.interp);
    if (call.sid == nullptr)
        return PrefixedError(call.interp, ERROR_INVALID_SID, sid_prefix);
    int syslen;
    // The system name is read from the raw word. An empty one becomes a null pointer, which
    // Windows takes as the local computer.
    const WCHAR *system = (const WCHAR *)Tcl_GetUnicodeFromObj(call.word, &syslen);
    if (syslen == 0)
        system = nullptr;
    DWORD namesize = 0, domsize = 0;
    SID_NAME_USE type;
    // Same two-call pattern as LookupName: clear the last error, ask for the sizes, then allocate
    // and repeat. Here both outputs are strings, so each gets one extra character.
    SetLastError(0);
    if (!LookupAccountSidW(system, call.sid, nullptr, &namesize, nullptr, &domsize, &type)) {
        DWORD err = GetLastError();
        if (err != 0 && err != ERROR_INSUFFICIENT_BUFFER)
            return PrefixedError(call.interp, err, sid_prefix);
    }
    std::unique_ptr<void, MorvelHeapRelease> name(
        HeapAllocZeroedOrPanic(((size_t)namesize + 1) * sizeof(WCHAR)));
    std::unique_ptr<void, MorvelHeapRelease> dom(
        HeapAllocZeroedOrPanic(((size_t)domsize + 1) * sizeof(WCHAR)));
    if (!LookupAccountSidW(system, call.sid, (WCHAR *)name.get(), &namesize, (WCHAR *)dom.get(),
                           &domsize, &type))
        return PrefixedError(call.interp, GetLastError(), sid_prefix);
    Tcl_Obj *items[3] = {WideObj((const WCHAR *)name.get()), WideObj((const WCHAR *)dom.get()),
                         Tcl_NewIntObj((int)type)};
    Tcl_SetObjResult(call.interp, Tcl_NewListObj(3, items));
    return TCL_OK;
}

/* morvel::GetUserNameEx FORMAT */
int GetUserNameExCase(MorvelCall &call, MorvelResult &)
{
    // The buffer is fixed and there is no retry: a name that does not fit is raised as the Windows
    // error, unlike in TranslateNameCase.
    WCHAR name[261];
    ULONG len = ARRAYSIZE(name);
    if (!GetUserNameExW((EXTENDED_NAME_FORMAT)call.num, name, &len))
        return RaiseLastWindowsError(call.interp);
    Tcl_SetObjResult(call.interp, Tcl_NewUnicodeObj((const Tcl_UniChar *)name, -1));
    return TCL_OK;
}

/* morvel::TranslateName NAME FROM TO */
int TranslateNameCase(MorvelCall &call, MorvelResult &)
{
    WCHAR fixed[261];
    WCHAR *buf = fixed;
    ULONG len = ARRAYSIZE(fixed);
    /* The system does not always say why it failed. */
    SetLastError(0);
    BOOL ok = TranslateNameW(call.str, (EXTENDED_NAME_FORMAT)call.num,
                             (EXTENDED_NAME_FORMAT)call.num2, buf, &len);
    // Retries only if the system asks for more room than the first buffer had. If len came back as
    // 300, a 300-character buffer is taken from the call's scratch memory; a len of 261 or less
    // would gain nothing, so the first failure is raised.
    if (!ok && GetLastError() == ERROR_INSUFFICIENT_BUFFER && len > ARRAYSIZE(fixed)) {
        buf = (WCHAR *)MemLifoAlloc(call.Scratch(), len * sizeof(WCHAR), nullptr);
        // Cleared again so that the insufficient-buffer error of the first attempt cannot be
        // reported for the second.
        SetLastError(0);
        ok = TranslateNameW(call.str, (EXTENDED_NAME_FORMAT)call.num,
                            (EXTENDED_NAME_FORMAT)call.num2, buf, &len);
    }
    if (!ok)
        return RaiseLastWindowsError(call.interp);
    // On success len includes the terminator, so one is subtracted: a len of 12 gives an
    // 11-character result. The test for 0 keeps the length from becoming -1, which Tcl would take
    // as "up to the terminator".
    Tcl_SetObjResult(call.interp, Tcl_NewUnicodeObj((const Tcl_UniChar *)buf, len ? (int)len - 1 : 0));
    return TCL_OK;
}

/* ---- LSA policy ---------------------------------------------------------- */

/* The byte counts of an LSA string are 16 bits wide. */
const int kMaxLsaChars = 32767;

// Shared refusal for strings over kMaxLsaChars. 32767 characters take 65534 bytes, which fits in
// 16 bits; 32768 would take 65536 and wrap to 0.
int LsaTooLong(Tcl_Interp *interp)
{
    return RaiseExtensionError(interp,
                               "String too long: an LSA string holds at most 32767 characters.",
                               MORVEL_ERROR_LIMIT);
}

/* morvel::Morvel_LsaOpenPolicy SYSTEM ACCESS */
int LsaOpenPolicyCase(MorvelCall &call, MorvelResult &)
{
    LSA_UNICODE_STRING system;
    // The length is checked before the conversion, because the counted string stores its size in
    // 16 bits.
    if (Tcl_GetCharLength(call.objv[1]) > kMaxLsaChars)
        return LsaTooLong(call.interp);
    if (TclToCountedString(call.interp, call.objv[1], &system) != TCL_OK)
        return TCL_ERROR;
    LSA_OBJECT_ATTRIBUTES attrs;
    // LSA makes no use of these attributes but expects them to be zeroed.
    memset(&attrs, 0, sizeof attrs);
    LSA_HANDLE policy = nullptr;
    NTSTATUS status = LsaOpenPolicy(&system, &attrs, (ACCESS_MASK)call.num, &policy);
    if (status != 0)
        return NtStatusError(call.interp, status);
    // The handle is returned tagged "LSA_HANDLE", the tag LsaQueryInformationPolicyCase checks
    // for. The script owns it from here and releases it through LsaCloseCase.
    Tcl_SetObjResult(call.interp, OpaqueToTcl(policy, "LSA_HANDLE"));
    return TCL_OK;
}

/* morvel::LsaClose HANDLE: the status, never raised. */
int LsaCloseCase(MorvelCall &call, MorvelResult &result)
{
    // The status goes into the result record instead of the interpreter, and the return code says
    // so. A failed close is therefore an ordinary integer the script must look at.
    result.SetInt(RK_INT32, (int)LsaClose((LSA_HANDLE)call.handle));
    return MORVEL_RESULT_RECORD;
}

/* morvel::LsaQueryInformationPolicy HANDLE CLASS */
int LsaQueryInformationPolicyCase(MorvelCall &call, MorvelResult &)
{
    Tcl_Interp *interp = call.interp;
    void *policy;
    int cls;
    // The conversions get no interpreter, so a wrong count, a wrong handle type and a bad class
    // number all end in the same invalid-arguments error.
    if (call.argc != 2 || TclToOpaque(nullptr, call.argv[0], &policy, "LSA_HANDLE") != TCL_OK ||
        Tcl_GetIntFromObj(nullptr, call.argv[1], &cls) != TCL_OK)
        return BadArgs(interp);
    LsaMemory buf;
    NTSTATUS status = LsaQueryInformationPolicy((LSA_HANDLE)policy,
                                                (POLICY_INFORMATION_CLASS)cls, &buf.p);
    if (status != 0)
        return NtStatusError(interp, status);
    // Success without a buffer is turned into a failure status, since the branches below
    // dereference the pointer.
    if (buf.p == nullptr)
        return NtStatusError(interp, (NTSTATUS)0xC0000001L);
    if (cls == PolicyAccountDomainInformation) {
        const POLICY_ACCOUNT_DOMAIN_INFO *info = (const POLICY_ACCOUNT_DOMAIN_INFO *)buf.p;
        // Converted first, so that a failure returns before any other object has been created. The
        // strings and the SID belong to buf and must be read before it goes out of scope.
        Tcl_Obj *sid = MorvelObjFromSid(interp, info->DomainSid);
        if (sid == nullptr)
            return TCL_ERROR;
        Tcl_Obj *items[2] = {CountedStringToTcl(&info->DomainName), sid};
        return SetObjResult(interp, Tcl_NewListObj(2, items));
    }
    if (cls == PolicyDnsDomainInformation) {
        const POLICY_DNS_DOMAIN_INFO *info = (const POLICY_DNS_DOMAIN_INFO *)buf.p;
        Tcl_Obj *sid = MorvelObjFromSid(interp, info->Sid);
        if (sid == nullptr)
            return TCL_ERROR;
        Tcl_Obj *items[5] = {CountedStringToTcl(&info->Name),
                             CountedStringToTcl(&info->DnsDomainName),
                             CountedStringToTcl(&info->DnsForestName),
                             UuidToTcl(info->DomainGuid), sid};
        return SetObjResult(interp, Tcl_NewListObj(5, items));
    }
    // The class is judged only after the query has run, so a class Windows itself rejects raises
    // the Windows error, while one it answers but that has no branch above ends here. The buffer
    // is freed in both cases.
    return RaiseExtensionError(
        interp, "Invalid or unsupported information class passed to Morvel_LsaQueryInformationPolicy",
        MORVEL_ERROR_INVALID_ARGS);
}

/* A rights list as one heap block: the descriptors, then every string's
 * characters with a terminator. A string too long for the 16-bit byte
 * count is refused rather than passed with a wrapped length. */
struct RightsBlock {
    // Start of the single allocation. The Buffer pointers of the descriptors point into the same
    // block, so they are valid only while this object lives.
    LSA_UNICODE_STRING *rights = nullptr;
    ULONG count = 0;
    ~RightsBlock() { if (rights) MorvelHeapFree(rights); }
};

// Fills BLOCK from a Tcl list in two passes: the first checks and adds up the lengths, the second
// copies. On an error BLOCK is still empty, and its destructor has nothing to free.
int RightsFromObj(Tcl_Interp *interp, Tcl_Obj *obj, RightsBlock *block)
{
    int n;
    Tcl_Obj **elems;
    if (Tcl_ListObjGetElements(interp, obj, &n, &elems) != TCL_OK)
        return TCL_ERROR;
    size_t chars = 0;
    for (int i = 0; i < n; ++i) {
        int len = Tcl_GetCharLength(elems[i]);
        if (len > kMaxLsaChars)
            return LsaTooLong(interp);
        chars += (size_t)len + 1;
    }
    size_t head = (size_t)n * sizeof(LSA_UNICODE_STRING);
    // Descriptors come first because they need pointer alignment. With 16-byte descriptors, two
    // strings of 3 and 4 characters need 32 + (4 + 5) * 2 + 1 = 51 bytes. The extra byte keeps the
    // request above zero for an empty list.
    block->rights = (LSA_UNICODE_STRING *)HeapAllocOrPanic(head + chars * sizeof(WCHAR) + 1);
    block->count = (ULONG)n;
    WCHAR *p = (WCHAR *)((char *)block->rights + head);
    for (int i = 0; i < n; ++i) {
        int len;
        const Tcl_UniChar *s = Tcl_GetUnicodeFromObj(elems[i], &len);
        memcpy(p, s, (size_t)len * sizeof(WCHAR));
        p[len] = 0;
        block->rights[i].Buffer = p;
        // Both counts are in bytes and leave out the terminator: 3 characters give 6. The length
        // check in the first pass is what makes the cast to USHORT lossless.
        block->rights[i].Length = block->rights[i].MaximumLength = (USHORT)(len * 2);
        // Steps over the characters and their terminator, matching the len + 1 counted per string
        // in the first pass.
        p += len + 1;
    }
    return TCL_OK;
}

/* The policy handle of the account-rights cases: any typed pointer, as
 * morvel::CallPSID converted it. */
int CheckNoExtra(MorvelCall &call, int want)
{
    return call.argc == want ? TCL_OK : BadArgCount(call.interp);
}

/* morvel::Morvel_LsaEnumerateAccountRights HANDLE SID */
int LsaEnumerateAccountRightsCase(MorvelCall &call, MorvelResult &)
{
    if (CheckNoExtra(call, 0) != TCL_OK)
        return TCL_ERROR;
    if (call.sid == nullptr)
        return SecurityWindowsError(call.interp, ERROR_INVALID_SID);
    LsaMemory buf;
    ULONG count = 0;
    NTSTATUS status = LsaEnumerateAccountRights((LSA_HANDLE)call.handle, call.sid,
                                                (PLSA_UNICODE_STRING *)&buf.p, &count);
    // LSA reports an account that holds no rights with a failure status, so such an account raises
    // this error rather than giving an empty list.
    if (status != 0)
        return NtStatusError(call.interp, status, "Could not enumerate account rights:");
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    const LSA_UNICODE_STRING *rights = (const LSA_UNICODE_STRING *)buf.p;
    for (ULONG i = 0; rights && i < count; ++i)
        Tcl_ListObjAppendElement(nullptr, list, CountedStringToTcl(&rights[i]));
    Tcl_SetObjResult(call.interp, list);
    return TCL_OK;
}

/* morvel::LsaAddAccountRights HANDLE SID RIGHTS ?ignored? */
int LsaAddAccountRightsCase(MorvelCall &call, MorvelResult &)
{
    // A second word is accepted for the caller's convenience of form but is not read.
    if (call.argc != 1 && call.argc != 2)
        return BadArgCount(call.interp);
    if (call.sid == nullptr)
        return SecurityWindowsError(call.interp, ERROR_INVALID_SID);
    RightsBlock block;
    // The block must outlive the LSA call, which reads the descriptors and strings in place; its
    // destructor frees them on return.
    if (RightsFromObj(call.interp, call.argv[0], &block) != TCL_OK)
        return TCL_ERROR;
    NTSTATUS status = LsaAddAccountRights((LSA_HANDLE)call.handle, call.sid, block.rights,
                                          block.count);
    if (status != 0)
        return NtStatusError(call.interp, status);
    return TCL_OK;
}

/* morvel::LsaRemoveAccountRights HANDLE SID REMOVEALL RIGHTS */
int LsaRemoveAccountRightsCase(MorvelCall &call, MorvelResult &)
{
    if (call.argc != 2)
        return BadArgCount(call.interp);
    if (call.sid == nullptr)
        return SecurityWindowsError(call.interp, ERROR_INVALID_SID);
    int all;
    if (Tcl_GetIntFromObj(call.interp, call.argv[0], &all) != TCL_OK)
        return TCL_ERROR;
    RightsBlock block;
    // The rights list is parsed even when all rights are to be removed, so a malformed list or an
    // overlong string fails the command in that case too.
    if (RightsFromObj(call.interp, call.argv[1], &block) != TCL_OK)
        return TCL_ERROR;
    // The comparison reduces the integer to 0 or 1 before it becomes a one-byte BOOLEAN. Passed
    // directly, 256 would be cut down to 0 and read as "not all".
    NTSTATUS status = LsaRemoveAccountRights((LSA_HANDLE)call.handle, call.sid, all != 0,
                                             block.rights, block.count);
    if (status != 0)
        return NtStatusError(call.interp, status);
    return TCL_OK;
}

/* morvel::Morvel_LsaEnumerateAccountsWithUserRight HANDLE RIGHT */
int LsaEnumerateAccountsWithUserRightCase(MorvelCall &call, MorvelResult &)
{
    Tcl_Interp *interp = call.interp;
    if (call.argc != 1)
        return BadArgCount(interp);
    LSA_UNICODE_STRING right;
    // Same order as in LsaOpenPolicyCase: the length limit first, then the conversion to a counted
    // string.
    if (Tcl_GetCharLength(call.argv[0]) > kMaxLsaChars)
        return LsaTooLong(interp);
    if (TclToCountedString(interp, call.argv[0], &right) != TCL_OK)
        return TCL_ERROR;
    LsaMemory buf;
    ULONG count = 0;
    NTSTATUS status = LsaEnumerateAccountsWithUserRight((LSA_HANDLE)call.handle, &right, &buf.p,
                                                        &count);
    if (status != 0)
        return NtStatusError(interp, status,
                             "Could not enumerate accounts with specified privileges:");
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    const LSA_ENUMERATION_INFORMATION *info = (const LSA_ENUMERATION_INFORMATION *)buf.p;
    for (ULONG i = 0; info && i < count; ++i) {
        Tcl_Obj *sid = MorvelObjFromSid(interp, info[i].Sid);
        if (sid == nullptr) {
            // The list has not been handed to the interpreter yet, so it is discarded here. The
            // error left by the SID conversion stays as the result.
            DiscardUnusedObj(list);
            return TCL_ERROR;
        }
        Tcl_ListObjAppendElement(nullptr, list, sid);
    }
    Tcl_SetObjResult(interp, list);
    return TCL_OK;
}

/* ---- Logon sessions ------------------------------------------------------ */

/* morvel::LsaEnumerateLogonSessions: the sessions' LUIDs. */
int LsaEnumerateLogonSessionsCase(MorvelCall &call, MorvelResult &)
{
    ULONG count = 0;
    LsaReturnBuffer buf;
    // The array of LUIDs is allocated by the call and freed by LsaReturnBuffer. Each LUID can be
    // passed back as text to LsaGetLogonSessionDataCase.
    NTSTATUS status = LsaEnumerateLogonSessions(&count, (PLUID *)&buf.p);
    if (status != 0)
        return NtStatusError(call.interp, status);
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    const LUID *ids = (const LUID *)buf.p;
    for (ULONG i = 0; ids && i < count; ++i)
        Tcl_ListObjAppendElement(nullptr, list, LuidToTcl(ids[i]));
    Tcl_SetObjResult(call.interp, list);
    return TCL_OK;
}

/* Whether a structure of SIZE bytes holds the member at OFFSET of LENGTH. */
bool Holds(ULONG size, size_t offset, size_t length)
{
    // The whole member must fit, not just its start: with a size of 100, a 16-byte member at
    // offset 88 would end at 104 and is not held.
    return size >= offset + length;
}

/* morvel::LsaGetLogonSessionData LUID: the session's data as a flat list;
 * the members newer systems added only when the structure holds them. */
int LsaGetLogonSessionDataCase(MorvelCall &call, MorvelResult &)
{
    Tcl_Interp *interp = call.interp;
    LUID luid;
    if (call.argc != 1 || TclToLuid(nullptr, call.argv[0], &luid) != TCL_OK)
        return BadArgs(interp);
    LsaReturnBuffer buf;
    NTSTATUS status = LsaGetLogonSessionData(&luid, (PSECURITY_LOGON_SESSION_DATA *)&buf.p);
    if (status != 0)
        return NtStatusError(interp, status);
    // Success without data is not an error here: the script gets an empty result and must allow
    // for it before reading names from the list.
    if (buf.p == nullptr) {
        Tcl_ResetResult(interp);
        return TCL_OK;
    }
    const SECURITY_LOGON_SESSION_DATA *d = (const SECURITY_LOGON_SESSION_DATA *)buf.p;
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    // Appends one name and its value, which keeps the list even in length. The list is still
    // unshared at this point, as Tcl requires for appending.
    auto add = [list](const char *name, Tcl_Obj *value) {
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(name, -1));
        Tcl_ListObjAppendElement(nullptr, list, value);
    };
    add("LogonId", LuidToTcl(d->LogonId));
    add("UserName", CountedStringToTcl(&d->UserName));
    add("LogonDomain", CountedStringToTcl(&d->LogonDomain));
    add("AuthenticationPackage", CountedStringToTcl(&d->AuthenticationPackage));
    add("LogonType", Tcl_NewIntObj((int)d->LogonType));
    add("Session", Tcl_NewIntObj((int)d->Session));
    // A missing or invalid SID gives an empty value instead of failing the whole call, so the
    // conversion gets no interpreter to write an error to.
    Tcl_Obj *sid = d->Sid && IsValidSid(d->Sid) ? MorvelObjFromSid(nullptr, d->Sid) : nullptr;
    add("Sid", sid ? sid : Tcl_NewObj());
    // The raw 64-bit system time is returned, with no conversion to Tcl's clock seconds.
    add("LogonTime", Tcl_NewWideIntObj((Tcl_WideInt)d->LogonTime.QuadPart));
    const size_t us = sizeof(LSA_UNICODE_STRING);
    // The size the system wrote into the structure decides which of these members may be read. A
    // script must therefore look them up by name and expect them to be absent.
    if (Holds(d->Size, offsetof(SECURITY_LOGON_SESSION_DATA, LogonServer), us))
        add("LogonServer", CountedStringToTcl(&d->LogonServer));
    if (Holds(d->Size, offsetof(SECURITY_LOGON_SESSION_DATA, DnsDomainName), us))
        add("DnsDomainName", CountedStringToTcl(&d->DnsDomainName));
    if (Holds(d->Size, offsetof(SECURITY_LOGON_SESSION_DATA, Upn), us))
        add("Upn", CountedStringToTcl(&d->Upn));
    Tcl_SetObjResult(interp, list);
    return TCL_OK;
}

// In these tables a row holds the case number, its handler and a description of arguments and
// result. Numbers are unique only within a family: 1005 is TranslateNameCase in one table and
// LsaEnumerateAccountRightsCase in another.
const MorvelCase call_cases[] = {
    {50, LsaEnumerateLogonSessionsCase, "-> list of LUID strings"},
    {10018, LsaQueryInformationPolicyCase, "LSA handle, information class int -> see the table above"},
    {10019, LsaGetLogonSessionDataCase, "LUID string -> logon session data list, or empty when the system returns no data"},
};
const MorvelCase callu_cases[] = {
    {22, GetUserNameExCase, "name format int -> the name (buffer of 261 characters)"},
};
const MorvelCase calls_cases[] = {
    {502, LsaOpenPolicyCase, "system name (LSA string), desired access int -> \"LSA_HANDLE\""},
    {1005, TranslateNameCase, "account name, source format int, target format int -> the translated name"},
};
const MorvelCase callh_cases[] = {
    {26, LsaCloseCase, "LSA handle -> the status returned, as an integer (never raised)"},
    {10003, LsaEnumerateAccountsWithUserRightCase, "LSA handle, right name -> list of SID strings"},
};
const MorvelCase callsssd_cases[] = {
    {1, LookupAccountNameCase, "system name (empty means local), account name -> {sid domain type}"},
};
// The first word differs by case: the account lookup reads it as text from call.word, while the
// rights cases take it as a policy handle from call.handle.
const MorvelCase callpsid_cases[] = {
    {2, LookupAccountSidCase, "system name (empty means local), SID -> {name domain type}"},
    {1005, LsaEnumerateAccountRightsCase, "LSA handle, SID -> list of right names"},
    {1006, LsaRemoveAccountRightsCase, "LSA handle, SID, remove-all int, rights list -> empty"},
    {1007, LsaAddAccountRightsCase, "LSA handle, SID, rights list -> empty"},
};

// The table objects are built during static initialization, before any command runs, and refer to
// the arrays above. A new case needs only a row in the array of its family.
MorvelCaseTable call_table(MORVEL_CALL, call_cases);
MorvelCaseTable callu_table(MORVEL_CALLU, callu_cases);
MorvelCaseTable calls_table(MORVEL_CALLS, calls_cases);
MorvelCaseTable callh_table(MORVEL_CALLH, callh_cases);
MorvelCaseTable callsssd_table(MORVEL_CALLSSSD, callsssd_cases);
MorvelCaseTable callpsid_table(MORVEL_CALLPSID, callpsid_cases);

} /* namespace */
