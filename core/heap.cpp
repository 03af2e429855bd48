/*
 * heap.cpp --
 *
 *	Process-heap helpers whose allocation failures end the process.
 */
#include "core/morvel.h"
#include <cstring>

[[noreturn]] static void PanicAlloc(size_t size)
{
    // The cast matches the int that %d reads; size_t is wider on 64-bit Windows.
    Tcl_Panic("Could not allocate %d bytes.", (int)size);
    abort();   /* Tcl_Panic does not return */
}

void *HeapAllocOrPanic(size_t size)
{
    void *p = HeapAlloc(GetProcessHeap(), 0, size);
    if (p == nullptr)
        PanicAlloc(size);
    return p;
}

void *HeapAllocSizedOrPanic(size_t size, size_t *actual)
{
    void *p = HeapAllocOrPanic(size);
    // The heap may report more than was asked for, and the caller may use all of it.
    if (actual)
        *actual = HeapSize(GetProcessHeap(), 0, p);
    return p;
}

void *HeapAllocZeroedOrPanic(size_t size)
{
    void *p = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
    if (p == nullptr)
        PanicAlloc(size);
    return p;
}

// May move the block. On failure the old block stays valid and still belongs to the caller, so
// keep MEM until the result is checked.
void *HeapResize(void *mem, size_t size)
{
    return HeapReAlloc(GetProcessHeap(), 0, mem, size);
}

WCHAR *HeapCopyWideString(Tcl_Obj *obj, int *nchars)
{
    int len;
    const Tcl_UniChar *src = Tcl_GetUnicodeFromObj(obj, &len);
    // The length excludes the terminator: 3 characters need (3 + 1) * 2 = 8 bytes.
    WCHAR *dst = (WCHAR *)HeapAllocOrPanic((len + 1) * sizeof(WCHAR));
    memcpy(dst, src, len * sizeof(WCHAR));
    dst[len] = 0;
    if (nchars)
        *nchars = len;
    return dst;
}

char *HeapCopyNarrowString(const char *s, int len)
{
    if (len < 0)
        len = (int)strlen(s);
    char *dst = (char *)HeapAllocOrPanic((size_t)len + 1);
    memcpy(dst, s, len);
    dst[len] = 0;
    return dst;
}

// *LEN counts UTF-8 bytes, not characters: a lone e-acute gives 2.
char *HeapCopyObjNarrowString(Tcl_Obj *obj, int *len)
{
    int n;
    const char *s = Tcl_GetStringFromObj(obj, &n);
    if (len)
        *len = n;
    return HeapCopyNarrowString(s, n);
}

// Takes only process-heap blocks; NULL is ignored.
void MorvelHeapFree(void *mem)
{
    if (mem)
        HeapFree(GetProcessHeap(), 0, mem);
}
