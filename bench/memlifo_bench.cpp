/*
 * memlifo_bench.cpp --
 *
 *	Scratch allocation as the command cases use it (push a frame, allocate
 *	a few blocks of 16 to 4000 bytes, pop the frame) against the process
 *	heap doing the same allocations and frees. Prints both times and their
 *	ratio from one run, and the time of the loops alone with the ratio an
 *	allocator costing nothing would reach.
 */
#include <winsock2.h>
#include <windows.h>
#include <tcl.h>
#include <cstdio>
#include <algorithm>
#include <vector>
#include "core/memlifo.h"

extern "C" bool MorvelTestInitStubs(Tcl_Interp *interp);

static double Now()
{
    static LARGE_INTEGER freq;
    if (!freq.QuadPart)
        QueryPerformanceFrequency(&freq);
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return (double)t.QuadPart / (double)freq.QuadPart;
}

/* Where each side's block addresses go, so that no allocation can be left
 * out; summed in a register and stored once per run, because a store and
 * load per block would add a dependency chain to both sides alike. */
static volatile size_t sink;

/* The same loops handing out blocks of one static buffer: what neither
 * allocator can go below. */
static double Floor(const std::vector<DWORD> &sizes, const std::vector<int> &counts)
{
    static char buf[8192];
    char *volatile base = buf;
    const int rounds = (int)counts.size();
    double t0 = Now();
    size_t k = 0, sum = 0;
    for (int r = 0; r < rounds; ++r) {
        char *q = base;
        for (int i = 0; i < counts[r]; ++i) {
            char *p = q + (sizes[k++] & 4088);
            p[0] = (char)i;
            sum += (size_t)p;
        }
    }
    double t = Now() - t0;
    sink = sum;
    return t;
}

/* One timing of each side; returns the two times in seconds. */
static void Once(const std::vector<DWORD> &sizes, const std::vector<int> &counts,
                 double *lifoTime, double *heapTime)
{
    const int rounds = (int)counts.size();

    MemLifo lifo;
    MemLifoInit(&lifo, nullptr, nullptr, nullptr, 8000,
                MEMLIFO_F_PANIC_ON_FAIL | MEMLIFO_F_LARGE_FIRST_CHUNK);
    double t0 = Now();
    size_t k = 0, sum = 0;
    for (int r = 0; r < rounds; ++r) {
        MemLifoMark *m = MemLifoPushMark(&lifo);
        for (int i = 0; i < counts[r]; ++i) {
            char *p = (char *)MemLifoAlloc(&lifo, sizes[k++], nullptr);
            p[0] = (char)i;
            sum += (size_t)p;
        }
        MemLifoPopMark(m);
    }
    *lifoTime = Now() - t0;
    sink = sum;
    MemLifoClose(&lifo);

    HANDLE heap = GetProcessHeap();
    void *blocks[8];
    t0 = Now();
    k = 0;
    sum = 0;
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < counts[r]; ++i) {
            char *p = (char *)HeapAlloc(heap, 0, sizes[k++]);
            p[0] = (char)i;
            sum += (size_t)p;
            blocks[i] = p;
        }
        for (int i = counts[r] - 1; i >= 0; --i)
            HeapFree(heap, 0, blocks[i]);
    }
    *heapTime = Now() - t0;
    sink = sum;
}

/* Frames of MINBLOCKS to MAXBLOCKS blocks of LO to HI bytes; prints the
 * median of five runs of each side and their ratio. */
static void Run(DWORD lo, DWORD hi, int minBlocks, int maxBlocks)
{
    const int rounds = 200000;
    std::vector<int> counts(rounds);
    std::vector<DWORD> sizes;
    unsigned seed = 12345;
    auto next = [&seed]() { seed = seed * 1103515245u + 12345u; return seed >> 8; };
    /* The block counts take their values in turn: a command's case makes
     * the same number of allocations on every call, so a count drawn at
     * random would add a mispredicted branch per frame that belongs to
     * neither allocator. The sizes are random. */
    int turn = 0;
    for (int &c : counts) {
        c = minBlocks + turn;
        turn = (turn + 1) % (maxBlocks - minBlocks + 1);
        for (int i = 0; i < c; ++i)
            sizes.push_back(lo + next() % (hi - lo + 1));
    }
    double lifo[5], heap[5], floor[5];
    for (int i = 0; i < 5; ++i) {
        Once(sizes, counts, &lifo[i], &heap[i]);
        floor[i] = Floor(sizes, counts);
    }
    std::sort(lifo, lifo + 5);
    std::sort(heap, heap + 5);
    std::sort(floor, floor + 5);
    const double n = (double)sizes.size();
    printf("memlifo: %d frames x %d-%d blocks (%lu-%lu bytes), median of 5\n", rounds, minBlocks,
           maxBlocks, (unsigned long)lo, (unsigned long)hi);
    printf("  MemLifo frame alloc+pop : %8.1f ns per block\n", lifo[2] * 1e9 / n);
    printf("  HeapAlloc+HeapFree      : %8.1f ns per block\n", heap[2] * 1e9 / n);
    printf("  loop floor              : %8.1f ns per block\n", floor[2] * 1e9 / n);
    printf("  ratio heap/memlifo      : %8.2f\n", heap[2] / lifo[2]);
    printf("  ceiling heap/floor      : %8.2f\n", heap[2] / floor[2]);
}

int main(int argc, char **argv)
{
    Tcl_FindExecutable(argv[0]);
    Tcl_Interp *interp = Tcl_CreateInterp();
    if (!MorvelTestInitStubs(interp))
        return 2;

    struct { DWORD lo, hi; int minBlocks, maxBlocks; } cases[] = {
        {16, 4000, 6, 6}, {16, 4000, 1, 3}, {16, 256, 6, 6},
        /* A case with one large buffer besides a small one, beyond the
         * first chunk's room. */
        {16, 60000, 2, 2}};
    for (auto &c : cases)
        Run(c.lo, c.hi, c.minBlocks, c.maxBlocks);
    Tcl_DeleteInterp(interp);
    return 0;
}
