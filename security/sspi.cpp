/*
 * sspi.cpp --
 *
 *	Security support provider contexts from either side of the handshake,
 *	what an established context tells and does (attributes, its token,
 *	impersonation, signing and sealing messages), the authentication
 *	identity block that carries a user's password to a package, and random
 *	bytes from a cryptographic provider.
 *
 *	Credential, context and provider handles travel as plain integers, so a
 *	script could hand back a value the system never issued, or one already
 *	released; several providers dereference such values, and releasing a
 *	credential twice corrupts some implementations' heaps. Every handle
 *	issued here is therefore recorded in a process-wide set, and a handle
 *	not in its set is refused before any system call. Releasing a handle
 *	takes it out of the set first, so a second release is refused too.
 *
 *	Passwords reach this file only inside authentication identities. The
 *	identity block is wiped before it is freed, and no result, message or
 *	log entry ever includes its contents.
 */
#include "core/dispatch.h"
#include "core/seh_guard.h"
#include "security/security.h"
#include "security/internal.h"
#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include <security.h>
#include <sspi.h>
#include <wincrypt.h>
#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>
#include <set>
#include <utility>

namespace {

/* ---- Issued handles ------------------------------------------------------ */

/* A set of issued handles; any thread. */
template <typename Key>
class IssuedSet {
public:
    void Add(const Key &k)
    {
        // The lock covers the whole insert. Adding a key that is already present leaves the set as
        // it was, so a handle value the system hands out again is still held once and one Take
        // removes it.
        std::lock_guard<std::mutex> lock(mutex_);
        keys_.insert(k);
    }
    bool Has(const Key &k)
    {
        // The answer holds only for the moment of the call: the lock is gone when Has returns, so
        // another thread may Take the same key before the caller uses the handle.
        std::lock_guard<std::mutex> lock(mutex_);
        return keys_.count(k) != 0;
    }
    /* True if K was issued; it is no longer. */
    bool Take(const Key &k)
    {
        // Test and removal are one step under the lock. When two threads release the same handle,
        // erase returns 1 to one of them and 0 to the other, so only one goes on to the system
        // call.
        std::lock_guard<std::mutex> lock(mutex_);
        return keys_.erase(k) != 0;
    }

private:
    std::mutex mutex_;
    // An ordered set, so Key must have operator<. The pair in HandleKey supplies it by comparing
    // the lower word first and then the upper.
    std::set<Key> keys_;
};

// Both words of a security handle together identify it; two handles that share only one word are
// different keys.
typedef std::pair<ULONG_PTR, ULONG_PTR> HandleKey;

HandleKey KeyOf(const SecHandle &h)
{
    return HandleKey(h.dwLower, h.dwUpper);
}

/* Process-wide, guarded by their own locks: credentials and contexts the
 * system issued to this module, and providers it acquired. */
IssuedSet<HandleKey> &Credentials()
{
    // A function-local static is built on first use, and C++11 makes that safe when several
    // threads arrive at once. It also spares callers any dependence on the order of static
    // initialisation.
    static IssuedSet<HandleKey> set;
    return set;
}
IssuedSet<HandleKey> &Contexts()
{
    static IssuedSet<HandleKey> set;
    return set;
}
IssuedSet<HCRYPTPROV> &Providers()
{
    // Provider handles have their own set, so a number issued as a provider is never accepted as a
    // credential or context, or the reverse.
    static IssuedSet<HCRYPTPROV> set;
    return set;
}

/* Authentication identities, each with its block size for the wipe. */
std::mutex identities_mutex;
// The key is the block's address as handed to the script. The size has to be kept because the
// block's length depends on its strings and FreeIdentity must wipe all of it.
std::map<void *, size_t> identities;

// The same tag is used when the pointer is wrapped, when it is unwrapped for freeing, and in the
// strcmp of AcquireCredentialsHandleCase. Changing the text in only one of those places would
// break the match.
const char identity_type[] = "SEC_WINNT_AUTH_IDENTITY_W*";

/* ---- Helpers ------------------------------------------------------------- */

/* An SSPI status as the Windows error of that value. */
int StatusError(Tcl_Interp *interp, SECURITY_STATUS status)
{
    // Any text left by earlier steps is cleared before the error is raised. Unlike
    // SecurityWindowsError, the status is passed on as it is, with no replacement for zero, so
    // callers come here only with a failing status.
    Tcl_ResetResult(interp);
    return RaiseWindowsError(interp, (DWORD)status);
}

Tcl_Obj *WideObj(const WCHAR *s)
{
    // A null string becomes an empty object rather than an error, since packages may leave
    // optional strings unset. Tcl copies the characters, so the caller may free the source right
    // after.
    return s ? Tcl_NewUnicodeObj((const Tcl_UniChar *)s, -1) : Tcl_NewObj();
}

Tcl_Obj *TimeStampObj(const TimeStamp &ts)
{
    // Joins the halves into one 64-bit count: HighPart 1 and LowPart 2 give 1 * 4294967296 + 2 =
    // 4294967298. LowPart is unsigned, so its top bit cannot spill into the high half.
    return Tcl_NewWideIntObj((Tcl_WideInt)(((ULONGLONG)(DWORD)ts.HighPart << 32) | ts.LowPart));
}

/* ---- Security handles: {dwLower dwUpper} --------------------------------- */

int HandleFormatError(Tcl_Interp *interp)
{
    return SecurityFormatError(interp, "Invalid security handle format");
}

// Only parses; it does not ask whether the handle was issued. The release commands use it directly
// because they follow it with Take, while commands that use a handle go through IssuedHandle.
int SecHandleFromObj(Tcl_Interp *interp, Tcl_Obj *obj, SecHandle *h)
{
    int n;
    Tcl_Obj **elems;
    // The null interpreter keeps Tcl's own list and number messages out of the result, so every
    // malformed handle gives the same format error.
    if (Tcl_ListObjGetElements(nullptr, obj, &n, &elems) != TCL_OK || n != 2)
        return HandleFormatError(interp);
    Tcl_WideInt lower, upper;
    if (Tcl_GetWideIntFromObj(nullptr, elems[0], &lower) != TCL_OK ||
        Tcl_GetWideIntFromObj(nullptr, elems[1], &upper) != TCL_OK)
        return HandleFormatError(interp);
    // The casts bring back the bits SecHandleToObj wrote. In a 64-bit process a word with its top
    // bit set appears to the script as a negative number and converts back to the same value.
    h->dwLower = (ULONG_PTR)lower;
    h->dwUpper = (ULONG_PTR)upper;
    return TCL_OK;
}

Tcl_Obj *SecHandleToObj(const SecHandle &h)
{
    // Both words are written even when one is zero, because SecHandleFromObj insists on exactly
    // two elements.
    Tcl_Obj *items[2] = {Tcl_NewWideIntObj((Tcl_WideInt)h.dwLower),
                         Tcl_NewWideIntObj((Tcl_WideInt)h.dwUpper)};
    return Tcl_NewListObj(2, items);
}

/* A handle word that must name a handle of SET. */
int IssuedHandle(Tcl_Interp *interp, Tcl_Obj *obj, IssuedSet<HandleKey> &set, SecHandle *h)
{
    if (SecHandleFromObj(interp, obj, h) != TCL_OK)
        return TCL_ERROR;
    // The membership test comes before any system call sees the value. A well-formed pair that is
    // not in the set gives SEC_E_INVALID_HANDLE, while a malformed one has already given the
    // format error above.
    if (!set.Has(KeyOf(*h)))
        return StatusError(interp, SEC_E_INVALID_HANDLE);
    return TCL_OK;
}

// Binds the check to the credential set, so a context handle passed where a credential belongs is
// refused unless the same pair was also issued as a credential.
int CredentialFromObj(Tcl_Interp *interp, Tcl_Obj *obj, SecHandle *h)
{
    return IssuedHandle(interp, obj, Credentials(), h);
}
int ContextFromObj(Tcl_Interp *interp, Tcl_Obj *obj, SecHandle *h)
{
    return IssuedHandle(interp, obj, Contexts(), h);
}
/* The previous context of a handshake: the empty list for none. */
int PreviousContextFromObj(Tcl_Interp *interp, Tcl_Obj *obj, SecHandle **hp)
{
    int n;
    // On entry *hp must point at storage for a handle. An empty list replaces that pointer with
    // null, which the handshake calls take as a first leg; otherwise the storage it points at is
    // filled in. A value that is not a list falls through and gets the handle format error.
    if (Tcl_ListObjLength(nullptr, obj, &n) == TCL_OK && n == 0) {
        *hp = nullptr;
        return TCL_OK;
    }
    return ContextFromObj(interp, obj, *hp);
}

/* ---- Buffer lists: {{type bytes} ...} ------------------------------------ */

/* The native form of a buffer list; every block is its own. */
struct BufferList {
    // Starts as a valid descriptor with no buffers, so the destructor and OrNull work even if
    // parsing never begins.
    SecBufferDesc desc = {SECBUFFER_VERSION, 0, nullptr};
    ~BufferList()
    {
        // cBuffers counts just the entries that BufferListFromObj reached, so after a failure
        // halfway the loop frees what was allocated and does not touch the rest of the array.
        for (ULONG i = 0; i < desc.cBuffers; ++i)
            if (desc.pBuffers[i].pvBuffer)
                MorvelHeapFree(desc.pBuffers[i].pvBuffer);
        if (desc.pBuffers)
            MorvelHeapFree(desc.pBuffers);
    }
    /* The descriptor, or none for an empty list. */
    SecBufferDesc *OrNull() { return desc.cBuffers ? &desc : nullptr; }
};

// One message for every kind of malformed buffer list, whether the outer list, a pair or a type is
// at fault.
int BufferFormatError(Tcl_Interp *interp)
{
    return SecurityFormatError(interp, "Invalid SecBuffer format");
}

/* With READONLY each type gets the read-only bit. */
int BufferListFromObj(Tcl_Interp *interp, Tcl_Obj *obj, BufferList *bl, bool readonly)
{
    int n;
    Tcl_Obj **elems;
    if (Tcl_ListObjGetElements(nullptr, obj, &n, &elems) != TCL_OK)
        return BufferFormatError(interp);
    // An empty list leaves the descriptor at zero buffers and allocates nothing; OrNull then turns
    // it into a null pointer for the system call.
    if (n == 0)
        return TCL_OK;
    // The array is sized for all n entries up front, so the SecBuffer reference taken in the loop
    // stays valid.
    bl->desc.pBuffers = (SecBuffer *)HeapAllocZeroedOrPanic((size_t)n * sizeof(SecBuffer));
    for (int i = 0; i < n; ++i) {
        int m, type, len;
        Tcl_Obj **pair;
        if (Tcl_ListObjGetElements(nullptr, elems[i], &m, &pair) != TCL_OK || m != 2 ||
            Tcl_GetIntFromObj(nullptr, pair[0], &type) != TCL_OK)
            return BufferFormatError(interp);
        const unsigned char *bytes = Tcl_GetByteArrayFromObj(pair[1], &len);
        // The count goes up as each entry is taken. If the third pair of a list is malformed,
        // cBuffers is 2 at that point and the destructor frees exactly two blocks and the array.
        SecBuffer &b = bl->desc.pBuffers[bl->desc.cBuffers++];
        // The read-only flag is the top bit and leaves the type number intact: a token buffer of
        // type 2 becomes 0x80000002.
        b.BufferType = (ULONG)type | (readonly ? SECBUFFER_READONLY : 0);
        b.cbBuffer = (ULONG)len;
        // An empty value still gets a one-byte block, so pvBuffer is not null although cbBuffer is
        // 0. The bytes are copied because the system may write to the buffer, and a Tcl value may
        // be shared.
        b.pvBuffer = HeapAllocOrPanic(len ? (size_t)len : 1);
        memcpy(b.pvBuffer, bytes, (size_t)len);
    }
    return TCL_OK;
}

Tcl_Obj *BufferListToObj(const SecBufferDesc *desc)
{
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    // A missing descriptor or one of another version gives an empty list instead of being read
    // with the wrong layout.
    if (desc == nullptr || desc->ulVersion != SECBUFFER_VERSION)
        return list;
    for (ULONG i = 0; i < desc->cBuffers; ++i) {
        const SecBuffer &b = desc->pBuffers[i];
        // A buffer with no memory is reported as zero bytes whatever its cbBuffer says, so no
        // length is ever read through a null pointer.
        Tcl_Obj *pair[2] = {
            Tcl_NewIntObj((int)b.BufferType),
            Tcl_NewByteArrayObj((const unsigned char *)b.pvBuffer, b.pvBuffer ? (int)b.cbBuffer : 0)};
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewListObj(2, pair));
    }
    return list;
}

/* ---- Packages ------------------------------------------------------------ */

Tcl_Obj *PackageToObj(const SecPkgInfoW &p)
{
    // Names and values alternate, six pairs in twelve elements, so a script can read the record as
    // a dictionary. The order of the pairs is part of what scripts see.
    Tcl_Obj *items[12] = {
        Tcl_NewStringObj("fCapabilities", -1), Tcl_NewWideIntObj((Tcl_WideInt)p.fCapabilities),
        Tcl_NewStringObj("wVersion", -1), Tcl_NewIntObj(p.wVersion),
        Tcl_NewStringObj("wRPCID", -1), Tcl_NewIntObj(p.wRPCID),
        Tcl_NewStringObj("cbMaxToken", -1), Tcl_NewWideIntObj((Tcl_WideInt)p.cbMaxToken),
        Tcl_NewStringObj("Name", -1), WideObj(p.Name),
        Tcl_NewStringObj("Comment", -1), WideObj(p.Comment)};
    return Tcl_NewListObj(12, items);
}

/* morvel::EnumerateSecurityPackages */
int EnumerateSecurityPackagesCase(MorvelCall &call, MorvelResult &)
{
    ULONG count = 0;
    SecPkgInfoW *pkgs = nullptr;
    SECURITY_STATUS status = EnumerateSecurityPackagesW(&count, &pkgs);
    if (status != SEC_E_OK) {
        // The array is released on the failing path too, in case the system set it before
        // reporting the error.
        if (pkgs)
            FreeContextBuffer(pkgs);
        return StatusError(call.interp, status);
    }
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    // A null array ends the loop at once even if count is not zero. PackageToObj copies every
    // string, so the array can be freed as soon as the list is built.
    for (ULONG i = 0; pkgs && i < count; ++i)
        Tcl_ListObjAppendElement(nullptr, list, PackageToObj(pkgs[i]));
    if (pkgs)
        FreeContextBuffer(pkgs);
    Tcl_SetObjResult(call.interp, list);
    return TCL_OK;
}

/* ---- Authentication identities ------------------------------------------- */

/* morvel::Morvel_Allocate_SEC_WINNT_AUTH_IDENTITY USER DOMAIN PASSWORD: one
 * block holding the structure and the three strings. */
int AllocateAuthIdentityCase(MorvelCall &call, MorvelResult &)
{
    // The count includes the command word, so 4 means the three strings. Those arrive already
    // converted in str, str2 and str3, and the last two must not be null since wcslen reads them.
    if (call.objc != 4)
        return BadArgCount(call.interp);
    const WCHAR *parts[3] = {call.str ? call.str : L"", call.str2, call.str3};
    size_t lens[3];
    size_t size = sizeof(SEC_WINNT_AUTH_IDENTITY_W);
    for (int i = 0; i < 3; ++i) {
        lens[i] = wcslen(parts[i]);
        if (lens[i] > 0x7FFFFFFF)
            return RaiseExtensionError(call.interp, nullptr, MORVEL_ERROR_LIMIT);
        // Adds each string with its terminator. User "bob", an empty domain and password "pw" need
        // 4 + 1 + 3 = 8 characters, which is 16 bytes after the structure.
        size += (lens[i] + 1) * sizeof(WCHAR);
    }
    SEC_WINNT_AUTH_IDENTITY_W *id = (SEC_WINNT_AUTH_IDENTITY_W *)HeapAllocZeroedOrPanic(size);
    // The strings begin right behind the structure. Keeping everything in one block means one wipe
    // and one free cover the password as well as the pointers to it.
    WCHAR *p = (WCHAR *)(id + 1);
    // These two tables and parts share one order: user, domain, password. The loop below pairs
    // them by index, so a change to one must be made in all three.
    unsigned short **fields[3] = {&id->User, &id->Domain, &id->Password};
    unsigned long *lengths[3] = {&id->UserLength, &id->DomainLength, &id->PasswordLength};
    for (int i = 0; i < 3; ++i) {
        memcpy(p, parts[i], lens[i] * sizeof(WCHAR));
        p[lens[i]] = 0;
        *fields[i] = (unsigned short *)p;
        *lengths[i] = (unsigned long)lens[i];
        // Steps over the terminator to the next free character. The recorded lengths leave the
        // terminator out: for "bob", UserLength is 3 while p moves by 4.
        p += lens[i] + 1;
    }
    // Tells the package that the strings are 16-bit characters and the lengths count characters,
    // not bytes.
    id->Flags = SEC_WINNT_AUTH_IDENTITY_UNICODE;
    {
        // The block is recorded before its pointer is given to the script, so the pointer is known
        // by the time it can come back.
        std::lock_guard<std::mutex> lock(identities_mutex);
        identities[id] = size;
    }
    Tcl_SetObjResult(call.interp, OpaqueToTcl(id, identity_type));
    return TCL_OK;
}

/* Removes ID from the issued identities, wipes and frees it. Returns false
 * if it was not one. */
bool FreeIdentity(void *id)
{
    size_t size;
    {
        // Lookup and removal share one lock, so of two threads freeing the same pointer only one
        // finds it. The wipe runs after the lock is released, when the block is no longer in the
        // map.
        std::lock_guard<std::mutex> lock(identities_mutex);
        auto it = identities.find(id);
        if (it == identities.end())
            return false;
        size = it->second;
        identities.erase(it);
    }
    // SecureZeroMemory is used because a plain memset just before a free may be optimised away. It
    // covers the full recorded size, strings included, and has to come before the free.
    SecureZeroMemory(id, size);
    MorvelHeapFree(id);
    return true;
}

bool IsIdentity(void *id)
{
    // Looks up the address only and never reads through it, so it can be asked about any pointer
    // value.
    std::lock_guard<std::mutex> lock(identities_mutex);
    return identities.count(id) != 0;
}

/* morvel::Morvel_Free_SEC_WINNT_AUTH_IDENTITY POINTER */
int FreeAuthIdentityCase(MorvelCall &call, MorvelResult &)
{
    void *id;
    // The pointer is objv[1] because objv[0] is the command word, unlike argv elsewhere in this
    // file, which starts at the first argument.
    if (TclToOpaque(call.interp, call.objv[1], &id, identity_type) != TCL_OK)
        return TCL_ERROR;
    // Freeing a null pointer succeeds and does nothing. Any other address must be in the map, so
    // freeing the same identity twice gives ERROR_INVALID_HANDLE.
    if (id == nullptr)
        return TCL_OK;
    if (!FreeIdentity(id))
        return SecurityWindowsError(call.interp, ERROR_INVALID_HANDLE);
    return TCL_OK;
}

/* ---- Credentials --------------------------------------------------------- */

struct AcquireArgs {
    // Carries the arguments in and the results out through one pointer, because AcquireCall must
    // have the single void * parameter that MorvelGuardedCall works with.
    WCHAR *principal;
    WCHAR *package;
    ULONG use;
    LUID *logon;
    void *auth;
    CredHandle cred;
    TimeStamp expiry;
    SECURITY_STATUS status;
};

void AcquireCall(void *p)
{
    // Stores the status instead of returning it. If a fault cuts the call short the status is
    // never written, so the caller looks at the guard's result first.
    AcquireArgs *a = (AcquireArgs *)p;
    a->status = AcquireCredentialsHandleW(a->principal, a->package, a->use, a->logon, a->auth,
                                          nullptr, nullptr, &a->cred, &a->expiry);
}

/* morvel::AcquireCredentialsHandle PRINCIPAL PACKAGE USE LOGONID AUTHDATA:
 * {credential expiry}. Authentication data other than an identity issued
 * here is read by the package from wherever the pointer says; a fault
 * doing so is reported rather than allowed to end the process. */
int AcquireCredentialsHandleCase(MorvelCall &call, MorvelResult &)
{
    using namespace MorvelArg;
    Tcl_Interp *interp = call.interp;
    const WCHAR *principal, *package;
    int use;
    // logon starts at the local storage, and the argument parser can change it to null when no
    // logon ID is given. The system reads a null pointer as no particular logon session.
    LUID luid, *logon = &luid;
    void *auth;
    // The null type in Opaque accepts a pointer of any type, so the type has to be looked at
    // separately below.
    if (MorvelGetArgs(interp, call.argc, call.argv, WStrEmptyNull(&principal), WStr(&package),
                      Int(&use), ArgVar(&logon, TclToLuidOrNull), Opaque(&auth, nullptr),
                      End()) != TCL_OK)
        return TCL_ERROR;
    AcquireArgs a = {const_cast<WCHAR *>(principal), const_cast<WCHAR *>(package), (ULONG)use,
                     logon, auth, {}, {}, 0};
    const char *type = nullptr;
    if (auth) {
        Tcl_Obj *t;
        // Element 1 of the pointer's script form is its type tag. A value without one leaves type
        // null, and the tag test below is then skipped.
        if (Tcl_ListObjIndex(nullptr, call.argv[4], 1, &t) == TCL_OK && t)
            type = Tcl_GetString(t);
    }
    // A pointer that claims to be an identity but is not in the map was freed or made up, so it is
    // refused outright rather than tried under the guard.
    if (auth && type && strcmp(type, identity_type) == 0 && !IsIdentity(auth))
        return SecurityWindowsError(interp, ERROR_INVALID_HANDLE);
    // Two cases call directly: no authentication data, and a live identity whose layout is known.
    // Pointers of other types run under the guard, where a fault comes back as a nonzero result
    // and becomes ERROR_NOACCESS.
    if (auth && !IsIdentity(auth)) {
        if (MorvelGuardedCall(AcquireCall, &a) != 0)
            return SecurityWindowsError(interp, ERROR_NOACCESS);
    } else {
        AcquireCall(&a);
    }
    if (a.status != SEC_E_OK)
        return StatusError(interp, a.status);
    // Recorded only after success, since a failed call yields no credential to release.
    Credentials().Add(KeyOf(a.cred));
    Tcl_Obj *items[2] = {SecHandleToObj(a.cred), TimeStampObj(a.expiry)};
    Tcl_SetObjResult(interp, Tcl_NewListObj(2, items));
    return TCL_OK;
}

/* morvel::FreeCredentialsHandle CREDENTIAL */
int FreeCredentialsHandleCase(MorvelCall &call, MorvelResult &)
{
    CredHandle cred;
    // Reads argv[0] without testing argc, so the case has to be reached with its one word present.
    if (SecHandleFromObj(call.interp, call.argv[0], &cred) != TCL_OK)
        return TCL_ERROR;
    // Take comes before the system call. If the release itself then fails, the handle stays out of
    // the set and cannot be tried again.
    if (!Credentials().Take(KeyOf(cred)))
        return StatusError(call.interp, SEC_E_INVALID_HANDLE);
    SECURITY_STATUS status = FreeCredentialsHandle(&cred);
    if (status != SEC_E_OK)
        return StatusError(call.interp, status);
    return TCL_OK;
}

/* ---- The handshake ------------------------------------------------------- */

const char *HandshakeWord(SECURITY_STATUS status, bool accepting)
{
    // Sorts statuses into handshake progress and failure: a null return means the status is to be
    // raised as an error. An incomplete message counts as progress only when accepting, where it
    // means that more input bytes are needed.
    switch (status) {
    case SEC_E_OK: return "ok";
    case SEC_I_CONTINUE_NEEDED: return "continue";
    case SEC_I_COMPLETE_NEEDED: return "complete";
    case SEC_I_COMPLETE_AND_CONTINUE: return "complete_and_continue";
    case SEC_E_INCOMPLETE_MESSAGE: return accepting ? "incomplete_message" : nullptr;
    default: return nullptr;
    }
}

/* Systems of version 5.1 and 5.2 are asked for the expiry too. */
bool WantsExpiry()
{
    // Version 5.0 fails the minor test, and 6.0 and later fail the major one. On those the expiry
    // pointer is null and the handshake result has four elements instead of five.
    return morvel_os_version.dwMajorVersion == 5 && morvel_os_version.dwMinorVersion != 0;
}

/* The output side of a handshake call: one token buffer the system
 * allocates, released here. */
struct HandshakeOutput {
    // Starts with no memory of its own; the allocate-memory request flag makes the system fill in
    // pvBuffer. That is why the block goes back through FreeContextBuffer and not the module's
    // heap.
    SecBuffer token = {0, SECBUFFER_TOKEN, nullptr};
    // Holds the address of the token in this same object, so a HandshakeOutput must be passed by
    // reference and not copied.
    SecBufferDesc desc = {SECBUFFER_VERSION, 1, &token};
    ~HandshakeOutput() { if (token.pvBuffer) FreeContextBuffer(token.pvBuffer); }
};

/* Builds the handshake result, recording a context the call created. */
int HandshakeResult(Tcl_Interp *interp, SECURITY_STATUS status, bool accepting, SecHandle *prev,
                    const SecHandle &created, HandshakeOutput &out, ULONG attrs,
                    const TimeStamp *expiry)
{
    // The status is judged first, so a failed call records nothing and leaves the set entry of the
    // previous context alone.
    const char *word = HandshakeWord(status, accepting);
    if (word == nullptr)
        return StatusError(interp, status);
    // An incomplete message has not advanced the handshake, so the set of contexts stays as it
    // was.
    if (status != SEC_E_INCOMPLETE_MESSAGE) {
        // A first leg has no previous context, so the new one is added. On later legs the system
        // usually returns the same handle and nothing changes; if it returns a different one, the
        // old key is replaced, and the old handle is refused from then on.
        if (prev == nullptr) {
            Contexts().Add(KeyOf(created));
        } else if (KeyOf(*prev) != KeyOf(created)) {
            Contexts().Take(KeyOf(*prev));
            Contexts().Add(KeyOf(created));
        }
    }
    Tcl_Obj *items[5] = {Tcl_NewStringObj(word, -1), SecHandleToObj(created),
                         BufferListToObj(&out.desc), Tcl_NewIntObj((int)attrs), nullptr};
    // Four elements are always present. The fifth slot is filled only when the system was asked
    // for the expiry, and n keeps the null slot out of the list otherwise.
    int n = 4;
    if (expiry)
        items[n++] = TimeStampObj(*expiry);
    Tcl_SetObjResult(interp, Tcl_NewListObj(n, items));
    return TCL_OK;
}

/* morvel::InitializeSecurityContext CREDENTIAL CONTEXT TARGET REQUIREMENTS
 * RESERVED1 DATAREP INPUT RESERVED2 */
int InitializeSecurityContextCase(MorvelCall &call, MorvelResult &)
{
    using namespace MorvelArg;
    Tcl_Interp *interp = call.interp;
    if (call.argc != 8)
        return BadArgCount(interp);
    CredHandle cred;
    // prev begins at local storage so PreviousContextFromObj has somewhere to write; it comes back
    // null for a first leg.
    CtxtHandle prevstore, *prev = &prevstore;
    WCHAR *target;
    int reqs, reserved1, datarep, reserved2;
    if (CredentialFromObj(interp, call.argv[0], &cred) != TCL_OK ||
        PreviousContextFromObj(interp, call.argv[1], &prev) != TCL_OK)
        return TCL_ERROR;
    // Reads words 2 to 5 as one run. Word 6 is a buffer list and has its own parser, so word 7 is
    // read separately.
    if (MorvelGetArgs(interp, 4, call.argv + 2, WStr(&target), Int(&reqs), Int(&reserved1),
                      Int(&datarep), End()) != TCL_OK ||
        Tcl_GetIntFromObj(interp, call.argv[7], &reserved2) != TCL_OK)
        return TCL_ERROR;
    // Parsed last, after the cheaper checks. Its destructor frees the copies on every way out,
    // after the system call has finished with them.
    BufferList input;
    if (BufferListFromObj(interp, call.argv[6], &input, true) != TCL_OK)
        return TCL_ERROR;
    HandshakeOutput out;
    // Starts as the previous handle, so if the system leaves it untouched HandshakeResult sees
    // equal keys and keeps the existing entry. On a first leg it starts as zeros.
    CtxtHandle created = prev ? *prev : CtxtHandle{0, 0};
    ULONG attrs = 0;
    TimeStamp expiry = {0, 0};
    bool want_expiry = WantsExpiry();
    // The allocate-memory flag is added whatever the script asked for, because the output
    // descriptor offers no memory. Without it the system would find a token buffer of size 0.
    SECURITY_STATUS status = InitializeSecurityContextW(
        &cred, prev, target, (ULONG)reqs | ISC_REQ_ALLOCATE_MEMORY, (ULONG)reserved1,
        (ULONG)datarep, input.OrNull(), (ULONG)reserved2, &created, &out.desc, &attrs,
        want_expiry ? &expiry : nullptr);
    return HandshakeResult(interp, status, false, prev, created, out, attrs,
                           want_expiry ? &expiry : nullptr);
}

/* morvel::AcceptSecurityContext CREDENTIAL CONTEXT INPUT REQUIREMENTS
 * DATAREP */
int AcceptSecurityContextCase(MorvelCall &call, MorvelResult &)
{
    using namespace MorvelArg;
    Tcl_Interp *interp = call.interp;
    if (call.argc != 5)
        return BadArgCount(interp);
    CredHandle cred;
    CtxtHandle prevstore, *prev = &prevstore;
    int reqs, datarep;
    if (CredentialFromObj(interp, call.argv[0], &cred) != TCL_OK ||
        PreviousContextFromObj(interp, call.argv[1], &prev) != TCL_OK)
        return TCL_ERROR;
    // The input list sits between the handles and the numbers in this command, so the two numbers
    // start at argv[3], unlike in InitializeSecurityContextCase.
    if (MorvelGetArgs(interp, 2, call.argv + 3, Int(&reqs), Int(&datarep), End()) != TCL_OK)
        return TCL_ERROR;
    BufferList input;
    if (BufferListFromObj(interp, call.argv[2], &input, true) != TCL_OK)
        return TCL_ERROR;
    HandshakeOutput out;
    CtxtHandle created = prev ? *prev : CtxtHandle{0, 0};
    ULONG attrs = 0;
    TimeStamp expiry = {0, 0};
    bool want_expiry = WantsExpiry();
    // Follows the same pattern as the client side, with the accepting flag of the same meaning.
    // Passing true to HandshakeResult is what lets an incomplete message through as a result.
    SECURITY_STATUS status = AcceptSecurityContext(
        &cred, prev, input.OrNull(), (ULONG)reqs | ASC_REQ_ALLOCATE_MEMORY, (ULONG)datarep,
        &created, &out.desc, &attrs, want_expiry ? &expiry : nullptr);
    return HandshakeResult(interp, status, true, prev, created, out, attrs,
                           want_expiry ? &expiry : nullptr);
}

/* morvel::DeleteSecurityContext CONTEXT */
int DeleteSecurityContextCase(MorvelCall &call, MorvelResult &)
{
    CtxtHandle ctx;
    if (SecHandleFromObj(call.interp, call.argv[0], &ctx) != TCL_OK)
        return TCL_ERROR;
    // As with credentials, the context leaves the set before the system call, so later commands
    // that name it are refused even if the deletion fails.
    if (!Contexts().Take(KeyOf(ctx)))
        return StatusError(call.interp, SEC_E_INVALID_HANDLE);
    SECURITY_STATUS status = DeleteSecurityContext(&ctx);
    if (status != SEC_E_OK)
        return StatusError(call.interp, status);
    return TCL_OK;
}

/* ---- An established context ---------------------------------------------- */

/* Frees a string the package returned. */
struct ContextString {
    WCHAR *p = nullptr;
    // Lets the string be converted and then released at the end of its scope, even though the
    // conversion is the last statement to use it.
    ~ContextString() { if (p) FreeContextBuffer(p); }
};

/* morvel::QueryContextAttributes CONTEXT ATTRIBUTE */
int QueryContextAttributesCase(MorvelCall &call, MorvelResult &)
{
    using namespace MorvelArg;
    Tcl_Interp *interp = call.interp;
    if (call.argc != 2)
        return BadArgCount(interp);
    CtxtHandle ctx;
    int attr;
    if (ContextFromObj(interp, call.argv[0], &ctx) != TCL_OK ||
        Tcl_GetIntFromObj(interp, call.argv[1], &attr) != TCL_OK)
        return TCL_ERROR;
    /* Only the attributes whose structures are known here reach the
     * system, which writes a structure of the attribute's own size. */
    union {
        // One block large enough for the biggest of the supported structures. A new attribute
        // needs its structure added here as well as a label in both switches.
        SecPkgContext_Sizes sizes;
        SecPkgContext_NamesW names;
        SecPkgContext_Lifespan lifespan;
        SecPkgContext_StreamSizes stream;
        SecPkgContext_AuthorityW authority;
        SecPkgContext_PasswordExpiry expiry;
        SecPkgContext_NativeNamesW native;
        SecPkgContext_Flags flags;
    } u;
    // Zeroed so that a name the package leaves unset reads as a null pointer, which WideObj turns
    // into an empty string and ContextString does not free.
    memset(&u, 0, sizeof u);
    // This switch only filters; the one after the call converts. An attribute listed here but not
    // there would reach SetObjResult with a null object.
    switch (attr) {
    case SECPKG_ATTR_SIZES: case SECPKG_ATTR_NAMES: case SECPKG_ATTR_LIFESPAN:
    case SECPKG_ATTR_STREAM_SIZES: case SECPKG_ATTR_AUTHORITY: case SECPKG_ATTR_PASSWORD_EXPIRY:
    case SECPKG_ATTR_NATIVE_NAMES: case SECPKG_ATTR_FLAGS:
        break;
    default:
        return SecurityFormatError(interp, "Unsupported QuerySecurityContext attribute id");
    }
    SECURITY_STATUS status = QueryContextAttributesW(&ctx, (ULONG)attr, &u);
    if (status != SEC_E_OK)
        return StatusError(interp, status);
    Tcl_Obj *obj = nullptr;
    switch (attr) {
    case SECPKG_ATTR_SIZES: {
        Tcl_Obj *items[4] = {Tcl_NewWideIntObj(u.sizes.cbMaxToken),
                             Tcl_NewWideIntObj(u.sizes.cbMaxSignature),
                             Tcl_NewWideIntObj(u.sizes.cbBlockSize),
                             Tcl_NewWideIntObj(u.sizes.cbSecurityTrailer)};
        obj = Tcl_NewListObj(4, items);
        break;
    }
    case SECPKG_ATTR_NAMES: {
        // Takes ownership of the package's string. WideObj copies it before the closing brace
        // frees it.
        ContextString s{u.names.sUserName};
        obj = WideObj(s.p);
        break;
    }
    case SECPKG_ATTR_LIFESPAN: {
        Tcl_Obj *items[2] = {TimeStampObj(u.lifespan.tsStart), TimeStampObj(u.lifespan.tsExpiry)};
        obj = Tcl_NewListObj(2, items);
        break;
    }
    case SECPKG_ATTR_STREAM_SIZES: {
        Tcl_Obj *items[5] = {Tcl_NewWideIntObj(u.stream.cbHeader),
                             Tcl_NewWideIntObj(u.stream.cbTrailer),
                             Tcl_NewWideIntObj(u.stream.cbMaximumMessage),
                             Tcl_NewWideIntObj(u.stream.cBuffers),
                             Tcl_NewWideIntObj(u.stream.cbBlockSize)};
        obj = Tcl_NewListObj(5, items);
        break;
    }
    case SECPKG_ATTR_AUTHORITY: {
        ContextString s{u.authority.sAuthorityName};
        obj = WideObj(s.p);
        break;
    }
    case SECPKG_ATTR_PASSWORD_EXPIRY:
        obj = TimeStampObj(u.expiry.tsPasswordExpires);
        break;
    case SECPKG_ATTR_NATIVE_NAMES: {
        // The two names are separate allocations and each needs its own owner.
        ContextString client{u.native.sClientName}, server{u.native.sServerName};
        Tcl_Obj *items[2] = {WideObj(client.p), WideObj(server.p)};
        obj = Tcl_NewListObj(2, items);
        break;
    }
    case SECPKG_ATTR_FLAGS:
        obj = Tcl_NewWideIntObj((Tcl_WideInt)u.flags.Flags);
        break;
    }
    return SetObjResult(interp, obj);
}

/* morvel::QuerySecurityContextToken CONTEXT */
int QuerySecurityContextTokenCase(MorvelCall &call, MorvelResult &)
{
    CtxtHandle ctx;
    if (ContextFromObj(call.interp, call.argv[0], &ctx) != TCL_OK)
        return TCL_ERROR;
    HANDLE token = nullptr;
    SECURITY_STATUS status = QuerySecurityContextToken(&ctx, &token);
    if (status != SEC_E_OK)
        return StatusError(call.interp, status);
    // The token is a real handle that now belongs to the script, which must close it. It is not
    // recorded in any set here, and deleting the context does not close it.
    Tcl_SetObjResult(call.interp, OpaqueToTcl(token, "HANDLE"));
    return TCL_OK;
}

/* morvel::ImpersonateSecurityContext CONTEXT. A failure leaves the thread
 * on its own token. */
int ImpersonateSecurityContextCase(MorvelCall &call, MorvelResult &)
{
    CtxtHandle ctx;
    if (ContextFromObj(call.interp, call.argv[0], &ctx) != TCL_OK)
        return TCL_ERROR;
    SECURITY_STATUS status = ImpersonateSecurityContext(&ctx);
    if (status != SEC_E_OK) {
        // Run only on failure. After success the thread keeps the client's identity when the
        // command returns, until something reverts it.
        RevertToSelf();
        return StatusError(call.interp, status);
    }
    return TCL_OK;
}

/* The context's sizes, for the message calls. */
SECURITY_STATUS ContextSizes(CtxtHandle *ctx, SecPkgContext_Sizes *sizes)
{
    // Fields a package does not fill in read as 0, which ScratchBlock accepts as a size.
    memset(sizes, 0, sizeof *sizes);
    return QueryContextAttributesW(ctx, SECPKG_ATTR_SIZES, sizes);
}

void *ScratchBlock(MemLifo *lifo, ULONG size)
{
    // A zero size asks for one byte, so a package with no trailer or padding still gets a buffer
    // with an address while cbBuffer stays 0.
    return MemLifoAlloc(lifo, size ? size : 1, nullptr);
}

/* The words of MakeSignature and EncryptMessage: CONTEXT QOP DATA SEQNO. */
int MessageWords(MorvelCall &call, CtxtHandle *ctx, int *qop, const unsigned char **data,
                 int *len, int *seqno)
{
    using namespace MorvelArg;
    if (call.argc != 4)
        return BadArgCount(call.interp);
    if (ContextFromObj(call.interp, call.argv[0], ctx) != TCL_OK)
        return TCL_ERROR;
    // The remaining three words start at argv[1], after the context has been found in the issued
    // set.
    return MorvelGetArgs(call.interp, 3, call.argv + 1, Int(qop), Bytes(data, len), Int(seqno),
                         End());
}

/* morvel::MakeSignature CONTEXT QOP DATA SEQNO: {signature data} */
int MakeSignatureCase(MorvelCall &call, MorvelResult &)
{
    Tcl_Interp *interp = call.interp;
    CtxtHandle ctx;
    int qop, len, seqno;
    const unsigned char *data;
    if (MessageWords(call, &ctx, &qop, &data, &len, &seqno) != TCL_OK)
        return TCL_ERROR;
    SecPkgContext_Sizes sizes;
    SECURITY_STATUS status = ContextSizes(&ctx, &sizes);
    if (status != SEC_E_OK)
        return StatusError(interp, status);
    // The frame is opened before the first scratch allocation, and the results are copied into Tcl
    // objects while it is still in scope.
    ScratchFrame frame(call.ctx->scratch_lifo);
    MemLifo *lifo = &call.ctx->scratch_lifo;
    SecBuffer bufs[2];
    // Room for the largest signature the package can make. MakeSignature lowers cbBuffer to the
    // length it really wrote, which is why the result uses that field and not cbMaxSignature.
    bufs[0] = {sizes.cbMaxSignature, SECBUFFER_TOKEN, ScratchBlock(lifo, sizes.cbMaxSignature)};
    bufs[1] = {(ULONG)len, SECBUFFER_DATA | SECBUFFER_READONLY, ScratchBlock(lifo, (ULONG)len)};
    memcpy(bufs[1].pvBuffer, data, (size_t)len);
    SecBufferDesc desc = {SECBUFFER_VERSION, 2, bufs};
    status = MakeSignature(&ctx, (ULONG)qop, &desc, (ULONG)seqno);
    if (status != SEC_E_OK)
        return StatusError(interp, status);
    // The data element comes from the caller's bytes, since signing leaves the message unchanged.
    Tcl_Obj *items[2] = {Tcl_NewByteArrayObj((const unsigned char *)bufs[0].pvBuffer,
                                             (int)bufs[0].cbBuffer),
                         Tcl_NewByteArrayObj(data, len)};
    Tcl_SetObjResult(interp, Tcl_NewListObj(2, items));
    return TCL_OK;
}

/* morvel::EncryptMessage CONTEXT QOP DATA SEQNO: {token data padding} */
int EncryptMessageCase(MorvelCall &call, MorvelResult &)
{
    Tcl_Interp *interp = call.interp;
    CtxtHandle ctx;
    int qop, len, seqno;
    const unsigned char *data;
    if (MessageWords(call, &ctx, &qop, &data, &len, &seqno) != TCL_OK)
        return TCL_ERROR;
    SecPkgContext_Sizes sizes;
    SECURITY_STATUS status = ContextSizes(&ctx, &sizes);
    if (status != SEC_E_OK)
        return StatusError(interp, status);
    ScratchFrame frame(call.ctx->scratch_lifo);
    MemLifo *lifo = &call.ctx->scratch_lifo;
    SecBuffer bufs[3];
    // Order and types follow the usual token, data, padding layout. With a trailer of 16, a block
    // size of 8 and 10 data bytes, the buffers start at 16, 10 and 8 bytes.
    bufs[0] = {sizes.cbSecurityTrailer, SECBUFFER_TOKEN, ScratchBlock(lifo, sizes.cbSecurityTrailer)};
    bufs[1] = {(ULONG)len, SECBUFFER_DATA, ScratchBlock(lifo, (ULONG)len)};
    bufs[2] = {sizes.cbBlockSize, SECBUFFER_PADDING, ScratchBlock(lifo, sizes.cbBlockSize)};
    // EncryptMessage overwrites its data buffer with the ciphertext, so it works on this copy and
    // the script's value keeps the plain text.
    memcpy(bufs[1].pvBuffer, data, (size_t)len);
    SecBufferDesc desc = {SECBUFFER_VERSION, 3, bufs};
    status = EncryptMessage(&ctx, (ULONG)qop, &desc, (ULONG)seqno);
    if (status != SEC_E_OK)
        return StatusError(interp, status);
    Tcl_Obj *items[3];
    // Each length is read after the call, as the package may have shortened the token or padding.
    // The receiver needs all three parts to decrypt.
    for (int i = 0; i < 3; ++i)
        items[i] = Tcl_NewByteArrayObj((const unsigned char *)bufs[i].pvBuffer,
                                       (int)bufs[i].cbBuffer);
    Tcl_SetObjResult(interp, Tcl_NewListObj(3, items));
    return TCL_OK;
}

/* The words of VerifySignature and DecryptMessage: CONTEXT BUFFERS SEQNO. */
int BufferWords(MorvelCall &call, CtxtHandle *ctx, BufferList *bl, bool readonly, int *seqno)
{
    if (call.argc != 3)
        return BadArgCount(call.interp);
    // The context and sequence number are checked first, so a bad one fails before any buffer is
    // copied.
    if (ContextFromObj(call.interp, call.argv[0], ctx) != TCL_OK ||
        Tcl_GetIntFromObj(call.interp, call.argv[2], seqno) != TCL_OK)
        return TCL_ERROR;
    return BufferListFromObj(call.interp, call.argv[1], bl, readonly);
}

/* morvel::VerifySignature CONTEXT BUFFERS SEQNO: the quality of protection. */
int VerifySignatureCase(MorvelCall &call, MorvelResult &result)
{
    CtxtHandle ctx;
    BufferList bl;
    int seqno;
    // Read-only copies are enough here because verifying only compares the message with its
    // signature.
    if (BufferWords(call, &ctx, &bl, true, &seqno) != TCL_OK)
        return TCL_ERROR;
    ULONG qop = 0;
    SECURITY_STATUS status = VerifySignature(&ctx, bl.OrNull(), (ULONG)seqno, &qop);
    if (status != SEC_E_OK)
        return StatusError(call.interp, status);
    // The integer goes into the result record, and the return code says so; the interpreter's own
    // result is not set on this path.
    result.SetInt(RK_INT32, (int)qop);
    return MORVEL_RESULT_RECORD;
}

/* morvel::DecryptMessage CONTEXT BUFFERS SEQNO: the buffers as the system
 * left them. */
int DecryptMessageCase(MorvelCall &call, MorvelResult &)
{
    CtxtHandle ctx;
    BufferList bl;
    int seqno;
    // The buffers must be writable, because decryption replaces the ciphertext in place.
    if (BufferWords(call, &ctx, &bl, false, &seqno) != TCL_OK)
        return TCL_ERROR;
    ULONG qop = 0;
    // Passes the descriptor itself rather than OrNull, so an empty list reaches the system as zero
    // buffers. The quality of protection is received but not part of this command's result.
    SECURITY_STATUS status = DecryptMessage(&ctx, &bl.desc, (ULONG)seqno, &qop);
    if (status != SEC_E_OK)
        return StatusError(call.interp, status);
    /* The system may point buffers into the blocks of the list, which live
     * until the case returns. */
    Tcl_SetObjResult(call.interp, BufferListToObj(&bl.desc));
    return TCL_OK;
}

/* ---- Random bytes -------------------------------------------------------- */

int ProviderFromObj(Tcl_Interp *interp, Tcl_Obj *obj, HCRYPTPROV *prov)
{
    Tcl_WideInt v;
    // Passing the interpreter lets Tcl report a word that is not an integer; a number that is not
    // in the set gives ERROR_INVALID_HANDLE instead.
    if (Tcl_GetWideIntFromObj(interp, obj, &v) != TCL_OK)
        return TCL_ERROR;
    *prov = (HCRYPTPROV)v;
    if (!Providers().Has(*prov))
        return SecurityWindowsError(interp, ERROR_INVALID_HANDLE);
    return TCL_OK;
}

/* morvel::CryptAcquireContext CONTAINER PROVIDER TYPE FLAGS: the provider
 * as an integer (0 after deleting a key set, which leaves none open). */
int CryptAcquireContextCase(MorvelCall &call, MorvelResult &)
{
    using namespace MorvelArg;
    const WCHAR *container, *provider;
    int type, flags;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStrEmptyNull(&container),
                      WStrEmptyNull(&provider), Int(&type), Int(&flags), End()) != TCL_OK)
        return TCL_ERROR;
    HCRYPTPROV prov = 0;
    if (!CryptAcquireContextW(&prov, container, provider, (DWORD)type, (DWORD)flags))
        return RaiseLastWindowsError(call.interp);
    // Deleting a key set leaves no usable handle behind, so nothing is recorded and the script
    // gets 0. Every other success is added so that the later commands accept it.
    if (flags & CRYPT_DELETEKEYSET)
        prov = 0;
    else
        Providers().Add(prov);
    Tcl_SetObjResult(call.interp, Tcl_NewWideIntObj((Tcl_WideInt)prov));
    return TCL_OK;
}

/* morvel::CryptReleaseContext PROVIDER FLAGS */
int CryptReleaseContextCase(MorvelCall &call, MorvelResult &)
{
    Tcl_Interp *interp = call.interp;
    if (call.argc != 2)
        return BadArgCount(interp);
    Tcl_WideInt v;
    int flags;
    if (Tcl_GetWideIntFromObj(interp, call.argv[0], &v) != TCL_OK ||
        Tcl_GetIntFromObj(interp, call.argv[1], &flags) != TCL_OK)
        return TCL_ERROR;
    HCRYPTPROV prov = (HCRYPTPROV)v;
    // Uses Take instead of ProviderFromObj, whose Has would leave the provider in the set after
    // its release.
    if (!Providers().Take(prov))
        return SecurityWindowsError(interp, ERROR_INVALID_HANDLE);
    if (!CryptReleaseContext(prov, (DWORD)flags))
        return RaiseLastWindowsError(interp);
    return TCL_OK;
}

/* morvel::CryptGenRandom PROVIDER COUNT: COUNT (at most 256) random bytes. */
int CryptGenRandomCase(MorvelCall &call, MorvelResult &)
{
    Tcl_Interp *interp = call.interp;
    if (call.argc != 2)
        return BadArgCount(interp);
    HCRYPTPROV prov;
    int count;
    if (ProviderFromObj(interp, call.argv[0], &prov) != TCL_OK ||
        Tcl_GetIntFromObj(interp, call.argv[1], &count) != TCL_OK)
        return TCL_ERROR;
    // The unsigned cast covers both ends with one test: -1 becomes 4294967295 and is refused,
    // while 0 passes and gives an empty byte string.
    if ((unsigned)count > 256)
        return RaiseExtensionError(interp, "Too many random bytes requested.", MORVEL_ERROR_LIMIT);
    BYTE buf[256];
    // The whole buffer is filled whatever the count; a request for 16 copies the first 16 bytes
    // and the other 240 are discarded.
    if (!CryptGenRandom(prov, sizeof buf, buf))
        return RaiseLastWindowsError(interp);
    Tcl_SetObjResult(interp, Tcl_NewByteArrayObj(buf, count));
    // Clears the stack copy once Tcl has its own, so the random bytes do not linger in this frame.
    SecureZeroMemory(buf, sizeof buf);
    return TCL_OK;
}

// Each row joins a case number, its handler and a description of its words and result. Handlers in
// this table take their words from argv, so a handler that reads objv or the converted strings
// belongs in one of the tables below.
const MorvelCase call_cases[] = {
    {53, EnumerateSecurityPackagesCase, "-> list of package records"},
    {1008, QuerySecurityContextTokenCase, "context handle -> token \"HANDLE\""},
    {1011, FreeCredentialsHandleCase, "credential handle -> empty"},
    {1012, DeleteSecurityContextCase, "context handle -> empty"},
    {1013, ImpersonateSecurityContextCase, "context handle -> empty"},
    {10020, AcquireCredentialsHandleCase, "principal (empty for none), package name, credential use int, logon ID (LUID string, empty for none), authentication data (opaque pointer of any type, may be null) -> {credentialhandle expiry}, expiry a 64-bit integer"},
    {10021, InitializeSecurityContextCase, "credential handle, previous context (empty list for none), target name, context requirements int, reserved int, target data representation int, input buffer list, reserved int -> handshake result"},
    {10022, AcceptSecurityContextCase, "credential handle, previous context (empty list for none), input buffer list, context requirements int, target data representation int -> handshake result"},
    {10023, QueryContextAttributesCase, "context handle, attribute id int"},
    {10024, MakeSignatureCase, "context handle, quality of protection int, data bytes, sequence number int -> {signature data}"},
    {10025, EncryptMessageCase, "context handle, quality of protection int, data bytes, sequence number int -> {token data padding}"},
    {10026, VerifySignatureCase, "context handle, buffer list, sequence number int -> the quality of protection as an integer"},
    {10027, DecryptMessageCase, "context handle, buffer list, sequence number int -> the buffer list after decryption"},
    {10028, CryptAcquireContextCase, "container (empty for none), provider (empty for none), provider type int, flags int -> the provider handle as a 64-bit integer"},
    {10029, CryptReleaseContextCase, "provider handle (64-bit integer), flags int -> empty"},
    {10030, CryptGenRandomCase, "provider handle (64-bit integer), count int -> byte string of count random bytes"},
};
// Kept apart because its handler reads the pointer from objv[1].
const MorvelCase callh_cases[] = {
    {56, FreeAuthIdentityCase, "that pointer -> empty"},
};
// Kept apart because its handler relies on the three strings having been converted already.
const MorvelCase callsssd_cases[] = {
    {4, AllocateAuthIdentityCase, "user, domain, password (each may be empty) -> \"SEC_WINNT_AUTH_IDENTITY_W*\" opaque pointer"},
};

// These objects are constructed during static initialisation. The arrays they take hold only
// constants, so their contents are ready by then.
MorvelCaseTable call_table(MORVEL_CALL, call_cases);
MorvelCaseTable callh_table(MORVEL_CALLH, callh_cases);
MorvelCaseTable callsssd_table(MORVEL_CALLSSSD, callsssd_cases);

} /* namespace */
