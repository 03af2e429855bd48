/*
 * service_records.cpp --
 *
 *	Service status, configuration and enumeration records: the service
 *	manager's structures as flat name/value lists and record arrays, with
 *	service types and states as words, and the argument forms of creating,
 *	reconfiguring and starting a service.
 *
 *	Buffers come from the context's MemLifo under a frame of the case's
 *	own, so they are gone when the case returns; the result objects hold
 *	copies of everything they show.
 */
#include <winsock2.h>
#include <windows.h>
#include <winsvc.h>
#include "core/dispatch.h"
#include "core/morvel.h"
#include "core/seh_guard.h"
#include "services/services.h"

using namespace MorvelArg;

namespace {

const char kSvcHandleType[] = "SC_HANDLE";
const DWORD kInteractiveBit = SERVICE_INTERACTIVE_PROCESS; /* 0x100 */
const int kMaxStartArgs = 64;

/* The enumeration's function and first buffer size; see services.h.
 * Interpreter thread only (test hooks change them between calls). */
MorvelEnumServicesFn enum_services_fn;
DWORD enum_start_size = 32000;
bool enum_start_exact;   /* set by the hooks: no more than enum_start_size */

/* A Tcl_Obj reference that is dropped on every way out. */
class ObjRef {
public:
    explicit ObjRef(Tcl_Obj *obj = nullptr) : obj_(obj) { if (obj_) Tcl_IncrRefCount(obj_); }
    ~ObjRef() { if (obj_) Tcl_DecrRefCount(obj_); }
    ObjRef(const ObjRef &) = delete;
    ObjRef &operator=(const ObjRef &) = delete;
    Tcl_Obj *get() const { return obj_; }
private:
    Tcl_Obj *obj_;
};

/*
 * Runs CALL (a service manager call, returning true on success) under the
 * exception guard and returns its outcome with the last error kept. A
 * value that is no service handle makes some systems' client side fault
 * on it instead of failing; that becomes error 6, as elsewhere.
 */
template <typename F>
bool GuardedScmCall(const F &call)
{
    struct Job {
        const F *fn;
        bool ok;
        DWORD err;
    } job{&call, false, 0};
    DWORD fault = MorvelGuardedCall(
        [](void *p) {
            Job *j = static_cast<Job *>(p);
            j->ok = (*j->fn)();
            j->err = j->ok ? 0 : GetLastError();
        },
        &job);
    SetLastError(fault ? ERROR_INVALID_HANDLE : job.err);
    return !fault && job.ok;
}

Tcl_Obj *NewDword(DWORD value) { return Tcl_NewWideIntObj((Tcl_WideInt)value); }

Tcl_Obj *NewWide(const WCHAR *text)
{
    return text ? Tcl_NewUnicodeObj((const Tcl_UniChar *)text, -1) : Tcl_NewObj();
}

const char *StateWord(DWORD state)
{
    switch (state) {
    case SERVICE_STOPPED: return "stopped";
    case SERVICE_START_PENDING: return "start_pending";
    case SERVICE_STOP_PENDING: return "stop_pending";
    case SERVICE_RUNNING: return "running";
    case SERVICE_CONTINUE_PENDING: return "continue_pending";
    case SERVICE_PAUSE_PENDING: return "pause_pending";
    case SERVICE_PAUSED: return "paused";
    }
    return nullptr;
}

/* TYPE without the interactive bit. */
const char *TypeWord(DWORD type)
{
    switch (type) {
    case SERVICE_KERNEL_DRIVER: return "kernel_driver";
    case SERVICE_FILE_SYSTEM_DRIVER: return "file_system_driver";
    case SERVICE_ADAPTER: return "adapter";
    case SERVICE_RECOGNIZER_DRIVER: return "recognizer_driver";
    case SERVICE_WIN32_OWN_PROCESS: return "win32_own_process";
    case SERVICE_WIN32_SHARE_PROCESS: return "win32_share_process";
    }
    return nullptr;
}

/*
 * The type and state word objects of one result: each word is made once
 * and shared by every record that shows it. Holds a reference on each
 * word it made, dropped when the result is built (the records hold their
 * own).
 */
class WordCache {
public:
    WordCache() = default;
    WordCache(const WordCache &) = delete;
    WordCache &operator=(const WordCache &) = delete;
    ~WordCache()
    {
        for (Tcl_Obj *o : states_)
            if (o)
                Tcl_DecrRefCount(o);
        for (Tcl_Obj *o : types_)
            if (o)
                Tcl_DecrRefCount(o);
    }
    /* A state word, or the integer for a state without one. */
    Tcl_Obj *State(DWORD state)
    {
        if (state >= 1 && state <= 7)
            return Shared(states_[state], StateWord(state));
        return NewDword(state);
    }
    /* The type word of TYPE with the interactive bit removed, or that
     * integer. */
    Tcl_Obj *Type(DWORD type)
    {
        type &= ~kInteractiveBit;
        const char *word = TypeWord(type);
        if (word == nullptr)
            return NewDword(type);
        int slot = 0;  /* the words' values are the bits 0 to 5 */
        while ((1u << slot) != type)
            slot++;
        return Shared(types_[slot], word);
    }
private:
    static Tcl_Obj *Shared(Tcl_Obj *&slot, const char *word)
    {
        if (slot == nullptr) {
            slot = Tcl_NewStringObj(word, -1);
            Tcl_IncrRefCount(slot);
        }
        return slot;
    }
    Tcl_Obj *states_[8] = {};
    Tcl_Obj *types_[6] = {};
};

Tcl_Obj *NewFieldList(const char *const *names, int n)
{
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (int i = 0; i < n; i++)
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(names[i], -1));
    return list;
}

/* The SC_HANDLE word of a case, checked for its type. */
int ServiceHandleArg(Tcl_Interp *interp, Tcl_Obj *word, SC_HANDLE *handle)
{
    return TclToOpaque(interp, word, handle, kSvcHandleType);
}

/* ---- QueryServiceStatusEx ---------------------------------------------- */

/* QueryServiceStatusEx SC_HANDLE LEVEL */
int QueryServiceStatusExCase(MorvelCall &call, MorvelResult &result)
{
    SC_HANDLE handle;
    if (ServiceHandleArg(call.interp, call.objv[1], &handle) != TCL_OK)
        return TCL_ERROR;
    if (call.num != SC_STATUS_PROCESS_INFO) {
        Tcl_ResetResult(call.interp);
        return RaiseWindowsError(call.interp, ERROR_INVALID_LEVEL);
    }
    SERVICE_STATUS_PROCESS st;
    DWORD needed = 0;
    if (!GuardedScmCall([&] {
            return QueryServiceStatusEx(handle, SC_STATUS_PROCESS_INFO, (BYTE *)&st, sizeof(st),
                                        &needed) != 0;
        }))
        return RaiseLastWindowsError(call.interp);

    WordCache words;
    Tcl_Obj *items[] = {
        Tcl_NewStringObj("servicetype", -1), words.Type(st.dwServiceType),
        Tcl_NewStringObj("state", -1), words.State(st.dwCurrentState),
        Tcl_NewStringObj("dwControlsAccepted", -1), NewDword(st.dwControlsAccepted),
        Tcl_NewStringObj("dwWin32ExitCode", -1), NewDword(st.dwWin32ExitCode),
        Tcl_NewStringObj("dwServiceSpecificExitCode", -1), NewDword(st.dwServiceSpecificExitCode),
        Tcl_NewStringObj("dwCheckPoint", -1), NewDword(st.dwCheckPoint),
        Tcl_NewStringObj("dwWaitHint", -1), NewDword(st.dwWaitHint),
        Tcl_NewStringObj("dwProcessId", -1), NewDword(st.dwProcessId),
        Tcl_NewStringObj("dwServiceFlags", -1), NewDword(st.dwServiceFlags),
        Tcl_NewStringObj("interactive", -1), NewDword(st.dwServiceType & kInteractiveBit),
    };
    Tcl_SetObjResult(call.interp, Tcl_NewListObj((int)(sizeof(items) / sizeof(items[0])), items));
    return TCL_OK;
}

/* ---- QueryServiceConfig ------------------------------------------------ */

/* QueryServiceConfig SC_HANDLE */
int QueryServiceConfigCase(MorvelCall &call, MorvelResult &result)
{
    SC_HANDLE handle;
    if (ServiceHandleArg(call.interp, call.objv[1], &handle) != TCL_OK)
        return TCL_ERROR;
    ScratchFrame frame(call.ctx->scratch_lifo);
    DWORD size = 0;
    void *buf = MemLifoAlloc(&call.ctx->scratch_lifo, 1000, &size);
    DWORD needed = 0;
    auto query = [&] {
        return QueryServiceConfigW(handle, (QUERY_SERVICE_CONFIGW *)buf, size, &needed) != 0;
    };
    if (!GuardedScmCall(query)) {
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || needed > MEMLIFO_MAX_ALLOC)
            return RaiseLastWindowsError(call.interp);
        size = needed;
        buf = MemLifoAlloc(&call.ctx->scratch_lifo, size, nullptr);
        if (!GuardedScmCall(query))
            return RaiseLastWindowsError(call.interp);
    }
    const QUERY_SERVICE_CONFIGW *cfg = (const QUERY_SERVICE_CONFIGW *)buf;
    WordCache words;
    Tcl_Obj *items[] = {
        Tcl_NewStringObj("lpDependencies", -1), MultiSzToTcl(cfg->lpDependencies, -1),
        Tcl_NewStringObj("servicetype", -1), words.Type(cfg->dwServiceType),
        Tcl_NewStringObj("dwStartType", -1), NewDword(cfg->dwStartType),
        Tcl_NewStringObj("dwErrorControl", -1), NewDword(cfg->dwErrorControl),
        Tcl_NewStringObj("dwTagId", -1), NewDword(cfg->dwTagId),
        Tcl_NewStringObj("lpBinaryPathName", -1), NewWide(cfg->lpBinaryPathName),
        Tcl_NewStringObj("lpLoadOrderGroup", -1), NewWide(cfg->lpLoadOrderGroup),
        Tcl_NewStringObj("lpServiceStartName", -1), NewWide(cfg->lpServiceStartName),
        Tcl_NewStringObj("lpDisplayName", -1), NewWide(cfg->lpDisplayName),
        Tcl_NewStringObj("interactive", -1),
        Tcl_NewBooleanObj((cfg->dwServiceType & kInteractiveBit) != 0),
    };
    Tcl_SetObjResult(call.interp, Tcl_NewListObj((int)(sizeof(items) / sizeof(items[0])), items));
    return TCL_OK;
}

/* ---- EnumServicesStatusEx ---------------------------------------------- */

const char *const kEnumFields[] = {
    "servicetype", "state", "dwControlsAccepted", "dwWin32ExitCode",
    "dwServiceSpecificExitCode", "dwCheckPoint", "dwWaitHint", "dwProcessId",
    "dwServiceFlags", "lpServiceName", "lpDisplayName", "interactive",
};

void AppendEnumEntry(Tcl_Obj *records, WordCache &words, const ENUM_SERVICE_STATUS_PROCESSW &e)
{
    const SERVICE_STATUS_PROCESS &st = e.ServiceStatusProcess;
    Tcl_Obj *values[] = {
        words.Type(st.dwServiceType), words.State(st.dwCurrentState),
        NewDword(st.dwControlsAccepted), NewDword(st.dwWin32ExitCode),
        NewDword(st.dwServiceSpecificExitCode), NewDword(st.dwCheckPoint),
        NewDword(st.dwWaitHint), NewDword(st.dwProcessId), NewDword(st.dwServiceFlags),
        NewWide(e.lpServiceName), NewWide(e.lpDisplayName),
        Tcl_NewBooleanObj((st.dwServiceType & kInteractiveBit) != 0),
    };
    Tcl_ListObjAppendElement(nullptr, records, NewWide(e.lpServiceName));
    Tcl_ListObjAppendElement(nullptr, records,
                             Tcl_NewListObj((int)(sizeof(values) / sizeof(values[0])), values));
}

/* Largest buffer an enumeration asks for, the MemLifo's limit: far beyond
 * any real service database, it stops a manager that keeps reporting
 * bigger needs. */
const DWORD kMaxEnumBuffer = MEMLIFO_MAX_ALLOC;

/* EnumServicesStatusEx SC_HANDLE LEVEL SERVICETYPE SERVICESTATE GROUP
 *
 * The resume handle carries a multi-call enumeration forward. A call that
 * answers "more data" with no entries says how much it needs instead; the
 * buffer grows to that and the call is repeated. A call that makes no
 * progress (no entries and no bigger need, or entries without a move of
 * the resume handle) fails with the manager's "more data" error instead of
 * being repeated for ever, and the records so far are discarded. */
int EnumServicesStatusExCase(MorvelCall &call, MorvelResult &result)
{
    SC_HANDLE handle;
    int level, type, state;
    const WCHAR *group;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&handle, kSvcHandleType),
                      Int(&level), Int(&type), Int(&state), WStrNullToken(&group),
                      End()) != TCL_OK)
        return TCL_ERROR;
    if (level != SC_ENUM_PROCESS_INFO) {
        Tcl_SetObjResult(call.interp, Tcl_NewStringObj("Unsupported information level", -1));
        return RaiseWindowsError(call.interp, ERROR_INVALID_PARAMETER);
    }
    MorvelEnumServicesFn enumfn = enum_services_fn ? enum_services_fn : EnumServicesStatusExW;

    ScratchFrame frame(call.ctx->scratch_lifo);
    DWORD size = 0;
    BYTE *buf = (BYTE *)MemLifoAlloc(&call.ctx->scratch_lifo, enum_start_size, &size);
    if (enum_start_exact)
        size = enum_start_size;
    WordCache words;
    ObjRef records(Tcl_NewListObj(0, nullptr));
    DWORD resume = 0;
    for (;;) {
        DWORD needed = 0, returned = 0, resume_before = resume;
        bool ok = GuardedScmCall([&] {
            return enumfn(handle, SC_ENUM_PROCESS_INFO, (DWORD)type, (DWORD)state, buf, size,
                          &needed, &returned, &resume, group) != 0;
        });
        DWORD err = ok ? 0 : GetLastError();
        if (!ok && err != ERROR_MORE_DATA) {
            Tcl_ResetResult(call.interp);
            return RaiseWindowsError(call.interp, err);
        }
        if (returned > size / sizeof(ENUM_SERVICE_STATUS_PROCESSW))
            returned = 0;  /* a count the buffer cannot hold is not believed */
        const ENUM_SERVICE_STATUS_PROCESSW *entries = (const ENUM_SERVICE_STATUS_PROCESSW *)buf;
        for (DWORD i = 0; i < returned; i++)
            AppendEnumEntry(records.get(), words, entries[i]);
        if (ok)
            break;
        if (returned > 0 && resume != resume_before)
            continue;
        /* Nothing came back, or the resume handle did not move (the same
         * entries would come again): only the bigger buffer the manager
         * asked for can help, and only if it did ask for one. */
        if (returned > 0 || needed <= size || needed > kMaxEnumBuffer) {
            Tcl_ResetResult(call.interp);
            return RaiseWindowsError(call.interp, ERROR_MORE_DATA);
        }
        buf = (BYTE *)MemLifoAlloc(&call.ctx->scratch_lifo, needed, &size);
    }
    Tcl_Obj *pair[2] = {
        NewFieldList(kEnumFields, (int)(sizeof(kEnumFields) / sizeof(kEnumFields[0]))),
        records.get()};
    Tcl_SetObjResult(call.interp, Tcl_NewListObj(2, pair));
    return TCL_OK;
}

/* ---- EnumDependentServices --------------------------------------------- */

const char *const kDependentFields[] = {
    "servicetype", "state", "dwControlsAccepted", "dwWin32ExitCode",
    "dwServiceSpecificExitCode", "dwCheckPoint", "dwWaitHint", "lpServiceName",
    "lpDisplayName", "interactive",
};

/* EnumDependentServices SC_HANDLE SERVICESTATE */
int EnumDependentServicesCase(MorvelCall &call, MorvelResult &result)
{
    SC_HANDLE handle;
    if (ServiceHandleArg(call.interp, call.objv[1], &handle) != TCL_OK)
        return TCL_ERROR;
    ScratchFrame frame(call.ctx->scratch_lifo);
    DWORD size = 0;
    BYTE *buf = (BYTE *)MemLifoAlloc(&call.ctx->scratch_lifo, 4000, &size);
    DWORD needed = 0, returned = 0;
    auto enumerate = [&] {
        return EnumDependentServicesW(handle, (DWORD)call.num, (ENUM_SERVICE_STATUSW *)buf, size,
                                      &needed, &returned) != 0;
    };
    if (!GuardedScmCall(enumerate)) {
        if (GetLastError() != ERROR_MORE_DATA || needed <= size || needed > kMaxEnumBuffer)
            return RaiseLastWindowsError(call.interp);
        size = needed;
        buf = (BYTE *)MemLifoAlloc(&call.ctx->scratch_lifo, size, nullptr);
        returned = 0;
        if (!GuardedScmCall(enumerate))
            return RaiseLastWindowsError(call.interp);
    }
    if (returned > size / sizeof(ENUM_SERVICE_STATUSW))
        returned = 0;

    WordCache words;
    Tcl_Obj *records = Tcl_NewListObj(0, nullptr);
    const ENUM_SERVICE_STATUSW *entries = (const ENUM_SERVICE_STATUSW *)buf;
    for (DWORD i = 0; i < returned; i++) {
        const SERVICE_STATUS &st = entries[i].ServiceStatus;
        Tcl_Obj *values[] = {
            words.Type(st.dwServiceType), words.State(st.dwCurrentState),
            NewDword(st.dwControlsAccepted), NewDword(st.dwWin32ExitCode),
            NewDword(st.dwServiceSpecificExitCode), NewDword(st.dwCheckPoint),
            NewDword(st.dwWaitHint), NewWide(entries[i].lpServiceName),
            NewWide(entries[i].lpDisplayName), NewDword(st.dwServiceType & kInteractiveBit),
        };
        Tcl_ListObjAppendElement(nullptr, records, NewWide(entries[i].lpServiceName));
        Tcl_ListObjAppendElement(nullptr, records,
                                 Tcl_NewListObj((int)(sizeof(values) / sizeof(values[0])), values));
    }
    Tcl_Obj *pair[2] = {
        NewFieldList(kDependentFields, (int)(sizeof(kDependentFields) / sizeof(kDependentFields[0]))),
        records};
    Tcl_SetObjResult(call.interp, Tcl_NewListObj(2, pair));
    return TCL_OK;
}

/* ---- CreateService, ChangeServiceConfig -------------------------------- */

/* The TAGID word: an integer asks for a tag (*WANTED set, *TAG its value),
 * an empty word for none; anything else fails with Tcl's message. */
int TagIdArg(Tcl_Interp *interp, Tcl_Obj *word, bool *wanted, DWORD *tag)
{
    int len;
    Tcl_GetStringFromObj(word, &len);
    *wanted = false;
    *tag = 0;
    if (len == 0)
        return TCL_OK;
    int value;
    if (Tcl_GetIntFromObj(interp, word, &value) != TCL_OK)
        return TCL_ERROR;
    *wanted = true;
    *tag = (DWORD)value;
    return TCL_OK;
}

/* A process-heap multi-string freed on every way out. */
struct MultiSz {
    WCHAR *text = nullptr;
    ~MultiSz() { if (text) MorvelHeapFree(text); }
};

/* The DEPENDENCIES word: "__null__" leaves *DEPS NULL, anything else is a
 * list of names. */
int DependenciesArg(Tcl_Interp *interp, Tcl_Obj *word, MultiSz *deps)
{
    if (strcmp(Tcl_GetString(word), "__null__") == 0)
        return TCL_OK;
    return TclToMultiSz(interp, word, &deps->text);
}

/* CreateService SC_HANDLE NAME DISPLAYNAME DESIREDACCESS SERVICETYPE
 *               STARTTYPE ERRORCONTROL BINARYPATH LOADORDERGROUP TAGID
 *               DEPENDENCIES SERVICESTARTNAME PASSWORD */
int CreateServiceCase(MorvelCall &call, MorvelResult &result)
{
    SC_HANDLE scm;
    const WCHAR *name, *display, *binary, *group, *start_name, *password;
    int access, type, start, errctl;
    Tcl_Obj *tag_word, *deps_word;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&scm, kSvcHandleType),
                      WStr(&name), WStr(&display), Int(&access), Int(&type), Int(&start),
                      Int(&errctl), WStr(&binary), WStr(&group), Obj(&tag_word), Obj(&deps_word),
                      WStrEmptyNull(&start_name), WStrEmptyNull(&password), End()) != TCL_OK)
        return TCL_ERROR;
    bool want_tag;
    DWORD tag;
    MultiSz deps;
    if (TagIdArg(call.interp, tag_word, &want_tag, &tag) != TCL_OK ||
        DependenciesArg(call.interp, deps_word, &deps) != TCL_OK)
        return TCL_ERROR;
    SC_HANDLE svc = nullptr;
    if (!GuardedScmCall([&] {
            svc = CreateServiceW(scm, name, display, (DWORD)access, (DWORD)type, (DWORD)start,
                                 (DWORD)errctl, binary, group, want_tag ? &tag : nullptr,
                                 deps.text, start_name, password);
            return svc != nullptr;
        }))
        return RaiseLastWindowsError(call.interp);
    Tcl_SetObjResult(call.interp, OpaqueToTcl(svc, kSvcHandleType));
    return TCL_OK;
}

/* ChangeServiceConfig SC_HANDLE SERVICETYPE STARTTYPE ERRORCONTROL
 *                     BINARYPATH LOADORDERGROUP TAGID DEPENDENCIES
 *                     SERVICESTARTNAME PASSWORD DISPLAYNAME */
int ChangeServiceConfigCase(MorvelCall &call, MorvelResult &result)
{
    SC_HANDLE svc;
    int type, start, errctl;
    const WCHAR *binary, *group, *start_name, *password, *display;
    Tcl_Obj *tag_word, *deps_word;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&svc, kSvcHandleType), Int(&type),
                      Int(&start), Int(&errctl), WStrNullToken(&binary), WStrNullToken(&group),
                      Obj(&tag_word), Obj(&deps_word), WStrNullToken(&start_name),
                      WStrNullToken(&password), WStrNullToken(&display), End()) != TCL_OK)
        return TCL_ERROR;
    bool want_tag;
    DWORD tag;
    MultiSz deps;
    if (TagIdArg(call.interp, tag_word, &want_tag, &tag) != TCL_OK ||
        DependenciesArg(call.interp, deps_word, &deps) != TCL_OK)
        return TCL_ERROR;
    if (!GuardedScmCall([&] {
            return ChangeServiceConfigW(svc, (DWORD)type, (DWORD)start, (DWORD)errctl, binary,
                                        group, want_tag ? &tag : nullptr, deps.text, start_name,
                                        password, display) != 0;
        }))
        return RaiseLastWindowsError(call.interp);
    if (want_tag)
        Tcl_SetObjResult(call.interp, NewDword(tag));
    else
        Tcl_ResetResult(call.interp);
    return TCL_OK;
}

/* ---- StartService ------------------------------------------------------ */

/* StartService SC_HANDLE ARGLIST */
int StartServiceCase(MorvelCall &call, MorvelResult &result)
{
    if (call.argc != 2) {
        Tcl_SetObjResult(call.interp, Tcl_NewStringObj("Invalid number of arguments.", -1));
        return TCL_ERROR;
    }
    SC_HANDLE svc;
    if (ServiceHandleArg(call.interp, call.argv[0], &svc) != TCL_OK)
        return TCL_ERROR;
    int n;
    Tcl_Obj **elems;
    if (Tcl_ListObjGetElements(call.interp, call.argv[1], &n, &elems) != TCL_OK)
        return TCL_ERROR;
    if (n > kMaxStartArgs) {
        Tcl_SetObjResult(call.interp,
                         Tcl_NewStringObj("Exceeded limit on number of service arguments.", -1));
        return TCL_ERROR;
    }
    const WCHAR *args[kMaxStartArgs];
    for (int i = 0; i < n; i++)
        args[i] = (const WCHAR *)Tcl_GetUnicode(elems[i]);
    if (!GuardedScmCall([&] { return StartServiceW(svc, (DWORD)n, n ? args : nullptr) != 0; }))
        return RaiseLastWindowsError(call.interp);
    Tcl_ResetResult(call.interp);
    return TCL_OK;
}

const MorvelCase call_cases[] = {
    {10040, EnumServicesStatusExCase, "SC_HANDLE LEVEL SERVICETYPE SERVICESTATE GROUP -> Record array"},
    {10049, ChangeServiceConfigCase, "SC_HANDLE SERVICETYPE STARTTYPE ERRORCONTROL BINARYPATH LOADORDERGROUP TAGID DEPENDENCIES SERVICESTARTNAME PASSWORD DISPLAYNAME -> The new tag id when TAGID was an integer, else empty"},
    {10050, CreateServiceCase, "SC_HANDLE NAME DISPLAYNAME DESIREDACCESS SERVICETYPE STARTTYPE ERRORCONTROL BINARYPATH LOADORDERGROUP TAGID DEPENDENCIES SERVICESTARTNAME PASSWORD -> The new service handle, an opaque \"SC_HANDLE\""},
    {10051, StartServiceCase, "SC_HANDLE ARGLIST -> Empty"},
};
MorvelCaseTable call_table(MORVEL_CALL, call_cases);

const MorvelCase callh_cases[] = {
    {41, QueryServiceConfigCase, "SC_HANDLE -> Configuration list"},
    {1003, EnumDependentServicesCase, "SC_HANDLE SERVICESTATE -> Record array"},
    {1004, QueryServiceStatusExCase, "SC_HANDLE LEVEL -> Status list"},
};
MorvelCaseTable callh_table(MORVEL_CALLH, callh_cases);

} // namespace

void MorvelServiceEnumSetFunction(MorvelEnumServicesFn fn)
{
    enum_services_fn = fn;
}

void MorvelServiceEnumSetStartSize(DWORD size)
{
    if (size == 0) {
        enum_start_size = 32000;
        enum_start_exact = false;
        return;
    }
    if (size < sizeof(ENUM_SERVICE_STATUS_PROCESSW))
        size = sizeof(ENUM_SERVICE_STATUS_PROCESSW);
    if (size > MEMLIFO_MAX_ALLOC)
        size = MEMLIFO_MAX_ALLOC;
    enum_start_size = size;
    enum_start_exact = true;
}
