/*
 * process.cpp --
 *
 *	Processes, threads, modules and device drivers: the process list read
 *	from the system process table in one kernel query, the basic kernel
 *	information of a process or thread, module and driver enumerations,
 *	process creation (optionally as another user), priorities,
 *	suspension, exit codes and reads of another process's memory.
 *
 *	Handles returned to scripts belong to the script, which closes them
 *	with the generic handle close command. The resolved entry points live
 *	in resolve.cpp. Nothing here keeps state between calls.
 */
#include "core/dispatch.h"
#include "base/case_helpers.h"
#include "core/seh_guard.h"
#include "system/internal.h"
#include <psapi.h>
#include <shellapi.h>
#include <cstring>

using namespace MorvelArg;

namespace {

/* Resets the result and raises the Windows error CODE. */
int WinError(Tcl_Interp *interp, DWORD code)
{
    // RaiseWindowsError can append the system's text to a message that is already in the result,
    // as the counter value error in pdh.cpp relies on. Clearing the result first keeps leftover
    // text from an earlier call out of this error.
    Tcl_ResetResult(interp);
    return RaiseWindowsError(interp, code);
}

/* Raises a failing kernel STATUS as the Windows error it maps to. */
int NtError(Tcl_Interp *interp, LONG status)
{
    // Scripts see Windows error codes, not kernel status values, so a status is translated before
    // it takes the same path as the other errors.
    return WinError(interp, NtStatusToWindowsError(status));
}

// Carries unsigned 64-bit sizes and masks into Tcl's signed wide integer. Using Tcl_NewIntObj here
// would cut a virtual size above 4 GB down to its low 32 bits.
Tcl_Obj *WideObj(ULONGLONG v)
{
    return Tcl_NewWideIntObj((Tcl_WideInt)v);
}

// The step through ULONG_PTR widens the pointer as an unsigned number. In a 32-bit build the
// address 0x80000000 thus becomes 2147483648 and not a negative value. Process and thread IDs come
// here too, because the kernel records store them as HANDLE.
Tcl_Obj *PtrObj(const void *p)
{
    return Tcl_NewWideIntObj((Tcl_WideInt)(ULONG_PTR)p);
}

// Times passed here stay in the kernel's 100-nanosecond units. No conversion to seconds or to a
// date takes place.
Tcl_Obj *LargeObj(const LARGE_INTEGER &v)
{
    return Tcl_NewWideIntObj((Tcl_WideInt)v.QuadPart);
}

/* ---- The process list -------------------------------------------------- */

enum : int {
    // Each bit adds one group of fields to a process record, and the bits can be combined freely.
    // The two thread bits choose columns inside the Threads value, so without PL_THREADS they add
    // nothing: 0x80 alone yields records that hold just ProcessId, while 0xA0 yields ProcessId and
    // Threads with the state columns.
    PL_BASIC = 0x01,
    PL_NAME = 0x02,
    PL_COUNTS = 0x04,
    PL_VM = 0x08,
    PL_IO = 0x10,
    PL_THREADS = 0x20,
    PL_THREAD_TIMES = 0x40,
    PL_THREAD_STATE = 0x80,
};

// The order of the names in these arrays is a contract with ProcessValues and ThreadRecords, which
// push the values in the same order without looking at the names. A name added, removed or moved
// here needs the same change there, and a new one also needs a larger MAX_PROCESS_FIELDS or
// MAX_THREAD_FIELDS.
const char *const basic_fields[] = {"InheritedFromProcessId", "SessionId", "BasePriority"};
const char *const count_fields[] = {"HandleCount", "ThreadCount", "CreateTime", "UserTime",
                                    "KernelTime"};
const char *const vm_fields[] = {
    "VmCounters.PeakVirtualSize",          "VmCounters.VirtualSize",
    "VmCounters.PageFaultCount",           "VmCounters.PeakWorkingSetSize",
    "VmCounters.WorkingSetSize",           "VmCounters.QuotaPeakPagedPoolUsage",
    "VmCounters.QuotaPagedPoolUsage",      "VmCounters.QuotaPeakNonPagedPoolUsage",
    "VmCounters.QuotaNonPagedPoolUsage",   "VmCounters.PagefileUsage",
    "VmCounters.PeakPagefileUsage"};
const char *const io_fields[] = {
    "IoCounters.ReadOperationCount", "IoCounters.WriteOperationCount",
    "IoCounters.OtherOperationCount", "IoCounters.ReadTransferCount",
    "IoCounters.WriteTransferCount", "IoCounters.OtherTransferCount"};
// BasePriority comes before Priority here, the reverse of their order in MorvelSystemThreadInfo.
// ThreadRecords follows this array and not the struct.
const char *const thread_state_fields[] = {"BasePriority", "Priority", "StartAddress", "State",
                                           "WaitReason"};
const char *const thread_time_fields[] = {"WaitTime", "ContextSwitchCount", "CreateTime",
                                          "UserTime", "KernelTime"};

/* Most values one process record can hold. */
enum { MAX_PROCESS_FIELDS = 1 + 3 + 1 + 5 + 11 + 6 + 1, MAX_THREAD_FIELDS = 2 + 5 + 5 };

// N is deduced from the array, so a longer name list is picked up without a separate count. The
// caller's array must have room for N more entries from *N onwards, since nothing is checked here.
template <size_t N>
void AddNames(Tcl_Obj **names, int *n, const char *const (&list)[N])
{
    for (size_t i = 0; i < N; ++i)
        names[(*n)++] = Tcl_NewStringObj(list[i], -1);
}

/* The field names of the process records FLAGS select: they depend on the
 * flags alone, so every record shares one list. */
Tcl_Obj *ProcessFieldNames(int flags)
{
    // The size is the sum for all groups at once: 1 + 3 + 1 + 5 + 11 + 6 + 1 = 28 entries, so any
    // combination of flags fits.
    Tcl_Obj *names[MAX_PROCESS_FIELDS];
    int n = 0;
    names[n++] = Tcl_NewStringObj("ProcessId", -1);
    // The groups are tested in the same sequence as in ProcessValues, so name i describes value i.
    // For flags 0x03 the list is ProcessId, InheritedFromProcessId, SessionId, BasePriority and
    // ProcessName, five names for five values.
    if (flags & PL_BASIC)
        AddNames(names, &n, basic_fields);
    if (flags & PL_NAME)
        names[n++] = Tcl_NewStringObj("ProcessName", -1);
    if (flags & PL_COUNTS)
        AddNames(names, &n, count_fields);
    if (flags & PL_VM)
        AddNames(names, &n, vm_fields);
    if (flags & PL_IO)
        AddNames(names, &n, io_fields);
    if (flags & PL_THREADS)
        names[n++] = Tcl_NewStringObj("Threads", -1);
    return Tcl_NewListObj(n, names);
}

// Builds the column names that ThreadRecords fills. The two ClientId columns are present whatever
// the flags are; the state group comes before the times group, although its flag bit is the higher
// one.
Tcl_Obj *ThreadFieldNames(int flags)
{
    Tcl_Obj *names[MAX_THREAD_FIELDS];
    int n = 0;
    names[n++] = Tcl_NewStringObj("ClientId.UniqueProcess", -1);
    names[n++] = Tcl_NewStringObj("ClientId.UniqueThread", -1);
    if (flags & PL_THREAD_STATE)
        AddNames(names, &n, thread_state_fields);
    if (flags & PL_THREAD_TIMES)
        AddNames(names, &n, thread_time_fields);
    return Tcl_NewListObj(n, names);
}

/* The Threads value of one process: {fieldnames {tid values ...}}. */
Tcl_Obj *ThreadRecords(const MorvelSystemThreadInfo *threads, ULONG count, int flags,
                       Tcl_Obj *thread_names)
{
    // The list alternates a key and a record: the thread ID, then the values for that thread. The
    // ID therefore appears twice, once as the key and once as the second value of the record.
    Tcl_Obj *records = Tcl_NewListObj(0, nullptr);
    for (ULONG i = 0; i < count; ++i) {
        const MorvelSystemThreadInfo &t = threads[i];
        Tcl_Obj *v[MAX_THREAD_FIELDS];
        int n = 0;
        v[n++] = PtrObj(t.UniqueProcess);
        v[n++] = PtrObj(t.UniqueThread);
        if (flags & PL_THREAD_STATE) {
            v[n++] = Tcl_NewIntObj((int)t.BasePriority);
            v[n++] = Tcl_NewIntObj((int)t.Priority);
            v[n++] = PtrObj(t.StartAddress);
            v[n++] = Tcl_NewIntObj((int)t.ThreadState);
            v[n++] = Tcl_NewIntObj((int)t.WaitReason);
        }
        if (flags & PL_THREAD_TIMES) {
            v[n++] = Tcl_NewIntObj((int)t.WaitTime);
            v[n++] = Tcl_NewIntObj((int)t.ContextSwitches);
            v[n++] = LargeObj(t.CreateTime);
            v[n++] = LargeObj(t.UserTime);
            v[n++] = LargeObj(t.KernelTime);
        }
        Tcl_ListObjAppendElement(nullptr, records, PtrObj(t.UniqueThread));
        Tcl_ListObjAppendElement(nullptr, records, Tcl_NewListObj(n, v));
    }
    // THREAD_NAMES is the same object for every process of one listing. Each pair adds its own
    // reference to it, which saves building the names again for each process.
    Tcl_Obj *pair[2] = {thread_names, records};
    return Tcl_NewListObj(2, pair);
}

/* The value list of one process entry P (of an entry that holds
 * AVAILABLE bytes, the thread array included) for FLAGS. */
Tcl_Obj *ProcessValues(const MorvelSystemProcessInfo *p, size_t available, int flags,
                       Tcl_Obj *thread_names)
{
    // Values are pushed in step with ProcessFieldNames. A change to the order or number of pushes
    // under a flag has to be made in both functions, or the values end up under the wrong names
    // without any error.
    Tcl_Obj *v[MAX_PROCESS_FIELDS];
    int n = 0;
    v[n++] = PtrObj(p->UniqueProcessId);
    if (flags & PL_BASIC) {
        v[n++] = PtrObj(p->InheritedFromUniqueProcessId);
        v[n++] = Tcl_NewIntObj((int)p->SessionId);
        v[n++] = Tcl_NewIntObj((int)p->BasePriority);
    }
    if (flags & PL_NAME) {
        // The entry with process ID 0 is the idle process, which has no image name in the kernel's
        // table, so a fixed name is supplied.
        if (p->UniqueProcessId == nullptr)
            v[n++] = Tcl_NewStringObj("System Idle Process", -1);
        else
            v[n++] = CountedWideToTcl(p->ImageNameBuffer, p->ImageNameLength);
    }
    if (flags & PL_COUNTS) {
        v[n++] = Tcl_NewIntObj((int)p->HandleCount);
        v[n++] = Tcl_NewIntObj((int)p->NumberOfThreads);
        v[n++] = LargeObj(p->CreateTime);
        v[n++] = LargeObj(p->UserTime);
        v[n++] = LargeObj(p->KernelTime);
    }
    if (flags & PL_VM) {
        v[n++] = WideObj(p->PeakVirtualSize);
        v[n++] = WideObj(p->VirtualSize);
        v[n++] = Tcl_NewIntObj((int)p->PageFaultCount);
        v[n++] = WideObj(p->PeakWorkingSetSize);
        v[n++] = WideObj(p->WorkingSetSize);
        v[n++] = WideObj(p->QuotaPeakPagedPoolUsage);
        v[n++] = WideObj(p->QuotaPagedPoolUsage);
        v[n++] = WideObj(p->QuotaPeakNonPagedPoolUsage);
        v[n++] = WideObj(p->QuotaNonPagedPoolUsage);
        v[n++] = WideObj(p->PagefileUsage);
        v[n++] = WideObj(p->PeakPagefileUsage);
    }
    if (flags & PL_IO) {
        v[n++] = LargeObj(p->ReadOperationCount);
        v[n++] = LargeObj(p->WriteOperationCount);
        v[n++] = LargeObj(p->OtherOperationCount);
        v[n++] = LargeObj(p->ReadTransferCount);
        v[n++] = LargeObj(p->WriteTransferCount);
        v[n++] = LargeObj(p->OtherTransferCount);
    }
    if (flags & PL_THREADS) {
        /* Only the thread entries that lie inside the entry are read. */
        size_t room = available > sizeof(*p) ? available - sizeof(*p) : 0;
        // The kernel's thread count is cut to what fits behind the header. With the 64-bit sizes,
        // an entry of 456 bytes leaves 456 - 256 = 200 bytes, room for 200 / 80 = 2 whole threads,
        // so a count of 5 would become 2. The ThreadCount field still reports the uncut number.
        ULONG count = p->NumberOfThreads;
        if ((size_t)count > room / sizeof(MorvelSystemThreadInfo))
            count = (ULONG)(room / sizeof(MorvelSystemThreadInfo));
        v[n++] = ThreadRecords((const MorvelSystemThreadInfo *)(p + 1), count, flags,
                               thread_names);
    }
    return Tcl_NewListObj(n, v);
}

/* First size of the process table block; tests make it small to exercise
 * the doubling. Written by the interpreter thread only. */
size_t process_table_first = 50000;

/*
 * QueryProcessTable --
 *	Reads the system process table into a process-heap block that BLOCK
 *	takes over, starting with 50000 bytes and doubling while the kernel
 *	reports a length mismatch. *SIZE gets the block's size. Returns 0 or
 *	the failing status.
 */
LONG QueryProcessTable(MorvelHeapBlock &block, size_t *size)
{
    // The entry point is looked up again although ProcessList has already tested it. The lookup is
    // cached, and the test keeps this function correct when called by itself.
    MorvelNtQuerySystemInformationFn query = MorvelNtQuerySystemInformation();
    if (query == nullptr)
        return (LONG)0xC0000002;   /* STATUS_NOT_IMPLEMENTED */
    size_t n = process_table_first;
    for (;;) {
        // The block is not zeroed, so bytes behind the kernel's data are undefined. Readers must
        // follow the entry offsets and stop at the last entry, not run to the end of the block.
        void *buf = HeapAlloc(GetProcessHeap(), 0, n);
        if (buf == nullptr)
            return (LONG)0xC0000017;   /* STATUS_NO_MEMORY */
        ULONG needed = 0;
        // Class 5 is SystemProcessInformation, whose entries MorvelSystemProcessInfo describes.
        // The length hint in NEEDED is not used, since processes may start between two calls;
        // doubling leaves slack for them.
        LONG status = query(5, buf, (ULONG)n, &needed);
        if (status >= 0) {
            // Ownership passes to the caller's holder on success alone. On the other paths the
            // block is freed below, so BLOCK stays as the caller passed it.
            block.reset(buf);
            *size = n;
            return 0;
        }
        // The block that was too small goes before the next one is allocated, so two large blocks
        // are not held at once.
        MorvelHeapFree(buf);
        /* The ULONG length of the query caps the block. */
        if (status != MORVEL_STATUS_INFO_LENGTH_MISMATCH || n > 0x40000000)
            return status;
        // The test above keeps N within ULONG range: the largest value still doubled is
        // 0x40000000, giving 0x80000000. From 50000 the last doubling is 819200000 to 1638400000;
        // a mismatch at that size is returned as the error.
        n *= 2;
    }
}

/*
 * ProcessList --
 *	The process list of PID (-1: all) for FLAGS, as the result of INTERP:
 *	the flat list of process IDs when FLAGS is 0, else the record array
 *	{fieldnames {pid values ...}}, or the empty list when nothing matched.
 *	Returns TCL_OK or TCL_ERROR with the Windows error.
 */
int ProcessList(Tcl_Interp *interp, Tcl_WideInt pid, int flags)
{
    // Tested ahead of the query so that a system without the function reports
    // ERROR_PROC_NOT_FOUND. Left to QueryProcessTable, the same condition would surface as the
    // Windows error mapped from its status.
    if (MorvelNtQuerySystemInformation() == nullptr)
        return WinError(interp, ERROR_PROC_NOT_FOUND);
    // The image name pointers in the entries lead back into this block, so it has to stay alive
    // until the last ProcessValues call has made its Tcl objects. Being local to this function, it
    // is released on every return.
    MorvelHeapBlock block;
    size_t size = 0;
    LONG status = QueryProcessTable(block, &size);
    if (status != 0)
        return NtError(interp, status);

    Tcl_Obj *records = Tcl_NewListObj(0, nullptr);
    Tcl_Obj *thread_names = nullptr;
    // Made once before the walk, because the names depend on the flags and not on the process.
    if (flags != 0 && (flags & PL_THREADS))
        thread_names = ThreadFieldNames(flags);
    bool matched = false;
    const char *base = block.as<char>();
    size_t offset = 0;
    for (;;) {
        // Holds offset <= size as the loop's invariant, so the subtraction cannot wrap. An entry
        // header is read just when all of its bytes lie inside the block.
        if (size - offset < sizeof(MorvelSystemProcessInfo))
            break;
        const MorvelSystemProcessInfo *p = (const MorvelSystemProcessInfo *)(base + offset);
        ULONG next = p->NextEntryOffset;
        // NextEntryOffset counts from the current entry and is 0 for the last one, which then
        // extends to the end of the block. The clamp that follows limits the thread array to bytes
        // that were allocated. With size 50000, offset 49000 and next 0, 1000 bytes are available.
        size_t available = next ? next : size - offset;
        if (available > size - offset)
            available = size - offset;
        Tcl_WideInt id = (Tcl_WideInt)(ULONG_PTR)p->UniqueProcessId;
        // A request for process 0 is an ordinary match with the idle process, because the value
        // that means every process is -1.
        if (pid == -1 || pid == id) {
            matched = true;
            Tcl_ListObjAppendElement(nullptr, records, Tcl_NewWideIntObj(id));
            if (flags != 0)
                Tcl_ListObjAppendElement(nullptr, records,
                                         ProcessValues(p, available, flags, thread_names));
            // A process ID occurs once in the table, so the search for a single process can end
            // here.
            if (pid != -1)
                break;
        }
        // Zero marks the last entry. An offset beyond the rest of the block also ends the walk,
        // which keeps the invariant of the loop and returns the records gathered so far.
        if (next == 0 || next > size - offset)
            break;
        offset += next;
    }
    // When no process matched, no list took a reference to the names, and they would leak without
    // this call. When one did match, the records hold them.
    if (thread_names)
        DiscardUnusedObj(thread_names);
    // Without a match RECORDS is still empty, so the caller gets an empty list and not a record
    // array with names and no rows. For flags 0 the list holds bare IDs, as the walk added no
    // values.
    if (flags == 0 || !matched) {
        Tcl_SetObjResult(interp, records);
        return TCL_OK;
    }
    Tcl_Obj *pair[2] = {ProcessFieldNames(flags), records};
    Tcl_SetObjResult(interp, Tcl_NewListObj(2, pair));
    return TCL_OK;
}

} // namespace

// Defined outside the unnamed namespace because the tests call it through internal.h. A size of 0
// changes nothing and reads the current setting. A test can set a small size to force retries and
// pass the returned value back to restore it.
size_t MorvelProcessTableFirstSize(size_t size)
{
    size_t old = process_table_first;
    if (size > 0)
        process_table_first = size;
    return old;
}

namespace {

/* Morvel_GetProcessList pid flags */
int GetProcessListCase(MorvelCall &call, MorvelResult &)
{
    // Parsed as a wide integer so that the comparison with the table's 64-bit IDs needs no
    // narrowing, and -1 stays distinct from IDs above 0x7FFFFFFF.
    Tcl_WideInt pid;
    int flags;
    if (call.argc != 2)
        return RaiseExtensionError(call.interp, nullptr, MORVEL_ERROR_BAD_ARG_COUNT);
    if (Tcl_GetWideIntFromObj(call.interp, call.argv[0], &pid) != TCL_OK ||
        Tcl_GetIntFromObj(call.interp, call.argv[1], &flags) != TCL_OK)
        return TCL_ERROR;
    return ProcessList(call.interp, pid, flags);
}

/* ---- Growing enumerations ---------------------------------------------- */

/* Largest block the growing enumerations try before giving up. */
enum { MAX_ENUM_BYTES = 512 * 1024 };

/* Runs ENUMERATE(block, size, &count) with a growing scratch block until
 * the byte count it reports is below the block size, then makes the
 * entries (ENTRY bytes each: 4 for process IDs, 8 for handles and
 * addresses) the result list. */
template <typename F>
int GrowingEnumeration(MorvelCall &call, size_t entry, F enumerate)
{
    // In bytes, not entries: 2000 bytes hold 500 process IDs, or 250 handles in a 64-bit build.
    DWORD want = 2000;
    for (;;) {
        // The frame is declared inside the loop so that each pass has its own around its block,
        // and a retry does not pile its block on top of the earlier ones.
        ScratchFrame frame(call.ctx->scratch_lifo);
        DWORD actual = 0;
        // ACTUAL, the size the allocator reports, is what the enumeration is told and what the
        // next size is computed from, so any rounding up is put to use.
        void *block = MorvelScratchOrNull(&call.ctx->scratch_lifo, want, &actual);
        if (block == nullptr)
            return RaiseExtensionError(call.interp, nullptr, MORVEL_ERROR_LIMIT);
        DWORD got = 0;
        if (!enumerate(block, actual, &got))
            return RaiseLastWindowsError(call.interp);
        // A count equal to the block size is ambiguous, since EnumProcesses reports just what it
        // stored and gives no sign that more IDs exist. A full block is therefore retried even if
        // the list happened to fit exactly: 500 IDs in 2000 bytes lead to another pass with 4000.
        if (got < actual) {
            size_t count = got / entry;
            Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
            for (size_t i = 0; i < count; ++i) {
                Tcl_WideInt v;
                // ENTRY selects the type the block is read as, so it must be the element size the
                // callback writes. Process IDs are 4 bytes in any build, while handles and
                // addresses have pointer size.
                if (entry == 4)
                    v = (Tcl_WideInt)((const DWORD *)block)[i];
                else
                    v = (Tcl_WideInt)((const ULONG_PTR *)block)[i];
                Tcl_ListObjAppendElement(nullptr, list, Tcl_NewWideIntObj(v));
            }
            Tcl_SetObjResult(call.interp, list);
            return TCL_OK;
        }
        // The limit is tested after a pass, on the size just tried. If blocks come back exactly as
        // requested, the sizes run 2000, 4000 and so on to 512000, which is below 524288, so one
        // further pass with 1024000 is attempted before the limit error.
        if (actual >= MAX_ENUM_BYTES)
            return RaiseExtensionError(call.interp, nullptr, MORVEL_ERROR_LIMIT);
        want = actual * 2;
    }
}

int EnumProcessesCase(MorvelCall &call, MorvelResult &)
{
    // The callback turns the BOOL of the API into a bool and leaves the last error untouched,
    // since GrowingEnumeration reads it straight after a failure.
    return GrowingEnumeration(call, 4, [](void *b, DWORD n, DWORD *got) {
        return EnumProcesses((DWORD *)b, n, got) != 0;
    });
}

int EnumDeviceDriversCase(MorvelCall &call, MorvelResult &)
{
    return GrowingEnumeration(call, sizeof(void *), [](void *b, DWORD n, DWORD *got) {
        return EnumDeviceDrivers((LPVOID *)b, n, got) != 0;
    });
}

int EnumProcessModulesCase(MorvelCall &call, MorvelResult &)
{
    HANDLE process = call.handle;
    // The handle is captured by value. The bytes reported here are those needed for the whole
    // module list and can exceed the block, which the comparison in GrowingEnumeration treats as
    // too small.
    return GrowingEnumeration(call, sizeof(HMODULE), [process](void *b, DWORD n, DWORD *got) {
        return EnumProcessModules(process, (HMODULE *)b, n, got) != 0;
    });
}

/* ---- Names and module information -------------------------------------- */

enum { NAME_CHARS = 261 };

/* Stores the name a psapi call left in BUF (LEN characters, 0 a failure). */
int NameResult(MorvelResult &result, WCHAR *buf, DWORD len)
{
    // These functions return the length without the NUL, and 0 signals failure. The last error
    // belongs to the call just made, so callers must come here directly, with nothing in between
    // that could replace it.
    if (len == 0)
        result.SetLastError();
    else
        result.SetPtr(RK_WIDE_TEXT, buf, (int)len);
    return MORVEL_RESULT_RECORD;
}

int DeviceDriverNameCase(MorvelCall &call, MorvelResult &result)
{
    ULONG_PTR address;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, PtrInt(&address), End()) != TCL_OK)
        return TCL_ERROR;
    WCHAR *buf = (WCHAR *)MemLifoAlloc(call.Scratch(), NAME_CHARS * sizeof(WCHAR), nullptr);
    // Two codes share this handler: 1005 asks for the base name, and the other registered code,
    // 1006, for the full path. Renumbering the table entries means changing this test as well.
    DWORD len = call.code == 1005 ? GetDeviceDriverBaseNameW((LPVOID)address, buf, NAME_CHARS)
                                  : GetDeviceDriverFileNameW((LPVOID)address, buf, NAME_CHARS);
    return NameResult(result, buf, len);
}

int ModuleNameCase(MorvelCall &call, MorvelResult &result)
{
    HANDLE process;
    ULONG_PTR module;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&process, nullptr),
                      PtrInt(&module), End()) != TCL_OK)
        return TCL_ERROR;
    WCHAR *buf = (WCHAR *)MemLifoAlloc(call.Scratch(), NAME_CHARS * sizeof(WCHAR), nullptr);
    // Code 10054 gives the full path and 10055 the base name. In the driver handler it is the
    // lower code that gives the base name, so the two tests are not interchangeable.
    DWORD len = call.code == 10054
                    ? GetModuleFileNameExW(process, (HMODULE)module, buf, NAME_CHARS)
                    : GetModuleBaseNameW(process, (HMODULE)module, buf, NAME_CHARS);
    return NameResult(result, buf, len);
}

int GetModuleInformationCase(MorvelCall &call, MorvelResult &)
{
    HANDLE process;
    ULONG_PTR module;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&process, nullptr),
                      PtrInt(&module), End()) != TCL_OK)
        return TCL_ERROR;
    MODULEINFO info;
    if (!GetModuleInformation(process, (HMODULE)module, &info, sizeof(info)))
        return RaiseLastWindowsError(call.interp);
    // A flat list of names and values, which a script can read as a dictionary. The two addresses
    // go through PtrObj to keep their full width; the image size is a 32-bit field.
    Tcl_Obj *v[6] = {
        Tcl_NewStringObj("lpBaseOfDll", -1), PtrObj(info.lpBaseOfDll),
        Tcl_NewStringObj("SizeOfImage", -1), Tcl_NewIntObj((int)info.SizeOfImage),
        Tcl_NewStringObj("EntryPoint", -1),  PtrObj(info.EntryPoint),
    };
    Tcl_SetObjResult(call.interp, Tcl_NewListObj(6, v));
    return TCL_OK;
}

/* ---- Basic kernel information ------------------------------------------ */

/* The 64-bit layouts of information class 0 of the two queries. */
struct ProcessBasicInformation {
    // The compiler pads four bytes after this field and after BasePriority to align the 8-byte
    // members, which gives 4+4+8+8+4+4+8+8 = 48. The assertion below guards this, because the
    // kernel is passed the size and checks it.
    LONG ExitStatus;
    void *PebBaseAddress;
    ULONG_PTR AffinityMask;
    LONG BasePriority;
    ULONG_PTR UniqueProcessId;
    ULONG_PTR InheritedFromUniqueProcessId;
};
struct ThreadBasicInformation {
    // Padding occurs just after this field, since the two priorities at the end share one 8-byte
    // slot: 4+4+8+8+8+8+4+4 = 48.
    LONG ExitStatus;
    void *TebBaseAddress;
    HANDLE UniqueProcess;
    HANDLE UniqueThread;
    ULONG_PTR AffinityMask;
    LONG Priority;
    LONG BasePriority;
};
static_assert(sizeof(void *) != 8 || (sizeof(ProcessBasicInformation) == 48 &&
                                      sizeof(ThreadBasicInformation) == 48),
              "48-byte basic information records");

int ProcessBasicInformationCase(MorvelCall &call, MorvelResult &)
{
    MorvelNtQueryInformationFn query = MorvelNtQueryInformationProcess();
    if (query == nullptr)
        return WinError(call.interp, ERROR_PROC_NOT_FOUND);
    ProcessBasicInformation info;
    memset(&info, 0, sizeof(info));
    ULONG len = 0;
    LONG status = query(call.handle, 0, &info, sizeof(info), &len);
    // Failing statuses have the top bit set and so are negative as LONG. Zero and positive
    // statuses count as success.
    if (status < 0)
        return NtError(call.interp, status);
    // The values carry no names, so scripts depend on their position and the order is part of the
    // command's interface.
    Tcl_Obj *v[6] = {
        Tcl_NewIntObj((int)info.ExitStatus),  PtrObj(info.PebBaseAddress),
        WideObj(info.AffinityMask),           Tcl_NewIntObj((int)info.BasePriority),
        WideObj(info.UniqueProcessId),        WideObj(info.InheritedFromUniqueProcessId),
    };
    Tcl_SetObjResult(call.interp, Tcl_NewListObj(6, v));
    return TCL_OK;
}

int ThreadBasicInformationCase(MorvelCall &call, MorvelResult &)
{
    MorvelNtQueryInformationFn query = MorvelNtQueryInformationThread();
    if (query == nullptr)
        return WinError(call.interp, ERROR_PROC_NOT_FOUND);
    ThreadBasicInformation info;
    memset(&info, 0, sizeof(info));
    ULONG len = 0;
    LONG status = query(call.handle, 0, &info, sizeof(info), &len);
    if (status < 0)
        return NtError(call.interp, status);
    // The two IDs form a nested list, so the outer list has six elements although seven values are
    // returned.
    Tcl_Obj *client[2] = {PtrObj(info.UniqueProcess), PtrObj(info.UniqueThread)};
    Tcl_Obj *v[6] = {
        Tcl_NewIntObj((int)info.ExitStatus), PtrObj(info.TebBaseAddress),
        Tcl_NewListObj(2, client),           WideObj(info.AffinityMask),
        Tcl_NewIntObj((int)info.Priority),   Tcl_NewIntObj((int)info.BasePriority),
    };
    Tcl_SetObjResult(call.interp, Tcl_NewListObj(6, v));
    return TCL_OK;
}

typedef BOOL(WINAPI *IsWow64ProcessFn)(HANDLE, BOOL *);
// The cache slot for MorvelResolveOnce. It must start as NULL, which static storage guarantees,
// and no other function name may share it.
void *volatile is_wow64_process;

/* IsWow64Process handle: 0 on systems without the function. */
int IsWow64ProcessCase(MorvelCall &call, MorvelResult &result)
{
    IsWow64ProcessFn fn =
        (IsWow64ProcessFn)MorvelResolveOnce(&is_wow64_process, L"kernel32.dll", "IsWow64Process");
    // Starts as FALSE because that is the answer when the function is missing; the call is then
    // skipped and no error is raised.
    BOOL wow64 = FALSE;
    if (fn && !fn(call.handle, &wow64))
        return RaiseLastWindowsError(call.interp);
    result.SetInt(RK_BOOLEAN, wow64 ? 1 : 0);
    return MORVEL_RESULT_RECORD;
}

/* ---- Process creation -------------------------------------------------- */

/* Copies of the string words of a creation call: a conversion of a later
 * word cannot take a borrowed string away, and CreateProcessW may write to
 * its command line. */
struct WideCopy {
    // Owns the copy, so a pointer returned by Take is valid as long as this holder lives and until
    // Take stores another copy in it.
    MorvelHeapBlock block;
    /* Copies OBJ; an empty string stays NULL when EMPTY_NULL. */
    const WCHAR *Take(Tcl_Obj *obj, bool empty_null)
    {
        int len = 0;
        WCHAR *p = HeapCopyWideString(obj, &len);
        // The unneeded copy is freed at once and BLOCK keeps what it had. Callers pass EMPTY_NULL
        // where CreateProcess gives NULL a meaning of its own, such as no application name or the
        // caller's current directory.
        if (len == 0 && empty_null) {
            MorvelHeapFree(p);
            return nullptr;
        }
        block.reset(p);
        return p;
    }
    WCHAR *get() const { return block.as<WCHAR>(); }
};

/* The environment word: "__null__" leaves *BLOCK empty (the child inherits
 * the caller's); otherwise a list of NAME=value strings becomes one UTF-16
 * block of NUL-terminated strings and a closing NUL. An empty string
 * would end the block early and drop the strings after it, so it is
 * refused. */
int EnvironmentBlock(Tcl_Interp *interp, Tcl_Obj *obj, MorvelHeapBlock &block)
{
    // The marker and an empty list differ: the marker leaves the block NULL for inheritance, while
    // an empty list builds a block without variables.
    if (strcmp(Tcl_GetString(obj), "__null__") == 0)
        return TCL_OK;
    int n;
    Tcl_Obj **elems;
    if (Tcl_ListObjGetElements(interp, obj, &n, &elems) != TCL_OK)
        return TCL_ERROR;
    // The first pass measures and validates, the second copies. For A=1 and B=2 the total is 2 + 4
    // + 4 = 10 characters, of which the copy uses nine: each string with its NUL and one closing
    // NUL.
    size_t total = 2;   /* an empty block still needs its two closing NULs */
    for (int i = 0; i < n; ++i) {
        int len;
        const Tcl_UniChar *s = Tcl_GetUnicodeFromObj(elems[i], &len);
        // An embedded NUL sets the length to 0, which also ends this loop, so such a string is
        // refused by the same test as an empty one.
        for (int k = 0; k < len; ++k) {
            if (s[k] == 0)
                len = 0;
        }
        if (len == 0)
            return RaiseExtensionError(interp,
                                       "Environment strings must be non-empty and hold no NUL.",
                                       MORVEL_ERROR_INVALID_ARGS);
        total += (size_t)len + 1;
    }
    WCHAR *p = (WCHAR *)HeapAllocOrPanic(total * sizeof(WCHAR));
    // The holder gets the start of the block before P moves on; P is the write position from here
    // and no longer a pointer that could be freed.
    block.reset(p);
    for (int i = 0; i < n; ++i) {
        int len;
        const Tcl_UniChar *s = Tcl_GetUnicodeFromObj(elems[i], &len);
        memcpy(p, s, (size_t)len * sizeof(WCHAR));
        p += len;
        *p++ = 0;
    }
    *p++ = 0;
    // P already points past the closing NUL, so this writes the second of the two that an empty
    // block needs.
    if (n == 0)
        *p = 0;
    return TCL_OK;
}

/* The STARTUPINFO word, with the copies of its strings. */
struct StartupInfoWord {
    // lpDesktop and lpTitle point into the two copies beside it, so the whole struct must outlive
    // the CreateProcess call. The fields are unset until StartupInfoFromObj has cleared them.
    STARTUPINFOW si;
    WideCopy desktop, title;
};

// The cast keeps the bit pattern, so a negative position survives: -100 is stored as 0xFFFFFF9C.
// *DEST is not written on failure.
int ListInt(Tcl_Interp *interp, Tcl_Obj *const *elems, int index, DWORD *dest)
{
    int v;
    if (Tcl_GetIntFromObj(interp, elems[index], &v) != TCL_OK)
        return TCL_ERROR;
    *dest = (DWORD)v;
    return TCL_OK;
}

int StartupInfoFromObj(Tcl_Interp *interp, Tcl_Obj *obj, StartupInfoWord *w)
{
    int n;
    Tcl_Obj **elems;
    if (Tcl_ListObjGetElements(interp, obj, &n, &elems) != TCL_OK)
        return TCL_ERROR;
    // The positions are fixed: 0 desktop, 1 title, 2-3 position, 4-5 size, 6-7 character counts, 8
    // fill attribute, 9 flags, 10 show command and 11 the standard handles.
    if (n != 12)
        return RaiseExtensionError(interp,
                                   "Invalid number of list elements for STARTUPINFO structure",
                                   MORVEL_ERROR_INVALID_ARGS);
    STARTUPINFOW &si = w->si;
    memset(&si, 0, sizeof(si));
    si.cb = sizeof(si);
    // The flags are read ahead of their position in the list because they decide which other
    // elements are converted. An element whose flag is clear is not parsed, so it may hold any
    // placeholder, and its field stays zero.
    if (ListInt(interp, elems, 9, &si.dwFlags) != TCL_OK)
        return TCL_ERROR;
    DWORD f = si.dwFlags;
    if ((f & STARTF_USEPOSITION) &&
        (ListInt(interp, elems, 2, &si.dwX) != TCL_OK || ListInt(interp, elems, 3, &si.dwY) != TCL_OK))
        return TCL_ERROR;
    if ((f & STARTF_USESIZE) && (ListInt(interp, elems, 4, &si.dwXSize) != TCL_OK ||
                                 ListInt(interp, elems, 5, &si.dwYSize) != TCL_OK))
        return TCL_ERROR;
    if ((f & STARTF_USECOUNTCHARS) && (ListInt(interp, elems, 6, &si.dwXCountChars) != TCL_OK ||
                                       ListInt(interp, elems, 7, &si.dwYCountChars) != TCL_OK))
        return TCL_ERROR;
    if ((f & STARTF_USEFILLATTRIBUTE) && ListInt(interp, elems, 8, &si.dwFillAttribute) != TCL_OK)
        return TCL_ERROR;
    if (f & STARTF_USESHOWWINDOW) {
        DWORD show;
        if (ListInt(interp, elems, 10, &show) != TCL_OK)
            return TCL_ERROR;
        si.wShowWindow = (WORD)(show & 0xFFFF);
    }
    if (f & STARTF_USESTDHANDLES) {
        int nh;
        Tcl_Obj **handles;
        if (Tcl_ListObjGetElements(interp, elems[11], &nh, &handles) != TCL_OK)
            return TCL_ERROR;
        // The handles come in the order input, output, error. The list must have all three even if
        // the child uses fewer, as the loop below fills the fields by position.
        if (nh != 3)
            return RaiseExtensionError(
                interp, "Invalid number of standard handles in STARTUPINFO structure",
                MORVEL_ERROR_INVALID_ARGS);
        HANDLE *dest[3] = {&si.hStdInput, &si.hStdOutput, &si.hStdError};
        for (int i = 0; i < 3; ++i) {
            if (TclToOpaque(interp, handles[i], dest[i], nullptr) != TCL_OK)
                return TCL_ERROR;
        }
    }
    /* The strings last, as copies: nothing converts the elements after. */
    if (strcmp(Tcl_GetString(elems[0]), "__null__") != 0)
        si.lpDesktop = (WCHAR *)w->desktop.Take(elems[0], false);
    // Unlike the desktop, the title has no marker for NULL: an empty element produces an empty
    // string.
    si.lpTitle = (WCHAR *)w->title.Take(elems[1], false);
    return TCL_OK;
}

/* CreateProcess app cmdline psa tsa inherit flags env dir startupinfo, and
 * CreateProcessAsUser with the token first. */
int CreateProcessCase(MorvelCall &call, MorvelResult &)
{
    // One handler serves both codes so that they parse their shared words identically. Code 10016
    // has the token in front, which explains the count of 10 against 9.
    bool as_user = call.code == 10016;
    int want = as_user ? 10 : 9;
    if (call.argc != want)
        return RaiseExtensionError(call.interp, nullptr, MORVEL_ERROR_BAD_ARG_COUNT);
    Tcl_Interp *interp = call.interp;
    Tcl_Obj *const *w = call.argv;
    HANDLE token = nullptr;
    if (as_user) {
        if (TclToOpaque(interp, w[0], &token, nullptr) != TCL_OK)
            return TCL_ERROR;
        // Skipping the token makes w[0] the application name in both forms, so the indexes below
        // need no second version.
        ++w;
    }
    // These holders free their memory when the function returns, so each early error return below
    // needs no cleanup. They are declared at function level because the raw pointers taken from
    // them are used by the creation call.
    WideCopy app, cmdline, dir;
    OwnedSecurityAttributes psa, tsa;
    int inherit, flags;
    MorvelHeapBlock env;
    StartupInfoWord si;
    const WCHAR *app_p = app.Take(w[0], true);
    // The const is cast away from the private copy and not from a Tcl string, so CreateProcessW
    // may modify it without changing the script's value.
    WCHAR *cmd_p = (WCHAR *)cmdline.Take(w[1], true);
    // The conditions run left to right and stop at the first failure, so the error in the
    // interpreter belongs to the first bad word.
    if (MorvelCaseSecurityAttributes(interp, w[2], &psa) != TCL_OK ||
        MorvelCaseSecurityAttributes(interp, w[3], &tsa) != TCL_OK ||
        Tcl_GetIntFromObj(interp, w[4], &inherit) != TCL_OK ||
        Tcl_GetIntFromObj(interp, w[5], &flags) != TCL_OK ||
        EnvironmentBlock(interp, w[6], env) != TCL_OK)
        return TCL_ERROR;
    const WCHAR *dir_p = dir.Take(w[7], true);
    if (StartupInfoFromObj(interp, w[8], &si) != TCL_OK)
        return TCL_ERROR;

    PROCESS_INFORMATION pi;
    memset(&pi, 0, sizeof(pi));
    BOOL ok;
    if (as_user)
        ok = CreateProcessAsUserW(token, app_p, cmd_p, psa.get(), tsa.get(), inherit != 0,
                                  (DWORD)flags, env.get(), dir_p, &si.si, &pi);
    else
        ok = CreateProcessW(app_p, cmd_p, psa.get(), tsa.get(), inherit != 0, (DWORD)flags,
                            env.get(), dir_p, &si.si, &pi);
    // The last error is read while the return value is computed, before the destructors of the
    // holders run and make heap calls of their own.
    if (!ok)
        return RaiseLastWindowsError(interp);
    // The IDs are unsigned 32-bit values and go into wide integers, so one above 0x7FFFFFFF is not
    // shown as negative. Both handles are handed over open, the thread's included.
    Tcl_Obj *v[4] = {OpaqueToTcl(pi.hProcess, "HANDLE"), OpaqueToTcl(pi.hThread, "HANDLE"),
                     Tcl_NewWideIntObj(pi.dwProcessId), Tcl_NewWideIntObj(pi.dwThreadId)};
    Tcl_SetObjResult(interp, Tcl_NewListObj(4, v));
    return TCL_OK;
}

/* CommandLineToArgv cmdline */
int CommandLineToArgvCase(MorvelCall &call, MorvelResult &)
{
    // The command line arrives in call.str, apart from the counted words, so any word counted here
    // is one too many.
    if (call.argc != 0)
        return RaiseExtensionError(call.interp, nullptr, MORVEL_ERROR_BAD_ARG_COUNT);
    int n = 0;
    // For an empty string CommandLineToArgvW returns the path of the running executable, so the
    // result is then a list of one element and not an empty list.
    WCHAR **argv = CommandLineToArgvW(call.str, &n);
    if (argv == nullptr)
        return RaiseLastWindowsError(call.interp);
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (int i = 0; i < n; ++i)
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewUnicodeObj((const Tcl_UniChar *)argv[i], -1));
    // The array and its strings are a single allocation, so one LocalFree releases both. It has to
    // follow the loop, which copies the strings into Tcl objects.
    LocalFree(argv);
    Tcl_SetObjResult(call.interp, list);
    return TCL_OK;
}

/* ---- Small process and thread calls ------------------------------------ */

/* WaitForInputIdle handle timeout: 1 idle, 0 timed out. A failure without
 * a last error (a console process, which never waits for input) counts as
 * idle. */
int WaitForInputIdleCase(MorvelCall &call, MorvelResult &result)
{
    // Cleared so that an error left by an earlier call is not mistaken for one from this wait; the
    // test below depends on it to recognise a failure without an error code.
    SetLastError(0);
    DWORD r = WaitForInputIdle(call.handle, (DWORD)call.num);
    // The time-out is tested first because WAIT_TIMEOUT is itself nonzero and would otherwise fall
    // into the failure branch or count as idle.
    if (r == WAIT_TIMEOUT) {
        result.SetInt(RK_INT32, 0);
    } else if (r != 0 && GetLastError() != 0) {
        result.SetLastError();
    } else {
        result.SetInt(RK_INT32, 1);
    }
    return MORVEL_RESULT_RECORD;
}

int OpenProcessCase(MorvelCall &call, MorvelResult &result)
{
    // The arguments keep the order of the Windows call: access mask, inherit flag, process ID. Any
    // nonzero inherit value counts as true.
    result.SetPtr(RK_HANDLE_OR_ERROR, OpenProcess((DWORD)call.num, call.num2 != 0, (DWORD)call.num3));
    return MORVEL_RESULT_RECORD;
}

int OpenThreadCase(MorvelCall &call, MorvelResult &result)
{
    result.SetPtr(RK_HANDLE_OR_ERROR, OpenThread((DWORD)call.num, call.num2 != 0, (DWORD)call.num3));
    return MORVEL_RESULT_RECORD;
}

int TerminateProcessCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, TerminateProcess(call.handle, (UINT)call.num));
    return MORVEL_RESULT_RECORD;
}

int GetExitCodeProcessCase(MorvelCall &call, MorvelResult &result)
{
    // A process that is still running reports 259 (STILL_ACTIVE) with success, so a script cannot
    // tell it from a process that ended with exit code 259.
    DWORD code = 0;
    BOOL ok = GetExitCodeProcess(call.handle, &code);
    MorvelCaseIntOrLastError(result, ok, &code);
    return MORVEL_RESULT_RECORD;
}

int GetPriorityClassCase(MorvelCall &call, MorvelResult &result)
{
    // Zero is not a priority class but the failure value of GetPriorityClass, which is why the
    // kind of result that excludes zero is used.
    result.SetInt(RK_NONZERO_INT, (int)GetPriorityClass(call.handle));
    return MORVEL_RESULT_RECORD;
}

int SetPriorityClassCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, SetPriorityClass(call.handle, (DWORD)call.num));
    return MORVEL_RESULT_RECORD;
}

int GetThreadPriorityCase(MorvelCall &call, MorvelResult &result)
{
    int p = GetThreadPriority(call.handle);
    // Neither 0 nor a negative number can signal failure here: 0 is normal priority and -1 is
    // below normal. The API has a separate constant for errors.
    if (p == THREAD_PRIORITY_ERROR_RETURN)
        result.SetLastError();
    else
        result.SetInt(RK_INT32, p);
    return MORVEL_RESULT_RECORD;
}

int SetThreadPriorityCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, SetThreadPriority(call.handle, call.num));
    return MORVEL_RESULT_RECORD;
}

int SuspendThreadCase(MorvelCall &call, MorvelResult &result)
{
    // SuspendThread fails with (DWORD)-1, which the cast turns into the -1 this result kind treats
    // as an error. A result of 0 is a success and means the thread was running before the call.
    result.SetInt(RK_INT_UNLESS_MINUS1, (int)SuspendThread(call.handle));
    return MORVEL_RESULT_RECORD;
}

int GetCurrentThreadCase(MorvelCall &, MorvelResult &result)
{
    // The pseudo-handle is a constant that means whichever thread uses it. Passed to another
    // thread, it refers to that thread, and it does not need closing.
    result.SetPtr(RK_HANDLE_OR_ERROR, GetCurrentThread());
    return MORVEL_RESULT_RECORD;
}

int GetCurrentThreadIdCase(MorvelCall &, MorvelResult &result)
{
    result.SetUint(RK_UINT32, GetCurrentThreadId());
    return MORVEL_RESULT_RECORD;
}

int GetCommandLineCase(MorvelCall &, MorvelResult &result)
{
    result.SetPtr(RK_WIDE_TEXT, GetCommandLineW(), -1);
    return MORVEL_RESULT_RECORD;
}

int ProcessIdToSessionIdCase(MorvelCall &call, MorvelResult &result)
{
    DWORD session = 0;
    BOOL ok = ProcessIdToSessionId((DWORD)call.num, &session);
    MorvelCaseIntOrLastError(result, ok, &session);
    return MORVEL_RESULT_RECORD;
}

/* The arguments of a guarded ReadProcessMemory: the destination is a
 * script's pointer, so a bad one must fault inside the guard. */
struct ReadMemory {
    // The fields down to SIZE are inputs, set before the guarded call; the rest are outputs of
    // ReadMemoryFn. A single struct is needed because the guard passes one pointer.
    HANDLE process;
    const void *address;
    void *buffer;
    SIZE_T size;
    SIZE_T read;
    BOOL ok;
    DWORD error;
};

void ReadMemoryFn(void *arg)
{
    ReadMemory *r = (ReadMemory *)arg;
    r->ok = ReadProcessMemory(r->process, r->address, r->buffer, r->size, &r->read);
    // The last error is saved immediately after the call, so nothing the guard does on the way
    // back can replace it.
    r->error = r->ok ? 0 : GetLastError();
}

/* ReadProcessMemory process address buffer size: bytes read. */
int ReadProcessMemoryCase(MorvelCall &call, MorvelResult &result)
{
    // Zeroed so that READ, OK and ERROR have defined values even if the call faults before they
    // are written.
    ReadMemory r{};
    ULONG_PTR address;
    int size;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&r.process, nullptr),
                      PtrInt(&address), Opaque(&r.buffer, nullptr), Int(&size), End()) != TCL_OK)
        return TCL_ERROR;
    // Checked before the conversion to SIZE_T, in which -1 would turn into the largest possible
    // size. A size of 0 is allowed, and then the buffer may be NULL too.
    if (size < 0)
        return RaiseExtensionError(call.interp, nullptr, MORVEL_ERROR_OUT_OF_RANGE);
    if (r.buffer == nullptr && size > 0)
        return WinError(call.interp, ERROR_INVALID_PARAMETER);
    r.address = (const void *)address;
    r.size = (SIZE_T)size;
    // A nonzero return means the call faulted, so the output fields are not used and a fixed
    // access error is raised.
    if (MorvelGuardedCall(ReadMemoryFn, &r) != 0)
        return WinError(call.interp, ERROR_NOACCESS);
    // The fallback code covers a failure that left the last error at 0, which would otherwise be
    // raised as an error meaning success.
    if (!r.ok)
        return WinError(call.interp, r.error ? r.error : ERROR_INVALID_PARAMETER);
    result.SetInt64(RK_INT64, (Tcl_WideInt)r.read);
    return MORVEL_RESULT_RECORD;
}

// Each row ties a call code to its handler and a usage text. DeviceDriverNameCase, ModuleNameCase
// and CreateProcessCase appear twice and choose their variant by call.code, so their codes cannot
// be changed in the table alone.
const MorvelCase call_cases[] = {
    {43, EnumProcessesCase, "-> list of process IDs"},
    {44, EnumDeviceDriversCase, "-> list of driver load addresses as 64-bit integers"},
    {45, GetCurrentThreadIdCase, "-> thread ID"},
    {46, GetCurrentThreadCase, "-> pseudo-handle as \"HANDLE\""},
    {47, GetCommandLineCase, "-> the process command line"},
    {1005, DeviceDriverNameCase, "load address wide -> name or path (buffer of 261 characters)"},
    {1006, DeviceDriverNameCase, "load address wide -> name or path (buffer of 261 characters)"},
    {10015, CreateProcessCase, "application name, command line, process security attributes, thread security attributes, inherit-handles int, creation flags int, environment, current directory, STARTUPINFO list -> {processhandle threadhandle processid threadid}"},
    {10016, CreateProcessCase, "token handle, then the nine arguments of morvel::CreateProcess -> as morvel::CreateProcess"},
    {10046, ReadProcessMemoryCase, "process handle, address wide, buffer (opaque pointer of any type), size int -> number of bytes read"},
    {10054, ModuleNameCase, "process handle, module wide -> path or name (buffer of 261 characters)"},
    {10055, ModuleNameCase, "process handle, module wide -> path or name (buffer of 261 characters)"},
    {10056, GetModuleInformationCase, "process handle, module wide -> flat list {lpBaseOfDll wide SizeOfImage int EntryPoint wide}"},
    {10130, GetProcessListCase, "process ID wide (-1 for all), flags int"},
};
MorvelCaseTable call_table(MORVEL_CALL, call_cases);

// These handlers read their integers from call.num, call.num2 and call.num3, not from the argument
// words, so moving one to the table above would require it to parse its own arguments.
const MorvelCase callu_cases[] = {
    {35, ProcessIdToSessionIdCase, "process ID int -> session ID"},
    {2001, OpenProcessCase, "desired access int, inherit int, process or thread ID int -> \"HANDLE\""},
    {2002, OpenThreadCase, "desired access int, inherit int, process or thread ID int -> \"HANDLE\""},
};
MorvelCaseTable callu_table(MORVEL_CALLU, callu_cases);

const MorvelCase calls_cases[] = {
    {8, CommandLineToArgvCase, "command line string -> list of argument strings"},
};
MorvelCaseTable calls_table(MORVEL_CALLS, calls_cases);

// The handlers here find their first argument already converted in call.handle, and those that
// take a second one read it from call.num.
const MorvelCase callh_cases[] = {
    {17, EnumProcessModulesCase, "process handle -> list of module handles as 64-bit integers"},
    {18, IsWow64ProcessCase, "process handle -> 1 or 0"},
    {20, SuspendThreadCase, "thread handle -> previous suspend count"},
    {21, GetPriorityClassCase, "process handle (, class int) -> class, or empty"},
    {22, ProcessBasicInformationCase, "process handle -> {ExitStatus PebBaseAddress AffinityMask BasePriority UniqueProcessId..."},
    {23, ThreadBasicInformationCase, "thread handle -> {ExitStatus TebBaseAddress {UniqueProcess UniqueThread} AffinityMask Priority..."},
    {24, GetThreadPriorityCase, "thread handle (, priority int) -> priority, or empty"},
    {25, GetExitCodeProcessCase, "process handle -> exit code"},
    {1009, TerminateProcessCase, "process handle, exit code int -> empty"},
    {1010, WaitForInputIdleCase, "process handle, timeout in milliseconds int -> 1 when the process became idle, 0 on time-out"},
    {1011, SetPriorityClassCase, "process handle (, class int) -> class, or empty"},
    {1012, SetThreadPriorityCase, "thread handle (, priority int) -> priority, or empty"},
};
MorvelCaseTable callh_table(MORVEL_CALLH, callh_cases);

} // namespace
