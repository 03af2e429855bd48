/*
 * memory_cmds.cpp --
 *
 *	Raw memory reads and writes of typed values at an opaque pointer plus
 *	a byte offset, for buffers whose layout the script library decodes
 *	itself. Reads take the address as given; writes are bounded by the
 *	buffer size the caller states.
 *
 *	Every access runs under the structured-exception guard, so an address
 *	that is not readable or writable (a NULL or stale pointer from a
 *	script) becomes Windows error 998 instead of ending the process.
 */
#include "core/dispatch.h"
#include "core/convert.h"
#include "core/getargs.h"
#include "core/result.h"
#include "core/seh_guard.h"
#include <climits>
#include <cstring>
#include <cwchar>

using namespace MorvelArg;

enum {
    READ_INT = 10101,
    READ_BINARY = 10102,
    READ_CHARS = 10103,
    READ_UNICODE = 10104,
    READ_POINTER = 10105,
    READ_WIDE = 10106,
    WRITE_INT = 10111,
    WRITE_BINARY = 10112,
    WRITE_CHARS = 10113,
    WRITE_UNICODE = 10114,
    WRITE_POINTER = 10115,
    WRITE_WIDE = 10116
};

namespace {
struct Copy {
    void *dst;
    const void *src;
    size_t n;
};
struct Probe {
    const volatile char *p;
    size_t n;
};
struct Measure {
    const void *p;
    bool wide;
    size_t len;
};
}

static void CopyFn(void *arg)
{
    Copy *c = (Copy *)arg;
    memmove(c->dst, c->src, c->n);
}

/* Touches one byte of every page of the range, and its last byte. */
static void ProbeFn(void *arg)
{
    Probe *pr = (Probe *)arg;
    for (size_t i = 0; i < pr->n; i += 4096)
        (void)pr->p[i];
    if (pr->n)
        (void)pr->p[pr->n - 1];
}

static void MeasureFn(void *arg)
{
    Measure *m = (Measure *)arg;
    m->len = m->wide ? wcslen((const wchar_t *)m->p) : strlen((const char *)m->p);
}

/* Runs FN(ARG) guarded; a fault becomes Windows error 998 in INTERP. */
static int Guarded(Tcl_Interp *interp, void (*fn)(void *), void *arg)
{
    if (MorvelGuardedCall(fn, arg) == 0)
        return TCL_OK;
    return RaiseWindowsError(interp, ERROR_NOACCESS);
}

/*
 * MorvelReadMemory --
 *	The read commands: pointer offset ?count?. Stores the value read at
 *	pointer + offset in RESULT. Returns MORVEL_RESULT_RECORD or TCL_ERROR.
 */
static int MorvelReadMemory(MorvelCall &call, MorvelResult &result)
{
    void *base;
    int offset, count = 0;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&base, nullptr), Int(&offset),
                      Optional(), Int(&count), End()) != TCL_OK)
        return TCL_ERROR;
    char *addr = (char *)base + offset;

    switch (call.code) {
    case READ_INT:
    case READ_WIDE: {
        DWORD v;
        Copy c = {&v, addr, sizeof(v)};
        if (Guarded(call.interp, CopyFn, &c) != TCL_OK)
            return TCL_ERROR;
        if (call.code == READ_INT)
            result.SetInt(RK_INT32, (int)v);
        else
            result.SetUint(RK_UINT32, v);
        return MORVEL_RESULT_RECORD;
    }
    case READ_POINTER: {
        void *v;
        Copy c = {&v, addr, sizeof(v)};
        if (Guarded(call.interp, CopyFn, &c) != TCL_OK)
            return TCL_ERROR;
        result.SetPtr(RK_VOIDPTR, v);
        return MORVEL_RESULT_RECORD;
    }
    case READ_BINARY:
    case READ_CHARS:
    case READ_UNICODE: {
        bool text = call.code != READ_BINARY;
        bool wide = call.code == READ_UNICODE;
        if (count < (text ? -1 : 0))
            return RaiseExtensionError(call.interp, nullptr, MORVEL_ERROR_OUT_OF_RANGE);
        size_t length;   /* in units: bytes, or characters for wide text */
        if (count == -1) {
            Measure m = {addr, wide, 0};
            if (Guarded(call.interp, MeasureFn, &m) != TCL_OK)
                return TCL_ERROR;
            if (m.len > INT_MAX)
                return RaiseExtensionError(call.interp, nullptr, MORVEL_ERROR_LIMIT);
            length = m.len;
        } else {
            length = wide ? (size_t)count / 2 : (size_t)count;
            Probe pr = {addr, wide ? length * 2 : length};
            if (Guarded(call.interp, ProbeFn, &pr) != TCL_OK)
                return TCL_ERROR;
        }
        MorvelResultType kind = wide ? RK_WIDE_TEXT : text ? RK_NARROW_TEXT : RK_BYTES;
        result.SetPtr(kind, addr, (int)length);
        return MORVEL_RESULT_RECORD;
    }
    default:
        Tcl_SetObjResult(call.interp,
                         Tcl_NewStringObj("Unknown result type passed to MorvelReadMemory", -1));
        return TCL_ERROR;
    }
}

/*
 * MorvelWriteMemory --
 *	The write commands: pointer offset size value. Converts the value,
 *	checks that it fits between pointer + offset and pointer + size, and
 *	writes it. Nothing is written on any failure. Empty result.
 */
static int MorvelWriteMemory(MorvelCall &call, MorvelResult &result)
{
    void *base;
    Tcl_WideInt offset, size;
    Tcl_Obj *value;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&base, nullptr), PtrInt(&offset),
                      PtrInt(&size), Obj(&value), End()) != TCL_OK)
        return TCL_ERROR;

    union {
        DWORD u32;
        void *ptr;
    } scalar;
    const void *src = &scalar;
    size_t need;
    switch (call.code) {
    case WRITE_INT: {
        int v;
        if (Tcl_GetIntFromObj(call.interp, value, &v) != TCL_OK)
            return TCL_ERROR;
        scalar.u32 = (DWORD)v;
        need = 4;
        break;
    }
    case WRITE_WIDE: {
        Tcl_WideInt v;
        if (Tcl_GetWideIntFromObj(call.interp, value, &v) != TCL_OK)
            return TCL_ERROR;
        scalar.u32 = (DWORD)(ULONGLONG)v;
        need = 4;
        break;
    }
    case WRITE_POINTER:
        if (TclToOpaque(call.interp, value, &scalar.ptr, nullptr) != TCL_OK)
            return TCL_ERROR;
        need = sizeof(void *);
        break;
    case WRITE_BINARY: {
        int len;
        src = Tcl_GetByteArrayFromObj(value, &len);
        need = (size_t)len;
        break;
    }
    case WRITE_CHARS: {
        int len;
        src = Tcl_GetStringFromObj(value, &len);
        need = (size_t)len + 1;
        break;
    }
    case WRITE_UNICODE: {
        int nchars;
        src = Tcl_GetUnicodeFromObj(value, &nchars);
        need = ((size_t)nchars + 1) * sizeof(Tcl_UniChar);
        break;
    }
    default:
        Tcl_SetObjResult(call.interp,
                         Tcl_NewStringObj("Unknown result type passed to MorvelWriteMemory", -1));
        return TCL_ERROR;
    }

    /* The write must lie within [pointer, pointer + size). */
    if (offset < 0 || size < 0 || offset > size || (ULONGLONG)need > (ULONGLONG)(size - offset))
        return RaiseExtensionError(call.interp, "Buffer too small.", MORVEL_ERROR_OVERFLOW);
    Copy c = {(char *)base + offset, src, need};
    if (Guarded(call.interp, CopyFn, &c) != TCL_OK)
        return TCL_ERROR;
    result.SetNothing();
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase memory_cases[] = {
    {READ_INT, MorvelReadMemory, "pointer offset -> the signed 32-bit integer there"},
    {READ_BINARY, MorvelReadMemory, "pointer offset count -> count bytes from there"},
    {READ_CHARS, MorvelReadMemory, "pointer offset count -> count bytes of narrow characters (-1: up to the NUL)"},
    {READ_UNICODE, MorvelReadMemory, "pointer offset count -> count / 2 wide characters (-1: up to the NUL)"},
    {READ_POINTER, MorvelReadMemory, "pointer offset -> the pointer there (opaque \"void*\")"},
    {READ_WIDE, MorvelReadMemory, "pointer offset -> the unsigned 32-bit integer there"},
    {WRITE_INT, MorvelWriteMemory, "pointer offset size value -> empty; writes a 32-bit integer within size"},
    {WRITE_BINARY, MorvelWriteMemory, "pointer offset size bytes -> empty; writes the bytes within size"},
    {WRITE_CHARS, MorvelWriteMemory, "pointer offset size string -> empty; writes narrow characters and a NUL within size"},
    {WRITE_UNICODE, MorvelWriteMemory, "pointer offset size string -> empty; writes wide characters and a NUL within size"},
    {WRITE_POINTER, MorvelWriteMemory, "pointer offset size value -> empty; writes the address of an opaque pointer within size"},
    {WRITE_WIDE, MorvelWriteMemory, "pointer offset size value -> empty; writes the low 32 bits of a wide integer within size"},
};
static MorvelCaseTable memory_table(MORVEL_CALL, memory_cases);
