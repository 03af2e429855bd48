/*
 * task_scheduler.cpp --
 *
 *	The morvel::CallCOM families of the scheduled-task interfaces:
 *	ITaskScheduler (5001-5008), IEnumWorkItems (5101-5104),
 *	IScheduledWorkItem (5201-5229; an ITask is accepted as a work item),
 *	ITask (5301-5312) and ITaskTrigger (5401-5403), with the trigger
 *	record as a flat name/value list both ways.
 *
 *	Strings the getters return are task memory, freed after conversion.
 */
#include "com/com.h"
#include "com/com_ext.h"
#include "core/convert.h"
#include "core/errors.h"
#include "core/getargs.h"
#include "com/variant.h"
#include <mstask.h>
#include <cstring>

using namespace MorvelArg;

/* The interface identifiers the error reports name; kept here so that
 * nothing links against an import library that may lack them. */
static const IID iid_enum_work_items = {0x148BD528, 0xA2AB, 0x11CE,
                                        {0xB1, 0x1F, 0x00, 0xAA, 0x00, 0x53, 0x05, 0x03}};
// Passed to ComError by the work item data and run time queries, also when the object behind the
// pointer is an ITask.
static const IID iid_scheduled_work_item = {0xa6b952f0, 0xa4b1, 0x11d0,
                                            {0x99, 0x7d, 0x00, 0xaa, 0x00, 0x68, 0x87, 0xec}};

/* An HRESULT-only outcome for the rows whose result is empty. */
static int Done(MorvelResult &result, HRESULT hr)
{
    // Every setter and action without a value ends here, so success and failure are told apart in
    // one place.
    return MorvelComStatus(result, hr);
}

// Anything other than S_OK goes to MorvelComStatus and VALUE is ignored, success codes such as
// S_FALSE included. The value is recorded as unsigned, which suits flag words and durations that
// may use the top bit.
static int Unsigned(MorvelResult &result, HRESULT hr, DWORD value)
{
    if (hr != S_OK)
        return MorvelComStatus(result, hr);
    result.SetUint(RK_UINT32, value);
    return MORVEL_RESULT_RECORD;
}

// The strict S_OK test matters for run times: the scheduler has success codes that mean there is
// no time to report, such as a task that has not run yet, and ST then holds nothing useful.
static int Time(MorvelResult &result, HRESULT hr, const SYSTEMTIME &st)
{
    if (hr != S_OK)
        return MorvelComStatus(result, hr);
    result.SetSystemTime(st);
    return MORVEL_RESULT_RECORD;
}

/* RaiseComError with the object's ISupportErrorInfo, when it has one. */
static int ComError(Tcl_Interp *interp, IUnknown *obj, HRESULT hr, const IID &iid)
{
    // The error-info interface is optional. If the query fails the error is raised without it; if
    // it succeeds the reference gained is released once the error has been built. OBJ's own
    // reference stays with the caller.
    ISupportErrorInfo *sei = nullptr;
    if (FAILED(obj->QueryInterface(IID_ISupportErrorInfo, (void **)&sei)))
        sei = nullptr;
    int rc = RaiseComError(interp, hr, sei, &iid);
    if (sei)
        sei->Release();
    return rc;
}

/* ---- Trigger records ---------------------------------------------------- */

static const char bad_type_format[] = "Invalid task trigger type format";

/* {TriggerType ?variant fields?} of TRIGGER. */
static Tcl_Obj *TriggerTypeToTcl(const TASK_TRIGGER &t)
{
    // The list starts with the numeric trigger type, followed by the fields of the union member
    // that type selects: a daily trigger with an interval of 3 becomes {1 3}. TclToTriggerType
    // reads the same order back.
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    // Wide integers keep a 32-bit day mask positive even when its highest bit is set.
    auto add = [list](Tcl_WideInt v) { Tcl_ListObjAppendElement(nullptr, list, Tcl_NewWideIntObj(v)); };
    add((int)t.TriggerType);
    switch (t.TriggerType) {
    case TASK_TIME_TRIGGER_DAILY:
        add(t.Type.Daily.DaysInterval);
        break;
    case TASK_TIME_TRIGGER_WEEKLY:
        add(t.Type.Weekly.WeeksInterval);
        add(t.Type.Weekly.rgfDaysOfTheWeek);
        break;
    case TASK_TIME_TRIGGER_MONTHLYDATE:
        add(t.Type.MonthlyDate.rgfDays);
        add(t.Type.MonthlyDate.rgfMonths);
        break;
    case TASK_TIME_TRIGGER_MONTHLYDOW:
        add(t.Type.MonthlyDOW.wWhichWeek);
        add(t.Type.MonthlyDOW.rgfDaysOfTheWeek);
        add(t.Type.MonthlyDOW.rgfMonths);
        break;
    // One-time and event triggers use no union fields, so the type number stands alone.
    default:
        break;
    }
    return list;
}

// Writes each field as a name and a value, folding TriggerType and the union into the single
// "type" entry. The names are those TclToTaskTrigger accepts, so a list read from one trigger can
// be edited and set again. The structure size is left out because the reader supplies it.
static Tcl_Obj *TriggerToTcl(const TASK_TRIGGER &t)
{
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    // The list is new and unshared, so appending to it cannot fail and needs no interpreter for
    // errors.
    auto pair = [list](const char *name, Tcl_Obj *value) {
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(name, -1));
        Tcl_ListObjAppendElement(nullptr, list, value);
    };
    auto num = [](Tcl_WideInt v) { return Tcl_NewWideIntObj(v); };
    pair("Reserved1", num(t.Reserved1));
    pair("wBeginYear", num(t.wBeginYear));
    pair("wBeginMonth", num(t.wBeginMonth));
    pair("wBeginDay", num(t.wBeginDay));
    pair("wEndYear", num(t.wEndYear));
    pair("wEndMonth", num(t.wEndMonth));
    pair("wEndDay", num(t.wEndDay));
    pair("wStartHour", num(t.wStartHour));
    pair("wStartMinute", num(t.wStartMinute));
    pair("MinutesDuration", num(t.MinutesDuration));
    pair("MinutesInterval", num(t.MinutesInterval));
    pair("rgFlags", num(t.rgFlags));
    pair("type", TriggerTypeToTcl(t));
    pair("Reserved2", num(t.Reserved2));
    pair("wRandomMinutesInterval", num(t.wRandomMinutesInterval));
    return list;
}

/* Reads the "type" value into T's TriggerType and variant. */
static int TclToTriggerType(Tcl_Interp *interp, Tcl_Obj *obj, TASK_TRIGGER *t)
{
    // Works in two passes: all elements are converted into locals first, and T is changed only
    // once they are known to be good.
    int n;
    Tcl_Obj **elems;
    int type;
    if (Tcl_ListObjGetElements(nullptr, obj, &n, &elems) != TCL_OK || n == 0 ||
        Tcl_GetIntFromObj(nullptr, elems[0], &type) != TCL_OK)
        return RaiseExtensionError(interp, bad_type_format, MORVEL_ERROR_INVALID_ARGS);
    // Indexed by trigger type, with the type number itself counted: daily needs 2 elements, weekly
    // 3, monthly by date 3, monthly by weekday 4. The test starts at type 1, so the first entry is
    // only a filler that keeps the indexes aligned.
    static const int counts[] = {1, 2, 3, 3, 4};
    if (type >= 1 && type <= 4 && n != counts[type])
        return RaiseExtensionError(interp, bad_type_format, MORVEL_ERROR_INVALID_ARGS);
    // Three slots are enough, since the longest form, monthly by weekday, has three fields after
    // the type.
    WORD w[3] = {0, 0, 0};
    int days = 0;
    bool ok = true;
    switch (type) {
    case TASK_TIME_TRIGGER_MONTHLYDATE:
        // The day mask has one bit per day of the month and does not fit 16 bits, so it is read as
        // an int, apart from the month mask. Both elements exist because the length was checked
        // above.
        ok = Tcl_GetIntFromObj(nullptr, elems[1], &days) == TCL_OK &&
             TclToWord16(nullptr, elems[2], &w[0]) == TCL_OK;
        break;
    case TASK_TIME_TRIGGER_DAILY:
    case TASK_TIME_TRIGGER_WEEKLY:
    case TASK_TIME_TRIGGER_MONTHLYDOW:
        // Element i goes to slot i - 1. The length check limits n to 4 here, so the last slot
        // written is w[2].
        for (int i = 1; i < n && ok; ++i)
            ok = TclToWord16(nullptr, elems[i], &w[i - 1]) == TCL_OK;
        break;
    default:
        break;
    }
    if (!ok)
        return RaiseExtensionError(interp, bad_type_format, MORVEL_ERROR_INVALID_ARGS);
    t->TriggerType = (TASK_TRIGGER_TYPE)type;
    // The union is cleared as a whole before one member is filled, so no bytes of a previously
    // stored type remain behind it.
    memset(&t->Type, 0, sizeof t->Type);
    switch (type) {
    case TASK_TIME_TRIGGER_DAILY:
        t->Type.Daily.DaysInterval = w[0];
        break;
    case TASK_TIME_TRIGGER_WEEKLY:
        t->Type.Weekly.WeeksInterval = w[0];
        t->Type.Weekly.rgfDaysOfTheWeek = w[1];
        break;
    case TASK_TIME_TRIGGER_MONTHLYDATE:
        // The cast restores the mask's bit pattern if the int came out negative.
        t->Type.MonthlyDate.rgfDays = (DWORD)days;
        t->Type.MonthlyDate.rgfMonths = w[0];
        break;
    case TASK_TIME_TRIGGER_MONTHLYDOW:
        t->Type.MonthlyDOW.wWhichWeek = w[0];
        t->Type.MonthlyDOW.rgfDaysOfTheWeek = w[1];
        t->Type.MonthlyDOW.rgfMonths = w[2];
        break;
    default:
        break;
    }
    return TCL_OK;
}

/* Reads a trigger list into T (zeroed, cbTriggerSize set). */
static int TclToTaskTrigger(Tcl_Interp *interp, Tcl_Obj *obj, TASK_TRIGGER *t)
{
    // The list may name the fields in any order and leave some out. A repeated name overwrites the
    // earlier value. On an error T may be partly filled, so callers must not use it then.
    int n;
    Tcl_Obj **elems;
    if (Tcl_ListObjGetElements(interp, obj, &n, &elems) != TCL_OK)
        return TCL_ERROR;
    // Checked before the loop because each step reads the element after the name as its value.
    if (n % 2)
        return RaiseExtensionError(interp,
                                   "Invalid TASK_TRIGGER format - must have even number of elements",
                                   MORVEL_ERROR_INVALID_ARGS);
    // Omitted fields therefore count as zero: an empty list gives a record with trigger type 0,
    // which is a one-time trigger. The size is set here and cannot be given by the script.
    memset(t, 0, sizeof *t);
    t->cbTriggerSize = sizeof(TASK_TRIGGER);
    // Pairs a script-visible name with a pointer to the member it sets, so one loop can serve all
    // 16-bit fields. A new WORD field needs a row here and a matching entry in TriggerToTcl.
    struct WordField {
        const char *name;
        WORD TASK_TRIGGER::*field;
    };
    static const WordField words[] = {
        {"Reserved1", &TASK_TRIGGER::Reserved1},
        {"wBeginYear", &TASK_TRIGGER::wBeginYear},
        {"wBeginMonth", &TASK_TRIGGER::wBeginMonth},
        {"wBeginDay", &TASK_TRIGGER::wBeginDay},
        {"wEndYear", &TASK_TRIGGER::wEndYear},
        {"wEndMonth", &TASK_TRIGGER::wEndMonth},
        {"wEndDay", &TASK_TRIGGER::wEndDay},
        {"wStartHour", &TASK_TRIGGER::wStartHour},
        {"wStartMinute", &TASK_TRIGGER::wStartMinute},
        {"Reserved2", &TASK_TRIGGER::Reserved2},
        {"wRandomMinutesInterval", &TASK_TRIGGER::wRandomMinutesInterval},
    };
    // The 32-bit fields need a table of their own because a pointer to member carries the type of
    // the member.
    struct DwordField {
        const char *name;
        DWORD TASK_TRIGGER::*field;
    };
    static const DwordField dwords[] = {
        {"MinutesDuration", &TASK_TRIGGER::MinutesDuration},
        {"MinutesInterval", &TASK_TRIGGER::MinutesInterval},
        {"rgFlags", &TASK_TRIGGER::rgFlags},
    };
    for (int i = 0; i < n; i += 2) {
        const char *name = Tcl_GetString(elems[i]);
        Tcl_Obj *value = elems[i + 1];
        bool found = false;
        for (const WordField &f : words)
            if (strcmp(name, f.name) == 0) {
                // The address of the selected member is passed on, so the 16-bit conversion stores
                // straight into the record and reports its own error.
                if (TclToWord16(interp, value, &(t->*f.field)) != TCL_OK)
                    return TCL_ERROR;
                found = true;
                break;
            }
        for (const DwordField &f : dwords)
            if (!found && strcmp(name, f.name) == 0) {
                int v;
                if (Tcl_GetIntFromObj(interp, value, &v) != TCL_OK)
                    return TCL_ERROR;
                // The value was read as an int and keeps its bits: -1 is stored as 0xFFFFFFFF.
                t->*f.field = (DWORD)v;
                found = true;
            }
        // This entry sets two members of the record at once, the type and its union, so it cannot
        // be a row in either table.
        if (!found && strcmp(name, "type") == 0) {
            if (TclToTriggerType(interp, value, t) != TCL_OK)
                return TCL_ERROR;
            found = true;
        }
        if (!found) {
            Tcl_Obj *msg = Tcl_ObjPrintf("Unknown TASK_TRIGGER field '%s'", name);
            // The formatted message starts without a reference. Holding one keeps its string valid
            // while the error is raised, and dropping it afterwards frees the object.
            Tcl_IncrRefCount(msg);
            int rc = RaiseExtensionError(interp, Tcl_GetString(msg), MORVEL_ERROR_INVALID_ARGS);
            Tcl_DecrRefCount(msg);
            return rc;
        }
    }
    return TCL_OK;
}

/* ---- ITaskScheduler (5001-5008) ----------------------------------------- */

static bool Scheduler(MorvelCall &call, ITaskScheduler **ts)
{
    // The first word after the case number must be an ITaskScheduler pointer; on a mismatch the
    // error is already in the interpreter and the caller just returns TCL_ERROR. Callers test this
    // first, so TS is set before they use it.
    return TclToOpaque(call.interp, call.word, ts, "ITaskScheduler") == TCL_OK;
}

// The requested IID goes to the scheduler, but the pointer handed back is labelled "IUnknown"
// whichever interface was asked for, because the label is fixed while the IID is chosen at run
// time.
static int ActivateCase(MorvelCall &call, MorvelResult &result)
{
    ITaskScheduler *ts;
    const WCHAR *name;
    GUID iid;
    if (!Scheduler(call, &ts) ||
        MorvelGetArgs(call.interp, call.argc, call.argv, WStr(&name),
                      ArgVar<GUID>(&iid, TclToGUID), End()) != TCL_OK)
        return TCL_ERROR;
    // Starts as NULL so that MorvelComInterface gets a defined pointer even if the call fails
    // without setting it.
    IUnknown *unk = nullptr;
    HRESULT hr = ts->Activate(name, iid, &unk);
    return MorvelComInterface(result, hr, unk, "IUnknown");
}

// Takes a name and a work item. The word count is checked before argv[1] is read.
static int AddWorkItemCase(MorvelCall &call, MorvelResult &result)
{
    // ITask derives from IScheduledWorkItem, so a pointer with either label can be used as the
    // base interface.
    static const char *const types[] = {"IScheduledWorkItem", "ITask"};
    ITaskScheduler *ts;
    void *item;
    if (!Scheduler(call, &ts) || !MorvelComExactly(call, 2) ||
        TclToOpaqueOneOf(call.interp, call.argv[1], &item, 2, types) != TCL_OK)
        return TCL_ERROR;
    // A pointer value can pass the label check and still be NULL, so it is refused here and never
    // reaches AddWorkItem.
    if (item == nullptr)
        return RaiseExtensionError(call.interp, "NULL interface pointer.",
                                   MORVEL_ERROR_INVALID_ARGS);
    return Done(result, ts->AddWorkItem((LPCWSTR)Tcl_GetUnicode(call.argv[0]),
                                        static_cast<IScheduledWorkItem *>(item)));
}

static int DeleteCase(MorvelCall &call, MorvelResult &result)
{
    ITaskScheduler *ts;
    if (!Scheduler(call, &ts) || !MorvelComExactly(call, 1))
        return TCL_ERROR;
    // The cast relies on Tcl's Unicode characters being 16 bits wide, like WCHAR on Windows. The
    // buffer belongs to the argument object and is only borrowed for the call. The other string
    // arguments read with Tcl_GetUnicode follow the same rule.
    return Done(result, ts->Delete((LPCWSTR)Tcl_GetUnicode(call.argv[0])));
}

// Yields a fresh enumerator over the scheduler's work items, to be read with WorkItemsNextCase.
static int EnumCase(MorvelCall &call, MorvelResult &result)
{
    ITaskScheduler *ts;
    if (!Scheduler(call, &ts))
        return TCL_ERROR;
    IEnumWorkItems *e = nullptr;
    HRESULT hr = ts->Enum(&e);
    return MorvelComInterface(result, hr, e, "IEnumWorkItems");
}

static int IsOfTypeCase(MorvelCall &call, MorvelResult &result)
{
    ITaskScheduler *ts;
    const WCHAR *name;
    GUID iid;
    if (!Scheduler(call, &ts) ||
        MorvelGetArgs(call.interp, call.argc, call.argv, WStr(&name),
                      ArgVar<GUID>(&iid, TclToGUID), End()) != TCL_OK)
        return TCL_ERROR;
    // The HRESULT is the answer here, so it is returned as a number without being examined: 0 for
    // S_OK, 1 for S_FALSE, and a negative number for a failure.
    result.SetInt(RK_INT32, (int)ts->IsOfType(name, iid));
    return MORVEL_RESULT_RECORD;
}

// The class identifier selects the kind of work item to create and the interface identifier the
// interface returned on it. As in ActivateCase, the result is labelled "IUnknown".
static int NewWorkItemCase(MorvelCall &call, MorvelResult &result)
{
    ITaskScheduler *ts;
    const WCHAR *name;
    GUID clsid, iid;
    if (!Scheduler(call, &ts) ||
        MorvelGetArgs(call.interp, call.argc, call.argv, WStr(&name),
                      ArgVar<GUID>(&clsid, TclToGUID), ArgVar<GUID>(&iid, TclToGUID),
                      End()) != TCL_OK)
        return TCL_ERROR;
    IUnknown *unk = nullptr;
    HRESULT hr = ts->NewWorkItem(name, clsid, iid, &unk);
    return MorvelComInterface(result, hr, unk, "IUnknown");
}

static int SetTargetComputerCase(MorvelCall &call, MorvelResult &result)
{
    ITaskScheduler *ts;
    if (!Scheduler(call, &ts) || !MorvelComExactly(call, 1))
        return TCL_ERROR;
    const WCHAR *name = (const WCHAR *)Tcl_GetUnicode(call.argv[0]);
    // The scheduler takes NULL to mean the local computer; an empty argument is how a script asks
    // for that.
    return Done(result, ts->SetTargetComputer(*name ? name : nullptr));
}

static int GetTargetComputerCase(MorvelCall &call, MorvelResult &result)
{
    ITaskScheduler *ts;
    if (!Scheduler(call, &ts) || !MorvelComExactly(call, 0))
        return TCL_ERROR;
    LPWSTR name = nullptr;
    HRESULT hr = ts->GetTargetComputer(&name);
    // The name was allocated by the scheduler as task memory, and MorvelComTaskText takes over
    // both the conversion and the freeing.
    return MorvelComTaskText(result, hr, name);
}

/* ---- IEnumWorkItems (5101-5104) ------------------------------------------ */

static bool WorkItems(MorvelCall &call, IEnumWorkItems **e)
{
    return TclToOpaque(call.interp, call.word, e, "IEnumWorkItems") == TCL_OK;
}

// The copy is a separate enumerator with its own position, so reading from one does not move the
// other.
static int WorkItemsCloneCase(MorvelCall &call, MorvelResult &result)
{
    IEnumWorkItems *e;
    if (!WorkItems(call, &e) || !MorvelComExactly(call, 0))
        return TCL_ERROR;
    IEnumWorkItems *copy = nullptr;
    HRESULT hr = e->Clone(&copy);
    return MorvelComInterface(result, hr, copy, "IEnumWorkItems");
}

static int WorkItemsResetCase(MorvelCall &call, MorvelResult &result)
{
    IEnumWorkItems *e;
    if (!WorkItems(call, &e) || !MorvelComExactly(call, 0))
        return TCL_ERROR;
    return Done(result, e->Reset());
}

static int WorkItemsSkipCase(MorvelCall &call, MorvelResult &result)
{
    IEnumWorkItems *e;
    ULONG count;
    if (!WorkItems(call, &e) || !MorvelComExactly(call, 1) ||
        MorvelComReadCount(call.interp, call.argv[0], &count) != TCL_OK)
        return TCL_ERROR;
    // Skipping past the end gives S_FALSE, not a failure code, and Done passes that on to
    // MorvelComStatus unchanged.
    return Done(result, e->Skip(count));
}

// Returns a pair: 1 if the full COUNT was delivered or 0 if the enumeration ran out, then the
// names. Asking for 10 when three remain gives S_FALSE and so {0 {a b c}}. The result is set
// directly in the interpreter, which is why the MorvelResult parameter is unnamed.
static int WorkItemsNextCase(MorvelCall &call, MorvelResult &)
{
    IEnumWorkItems *e;
    ULONG count;
    if (!WorkItems(call, &e) || !MorvelComExactly(call, 1) ||
        MorvelComReadCount(call.interp, call.argv[0], &count) != TCL_OK)
        return TCL_ERROR;
    // With a COUNT of zero the enumerator is not called at all, and this initial value makes the
    // result {1 {}}.
    HRESULT hr = S_OK;
    Tcl_Obj *names = nullptr;
    if (count > 0) {
        LPWSTR *array = nullptr;
        ULONG fetched = 0;
        hr = e->Next(count, &array, &fetched);
        // S_FALSE is the normal end of the enumeration and still delivers the last names, so only
        // other codes are errors.
        if (hr != S_OK && hr != S_FALSE)
            return ComError(call.interp, e, hr, iid_enum_work_items);
        names = Tcl_NewListObj(0, nullptr);
        /* Names past COUNT are freed unconverted. */
        if (array) {
            // Each name is a separate allocation and the array holding them is another, so both
            // levels are freed.
            for (ULONG i = 0; i < fetched; ++i) {
                if (i < count)
                    Tcl_ListObjAppendElement(
                        nullptr, names,
                        Tcl_NewUnicodeObj((const Tcl_UniChar *)(array[i] ? array[i] : L""), -1));
                CoTaskMemFree(array[i]);
            }
            CoTaskMemFree(array);
        }
    }
    // Reached with no list only when COUNT was zero.
    if (names == nullptr)
        names = Tcl_NewListObj(0, nullptr);
    Tcl_Obj *pair[2] = {Tcl_NewIntObj(hr == S_OK ? 1 : 0), names};
    Tcl_SetObjResult(call.interp, Tcl_NewListObj(2, pair));
    return TCL_OK;
}

/* ---- IScheduledWorkItem (5201-5229) -------------------------------------- */

static bool WorkItem(MorvelCall &call, IScheduledWorkItem **item)
{
    static const char *const types[] = {"IScheduledWorkItem", "ITask"};
    void *p;
    // Accepts either label because an ITask is also an IScheduledWorkItem. ITEM is left unset on
    // failure, so the callers test the result before using it.
    if (TclToOpaqueOneOf(call.interp, call.word, &p, 2, types) != TCL_OK)
        return false;
    *item = static_cast<IScheduledWorkItem *>(p);
    return true;
}

/* A work item and exactly N further words. */
static bool WorkItemN(MorvelCall &call, IScheduledWorkItem **item, int n)
{
    return WorkItem(call, item) && MorvelComExactly(call, n);
}

/* A work item and exactly one 16-bit word. */
static bool WorkItemWord(MorvelCall &call, IScheduledWorkItem **item, WORD *w)
{
    // The order of the tests matters: argv[0] may be read only after WorkItemN has confirmed that
    // exactly one word is there.
    return WorkItemN(call, item, 1) && TclToWord16(call.interp, call.argv[0], w) == TCL_OK;
}

// Returns the index of the new trigger together with its interface pointer, so the script can fill
// it in with case 5403 or delete it by index with case 5202.
static int CreateTriggerCase(MorvelCall &call, MorvelResult &result)
{
    IScheduledWorkItem *item;
    if (!WorkItemN(call, &item, 0))
        return TCL_ERROR;
    WORD index = 0;
    ITaskTrigger *trigger = nullptr;
    HRESULT hr = item->CreateTrigger(&index, &trigger);
    // Only S_OK hands the trigger to the script. If another success code came with a pointer, that
    // reference would have no owner, so it is released; after a failure the pointer is not
    // touched.
    if (hr != S_OK) {
        if (trigger && SUCCEEDED(hr))
            trigger->Release();
        return MorvelComStatus(result, hr);
    }
    Tcl_Obj *pair[2] = {Tcl_NewIntObj(index), OpaqueToTcl(trigger, "ITaskTrigger")};
    result.SetObj(Tcl_NewListObj(2, pair));
    return MORVEL_RESULT_RECORD;
}

static int DeleteTriggerCase(MorvelCall &call, MorvelResult &result)
{
    IScheduledWorkItem *item;
    WORD index;
    if (!WorkItemWord(call, &item, &index))
        return TCL_ERROR;
    return Done(result, item->DeleteTrigger(index));
}

// The window handle becomes the parent of the editing dialog. The reserved word is passed on as
// the script gave it.
static int EditWorkItemCase(MorvelCall &call, MorvelResult &result)
{
    IScheduledWorkItem *item;
    HWND hwnd;
    int reserved;
    if (!WorkItem(call, &item) ||
        MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&hwnd, "HWND"), Int(&reserved),
                      End()) != TCL_OK)
        return TCL_ERROR;
    return Done(result, item->EditWorkItem(hwnd, (DWORD)reserved));
}

/* The string getters of a work item. */
template <HRESULT (STDMETHODCALLTYPE IScheduledWorkItem::*M)(LPWSTR *)>
static int WorkItemText(MorvelCall &call, MorvelResult &result)
{
    IScheduledWorkItem *item;
    if (!WorkItemN(call, &item, 0))
        return TCL_ERROR;
    LPWSTR text = nullptr;
    // The getter is a template argument, so each instantiation is an ordinary function with the
    // signature the case table needs, and the getters share one body. The text starts as NULL for
    // getters that fail without setting it.
    HRESULT hr = (item->*M)(&text);
    return MorvelComTaskText(result, hr, text);
}

static int GetErrorRetryCountCase(MorvelCall &call, MorvelResult &result)
{
    IScheduledWorkItem *item;
    if (!WorkItemN(call, &item, 0))
        return TCL_ERROR;
    WORD n = 0;
    HRESULT hr = item->GetErrorRetryCount(&n);
    // The 16-bit count is widened to an int, so it is never negative.
    return MorvelComInt32(result, hr, n);
}

static int GetErrorRetryIntervalCase(MorvelCall &call, MorvelResult &result)
{
    IScheduledWorkItem *item;
    if (!WorkItemN(call, &item, 0))
        return TCL_ERROR;
    WORD n = 0;
    HRESULT hr = item->GetErrorRetryInterval(&n);
    return MorvelComInt32(result, hr, n);
}

static int GetExitCodeCase(MorvelCall &call, MorvelResult &result)
{
    IScheduledWorkItem *item;
    if (!WorkItemN(call, &item, 0))
        return TCL_ERROR;
    DWORD code = 0;
    HRESULT hr = item->GetExitCode(&code);
    // Exit codes are shown as signed numbers: a process that ended with 0xC0000005 reports
    // -1073741819. The flag getter below uses the unsigned form instead.
    return MorvelComInt32(result, hr, (int)code);
}

static int GetFlagsCase(MorvelCall &call, MorvelResult &result)
{
    IScheduledWorkItem *item;
    if (!WorkItemN(call, &item, 0))
        return TCL_ERROR;
    DWORD flags = 0;
    HRESULT hr = item->GetFlags(&flags);
    return Unsigned(result, hr, flags);
}

// The two values come back in the order in which SetIdleWaitCase takes them.
static int GetIdleWaitCase(MorvelCall &call, MorvelResult &result)
{
    IScheduledWorkItem *item;
    if (!WorkItemN(call, &item, 0))
        return TCL_ERROR;
    WORD idle = 0, deadline = 0;
    HRESULT hr = item->GetIdleWait(&idle, &deadline);
    if (hr != S_OK)
        return MorvelComStatus(result, hr);
    Tcl_Obj *pair[2] = {Tcl_NewIntObj(idle), Tcl_NewIntObj(deadline)};
    result.SetObj(Tcl_NewListObj(2, pair));
    return MORVEL_RESULT_RECORD;
}

// A task that has never run makes the scheduler return a success code other than S_OK, which Time
// sends to MorvelComStatus so that the zeroed structure is not reported as a date.
static int GetMostRecentRunTimeCase(MorvelCall &call, MorvelResult &result)
{
    IScheduledWorkItem *item;
    if (!WorkItemN(call, &item, 0))
        return TCL_ERROR;
    SYSTEMTIME st = {};
    HRESULT hr = item->GetMostRecentRunTime(&st);
    return Time(result, hr, st);
}

// As with the last run, a disabled task or one without a usable trigger gives a code other than
// S_OK and no time.
static int GetNextRunTimeCase(MorvelCall &call, MorvelResult &result)
{
    IScheduledWorkItem *item;
    if (!WorkItemN(call, &item, 0))
        return TCL_ERROR;
    SYSTEMTIME st = {};
    HRESULT hr = item->GetNextRunTime(&st);
    return Time(result, hr, st);
}

static int GetStatusCase(MorvelCall &call, MorvelResult &result)
{
    IScheduledWorkItem *item;
    if (!WorkItemN(call, &item, 0))
        return TCL_ERROR;
    // Two HRESULTs are involved: this one is the data, the state of the task, while hr says
    // whether the query worked. A task that is ready has status 0x00041300, returned as 267008.
    HRESULT status = 0;
    HRESULT hr = item->GetStatus(&status);
    return MorvelComInt32(result, hr, (int)status);
}

// Indexes start at zero, so those in use run up to one less than the number from
// GetTriggerCountCase. The script receives its own reference to the trigger.
static int GetTriggerCase(MorvelCall &call, MorvelResult &result)
{
    IScheduledWorkItem *item;
    WORD index;
    if (!WorkItemWord(call, &item, &index))
        return TCL_ERROR;
    ITaskTrigger *trigger = nullptr;
    HRESULT hr = item->GetTrigger(index, &trigger);
    return MorvelComInterface(result, hr, trigger, "ITaskTrigger");
}

static int GetTriggerCountCase(MorvelCall &call, MorvelResult &result)
{
    IScheduledWorkItem *item;
    if (!WorkItemN(call, &item, 0))
        return TCL_ERROR;
    WORD n = 0;
    HRESULT hr = item->GetTriggerCount(&n);
    return MorvelComInt32(result, hr, n);
}

// Finds the trigger by index through the work item; TriggerGetStringCase gives the same kind of
// text for a trigger pointer already held.
static int GetTriggerStringCase(MorvelCall &call, MorvelResult &result)
{
    IScheduledWorkItem *item;
    WORD index;
    if (!WorkItemWord(call, &item, &index))
        return TCL_ERROR;
    LPWSTR text = nullptr;
    HRESULT hr = item->GetTriggerString(index, &text);
    return MorvelComTaskText(result, hr, text);
}

// Success means the request to start was accepted, not that the program has finished.
// GetStatusCase and GetExitCodeCase tell how it went.
static int RunCase(MorvelCall &call, MorvelResult &result)
{
    IScheduledWorkItem *item;
    if (!WorkItemN(call, &item, 0))
        return TCL_ERROR;
    return Done(result, item->Run());
}

static int SetAccountInformationCase(MorvelCall &call, MorvelResult &result)
{
    IScheduledWorkItem *item;
    const WCHAR *account;
    // Stays NULL when the script omits the password, which the scheduler distinguishes from a
    // password that is present but empty.
    const WCHAR *password = nullptr;
    if (!WorkItem(call, &item) ||
        MorvelGetArgs(call.interp, call.argc, call.argv, WStr(&account), Optional(),
                      WStrNullToken(&password), End()) != TCL_OK)
        return TCL_ERROR;
    return Done(result, item->SetAccountInformation(account, password));
}

/* The string setters of a work item. */
template <HRESULT (STDMETHODCALLTYPE IScheduledWorkItem::*M)(LPCWSTR)>
static int WorkItemSetText(MorvelCall &call, MorvelResult &result)
{
    IScheduledWorkItem *item;
    if (!WorkItemN(call, &item, 1))
        return TCL_ERROR;
    // Setters change the object in memory. As usual with this interface, the stored task changes
    // only when the object is saved through IPersistFile, which is not done here.
    return Done(result, (item->*M)((LPCWSTR)Tcl_GetUnicode(call.argv[0])));
}

// The count is read as a 16-bit word, so a value that does not fit is refused before the scheduler
// sees it.
static int SetErrorRetryCountCase(MorvelCall &call, MorvelResult &result)
{
    IScheduledWorkItem *item;
    WORD n;
    if (!WorkItemWord(call, &item, &n))
        return TCL_ERROR;
    return Done(result, item->SetErrorRetryCount(n));
}

static int SetErrorRetryIntervalCase(MorvelCall &call, MorvelResult &result)
{
    IScheduledWorkItem *item;
    WORD n;
    if (!WorkItemWord(call, &item, &n))
        return TCL_ERROR;
    return Done(result, item->SetErrorRetryInterval(n));
}

static int SetFlagsCase(MorvelCall &call, MorvelResult &result)
{
    IScheduledWorkItem *item;
    int flags;
    if (!WorkItemN(call, &item, 1) || Tcl_GetIntFromObj(call.interp, call.argv[0], &flags) != TCL_OK)
        return TCL_ERROR;
    // The flags replace the whole set and are not merged with the old one, so changing one bit
    // means reading them first with GetFlagsCase.
    return Done(result, item->SetFlags((DWORD)flags));
}

// Idle time comes first and the deadline second, both in minutes and both 16 bits wide.
static int SetIdleWaitCase(MorvelCall &call, MorvelResult &result)
{
    IScheduledWorkItem *item;
    WORD idle, deadline;
    if (!WorkItem(call, &item) ||
        MorvelGetArgs(call.interp, call.argc, call.argv, Word16(&idle), Word16(&deadline),
                      End()) != TCL_OK)
        return TCL_ERROR;
    return Done(result, item->SetIdleWait(idle, deadline));
}

static int TerminateCase(MorvelCall &call, MorvelResult &result)
{
    IScheduledWorkItem *item;
    if (!WorkItem(call, &item))
        return TCL_ERROR;
    return Done(result, item->Terminate());
}

static int SetWorkItemDataCase(MorvelCall &call, MorvelResult &result)
{
    IScheduledWorkItem *item;
    if (!WorkItemN(call, &item, 1))
        return TCL_ERROR;
    int length;
    unsigned char *bytes = Tcl_GetByteArrayFromObj(call.argv[0], &length);
    // The interface takes the length as a WORD. Without this test a block of 65536 bytes would be
    // cast to length 0; 65535 is the largest accepted.
    if (length >= 65536)
        return RaiseExtensionError(call.interp, "Binary data exceeds MAXWORD",
                                   MORVEL_ERROR_INVALID_ARGS);
    // Empty data is passed as NULL with length 0, so no pointer to an empty buffer reaches the
    // scheduler.
    return Done(result, item->SetWorkItemData((WORD)length, length ? bytes : nullptr));
}

// The counterpart of SetWorkItemDataCase. It sets the interpreter result itself and raises errors
// through ComError, so it makes no use of the MorvelResult.
static int GetWorkItemDataCase(MorvelCall &call, MorvelResult &)
{
    IScheduledWorkItem *item;
    if (!WorkItemN(call, &item, 0))
        return TCL_ERROR;
    WORD n = 0;
    BYTE *bytes = nullptr;
    HRESULT hr = item->GetWorkItemData(&n, &bytes);
    if (hr != S_OK) {
        // Freeing NULL is harmless, so this needs no test for whether the failed call allocated
        // anything.
        CoTaskMemFree(bytes);
        return ComError(call.interp, item, hr, iid_scheduled_work_item);
    }
    // Tcl copies the bytes, which allows the block to be freed right after. Without a block the
    // length is forced to 0 and the result is an empty byte array.
    Tcl_SetObjResult(call.interp, Tcl_NewByteArrayObj(bytes, bytes ? n : 0));
    CoTaskMemFree(bytes);
    return TCL_OK;
}

// Lists the runs due between BEGIN and END, at most COUNT of them. The answer is {success {time
// ...}} or a single word saying why there are no times to list, so a script should look at the
// first element before expecting a list.
static int GetRunTimesCase(MorvelCall &call, MorvelResult &)
{
    IScheduledWorkItem *item;
    SYSTEMTIME begin, end;
    WORD count;
    if (!WorkItem(call, &item) ||
        MorvelGetArgs(call.interp, call.argc, call.argv, ArgVar<SYSTEMTIME>(&begin, TclToSystemTime),
                      ArgVar<SYSTEMTIME>(&end, TclToSystemTime), Word16(&count), End()) != TCL_OK)
        return TCL_ERROR;
    // The call overwrites count with the number of times returned, so the limit is saved first.
    WORD asked = count;
    SYSTEMTIME *times = nullptr;
    HRESULT hr = item->GetRunTimes(&begin, &end, &count, &times);
    Tcl_Obj *out;
    switch (hr) {
    // S_OK and S_FALSE differ only in whether the full number of times was found. Both deliver a
    // list, and the script sees the difference from its length.
    case S_OK:
    case S_FALSE: {
        Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
        // The smaller number wins: with 5 asked and 3 returned the loop reads 3 entries, and a
        // returned count above the limit would still stop at 5.
        WORD n = count < asked ? count : asked;
        for (WORD i = 0; times && i < n; ++i)
            Tcl_ListObjAppendElement(nullptr, list, SystemTimeToTcl(times[i]));
        Tcl_Obj *pair[2] = {Tcl_NewStringObj("success", -1), list};
        out = Tcl_NewListObj(2, pair);
        break;
    }
    // This and the next two are success codes that explain the lack of run times, so they become
    // words and not errors.
    case SCHED_S_TASK_DISABLED:
        out = Tcl_NewStringObj("disabled", -1);
        break;
    case SCHED_S_TASK_NO_VALID_TRIGGERS:
        out = Tcl_NewStringObj("notriggers", -1);
        break;
    case SCHED_S_EVENT_TRIGGER:
        out = Tcl_NewStringObj("oneventonly", -1);
        break;
    default:
        // This branch returns early, so it frees the array itself. The other branches share the
        // release after the switch.
        CoTaskMemFree(times);
        return ComError(call.interp, item, hr, iid_scheduled_work_item);
    }
    CoTaskMemFree(times);
    Tcl_SetObjResult(call.interp, out);
    return TCL_OK;
}

/* ---- ITask (5301-5312) --------------------------------------------------- */

static bool Task(MorvelCall &call, ITask **task, int n)
{
    // Accepts only pointers labelled "ITask", because the methods of this group do not exist on a
    // plain work item. The word count is checked here too, so callers may read argv[0] when N is
    // 1.
    return TclToOpaque(call.interp, call.word, task, "ITask") == TCL_OK &&
           MorvelComExactly(call, n);
}

// Each string getter of ITask becomes its own instantiation. WorkItemText cannot serve them, since
// its method pointer belongs to the base interface and its pointer check also lets plain work
// items through.
template <HRESULT (STDMETHODCALLTYPE ITask::*M)(LPWSTR *)>
static int TaskText(MorvelCall &call, MorvelResult &result)
{
    ITask *task;
    if (!Task(call, &task, 0))
        return TCL_ERROR;
    LPWSTR text = nullptr;
    HRESULT hr = (task->*M)(&text);
    return MorvelComTaskText(result, hr, text);
}

template <HRESULT (STDMETHODCALLTYPE ITask::*M)(DWORD *)>
static int TaskDword(MorvelCall &call, MorvelResult &result)
{
    ITask *task;
    if (!Task(call, &task, 0))
        return TCL_ERROR;
    DWORD value = 0;
    HRESULT hr = (task->*M)(&value);
    // The value is reported as unsigned, so an unlimited run time, which the scheduler stores as
    // 0xFFFFFFFF, is recorded as 4294967295 and not as -1.
    return Unsigned(result, hr, value);
}

// Sets the application name, parameters or working directory. The text is passed as given, and an
// empty string is not turned into NULL as it is in SetTargetComputerCase.
template <HRESULT (STDMETHODCALLTYPE ITask::*M)(LPCWSTR)>
static int TaskSetText(MorvelCall &call, MorvelResult &result)
{
    ITask *task;
    if (!Task(call, &task, 1))
        return TCL_ERROR;
    return Done(result, (task->*M)((LPCWSTR)Tcl_GetUnicode(call.argv[0])));
}

template <HRESULT (STDMETHODCALLTYPE ITask::*M)(DWORD)>
static int TaskSetDword(MorvelCall &call, MorvelResult &result)
{
    ITask *task;
    int value;
    if (!Task(call, &task, 1) || Tcl_GetIntFromObj(call.interp, call.argv[0], &value) != TCL_OK)
        return TCL_ERROR;
    // The cast keeps the bit pattern, so a script can pass -1 as the maximum run time to mean no
    // limit.
    return Done(result, (task->*M)((DWORD)value));
}

/* ---- ITaskTrigger (5401-5403) -------------------------------------------- */

static bool Trigger(MorvelCall &call, ITaskTrigger **t, int n)
{
    // Checks the pointer's label and then the number of further words, like Task above, so argv[0]
    // is there to read when N is 1.
    return TclToOpaque(call.interp, call.word, t, "ITaskTrigger") == TCL_OK &&
           MorvelComExactly(call, n);
}

static int TriggerGetCase(MorvelCall &call, MorvelResult &result)
{
    ITaskTrigger *t;
    if (!Trigger(call, &t, 0))
        return TCL_ERROR;
    TASK_TRIGGER rec;
    memset(&rec, 0, sizeof rec);
    // The size tells the scheduler which layout of the structure the caller uses and must be set
    // before the call.
    rec.cbTriggerSize = sizeof rec;
    HRESULT hr = t->GetTrigger(&rec);
    // The record is converted only after S_OK; otherwise it may still hold just the zeros and the
    // size set above.
    if (hr != S_OK)
        return MorvelComStatus(result, hr);
    result.SetObj(TriggerToTcl(rec));
    return MORVEL_RESULT_RECORD;
}

static int TriggerGetStringCase(MorvelCall &call, MorvelResult &result)
{
    ITaskTrigger *t;
    if (!Trigger(call, &t, 0))
        return TCL_ERROR;
    LPWSTR text = nullptr;
    HRESULT hr = t->GetTriggerString(&text);
    return MorvelComTaskText(result, hr, text);
}

// The record is built from nothing, not from the trigger's current state, so any field missing
// from the list becomes zero. To change a single field, a script should read the list with case
// 5401, edit it and pass it back whole.
static int TriggerSetCase(MorvelCall &call, MorvelResult &result)
{
    ITaskTrigger *t;
    TASK_TRIGGER rec;
    // The list is parsed only after the pointer and the word count have been accepted, and
    // SetTrigger is reached only with a completely parsed record.
    if (!Trigger(call, &t, 1) || TclToTaskTrigger(call.interp, call.argv[0], &rec) != TCL_OK)
        return TCL_ERROR;
    return Done(result, t->SetTrigger(&rec));
}

// Maps each case number to its handler and a usage text. The hundreds digit groups the numbers by
// interface. Scripts call by number, so existing numbers must keep their meaning. Within each
// handler IFC is the interface pointer in call.word, and the words after it are in call.argv.
static const MorvelCase task_cases[] = {
    MORVEL_COM_CASE(5001, ActivateCase, "IFC NAME, IID -> \"IUnknown\" pointer"),
    MORVEL_COM_CASE(5002, AddWorkItemCase, "IFC NAME, ITEM (\"IScheduledWorkItem\") -> empty"),
    MORVEL_COM_CASE(5003, DeleteCase, "IFC NAME -> empty"),
    MORVEL_COM_CASE(5004, EnumCase, "IFC -> \"IEnumWorkItems\" pointer"),
    MORVEL_COM_CASE(5005, IsOfTypeCase, "IFC NAME, IID -> the HRESULT as an integer (0 when it is of the type), never an error"),
    MORVEL_COM_CASE(5006, NewWorkItemCase, "IFC NAME, CLSID, IID -> \"IUnknown\" pointer"),
    MORVEL_COM_CASE(5007, SetTargetComputerCase, "IFC COMPUTER (null when empty) -> empty"),
    MORVEL_COM_CASE(5008, GetTargetComputerCase, "IFC -> string"),
    MORVEL_COM_CASE(5101, WorkItemsCloneCase, "IFC as the other enumerators -> Clone: \"IEnumWorkItems\" pointer"),
    MORVEL_COM_CASE(5102, WorkItemsResetCase, "as the other enumerators -> Clone: \"IEnumWorkItems\" pointer"),
    MORVEL_COM_CASE(5103, WorkItemsSkipCase, "as the other enumerators -> Clone: \"IEnumWorkItems\" pointer"),
    MORVEL_COM_CASE(5104, WorkItemsNextCase, "IFC COUNT -> enumeration result of work item names"),
    MORVEL_COM_CASE(5201, CreateTriggerCase, "IFC -> list: new trigger index, \"ITaskTrigger\" pointer"),
    MORVEL_COM_CASE(5202, DeleteTriggerCase, "IFC INDEX (16-bit) -> empty"),
    MORVEL_COM_CASE(5203, EditWorkItemCase, "IFC HWND (\"HWND\"), RESERVED -> empty"),
    MORVEL_COM_CASE(5204, WorkItemText<&IScheduledWorkItem::GetAccountInformation>, "IFC -> string"),
    MORVEL_COM_CASE(5205, WorkItemText<&IScheduledWorkItem::GetComment>, "IFC -> string"),
    MORVEL_COM_CASE(5206, WorkItemText<&IScheduledWorkItem::GetCreator>, "IFC -> string"),
    MORVEL_COM_CASE(5207, GetErrorRetryCountCase, "IFC -> integer"),
    MORVEL_COM_CASE(5208, GetErrorRetryIntervalCase, "IFC -> integer"),
    MORVEL_COM_CASE(5209, GetExitCodeCase, "IFC -> integer (signed 32-bit)"),
    MORVEL_COM_CASE(5210, GetFlagsCase, "IFC -> integer"),
    MORVEL_COM_CASE(5211, GetIdleWaitCase, "IFC -> list: idle minutes, deadline minutes"),
    MORVEL_COM_CASE(5212, GetMostRecentRunTimeCase, "IFC -> SYSTEMTIME list"),
    MORVEL_COM_CASE(5213, GetNextRunTimeCase, "IFC -> SYSTEMTIME list"),
    MORVEL_COM_CASE(5214, GetStatusCase, "IFC -> integer (the status HRESULT)"),
    MORVEL_COM_CASE(5215, GetTriggerCase, "IFC INDEX (16-bit) -> \"ITaskTrigger\" pointer"),
    MORVEL_COM_CASE(5216, GetTriggerCountCase, "IFC -> integer"),
    MORVEL_COM_CASE(5217, GetTriggerStringCase, "IFC INDEX (16-bit) -> string"),
    MORVEL_COM_CASE(5218, RunCase, "IFC -> empty"),
    MORVEL_COM_CASE(5219, SetAccountInformationCase, "IFC ACCOUNT, ?PASSWORD? -> empty"),
    MORVEL_COM_CASE(5220, WorkItemSetText<&IScheduledWorkItem::SetComment>, "IFC COMMENT -> empty"),
    MORVEL_COM_CASE(5221, WorkItemSetText<&IScheduledWorkItem::SetCreator>, "IFC CREATOR -> empty"),
    MORVEL_COM_CASE(5222, SetErrorRetryCountCase, "IFC COUNT (16-bit) -> empty"),
    MORVEL_COM_CASE(5223, SetErrorRetryIntervalCase, "IFC INTERVAL (16-bit) -> empty"),
    MORVEL_COM_CASE(5224, SetFlagsCase, "IFC FLAGS (integer) -> empty"),
    MORVEL_COM_CASE(5225, SetIdleWaitCase, "IFC IDLE, DEADLINE (16-bit, parser) -> empty"),
    MORVEL_COM_CASE(5226, TerminateCase, "IFC -> empty"),
    MORVEL_COM_CASE(5227, SetWorkItemDataCase, "IFC DATA (byte array) -> empty"),
    MORVEL_COM_CASE(5228, GetWorkItemDataCase, "IFC -> byte array"),
    MORVEL_COM_CASE(5229, GetRunTimesCase, "IFC BEGIN, END (SYSTEMTIME lists), COUNT (16-bit) -> run-time query result"),
    MORVEL_COM_CASE(5301, TaskText<&ITask::GetApplicationName>, "IFC -> string"),
    MORVEL_COM_CASE(5302, TaskDword<&ITask::GetMaxRunTime>, "IFC -> integer"),
    MORVEL_COM_CASE(5303, TaskText<&ITask::GetParameters>, "IFC -> string"),
    MORVEL_COM_CASE(5304, TaskDword<&ITask::GetPriority>, "IFC -> integer"),
    MORVEL_COM_CASE(5305, TaskDword<&ITask::GetTaskFlags>, "IFC -> integer"),
    MORVEL_COM_CASE(5306, TaskText<&ITask::GetWorkingDirectory>, "IFC -> string"),
    MORVEL_COM_CASE(5307, TaskSetText<&ITask::SetApplicationName>, "IFC NAME -> empty"),
    MORVEL_COM_CASE(5308, TaskSetText<&ITask::SetParameters>, "IFC PARAMETERS -> empty"),
    MORVEL_COM_CASE(5309, TaskSetText<&ITask::SetWorkingDirectory>, "IFC DIRECTORY -> empty"),
    MORVEL_COM_CASE(5310, TaskSetDword<&ITask::SetMaxRunTime>, "IFC MILLISECONDS (integer) -> empty"),
    MORVEL_COM_CASE(5311, TaskSetDword<&ITask::SetPriority>, "IFC PRIORITY (integer) -> empty"),
    MORVEL_COM_CASE(5312, TaskSetDword<&ITask::SetTaskFlags>, "IFC FLAGS (integer) -> empty"),
    MORVEL_COM_CASE(5401, TriggerGetCase, "IFC -> trigger record list"),
    MORVEL_COM_CASE(5402, TriggerGetStringCase, "IFC -> string"),
    MORVEL_COM_CASE(5403, TriggerSetCase, "IFC TRIGGER (list) -> empty"),
};
// This static object ties the table to the CallCOM dispatcher when it is constructed, so the
// handlers need no other mention. The table it refers to has static storage and stays valid for
// the life of the program.
static MorvelCaseTable task_table(MORVEL_CALLCOM, task_cases);
