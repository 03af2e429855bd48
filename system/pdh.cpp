/*
 * pdh.cpp --
 *
 *	The performance data helper behind morvel::CallPdh: counter paths
 *	built, parsed and validated, performance objects and their items
 *	enumerated, queries opened, counters added, samples collected and
 *	formatted values read, and the counter browse dialog.
 *
 *	PDH takes its query and counter handles on trust: a handle that PDH
 *	did not hand out is read as one of its own records. So that a stale
 *	or made-up handle from a script becomes an error instead of a fault,
 *	the handles this module hands out are kept in a process-wide table
 *	(guarded by handle_lock; any thread) and every handle a command
 *	receives is checked against it first.
 */
#include "core/dispatch.h"
#include "system/internal.h"
#include <pdh.h>
#include <pdhmsg.h>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <map>
#include <set>

using namespace MorvelArg;

namespace {

/* ---- Handle table ------------------------------------------------------ */

SRWLOCK handle_lock = SRWLOCK_INIT;
/* Open queries, and the open counters with the query each belongs to;
 * under handle_lock. */
std::set<void *> open_queries;
std::map<void *, void *> open_counters;

class HandleLock {
public:
    HandleLock() { AcquireSRWLockExclusive(&handle_lock); }
    ~HandleLock() { ReleaseSRWLockExclusive(&handle_lock); }
    HandleLock(const HandleLock &) = delete;
    HandleLock &operator=(const HandleLock &) = delete;
};

void AddQuery(void *query)
{
    HandleLock lock;
    open_queries.insert(query);
}

void AddCounter(void *counter, void *query)
{
    HandleLock lock;
    open_counters[counter] = query;
}

bool IsQuery(void *query)
{
    HandleLock lock;
    return open_queries.count(query) != 0;
}

bool IsCounter(void *counter)
{
    HandleLock lock;
    return open_counters.count(counter) != 0;
}

void DropCounter(void *counter)
{
    HandleLock lock;
    open_counters.erase(counter);
}

/* Forgets QUERY and the counters that closing it released. */
void DropQuery(void *query)
{
    HandleLock lock;
    open_queries.erase(query);
    for (auto it = open_counters.begin(); it != open_counters.end();) {
        if (it->second == query)
            it = open_counters.erase(it);
        else
            ++it;
    }
}

/* ---- Status and words -------------------------------------------------- */

/* Raises a nonzero PDH STATUS as a Windows error. */
int PdhError(Tcl_Interp *interp, PDH_STATUS status)
{
    Tcl_ResetResult(interp);
    return RaiseWindowsError(interp, (DWORD)status);
}

int StatusResult(MorvelResult &result, PDH_STATUS status)
{
    result.SetUint(RK_STATUS_CODE, (DWORD)status);
    return MORVEL_RESULT_RECORD;
}

int BadArgCount(Tcl_Interp *interp)
{
    return RaiseExtensionError(interp, nullptr, MORVEL_ERROR_BAD_ARG_COUNT);
}

/* The handle word of a call, checked against the handles handed out.
 * Returns TCL_OK or TCL_ERROR with PDH's invalid-handle status. */
int CheckedHandle(Tcl_Interp *interp, void *handle, bool query)
{
    if (handle && (query ? IsQuery(handle) : IsCounter(handle)))
        return TCL_OK;
    return PdhError(interp, PDH_INVALID_HANDLE);
}

/* An optional name: an empty string is a null pointer. */
const WCHAR *EmptyNull(const WCHAR *s)
{
    return (s && *s) ? s : nullptr;
}

/* Scratch memory for a size PDH reported, or NULL beyond what the scratch
 * allocator hands out. */
void *ScratchFor(MorvelCall &call, size_t bytes)
{
    return MorvelScratchOrNull(&call.ctx->scratch_lifo, bytes ? bytes : 2);
}

int LimitError(Tcl_Interp *interp)
{
    return RaiseExtensionError(interp, nullptr, MORVEL_ERROR_LIMIT);
}

/* A size query answered with something other than success or "more data". */
bool SizeQueryFailed(PDH_STATUS status)
{
    return status != ERROR_SUCCESS && status != (PDH_STATUS)PDH_MORE_DATA;
}

/* ---- Codes below 100: no argument -------------------------------------- */

int GetDllVersionCase(MorvelCall &call, MorvelResult &result)
{
    DWORD version = 0;
    PDH_STATUS status = PdhGetDllVersion(&version);
    if (status != ERROR_SUCCESS)
        return PdhError(call.interp, status);
    result.SetInt(RK_INT32, (int)version);
    return MORVEL_RESULT_RECORD;
}

/*
 * BrowseCallback --
 *	Called by the browse dialog with its configuration. When the chosen
 *	paths do not fit, the buffer is doubled and the dialog told to retry;
 *	any other status is answered unchanged.
 */
PDH_STATUS CALLBACK BrowseCallback(DWORD_PTR arg)
{
    PDH_BROWSE_DLG_CONFIG_W *cfg = (PDH_BROWSE_DLG_CONFIG_W *)arg;
    if (cfg->CallBackStatus != (PDH_STATUS)PDH_MORE_DATA)
        return cfg->CallBackStatus;
    DWORD chars = cfg->cchReturnPathLength * 2;
    void *p = HeapResize(cfg->szReturnPathBuffer, (size_t)chars * sizeof(WCHAR));
    if (p == nullptr) {
        cfg->CallBackStatus = (PDH_STATUS)PDH_MEMORY_ALLOCATION_FAILURE;
        return cfg->CallBackStatus;
    }
    cfg->szReturnPathBuffer = (LPWSTR)p;
    cfg->cchReturnPathLength = chars;
    cfg->CallBackStatus = (PDH_STATUS)PDH_RETRY;
    return cfg->CallBackStatus;
}

int BrowseCountersCase(MorvelCall &call, MorvelResult &)
{
    enum { FIRST_CHARS = 1000 };
    PDH_BROWSE_DLG_CONFIG_W cfg;
    memset(&cfg, 0, sizeof(cfg));
    cfg.bIncludeInstanceIndex = 1;
    cfg.bSingleCounterPerDialog = 1;
    cfg.szReturnPathBuffer = (LPWSTR)HeapAllocZeroedOrPanic(FIRST_CHARS * sizeof(WCHAR));
    cfg.cchReturnPathLength = FIRST_CHARS;
    cfg.pCallBack = BrowseCallback;
    cfg.dwCallBackArg = (DWORD_PTR)&cfg;
    cfg.dwDefaultDetailLevel = PERF_DETAIL_WIZARD;
    PDH_STATUS status = PdhBrowseCountersW(&cfg);
    /* The callback may have moved the buffer. */
    MorvelHeapBlock buffer(cfg.szReturnPathBuffer);
    if (status != ERROR_SUCCESS)
        return PdhError(call.interp, status);
    Tcl_SetObjResult(call.interp, MultiSzToTcl(buffer.as<WCHAR>(), (int)cfg.cchReturnPathLength));
    return TCL_OK;
}

/* ---- Codes 100-199: one word ------------------------------------------- */

int SetDefaultRealTimeDataSourceCase(MorvelCall &call, MorvelResult &result)
{
    int source;
    if (Tcl_GetIntFromObj(nullptr, call.argv[0], &source) != TCL_OK)
        return RaiseExtensionError(call.interp, nullptr, MORVEL_ERROR_INVALID_ARGS);
    return StatusResult(result, PdhSetDefaultRealTimeDataSource((DWORD)source));
}

int ConnectMachineCase(MorvelCall &call, MorvelResult &result)
{
    const WCHAR *machine = EmptyNull((const WCHAR *)Tcl_GetUnicode(call.argv[0]));
    return StatusResult(result, PdhConnectMachineW(machine));
}

int ValidatePathCase(MorvelCall &call, MorvelResult &result)
{
    return StatusResult(result, PdhValidatePathW((const WCHAR *)Tcl_GetUnicode(call.argv[0])));
}

/* ---- Codes 200-299: a string and an integer ---------------------------- */

Tcl_Obj *WideOrEmpty(const WCHAR *s)
{
    return s ? Tcl_NewUnicodeObj((const Tcl_UniChar *)s, -1) : Tcl_NewObj();
}

/* PdhParseCounterPath path flags: the counter path elements. */
int ParseCounterPathCase(MorvelCall &call, MorvelResult &)
{
    DWORD size = 0;
    PDH_STATUS status = PdhParseCounterPathW(call.str, nullptr, &size, (DWORD)call.num);
    if (SizeQueryFailed(status))
        return PdhError(call.interp, status);
    ScratchFrame frame(call.ctx->scratch_lifo);
    if (size < sizeof(PDH_COUNTER_PATH_ELEMENTS_W))
        size = sizeof(PDH_COUNTER_PATH_ELEMENTS_W);
    PDH_COUNTER_PATH_ELEMENTS_W *e = (PDH_COUNTER_PATH_ELEMENTS_W *)ScratchFor(call, size);
    if (e == nullptr)
        return LimitError(call.interp);
    memset(e, 0, sizeof(*e));
    status = PdhParseCounterPathW(call.str, e, &size, (DWORD)call.num);
    if (status != ERROR_SUCCESS)
        return PdhError(call.interp, status);
    Tcl_Obj *v[12] = {
        Tcl_NewStringObj("szMachineName", -1),    WideOrEmpty(e->szMachineName),
        Tcl_NewStringObj("szObjectName", -1),     WideOrEmpty(e->szObjectName),
        Tcl_NewStringObj("szInstanceName", -1),   WideOrEmpty(e->szInstanceName),
        Tcl_NewStringObj("szParentInstance", -1), WideOrEmpty(e->szParentInstance),
        Tcl_NewStringObj("dwInstanceIndex", -1),  Tcl_NewIntObj((int)e->dwInstanceIndex),
        Tcl_NewStringObj("szCounterName", -1),    WideOrEmpty(e->szCounterName),
    };
    Tcl_SetObjResult(call.interp, Tcl_NewListObj(12, v));
    return TCL_OK;
}

/* PdhLookupPerfNameByIndex machine index */
int LookupPerfNameByIndexCase(MorvelCall &call, MorvelResult &result)
{
    enum { NAME_CHARS = 1024 };
    WCHAR *buf = (WCHAR *)MemLifoAlloc(call.Scratch(), NAME_CHARS * sizeof(WCHAR), nullptr);
    DWORD size = NAME_CHARS;
    PDH_STATUS status = PdhLookupPerfNameByIndexW(EmptyNull(call.str), (DWORD)call.num, buf, &size);
    if (status != ERROR_SUCCESS)
        return PdhError(call.interp, status);
    buf[NAME_CHARS - 1] = 0;
    result.SetPtr(RK_WIDE_TEXT, buf, -1);
    return MORVEL_RESULT_RECORD;
}

/* PdhOpenQuery datasource userdata */
int OpenQueryCase(MorvelCall &call, MorvelResult &result)
{
    PDH_HQUERY query = nullptr;
    PDH_STATUS status = PdhOpenQueryW(EmptyNull(call.str), (DWORD_PTR)(DWORD)call.num, &query);
    if (status != ERROR_SUCCESS)
        return PdhError(call.interp, status);
    AddQuery(query);
    result.SetPtr(RK_HANDLE_OR_ERROR, query);
    return MORVEL_RESULT_RECORD;
}

/* ---- Codes 300-399: a handle ------------------------------------------- */

int RemoveCounterCase(MorvelCall &call, MorvelResult &result)
{
    if (CheckedHandle(call.interp, call.handle, false) != TCL_OK)
        return TCL_ERROR;
    PDH_STATUS status = PdhRemoveCounter(call.handle);
    if (status == ERROR_SUCCESS)
        DropCounter(call.handle);
    return StatusResult(result, status);
}

int CollectQueryDataCase(MorvelCall &call, MorvelResult &result)
{
    if (CheckedHandle(call.interp, call.handle, true) != TCL_OK)
        return TCL_ERROR;
    return StatusResult(result, PdhCollectQueryData(call.handle));
}

int CloseQueryCase(MorvelCall &call, MorvelResult &result)
{
    if (CheckedHandle(call.interp, call.handle, true) != TCL_OK)
        return TCL_ERROR;
    PDH_STATUS status = PdhCloseQuery(call.handle);
    if (status == ERROR_SUCCESS)
        DropQuery(call.handle);
    return StatusResult(result, status);
}

/* ---- Codes from 1000: the words as listed ------------------------------ */

/* PdhGetFormattedCounterValue counter format: {value countertype}. The
 * format is checked first, so that a format PDH would take or refuse in
 * its own way gets one answer. */
int GetFormattedCounterValueCase(MorvelCall &call, MorvelResult &)
{
    void *counter;
    int format;
    if (call.argc != 2)
        return BadArgCount(call.interp);
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&counter, nullptr), Int(&format),
                      End()) != TCL_OK)
        return TCL_ERROR;
    DWORD kind = (DWORD)format & 0x700;
    if (kind != PDH_FMT_LONG && kind != PDH_FMT_DOUBLE && kind != PDH_FMT_LARGE) {
        char msg[64];
        snprintf(msg, sizeof(msg), "Invalid PDH counter format value 0x%x", (unsigned)format);
        Tcl_ResetResult(call.interp);
        return RaiseExtensionError(call.interp, msg, MORVEL_ERROR_INVALID_ARGS);
    }
    if (CheckedHandle(call.interp, counter, false) != TCL_OK)
        return TCL_ERROR;
    DWORD type = 0;
    PDH_FMT_COUNTERVALUE value;
    memset(&value, 0, sizeof(value));
    PDH_STATUS status = PdhGetFormattedCounterValue(counter, (DWORD)format, &type, &value);
    if (status != ERROR_SUCCESS || value.CStatus != 0) {
        char msg[80];
        /* The Windows error text follows after one space. */
        snprintf(msg, sizeof(msg), "Error (0x%x/0x%x) retrieving counter value:",
                 (unsigned)status, (unsigned)value.CStatus);
        Tcl_SetObjResult(call.interp, Tcl_NewStringObj(msg, -1));
        return RaiseWindowsError(call.interp, value.CStatus ? value.CStatus : (DWORD)status);
    }
    Tcl_Obj *v[2];
    if (kind == PDH_FMT_LONG)
        v[0] = Tcl_NewIntObj((int)value.longValue);
    else if (kind == PDH_FMT_DOUBLE)
        v[0] = Tcl_NewDoubleObj(value.doubleValue);
    else
        v[0] = Tcl_NewWideIntObj((Tcl_WideInt)value.largeValue);
    char hex[16];
    snprintf(hex, sizeof(hex), "0x%x", (unsigned)type);
    v[1] = Tcl_NewStringObj(hex, -1);
    Tcl_SetObjResult(call.interp, Tcl_NewListObj(2, v));
    return TCL_OK;
}

/* PdhAddCounter query path userdata */
int AddCounterCase(MorvelCall &call, MorvelResult &result)
{
    void *query;
    const WCHAR *path;
    int user;
    if (call.argc != 3)
        return BadArgCount(call.interp);
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&query, nullptr), WStr(&path),
                      Int(&user), End()) != TCL_OK)
        return TCL_ERROR;
    if (CheckedHandle(call.interp, query, true) != TCL_OK)
        return TCL_ERROR;
    PDH_HCOUNTER counter = nullptr;
    PDH_STATUS status = PdhAddCounterW(query, path, (DWORD_PTR)(DWORD)user, &counter);
    if (status != ERROR_SUCCESS)
        return PdhError(call.interp, status);
    AddCounter(counter, query);
    result.SetPtr(RK_HANDLE_OR_ERROR, counter);
    return MORVEL_RESULT_RECORD;
}

/* PdhMakeCounterPath machine object instance parent index counter flags */
int MakeCounterPathCase(MorvelCall &call, MorvelResult &result)
{
    const WCHAR *machine, *object, *instance, *parent, *counter;
    int index, flags;
    if (call.argc != 7)
        return BadArgCount(call.interp);
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStrEmptyNull(&machine), WStr(&object),
                      WStrEmptyNull(&instance), WStrEmptyNull(&parent), Int(&index),
                      WStr(&counter), Int(&flags), End()) != TCL_OK)
        return TCL_ERROR;
    /* Paths are bounded (counter and object names have at most
     * PDH_MAX_COUNTER_NAME characters); a builder that assembles the path in
     * a buffer of that size would overrun it with longer elements. */
    size_t total = 32;
    for (const WCHAR *part : {machine, object, instance, parent, counter})
        total += part ? wcslen(part) : 0;
    if (total >= PDH_MAX_COUNTER_NAME)
        return PdhError(call.interp, (PDH_STATUS)PDH_INVALID_ARGUMENT);
    PDH_COUNTER_PATH_ELEMENTS_W e;
    e.szMachineName = const_cast<WCHAR *>(machine);
    e.szObjectName = const_cast<WCHAR *>(object);
    e.szInstanceName = const_cast<WCHAR *>(instance);
    e.szParentInstance = const_cast<WCHAR *>(parent);
    e.dwInstanceIndex = (DWORD)index;
    e.szCounterName = const_cast<WCHAR *>(counter);
    DWORD chars = 0;
    PDH_STATUS status = PdhMakeCounterPathW(&e, nullptr, &chars, (DWORD)flags);
    if (SizeQueryFailed(status))
        return PdhError(call.interp, status);
    WCHAR *buf = (WCHAR *)MorvelScratchOrNull(call.Scratch(), ((size_t)chars + 1) * sizeof(WCHAR));
    if (buf == nullptr)
        return LimitError(call.interp);
    buf[0] = 0;
    status = PdhMakeCounterPathW(&e, buf, &chars, (DWORD)flags);
    if (status != ERROR_SUCCESS)
        return PdhError(call.interp, status);
    result.SetPtr(RK_WIDE_TEXT, buf, -1);
    return MORVEL_RESULT_RECORD;
}

/* PdhEnumObjectItems source machine object detail flags:
 * {counters instances}, or {counters} for an object without instances. */
int EnumObjectItemsCase(MorvelCall &call, MorvelResult &)
{
    const WCHAR *source, *machine, *object;
    int detail, flags;
    if (call.argc != 5)
        return BadArgCount(call.interp);
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStrEmptyNull(&source),
                      WStrEmptyNull(&machine), WStr(&object), Int(&detail), Int(&flags),
                      End()) != TCL_OK)
        return TCL_ERROR;
    DWORD ncounters = 0, ninstances = 0;
    PDH_STATUS status = PdhEnumObjectItemsW(source, machine, object, nullptr, &ncounters, nullptr,
                                            &ninstances, (DWORD)detail, (DWORD)flags);
    if (SizeQueryFailed(status))
        return PdhError(call.interp, status);
    ScratchFrame frame(call.ctx->scratch_lifo);
    WCHAR *counters = (WCHAR *)ScratchFor(call, (size_t)ncounters * sizeof(WCHAR));
    WCHAR *instances = nullptr;
    if (counters == nullptr)
        return LimitError(call.interp);
    if (ninstances != 0) {
        instances = (WCHAR *)ScratchFor(call, (size_t)ninstances * sizeof(WCHAR));
        if (instances == nullptr)
            return LimitError(call.interp);
    }
    status = PdhEnumObjectItemsW(source, machine, object, counters, &ncounters, instances,
                                 &ninstances, (DWORD)detail, (DWORD)flags);
    if (status != ERROR_SUCCESS)
        return PdhError(call.interp, status);
    Tcl_Obj *v[2] = {MultiSzToTcl(counters, (int)ncounters), nullptr};
    int n = 1;
    if (instances)
        v[n++] = MultiSzToTcl(instances, (int)ninstances);
    Tcl_SetObjResult(call.interp, Tcl_NewListObj(n, v));
    return TCL_OK;
}

/* PdhEnumObjects source machine detail refresh */
int EnumObjectsCase(MorvelCall &call, MorvelResult &)
{
    const WCHAR *source, *machine;
    int detail, refresh;
    if (call.argc != 4)
        return BadArgCount(call.interp);
    if (MorvelGetArgs(call.interp, call.argc, call.argv, WStrEmptyNull(&source),
                      WStrEmptyNull(&machine), Int(&detail), Bool(&refresh), End()) != TCL_OK)
        return TCL_ERROR;
    DWORD chars = 0;
    PDH_STATUS status = PdhEnumObjectsW(source, machine, nullptr, &chars, (DWORD)detail, refresh);
    if (SizeQueryFailed(status))
        return PdhError(call.interp, status);
    ScratchFrame frame(call.ctx->scratch_lifo);
    WCHAR *list = (WCHAR *)ScratchFor(call, (size_t)chars * sizeof(WCHAR) + 2);
    if (list == nullptr)
        return LimitError(call.interp);
    status = PdhEnumObjectsW(source, machine, list, &chars, (DWORD)detail, FALSE);
    if (status != ERROR_SUCCESS)
        return PdhError(call.interp, status);
    Tcl_SetObjResult(call.interp, MultiSzToTcl(list, (int)chars));
    return TCL_OK;
}

const MorvelCase pdh_cases[] = {
    {1, GetDllVersionCase, "-> version number; a nonzero status is raised"},
    {2, BrowseCountersCase, "-> list of the counter paths chosen in the system's browse dialog"},
    {101, SetDefaultRealTimeDataSourceCase, "data source int -> empty; a nonzero status is raised"},
    {102, ConnectMachineCase, "machine (empty for the local machine) -> empty; a nonzero status is raised"},
    {103, ValidatePathCase, "counter path -> empty; a nonzero status is raised"},
    {201, ParseCounterPathCase, "counter path, flags int -> counter path elements"},
    {202, LookupPerfNameByIndexCase, "machine (empty for local), name index int -> the name"},
    {203, OpenQueryCase, "data source (empty for real-time data), user data int -> query \"HANDLE\""},
    {301, RemoveCounterCase, "counter handle -> empty; a nonzero status is raised"},
    {302, CollectQueryDataCase, "query handle -> empty; a nonzero status is raised"},
    {303, CloseQueryCase, "query handle -> empty; a nonzero status is raised"},
    {1001, GetFormattedCounterValueCase, "counter handle, format int -> formatted counter value"},
    {1002, AddCounterCase, "query handle, counter path, user data int -> counter \"HANDLE\""},
    {1003, MakeCounterPathCase, "machine (empty for none), object, instance (empty for none), parent instance (empty for none), instance index int, counter, flags int -> counter path"},
    {1004, EnumObjectItemsCase, "data source (empty for none), machine (empty for none), object, detail level int, flags int -> {counters instances}, or {counters} when the object has no instances"},
    {1005, EnumObjectsCase, "data source (empty for none), machine (empty for none), detail level int, refresh bool -> list of object names"},
};
MorvelCaseTable pdh_table(MORVEL_CALLPDH, pdh_cases);

} // namespace
