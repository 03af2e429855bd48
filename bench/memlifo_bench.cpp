/*
 * memlifo_bench.cpp --
 *
 *	Scratch allocation as the command cases use it (push a frame, allocate
 *	a few blocks of 16 to 4000 bytes, pop the frame) against the process
 *	heap doing the same allocations and frees. Prints both times and their
 *	ratio from one run.
 */
#include <winsock2.h>
#include <windows.h>
#include <tcl.h>
#include <cstdio>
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

static void Run(DWORD lo, DWORD hi)
{
    const int rounds = 200000, perRound = 6;
    std::vector<DWORD> sizes(rounds * perRound);
    unsigned seed = 12345;
    for (DWORD &s : sizes) {
        seed = seed * 1103515245u + 12345u;
        s = lo + (seed >> 8) % (hi - lo + 1);
    }

    MemLifo lifo;
    MemLifoInit(&lifo, nullptr, nullptr, nullptr, 8000, MEMLIFO_F_PANIC_ON_FAIL);
    volatile char sink = 0;
    double t0 = Now();
    for (int r = 0; r < rounds; ++r) {
        MemLifoMark *m = MemLifoPushMark(&lifo);
        for (int i = 0; i < perRound; ++i) {
            char *p = (char *)MemLifoAlloc(&lifo, sizes[r * perRound + i], nullptr);
            p[0] = (char)i;
            sink = sink + p[0];
        }
        MemLifoPopMark(m);
    }
    double lifoTime = Now() - t0;
    MemLifoClose(&lifo);

    HANDLE heap = GetProcessHeap();
    void *blocks[perRound];
    t0 = Now();
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < perRound; ++i) {
            char *p = (char *)HeapAlloc(heap, 0, sizes[r * perRound + i]);
            p[0] = (char)i;
            sink = sink + p[0];
            blocks[i] = p;
        }
        for (int i = perRound - 1; i >= 0; --i)
            HeapFree(heap, 0, blocks[i]);
    }
    double heapTime = Now() - t0;

    printf("memlifo: %d frames x %d blocks (%lu-%lu bytes)\n", rounds, perRound, (unsigned long)lo, (unsigned long)hi);
    printf("  MemLifo frame alloc+pop : %8.1f ns per block\n", lifoTime * 1e9 / (rounds * perRound));
    printf("  HeapAlloc+HeapFree      : %8.1f ns per block\n", heapTime * 1e9 / (rounds * perRound));
    printf("  ratio heap/memlifo      : %8.2f\n", heapTime / lifoTime);
}

int main(int argc, char **argv)
{
    Tcl_FindExecutable(argv[0]);
    Tcl_Interp *interp = Tcl_CreateInterp();
    if (!MorvelTestInitStubs(interp))
        return 2;

    struct { DWORD lo, hi; } ranges[] = {{16, 4000}, {16, 256}};
    for (auto &range : ranges)
        Run(range.lo, range.hi);
    Tcl_DeleteInterp(interp);
    return 0;
}
