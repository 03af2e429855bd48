/*
 * internal.h --
 *
 *	Pieces the files of the system subject share: the ntdll and kernel32
 *	entry points resolved at run time, the layouts of the kernel query
 *	records they read, and small buffer holders.
 *
 *	Each resolver looks its function up once and keeps the address in a
 *	process-wide variable for the life of the process. Two threads that
 *	resolve at the same time store the same value, so no lock is needed.
 */
#pragma once

#include "core/morvel.h"
#include "core/heap.h"
#include "core/memlifo.h"
#include <cstddef>

/* Kernel query status of a buffer that was too small. */
enum : LONG { MORVEL_STATUS_INFO_LENGTH_MISMATCH = (LONG)0xC0000004 };

typedef LONG(WINAPI *MorvelNtQuerySystemInformationFn)(ULONG cls, void *buf, ULONG len,
                                                      ULONG *retlen);
typedef LONG(WINAPI *MorvelNtQueryInformationFn)(HANDLE h, ULONG cls, void *buf, ULONG len,
                                                ULONG *retlen);

/* The entry points, or NULL when the system lacks them. */
MorvelNtQuerySystemInformationFn MorvelNtQuerySystemInformation();
MorvelNtQueryInformationFn MorvelNtQueryInformationProcess();
MorvelNtQueryInformationFn MorvelNtQueryInformationThread();
/* Address of NAME in the already loaded module MODULE, looked up once and
 * kept in *SLOT (which starts NULL); NULL when missing. The sentinel
 * stored for a missing name keeps later calls from looking again. */
void *MorvelResolveOnce(void *volatile *slot, const wchar_t *module, const char *name);

/* Sets the first block size (bytes, 50000 unless changed) of the process
 * table query when SIZE is not 0; returns the previous size. For tests. */
size_t MorvelProcessTableFirstSize(size_t size);

/* The 64-bit layout of one thread entry of SystemProcessInformation. */
struct MorvelSystemThreadInfo {
    LARGE_INTEGER KernelTime;
    LARGE_INTEGER UserTime;
    LARGE_INTEGER CreateTime;
    ULONG WaitTime;
    void *StartAddress;
    HANDLE UniqueProcess;     /* ClientId */
    HANDLE UniqueThread;
    LONG Priority;
    LONG BasePriority;
    ULONG ContextSwitches;
    ULONG ThreadState;
    ULONG WaitReason;
};

/* The 64-bit layout of one process entry of SystemProcessInformation;
 * NumberOfThreads thread entries follow it. */
struct MorvelSystemProcessInfo {
    ULONG NextEntryOffset;
    ULONG NumberOfThreads;
    LARGE_INTEGER WorkingSetPrivateSize;
    ULONG HardFaultCount;
    ULONG NumberOfThreadsHighWatermark;
    ULONGLONG CycleTime;
    LARGE_INTEGER CreateTime;
    LARGE_INTEGER UserTime;
    LARGE_INTEGER KernelTime;
    USHORT ImageNameLength;   /* bytes */
    USHORT ImageNameMaximumLength;
    WCHAR *ImageNameBuffer;
    LONG BasePriority;
    HANDLE UniqueProcessId;
    HANDLE InheritedFromUniqueProcessId;
    ULONG HandleCount;
    ULONG SessionId;
    ULONG_PTR UniqueProcessKey;
    SIZE_T PeakVirtualSize;
    SIZE_T VirtualSize;
    ULONG PageFaultCount;
    SIZE_T PeakWorkingSetSize;
    SIZE_T WorkingSetSize;
    SIZE_T QuotaPeakPagedPoolUsage;
    SIZE_T QuotaPagedPoolUsage;
    SIZE_T QuotaPeakNonPagedPoolUsage;
    SIZE_T QuotaNonPagedPoolUsage;
    SIZE_T PagefileUsage;
    SIZE_T PeakPagefileUsage;
    SIZE_T PrivatePageCount;
    LARGE_INTEGER ReadOperationCount;
    LARGE_INTEGER WriteOperationCount;
    LARGE_INTEGER OtherOperationCount;
    LARGE_INTEGER ReadTransferCount;
    LARGE_INTEGER WriteTransferCount;
    LARGE_INTEGER OtherTransferCount;
};
static_assert(sizeof(void *) != 8 || sizeof(MorvelSystemThreadInfo) == 80,
              "thread entry of the 64-bit kernel query");
static_assert(sizeof(void *) != 8 || sizeof(MorvelSystemProcessInfo) == 256,
              "process entry of the 64-bit kernel query");

/* A process-heap block released when the holder goes out of scope. */
class MorvelHeapBlock {
public:
    MorvelHeapBlock() = default;
    explicit MorvelHeapBlock(void *p) : p_(p) {}
    ~MorvelHeapBlock() { reset(); }
    MorvelHeapBlock(const MorvelHeapBlock &) = delete;
    MorvelHeapBlock &operator=(const MorvelHeapBlock &) = delete;
    void reset(void *p = nullptr) { if (p_) MorvelHeapFree(p_); p_ = p; }
    void *get() const { return p_; }
    template <typename T> T *as() const { return static_cast<T *>(p_); }
private:
    void *p_ = nullptr;
};

/* Scratch memory of SIZE bytes from LIFO, or NULL when SIZE is beyond what
 * the scratch allocator hands out (it would end the process otherwise). */
inline void *MorvelScratchOrNull(MemLifo *lifo, size_t size, DWORD *actual = nullptr)
{
    if (size > MEMLIFO_MAX_ALLOC)
        return nullptr;
    return MemLifoAlloc(lifo, (DWORD)size, actual);
}
