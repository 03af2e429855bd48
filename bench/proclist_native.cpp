/*
 * proclist_native.cpp --
 *
 *	Benchmark-only module (load bench_proclist.dll Benchproclist): the
 *	floor of bench/proclist.tcl. bench::ProcessList pid flags walks the
 *	system process table from NtQuerySystemInformation in a plain native
 *	loop and builds the same Tcl values as morvel::Morvel_GetProcessList,
 *	with neither the alias, the dispatcher nor the argument parser in
 *	between.
 */
#include <windows.h>
#include <tcl.h>
#include <initializer_list>

namespace {

// Serves one Tcl command that turns a snapshot of the system process table into nested Tcl lists.
// The two structs lay names over the raw buffer the system call fills, so their field order and
// sizes are fixed by that call. The command grows a buffer until the snapshot fits, steps from
// process to process by byte offsets, and picks columns by the bits of flags. The name lists are
// built from the same bits, so names and values must be changed together, in the same order. The
// init function must find the system call before the command can run.
struct ThreadEntry {
    LARGE_INTEGER KernelTime, UserTime, CreateTime;
    ULONG WaitTime;
    void *StartAddress;
    HANDLE UniqueProcess, UniqueThread;
    LONG Priority, BasePriority;
    ULONG ContextSwitches, ThreadState, WaitReason;
};

// One process record, with its thread records directly behind it. The compiler's padding is part
// of the layout: in a 64-bit build the struct takes 256 bytes and a ThreadEntry 80, and a field
// added, dropped or resized shifts everything after it.
struct ProcessEntry {
    ULONG NextEntryOffset, NumberOfThreads;
    LARGE_INTEGER WorkingSetPrivateSize;
    ULONG HardFaultCount, NumberOfThreadsHighWatermark;
    ULONGLONG CycleTime;
    LARGE_INTEGER CreateTime, UserTime, KernelTime;
    USHORT NameLength, NameMaximumLength;
    WCHAR *NameBuffer;
    LONG BasePriority;
    HANDLE UniqueProcessId, InheritedFromUniqueProcessId;
    ULONG HandleCount, SessionId;
    ULONG_PTR UniqueProcessKey;
    SIZE_T PeakVirtualSize, VirtualSize;
    ULONG PageFaultCount;
    SIZE_T PeakWorkingSetSize, WorkingSetSize, QuotaPeakPagedPoolUsage, QuotaPagedPoolUsage,
        QuotaPeakNonPagedPoolUsage, QuotaNonPagedPoolUsage, PagefileUsage, PeakPagefileUsage,
        PrivatePageCount;
    LARGE_INTEGER Io[6];
};

typedef LONG(WINAPI *QueryFn)(ULONG, void *, ULONG, ULONG *);
// Filled in by Benchproclist_Init before the command is created, which is why ProcessListObjCmd
// calls it without a null test.
QueryFn query;

Tcl_Obj *W(ULONGLONG v) { return Tcl_NewWideIntObj((Tcl_WideInt)v); }
// Narrows to a signed 32-bit value, so an unsigned count of 4294967295 would show as -1.
// Quantities that can be larger go through W.
Tcl_Obj *I(LONG v) { return Tcl_NewIntObj((int)v); }
Tcl_Obj *S(const char *s) { return Tcl_NewStringObj(s, -1); }

// Returns the process column names for flags, in the order in which ProcessListObjCmd fills v.
Tcl_Obj *Names(int flags)
{
    static const char *const all[] = {
        "ProcessId", "InheritedFromProcessId", "SessionId", "BasePriority", "ProcessName",
        "HandleCount", "ThreadCount", "CreateTime", "UserTime", "KernelTime",
        "VmCounters.PeakVirtualSize", "VmCounters.VirtualSize", "VmCounters.PageFaultCount",
        "VmCounters.PeakWorkingSetSize", "VmCounters.WorkingSetSize",
        "VmCounters.QuotaPeakPagedPoolUsage", "VmCounters.QuotaPagedPoolUsage",
        "VmCounters.QuotaPeakNonPagedPoolUsage", "VmCounters.QuotaNonPagedPoolUsage",
        "VmCounters.PagefileUsage", "VmCounters.PeakPagefileUsage",
        "IoCounters.ReadOperationCount", "IoCounters.WriteOperationCount",
        "IoCounters.OtherOperationCount", "IoCounters.ReadTransferCount",
        "IoCounters.WriteTransferCount", "IoCounters.OtherTransferCount", "Threads"};
    Tcl_Obj *l = Tcl_NewListObj(0, nullptr);
    for (int i = 0; i < 28; ++i) {
        // Maps the position of a name to the flag bit that selects it; group 0 is always listed.
        // With flags 5, for example, positions 0 to 3 and 5 to 9 are kept, nine names, and the
        // value list also gets 1 + 3 + 5 entries.
        int group = i == 0 ? 0 : i < 4 ? 1 : i < 5 ? 2 : i < 10 ? 4 : i < 21 ? 8 : i < 27 ? 16 : 32;
        if (group == 0 || (flags & group))
            Tcl_ListObjAppendElement(nullptr, l, S(all[i]));
    }
    return l;
}

// The thread counterpart of Names. Its bits 0x80 and 0x40 are tested in the same order as in the
// thread loop, 0x80 first.
Tcl_Obj *ThreadNames(int flags)
{
    Tcl_Obj *l = Tcl_NewListObj(0, nullptr);
    Tcl_ListObjAppendElement(nullptr, l, S("ClientId.UniqueProcess"));
    Tcl_ListObjAppendElement(nullptr, l, S("ClientId.UniqueThread"));
    if (flags & 0x80)
        for (const char *n : {"BasePriority", "Priority", "StartAddress", "State", "WaitReason"})
            Tcl_ListObjAppendElement(nullptr, l, S(n));
    if (flags & 0x40)
        for (const char *n : {"WaitTime", "ContextSwitchCount", "CreateTime", "UserTime", "KernelTime"})
            Tcl_ListObjAppendElement(nullptr, l, S(n));
    return l;
}

int ProcessListObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Tcl_WideInt pid;
    int flags;
    if (objc != 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "pid flags");
        return TCL_ERROR;
    }
    if (Tcl_GetWideIntFromObj(interp, objv[1], &pid) != TCL_OK ||
        Tcl_GetIntFromObj(interp, objv[2], &flags) != TCL_OK)
        return TCL_ERROR;
    // The size needed is not known beforehand and can change between calls, so the buffer is
    // doubled and the query repeated: 50000, 100000, 200000 and so on.
    size_t size = 50000;
    char *buf;
    for (;;) {
        buf = (char *)HeapAlloc(GetProcessHeap(), 0, size);
        ULONG got = 0;
        LONG status = query(5, buf, (ULONG)size, &got);
        if (status >= 0)
            break;
        HeapFree(GetProcessHeap(), 0, buf);
        // Only this status leads to another round; any other negative status ends the command,
        // with the buffer already freed.
        if (status != (LONG)0xC0000004) {
            Tcl_SetObjResult(interp, S("query failed"));
            return TCL_ERROR;
        }
        size *= 2;
    }
    Tcl_Obj *records = Tcl_NewListObj(0, nullptr);
    Tcl_Obj *tnames = (flags & 0x20) ? ThreadNames(flags) : nullptr;
    // Holds a reference of the command's own. The lists built below add theirs, and the release at
    // the end frees the names if no process matched.
    if (tnames)
        Tcl_IncrRefCount(tnames);
    bool any = false;
    // Has no end test here: the loop stops at the wanted process or at the record whose
    // NextEntryOffset is 0.
    for (size_t off = 0;;) {
        const ProcessEntry *p = (const ProcessEntry *)(buf + off);
        Tcl_WideInt id = (Tcl_WideInt)(ULONG_PTR)p->UniqueProcessId;
        if (pid == -1 || pid == id) {
            any = true;
            Tcl_ListObjAppendElement(nullptr, records, W((ULONGLONG)id));
            if (flags) {
                // Sized for all flags together: 1 + 3 + 1 + 5 + 11 + 6 + 1 = 28 values. A new
                // column needs a larger array and a name in Names.
                Tcl_Obj *v[28];
                int n = 0;
                v[n++] = W((ULONGLONG)id);
                if (flags & 1) {
                    v[n++] = W((ULONG_PTR)p->InheritedFromUniqueProcessId);
                    v[n++] = I((LONG)p->SessionId);
                    v[n++] = I(p->BasePriority);
                }
                // Process 0 gets a fixed name instead of its buffer. NameLength counts bytes,
                // hence the division: 14 bytes are 7 characters.
                if (flags & 2)
                    v[n++] = id == 0 ? S("System Idle Process")
                                     : Tcl_NewUnicodeObj((const Tcl_UniChar *)p->NameBuffer,
                                                         p->NameLength / 2);
                if (flags & 4) {
                    v[n++] = I((LONG)p->HandleCount);
                    v[n++] = I((LONG)p->NumberOfThreads);
                    v[n++] = W(p->CreateTime.QuadPart);
                    v[n++] = W(p->UserTime.QuadPart);
                    v[n++] = W(p->KernelTime.QuadPart);
                }
                if (flags & 8) {
                    v[n++] = W(p->PeakVirtualSize);
                    v[n++] = W(p->VirtualSize);
                    v[n++] = I((LONG)p->PageFaultCount);
                    v[n++] = W(p->PeakWorkingSetSize);
                    v[n++] = W(p->WorkingSetSize);
                    v[n++] = W(p->QuotaPeakPagedPoolUsage);
                    v[n++] = W(p->QuotaPagedPoolUsage);
                    v[n++] = W(p->QuotaPeakNonPagedPoolUsage);
                    v[n++] = W(p->QuotaNonPagedPoolUsage);
                    v[n++] = W(p->PagefileUsage);
                    v[n++] = W(p->PeakPagefileUsage);
                }
                if (flags & 16)
                    for (int k = 0; k < 6; ++k)
                        v[n++] = W(p->Io[k].QuadPart);
                if (flags & 32) {
                    // The thread array starts right after the process record, so p + 1 is correct
                    // only while sizeof(ProcessEntry) matches the system's layout.
                    const ThreadEntry *t = (const ThreadEntry *)(p + 1);
                    Tcl_Obj *trecs = Tcl_NewListObj(0, nullptr);
                    for (ULONG k = 0; k < p->NumberOfThreads; ++k) {
                        // Room for 2 + 5 + 5 values, the most that the two thread flags can
                        // select.
                        Tcl_Obj *tv[12];
                        int m = 0;
                        tv[m++] = W((ULONG_PTR)t[k].UniqueProcess);
                        tv[m++] = W((ULONG_PTR)t[k].UniqueThread);
                        if (flags & 0x80) {
                            tv[m++] = I(t[k].BasePriority);
                            tv[m++] = I(t[k].Priority);
                            tv[m++] = W((ULONG_PTR)t[k].StartAddress);
                            tv[m++] = I((LONG)t[k].ThreadState);
                            tv[m++] = I((LONG)t[k].WaitReason);
                        }
                        if (flags & 0x40) {
                            tv[m++] = I((LONG)t[k].WaitTime);
                            tv[m++] = I((LONG)t[k].ContextSwitches);
                            tv[m++] = W(t[k].CreateTime.QuadPart);
                            tv[m++] = W(t[k].UserTime.QuadPart);
                            tv[m++] = W(t[k].KernelTime.QuadPart);
                        }
                        Tcl_ListObjAppendElement(nullptr, trecs, W((ULONG_PTR)t[k].UniqueThread));
                        Tcl_ListObjAppendElement(nullptr, trecs, Tcl_NewListObj(m, tv));
                    }
                    // The one tnames object is shared by the pairs of all processes instead of
                    // being rebuilt for each.
                    Tcl_Obj *pair[2] = {tnames, trecs};
                    v[n++] = Tcl_NewListObj(2, pair);
                }
                Tcl_ListObjAppendElement(nullptr, records, Tcl_NewListObj(n, v));
            }
            if (pid != -1)
                break;
        }
        if (p->NextEntryOffset == 0)
            break;
        // The offset is relative to the current record, not to the start of the buffer.
        off += p->NextEntryOffset;
    }
    // The records point into this buffer, names included, so it may go only after the walk.
    HeapFree(GetProcessHeap(), 0, buf);
    if (tnames)
        Tcl_DecrRefCount(tnames);
    // With flags 0 the result is a flat list of ids, and with no match an empty list. Otherwise
    // names come first: flags 2 for process 1234 gives {ProcessId ProcessName} {1234 {1234 name}}.
    if (flags == 0 || !any) {
        Tcl_SetObjResult(interp, records);
    } else {
        Tcl_Obj *pair[2] = {Names(flags), records};
        Tcl_SetObjResult(interp, Tcl_NewListObj(2, pair));
    }
    return TCL_OK;
}

} // namespace

extern "C" __declspec(dllexport) int Benchproclist_Init(Tcl_Interp *interp)
{
    // Must come before any other Tcl call, since those go through the stub table it sets up.
    if (Tcl_InitStubs(interp, "8.5", 0) == nullptr)
        return TCL_ERROR;
    query = (QueryFn)(void *)GetProcAddress(GetModuleHandleW(L"ntdll.dll"),
                                            "NtQuerySystemInformation");
    if (query == nullptr) {
        Tcl_SetObjResult(interp, S("NtQuerySystemInformation is missing"));
        return TCL_ERROR;
    }
    Tcl_CreateObjCommand(interp, "bench::ProcessList", ProcessListObjCmd, nullptr, nullptr);
    return TCL_OK;
}
