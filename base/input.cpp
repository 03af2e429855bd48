/*
 * input.cpp --
 *
 *	Input synthesis: morvel::SendInput builds keyboard and mouse records
 *	from a list of events, morvel::Morvel_SendUnicode types a string as
 *	Unicode key strokes. Both validate everything before the single
 *	SendInput call, so an invalid event sends nothing.
 *
 *	The records live in the call's scratch memory; a list too long for one
 *	scratch block takes its records from the process heap instead, so no
 *	input size can exhaust the scratch allocator.
 */
#include "core/dispatch.h"
#include "core/getargs.h"
#include "core/result.h"
#include <cassert>
#include <cstring>

/* The records of one call: scratch memory, or a process-heap block for
 * large counts, released by the destructor. */
class InputRecords {
public:
    InputRecords(MorvelCall &call, size_t count) : count_(count)
    {
        if (count == 0)
            return;
        size_t bytes = count * sizeof(INPUT);
        if (count <= MEMLIFO_MAX_ALLOC / sizeof(INPUT)) {
            records_ = (INPUT *)MemLifoAlloc(call.Scratch(), (DWORD)bytes, nullptr);
        } else if (count <= ((size_t)-1) / sizeof(INPUT)) {
            heap_ = (INPUT *)HeapAlloc(GetProcessHeap(), 0, bytes);
            records_ = heap_;
        }
    }
    ~InputRecords()
    {
        if (heap_)
            HeapFree(GetProcessHeap(), 0, heap_);
    }
    InputRecords(const InputRecords &) = delete;
    InputRecords &operator=(const InputRecords &) = delete;

    /* NULL when a non-empty request could not be met. */
    INPUT *get() const { return records_; }
    size_t count() const { return count_; }

private:
    size_t count_;
    INPUT *records_ = nullptr;
    INPUT *heap_ = nullptr;
};

static int OutOfMemory(Tcl_Interp *interp)
{
    Tcl_ResetResult(interp);
    return RaiseWindowsError(interp, ERROR_NOT_ENOUGH_MEMORY);
}

/* Sends the N records, N > 0. Returns TCL_OK with the inserted count as the
 * result, or TCL_ERROR when nothing was inserted. */
static int Send(Tcl_Interp *interp, UINT n, INPUT *records)
{
    UINT sent = SendInput(n, records, (int)sizeof(INPUT));
    if (sent == 0) {
        DWORD err = GetLastError();
        return RaiseWindowsErrorWithPrefix(interp, err ? err : ERROR_INVALID_PARAMETER,
                                           "Error sending input events:");
    }
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(sent));
    return TCL_OK;
}

/* Reads field I of an event of TYPE, failing when the event is too short. */
static int EventField(Tcl_Interp *interp, int nfields, Tcl_Obj **fields, int i, const char *type,
                      int *value)
{
    if (i >= nfields) {
        Tcl_SetObjResult(interp, Tcl_ObjPrintf("Missing field in event of type %s", type));
        return TCL_ERROR;
    }
    return Tcl_GetIntFromObj(interp, fields[i], value);
}

static const char *const event_types[] = {"key", "mouse", nullptr};

/* Fills *IN from the event list EVENT. Returns TCL_OK, TCL_BREAK for an
 * empty event, or TCL_ERROR. */
static int EventToInput(Tcl_Interp *interp, Tcl_Obj *event, INPUT *in)
{
    int nfields;
    Tcl_Obj **fields;
    if (Tcl_ListObjGetElements(interp, event, &nfields, &fields) != TCL_OK)
        return TCL_ERROR;
    if (nfields == 0)
        return TCL_BREAK;
    int type;
    if (Tcl_GetIndexFromObj(interp, fields[0], event_types, "input event type", TCL_EXACT,
                            &type) != TCL_OK)
        return TCL_ERROR;
    memset(in, 0, sizeof(*in));
    if (type == 0) {
        int vk, scan, flags;
        if (EventField(interp, nfields, fields, 1, "key", &vk) != TCL_OK)
            return TCL_ERROR;
        if (vk < 0 || vk > 254) {
            Tcl_SetObjResult(interp, Tcl_NewStringObj(
                "Invalid value specified for virtual key code. Must be between 1 and 254", -1));
            return TCL_ERROR;
        }
        if (EventField(interp, nfields, fields, 2, "key", &scan) != TCL_OK)
            return TCL_ERROR;
        if ((unsigned)scan > 65535) {
            Tcl_SetObjResult(interp, Tcl_NewStringObj(
                "Invalid value specified for scan code. Must be between 1 and 65535", -1));
            return TCL_ERROR;
        }
        if (EventField(interp, nfields, fields, 3, "key", &flags) != TCL_OK)
            return TCL_ERROR;
        in->type = INPUT_KEYBOARD;
        in->ki.wVk = (WORD)vk;
        in->ki.wScan = (WORD)scan;
        in->ki.dwFlags = (DWORD)flags;
    } else {
        int dx, dy, data, flags;
        if (EventField(interp, nfields, fields, 1, "mouse", &dx) != TCL_OK ||
            EventField(interp, nfields, fields, 2, "mouse", &dy) != TCL_OK ||
            EventField(interp, nfields, fields, 3, "mouse", &data) != TCL_OK ||
            EventField(interp, nfields, fields, 4, "mouse", &flags) != TCL_OK)
            return TCL_ERROR;
        in->type = INPUT_MOUSE;
        in->mi.dx = dx;
        in->mi.dy = dy;
        in->mi.mouseData = (DWORD)data;
        in->mi.dwFlags = (DWORD)flags;
    }
    return TCL_OK;
}

/* SendInput events */
static int SendInputCase(MorvelCall &call, MorvelResult &)
{
    Tcl_Interp *interp = call.interp;
    int n;
    Tcl_Obj **events;
    if (Tcl_ListObjGetElements(interp, call.objv[1], &n, &events) != TCL_OK)
        return TCL_ERROR;
    InputRecords records(call, (size_t)n);
    if (n > 0 && records.get() == nullptr)
        return OutOfMemory(interp);
    int filled = 0;
    for (; filled < n; ++filled) {
        int rc = EventToInput(interp, events[filled], &records.get()[filled]);
        if (rc == TCL_BREAK)
            break;
        if (rc != TCL_OK)
            return TCL_ERROR;
    }
    if (filled < n) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(
            "Invalid or empty element specified in input event list", -1));
        return TCL_ERROR;
    }
    if (n == 0) {
        Tcl_SetObjResult(interp, Tcl_NewIntObj(0));
        return TCL_OK;
    }
    return Send(interp, (UINT)n, records.get());
}

/* Morvel_SendUnicode text: a key down and a key up per UTF-16 unit. */
static int SendUnicodeCase(MorvelCall &call, MorvelResult &)
{
    Tcl_Interp *interp = call.interp;
    int nchars;
    const WCHAR *text = (const WCHAR *)Tcl_GetUnicodeFromObj(call.objv[1], &nchars);
    if (nchars <= 0) {
        Tcl_SetObjResult(interp, Tcl_NewIntObj(0));
        return TCL_OK;
    }
    size_t capacity = 2 * (size_t)nchars;
    InputRecords records(call, capacity);
    if (records.get() == nullptr || capacity > 0x7FFFFFFF)
        return OutOfMemory(interp);
    INPUT *in = records.get();
    size_t used = 0;
    for (int i = 0; i < nchars; ++i) {
        static const DWORD strokes[2] = {KEYEVENTF_UNICODE, KEYEVENTF_UNICODE | KEYEVENTF_KEYUP};
        for (DWORD flags : strokes) {
            assert(used < capacity);
            INPUT &r = in[used++];
            memset(&r, 0, sizeof(r));
            r.type = INPUT_KEYBOARD;
            r.ki.wScan = text[i];
            r.ki.dwFlags = flags;
        }
    }
    assert(used == capacity);
    return Send(interp, (UINT)used, in);
}

static const MorvelCase calls_cases[] = {
    {19, SendInputCase, "list of input events (key, mouse and hardware records) -> number of events sent"},
    {20, SendUnicodeCase, "text -> number of input events sent"},
};
static MorvelCaseTable calls_table(MORVEL_CALLS, calls_cases);
