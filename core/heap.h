/*
 * heap.h --
 *
 *	Process-heap helpers. Every helper except HeapResize ends the process
 *	through Tcl_Panic ("Could not allocate %d bytes.") when the heap is
 *	exhausted. Memory is released with MorvelHeapFree.
 */
#pragma once

#include <windows.h>
#include <tcl.h>
#include <cstddef>

void *HeapAllocOrPanic(size_t size);
void *HeapAllocSizedOrPanic(size_t size, size_t *actual);
void *HeapAllocZeroedOrPanic(size_t size);
void *HeapResize(void *mem, size_t size);   /* NULL on failure, no panic */
/* Copy of OBJ's wide string with a terminating NUL; *NCHARS gets its length
 * (NCHARS may be NULL). */
WCHAR *HeapCopyWideString(Tcl_Obj *obj, int *nchars);
/* Copy of LEN bytes of S (LEN -1: measured) with a terminating NUL. */
char *HeapCopyNarrowString(const char *s, int len);
char *HeapCopyObjNarrowString(Tcl_Obj *obj, int *len);
void MorvelHeapFree(void *mem);
