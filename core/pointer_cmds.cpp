/*
 * pointer_cmds.cpp --
 *
 *	Commands that test, compare and make opaque pointer values, allocate
 *	process-heap blocks for scripts, and create and drive MemLifo
 *	allocators of the scripts' own (which is also how the allocator is
 *	exercised from tests).
 */
#include "core/dispatch.h"
#include "core/convert.h"
#include "core/getargs.h"
#include "core/result.h"
#include <objbase.h>
#include <unordered_set>

using namespace MorvelArg;

/* ---- Pointers handed to scripts ----------------------------------------- */

/* The MemLifos scripts created and the blocks malloc gave them. A script
 * can type any address, so the commands that take one refuse a pointer
 * that is not (or no longer) in its set before touching it; that also
 * turns a second close or free into an error. The MemLifo commands hold
 * the lock for their whole call, so a close in another thread cannot free
 * an allocator while a command uses it. */
static SRWLOCK script_pointers_lock = SRWLOCK_INIT;
static std::unordered_set<void *> script_lifos;
static std::unordered_set<void *> script_blocks;

namespace {
class ScriptPointersLock {
public:
    ScriptPointersLock() { AcquireSRWLockExclusive(&script_pointers_lock); }
    ~ScriptPointersLock() { ReleaseSRWLockExclusive(&script_pointers_lock); }
    ScriptPointersLock(const ScriptPointersLock &) = delete;
    ScriptPointersLock &operator=(const ScriptPointersLock &) = delete;
};
}

static const char UNKNOWN_BLOCK[] =
    "Pointer was not allocated by malloc or has already been freed.";

/* Records P in SET; on memory exhaustion returns false with P not kept. */
static bool Remember(std::unordered_set<void *> &set, void *p)
{
    try {
        ScriptPointersLock lock;
        set.insert(p);
        return true;
    } catch (...) {
        return false;
    }
}

/* ---- Pointer commands (morvel::Call) ------------------------------------ */

/* Morvel_AddressToPointer address: the address as an opaque "void*". */
static int AddressToPointerCase(MorvelCall &call, MorvelResult &result)
{
    Tcl_WideInt address;
    if (Tcl_GetWideIntFromObj(call.interp, call.argv[0], &address) != TCL_OK)
        return TCL_ERROR;
    result.SetPtr(RK_VOIDPTR, (void *)(ULONG_PTR)address);
    return MORVEL_RESULT_RECORD;
}

/* Morvel_IsValidGUID string: whether the string reads as a GUID (or a
 * registered ProgID, as everywhere GUIDs are read). */
static int IsValidGUIDCase(MorvelCall &call, MorvelResult &result)
{
    CLSID clsid;
    HRESULT hr = CLSIDFromString((LPCOLESTR)Tcl_GetUnicode(call.argv[0]), &clsid);
    result.SetInt(RK_BOOLEAN, hr == NOERROR);
    return MORVEL_RESULT_RECORD;
}

/* free pointer: releases a block malloc gave out; NULL is ignored, any
 * other pointer is refused. */
static int FreeCase(MorvelCall &call, MorvelResult &result)
{
    void *p;
    if (TclToOpaque(call.interp, call.argv[0], &p, nullptr) != TCL_OK)
        return TCL_ERROR;
    if (p) {
        bool known;
        {
            ScriptPointersLock lock;
            known = script_blocks.erase(p) == 1;
        }
        if (!known)
            return RaiseExtensionError(call.interp, UNKNOWN_BLOCK, MORVEL_ERROR_INVALID_ARGS);
        MorvelHeapFree(p);
    }
    result.SetNothing();
    return MORVEL_RESULT_RECORD;
}

/* malloc size ?type?: a process-heap block of SIZE bytes typed TYPE
 * ("void*" when absent or empty). A size the heap cannot supply is a
 * Windows error, not the end of the process: the size comes from a
 * script. */
static int MallocCase(MorvelCall &call, MorvelResult &result)
{
    Tcl_WideInt size;
    const char *type = nullptr;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, PtrInt(&size), Optional(), Str(&type),
                      End()) != TCL_OK)
        return TCL_ERROR;
    if (size < 0)
        return RaiseExtensionError(call.interp, nullptr, MORVEL_ERROR_OUT_OF_RANGE);
    void *p = HeapAlloc(GetProcessHeap(), 0, (SIZE_T)size);
    if (p == nullptr)
        return RaiseWindowsError(call.interp, ERROR_NOT_ENOUGH_MEMORY);
    if (!Remember(script_blocks, p)) {
        MorvelHeapFree(p);
        return RaiseWindowsError(call.interp, ERROR_NOT_ENOUGH_MEMORY);
    }
    result.SetTypedPtr(RK_TYPED_PTR, p, (type && *type) ? type : "void*");
    return MORVEL_RESULT_RECORD;
}

/* Morvel_IsEqualPtr a b: whether the addresses are equal, whatever the
 * type names. */
static int IsEqualPtrCase(MorvelCall &call, MorvelResult &result)
{
    void *a, *b;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&a, nullptr),
                      Opaque(&b, nullptr), End()) != TCL_OK)
        return TCL_ERROR;
    result.SetInt(RK_BOOLEAN, a == b);
    return MORVEL_RESULT_RECORD;
}

/* The words value ?type? of IsNullPtr and IsPtr; an empty or absent type
 * stands for any type (*TYPE NULL). */
static int ValueAndType(MorvelCall &call, Tcl_Obj **value, const char **type)
{
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Obj(value), Optional(), Str(type),
                      End()) != TCL_OK)
        return TCL_ERROR;
    if (**type == 0)
        *type = nullptr;
    return TCL_OK;
}

/* Morvel_IsNullPtr value ?type?: whether the value is a NULL pointer;
 * values that are not pointers (of TYPE, when given) are errors. */
static int IsNullPtrCase(MorvelCall &call, MorvelResult &result)
{
    Tcl_Obj *value;
    const char *type;
    void *p;
    if (ValueAndType(call, &value, &type) != TCL_OK ||
        TclToOpaque(call.interp, value, &p, type) != TCL_OK)
        return TCL_ERROR;
    result.SetInt(RK_BOOLEAN, p == nullptr);
    return MORVEL_RESULT_RECORD;
}

/* Morvel_IsPtr value ?type?: whether the value is an opaque pointer (of
 * TYPE, when given). Never an error for the value. */
static int IsPtrCase(MorvelCall &call, MorvelResult &result)
{
    Tcl_Obj *value;
    const char *type;
    void *p;
    if (ValueAndType(call, &value, &type) != TCL_OK)
        return TCL_ERROR;
    result.SetInt(RK_BOOLEAN, TclToOpaque(nullptr, value, &p, type) == TCL_OK);
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase pointer_cases[] = {
    {1001, AddressToPointerCase, "address -> The wide-integer address as an opaque pointer of type \"void*\""},
    {1019, IsValidGUIDCase, "string -> 1 if the string parses as a GUID with the GUID conversion, else 0"},
    {1022, FreeCase, "value -> Frees the address (any type) to the process heap if it is not NULL; empty result"},
    {10110, MallocCase, "size ?type? -> Allocates size bytes from the process heap (panics on failure, ) and returns them as..."},
    {10119, IsEqualPtrCase, "value value -> Both converted with any type; 1 if the addresses are equal (type names are ignored),..."},
    {10120, IsNullPtrCase, "value ?type? -> Converts like TclToOpaque (errors as there); 1 if the address is NULL, else 0"},
    {10121, IsPtrCase, "value ?type? -> 1 if the value converts as an opaque pointer (checking the type when a non-empty type..."},
};
static MorvelCaseTable pointer_table(MORVEL_CALL, pointer_cases);

/* CastToHANDLE value: the address retyped as "HANDLE"; NULL fails as a
 * handle-returning call does. The stale last error of some earlier call
 * is not reported for it. */
static int CastToHANDLECase(MorvelCall &call, MorvelResult &result)
{
    if (call.handle == nullptr)
        SetLastError(ERROR_INVALID_HANDLE);
    result.SetPtr(RK_HANDLE_OR_ERROR, call.handle);
    return MORVEL_RESULT_RECORD;
}

/* ---- MemLifo commands ---------------------------------------------------- */

/* Morvel_MemLifoInit chunksize (CallU 37): a new MemLifo without the panic
 * flag, its record on the process heap. */
static int MemLifoInitCase(MorvelCall &call, MorvelResult &result)
{
    MemLifo *lifo = (MemLifo *)HeapAllocZeroedOrPanic(sizeof(MemLifo));
    DWORD err = MemLifoInit(lifo, nullptr, nullptr, nullptr, (DWORD)call.num, 0);
    if (err != 0) {
        MorvelHeapFree(lifo);
        return RaiseWindowsError(call.interp, err);
    }
    if (!Remember(script_lifos, lifo)) {
        MemLifoClose(lifo);
        MorvelHeapFree(lifo);
        return RaiseWindowsError(call.interp, ERROR_NOT_ENOUGH_MEMORY);
    }
    result.SetTypedPtr(RK_TYPED_PTR, lifo, "MemLifo*");
    return MORVEL_RESULT_RECORD;
}

/* The MemLifo (or mark) handle of a CallH MemLifo command: a NULL one, or
 * one that is not a live allocator (mark) of a script's, is refused before
 * anything dereferences it. Called with the lock held. */
static const char LIFO[] = "NULL MemLifo pointer.";
static const char MARK[] = "NULL MemLifoMark pointer.";
static const char UNKNOWN_LIFO[] = "Unknown MemLifo pointer.";
static const char UNKNOWN_MARK[] = "Unknown MemLifoMark pointer.";

static int NeedHandle(MorvelCall &call, const char *message)
{
    if (call.handle == nullptr)
        return RaiseExtensionError(call.interp, message, MORVEL_ERROR_INVALID_ARGS);
    if (message == LIFO) {
        if (script_lifos.count(call.handle) == 0)
            return RaiseExtensionError(call.interp, UNKNOWN_LIFO, MORVEL_ERROR_INVALID_ARGS);
        return TCL_OK;
    }
    /* A live mark is on the chain of a live allocator, from its top mark
     * down to its bottom mark; a popped one no longer is. */
    for (void *p : script_lifos) {
        const MemLifo *lifo = (const MemLifo *)p;
        for (const MemLifoMark *m = lifo->top_mark; m != nullptr; m = m->prev) {
            if (m == call.handle)
                return TCL_OK;
            if (m == lifo->bot_mark || m->prev == m)
                break;
        }
    }
    return RaiseExtensionError(call.interp, UNKNOWN_MARK, MORVEL_ERROR_INVALID_ARGS);
}

static int MemLifoCloseCase(MorvelCall &call, MorvelResult &result)
{
    ScriptPointersLock lock;
    if (NeedHandle(call, LIFO) != TCL_OK)
        return TCL_ERROR;
    script_lifos.erase(call.handle);
    MemLifoClose((MemLifo *)call.handle);
    MorvelHeapFree(call.handle);
    result.SetNothing();
    return MORVEL_RESULT_RECORD;
}

static int MemLifoPopFrameCase(MorvelCall &call, MorvelResult &result)
{
    ScriptPointersLock lock;
    if (NeedHandle(call, LIFO) != TCL_OK)
        return TCL_ERROR;
    MemLifoPopFrame((MemLifo *)call.handle);
    result.SetNothing();
    return MORVEL_RESULT_RECORD;
}

static int MemLifoPushMarkCase(MorvelCall &call, MorvelResult &result)
{
    ScriptPointersLock lock;
    if (NeedHandle(call, LIFO) != TCL_OK)
        return TCL_ERROR;
    result.SetTypedPtr(RK_TYPED_PTR, MemLifoPushMark((MemLifo *)call.handle), "MemLifoMark*");
    return MORVEL_RESULT_RECORD;
}

static int MemLifoPopMarkCase(MorvelCall &call, MorvelResult &result)
{
    ScriptPointersLock lock;
    if (NeedHandle(call, MARK) != TCL_OK)
        return TCL_ERROR;
    result.SetInt(RK_INT32, MemLifoPopMark((MemLifoMark *)call.handle));
    return MORVEL_RESULT_RECORD;
}

static int MemLifoValidateCase(MorvelCall &call, MorvelResult &result)
{
    ScriptPointersLock lock;
    if (NeedHandle(call, LIFO) != TCL_OK)
        return TCL_ERROR;
    result.SetInt(RK_INT32, MemLifoValidate((MemLifo *)call.handle));
    return MORVEL_RESULT_RECORD;
}

static void AppendPair(Tcl_Obj *list, const char *key, Tcl_Obj *value)
{
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(key, -1));
    Tcl_ListObjAppendElement(nullptr, list, value);
}

static Tcl_Obj *AddressObj(const void *p)
{
    return Tcl_NewWideIntObj((Tcl_WideInt)(ULONG_PTR)p);
}

/* One element of the dump's marks list. */
static Tcl_Obj *MarkDump(const MemLifoMark *m)
{
    Tcl_Obj *d = Tcl_NewListObj(0, nullptr);
    AppendPair(d, "magic", Tcl_NewWideIntObj(m->magic));
    AppendPair(d, "seq", Tcl_NewWideIntObj(m->seq));
    AppendPair(d, "lifo", OpaqueToTcl(m->lifo, "MemLifo*"));
    AppendPair(d, "prev", OpaqueToTcl(m->prev, "MemLifoMark*"));
    AppendPair(d, "last_alloc", OpaqueToTcl(m->last_alloc, "void*"));
    AppendPair(d, "big_blocks", OpaqueToTcl(m->big_blocks, "void*"));
    AppendPair(d, "chunks", OpaqueToTcl(m->chunks, "void*"));
    AppendPair(d, "lm_freeptr", AddressObj(m->lm_freeptr));
    return d;
}

/* Morvel_MemLifoDump lifo: the record and its marks, top mark first, down
 * to the bottom mark. The walk stops at the bottom mark, at a mark that is
 * its own predecessor, or at a NULL link, so a damaged chain cannot loop. */
static int MemLifoDumpCase(MorvelCall &call, MorvelResult &result)
{
    ScriptPointersLock lock;
    if (NeedHandle(call, LIFO) != TCL_OK)
        return TCL_ERROR;
    const MemLifo *lifo = (const MemLifo *)call.handle;
    Tcl_Obj *d = Tcl_NewListObj(0, nullptr);
    AppendPair(d, "allocator_data", OpaqueToTcl(lifo->allocator_data, "void*"));
    AppendPair(d, "allocFn", OpaqueToTcl((void *)lifo->allocFn, "void*"));
    AppendPair(d, "freeFn", OpaqueToTcl((void *)lifo->freeFn, "void*"));
    AppendPair(d, "chunk_size", Tcl_NewWideIntObj(lifo->chunk_size));
    AppendPair(d, "magic", Tcl_NewWideIntObj(lifo->magic));
    AppendPair(d, "top_mark", AddressObj(lifo->top_mark));
    AppendPair(d, "bot_mark", AddressObj(lifo->bot_mark));
    Tcl_Obj *marks = Tcl_NewListObj(0, nullptr);
    for (const MemLifoMark *m = lifo->top_mark; m != nullptr; m = m->prev) {
        Tcl_ListObjAppendElement(nullptr, marks, MarkDump(m));
        if (m == lifo->bot_mark || m->prev == m)
            break;
    }
    AppendPair(d, "marks", marks);
    result.SetObj(d);
    return MORVEL_RESULT_RECORD;
}

static int MemLifoAllocCase(MorvelCall &call, MorvelResult &result)
{
    ScriptPointersLock lock;
    if (NeedHandle(call, LIFO) != TCL_OK)
        return TCL_ERROR;
    result.SetPtr(RK_VOIDPTR, MemLifoAlloc((MemLifo *)call.handle, (DWORD)call.num, nullptr));
    return MORVEL_RESULT_RECORD;
}

static int MemLifoPushFrameCase(MorvelCall &call, MorvelResult &result)
{
    ScriptPointersLock lock;
    if (NeedHandle(call, LIFO) != TCL_OK)
        return TCL_ERROR;
    result.SetPtr(RK_VOIDPTR, MemLifoPushFrame((MemLifo *)call.handle, (DWORD)call.num, nullptr));
    return MORVEL_RESULT_RECORD;
}

/* Morvel_MemLifoExpandLast, _ShrinkLast, _ResizeLast lifo size dontmove:
 * the (possibly moved) last allocation, address 0 when it cannot be had. */
static int MemLifoLastCase(MorvelCall &call, MorvelResult &result)
{
    ScriptPointersLock lock;
    if (NeedHandle(call, LIFO) != TCL_OK)
        return TCL_ERROR;
    MemLifo *lifo = (MemLifo *)call.handle;
    void *p;
    switch (call.code) {
    case 2008:
        p = MemLifoExpandLast(lifo, (DWORD)call.num, call.num2);
        break;
    case 2009:
        p = MemLifoShrinkLast(lifo, (DWORD)call.num, call.num2);
        break;
    default:
        p = MemLifoResizeLast(lifo, (DWORD)call.num, call.num2);
        break;
    }
    result.SetPtr(RK_VOIDPTR, p);
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase memlifo_callu_cases[] = {
    {37, MemLifoInitCase, "chunksize -> New MemLifo (its record from the process heap, default allocator, flags 0) as an..."},
};
static MorvelCaseTable memlifo_callu_table(MORVEL_CALLU, memlifo_callu_cases);

static const MorvelCase callh_pointer_cases[] = {
    {44, CastToHANDLECase, "value -> The value's address (any type) as an opaque pointer of type \"HANDLE\"; a NULL address..."},
    {54, MemLifoCloseCase, "lifo -> Closes it and frees its record; empty result"},
    {55, MemLifoPopFrameCase, "lifo -> Empty result"},
    {60, MemLifoPushMarkCase, "lifo -> Opaque \"MemLifoMark*\""},
    {61, MemLifoPopMarkCase, "mark -> 0"},
    {62, MemLifoValidateCase, "lifo -> The integer code of MemLifoValidate"},
    {63, MemLifoDumpCase, "lifo -> Dump list, below"},
    {1018, MemLifoAllocCase, "lifo size -> Opaque \"void*\" of the memory (address 0 on failure)"},
    {1019, MemLifoPushFrameCase, "lifo size -> Opaque \"void*\""},
    {2008, MemLifoLastCase, "lifo incr dontmove -> Opaque \"void*\""},
    {2009, MemLifoLastCase, "lifo decr dontmove -> Opaque \"void*\""},
    {2010, MemLifoLastCase, "lifo size dontmove -> Opaque \"void*\""},
};
static MorvelCaseTable callh_pointer_table(MORVEL_CALLH, callh_pointer_cases);
