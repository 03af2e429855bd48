/*
 * dispatch.cpp --
 *
 *	The twelve dispatcher commands, the merged case tables they look codes
 *	up in, the aliases of the command table and the embedded script.
 *
 *	The case tables are linked at static construction and merged once,
 *	under MorvelDoOnce, by the first load; afterwards they are only read.
 *	The two seam pointers are written by static constructors only.
 */
#include "core/dispatch.h"
#include "core/embedded_script.h"
#include "core/getargs.h"
#include "core/convert.h"
#include "core/result.h"
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <vector>

using namespace MorvelArg;

static const char *const dispatcher_names[MORVEL_DISPATCHER_COUNT] = {
    "morvel::Call",     "morvel::CallU",    "morvel::CallS",       "morvel::CallH",
    "morvel::CallHSU",  "morvel::CallW",    "morvel::CallWU",      "morvel::CallSSSD",
    "morvel::CallPSID", "morvel::CallNetEnum", "morvel::CallPdh",  "morvel::CallCOM",
};

const char *MorvelDispatcherName(MorvelDispatcherId id)
{
    return (id >= 0 && id < MORVEL_DISPATCHER_COUNT) ? dispatcher_names[id] : "";
}

/* ---- Case tables ------------------------------------------------------- */

MorvelCaseTable *&MorvelCaseTable::Head()
{
    static MorvelCaseTable *head;
    return head;
}

MorvelCaseTable::MorvelCaseTable(MorvelDispatcherId d, const MorvelCase *c, int n,
                                 const char *file)
    : MorvelCaseList{d, c, n, file}, next(Head())
{
    Head() = this;
}

static MorvelCaseIndex merged[MORVEL_DISPATCHER_COUNT];
static volatile LONG merge_state;
static char merge_error[160];

void MorvelFreeCaseIndex(MorvelCaseIndex out[MORVEL_DISPATCHER_COUNT])
{
    for (int d = 0; d < MORVEL_DISPATCHER_COUNT; ++d) {
        if (out[d].cases)
            MorvelHeapFree((void *)out[d].cases);
        out[d].cases = nullptr;
        out[d].count = 0;
    }
}

int MorvelMergeCaseTables(const MorvelCaseList *lists, int nlists,
                          MorvelCaseIndex out[MORVEL_DISPATCHER_COUNT], char *error,
                          size_t errlen)
{
    std::vector<MorvelCase> all[MORVEL_DISPATCHER_COUNT];
    for (int d = 0; d < MORVEL_DISPATCHER_COUNT; ++d)
        out[d] = MorvelCaseIndex{nullptr, 0};
    for (int i = 0; i < nlists; ++i) {
        const MorvelCaseList *t = &lists[i];
        if (t->id < 0 || t->id >= MORVEL_DISPATCHER_COUNT)
            continue;
        for (int k = 0; k < t->count; ++k) {
            MorvelCase c = t->cases[k];
            if (c.file == nullptr)
                c.file = t->file;
            all[t->id].push_back(c);
        }
    }
    for (int d = 0; d < MORVEL_DISPATCHER_COUNT; ++d) {
        std::vector<MorvelCase> &v = all[d];
        std::stable_sort(v.begin(), v.end(),
                         [](const MorvelCase &a, const MorvelCase &b) { return a.code < b.code; });
        for (size_t i = 1; i < v.size(); ++i) {
            if (v[i].code == v[i - 1].code) {
                snprintf(error, errlen, "Dispatcher %s has two cases for function code %d.",
                         dispatcher_names[d], v[i].code);
                MorvelFreeCaseIndex(out);
                return 1;
            }
        }
        if (v.empty())
            continue;
        MorvelCase *copy = (MorvelCase *)HeapAllocOrPanic(v.size() * sizeof(MorvelCase));
        std::copy(v.begin(), v.end(), copy);
        out[d].cases = copy;
        out[d].count = (int)v.size();
    }
    return 0;
}

/* Direct lookup of the merged cases: for each dispatcher, the case of every
 * code from 0 to the highest (NULL where there is none), so a call's case
 * is one load instead of a search. Built with the merge. */
static MorvelCaseFn *direct_cases[MORVEL_DISPATCHER_COUNT];
static int direct_limit[MORVEL_DISPATCHER_COUNT];   /* highest code + 1 */
static const int kMaxDirectCode = 65535;

/* The one-time merge of every registered table. Returns 0 or 1. */
static int MergeRegisteredTables(void *)
{
    std::vector<MorvelCaseList> lists;
    for (MorvelCaseTable *t = MorvelCaseTable::Head(); t; t = t->next)
        lists.push_back(*t);
    if (MorvelMergeCaseTables(lists.data(), (int)lists.size(), merged, merge_error,
                              sizeof(merge_error)))
        return 1;
    for (int d = 0; d < MORVEL_DISPATCHER_COUNT; ++d) {
        const MorvelCaseIndex &m = merged[d];
        if (m.count == 0 || m.cases[0].code < 0 || m.cases[m.count - 1].code > kMaxDirectCode)
            continue;
        const int limit = m.cases[m.count - 1].code + 1;
        MorvelCaseFn *table = (MorvelCaseFn *)HeapAllocOrPanic(limit * sizeof(MorvelCaseFn));
        memset(table, 0, limit * sizeof(MorvelCaseFn));
        for (int i = 0; i < m.count; ++i)
            table[m.cases[i].code] = m.cases[i].fn;
        direct_cases[d] = table;
        direct_limit[d] = limit;
    }
    return 0;
}

const MorvelCase *MorvelDispatcherCases(MorvelDispatcherId id, int *count)
{
    if (id < 0 || id >= MORVEL_DISPATCHER_COUNT) {
        *count = 0;
        return nullptr;
    }
    *count = merged[id].count;
    return merged[id].cases;
}

/* The search of a dispatcher without a direct table. */
static MorvelCaseFn SearchCase(MorvelDispatcherId id, int code)
{
    const MorvelCaseIndex &m = merged[id];
    int lo = 0, hi = m.count;
    while (lo < hi) {
        int mid = (lo + hi) >> 1;
        int c = m.cases[mid].code;
        if (c < code)
            lo = mid + 1;
        else if (c > code)
            hi = mid;
        else
            return m.cases[mid].fn;
    }
    return nullptr;
}

/* The direct lookup, compiled into each frame. */
static inline MorvelCaseFn FindCase(MorvelDispatcherId id, int code)
{
    if (direct_cases[id])
        return (unsigned)code < (unsigned)direct_limit[id] ? direct_cases[id][code] : nullptr;
    return SearchCase(id, code);
}

MorvelCaseFn MorvelFindCase(MorvelDispatcherId id, int code)
{
    return FindCase(id, code);
}

/* ---- Seams ------------------------------------------------------------- */

static MorvelSidConverterFn sid_converter;
static MorvelAccountSetFn account_set;

MorvelSidConverterRegistration::MorvelSidConverterRegistration(MorvelSidConverterFn fn)
{
    sid_converter = fn;
}

MorvelSidConverterFn MorvelSidConverter()
{
    return sid_converter;
}

MorvelAccountSetRegistration::MorvelAccountSetRegistration(MorvelAccountSetFn fn)
{
    account_set = fn;
}

MorvelAccountSetFn MorvelAccountSetter()
{
    return account_set;
}

/* ---- The common frame -------------------------------------------------- */

static int BadArgCount(Tcl_Interp *interp)
{
    return RaiseExtensionError(interp, nullptr, MORVEL_ERROR_BAD_ARG_COUNT);
}

/*
 * RunCase --
 *	Runs FN (NULL: no case) for CALL and converts its outcome. Returns the
 *	command's completion code. Pops the call's scratch mark after the
 *	result record has been converted.
 */
static inline int RunCase(MorvelCall &call, MorvelCaseFn fn)
{
    MorvelResult result{};
    int rc;
    if (fn == nullptr) {
        rc = MorvelSetResult(call.interp, &result);
    } else {
        rc = fn(call, result);
        if (rc == MORVEL_RESULT_RECORD) {
            /* The commonest result, a plain integer, needs no conversion
             * step and owns nothing. */
            if (result.kind == RK_INT32 && call.mark == nullptr) {
                Tcl_SetObjResult(call.interp, Tcl_NewIntObj(result.payload.as_int));
                return TCL_OK;
            }
            rc = MorvelSetResult(call.interp, &result);
        } else {
            MorvelClearResult(&result);
        }
    }
    if (call.mark)
        MemLifoPopMark(call.mark);
    return rc;
}

/*
 * DistinctWords --
 *	Tcl shares one object between equal literals of a compiled script, and
 *	a script may pass one value twice. A frame or case that borrows a
 *	word's string form while another word converts the same object to an
 *	integer, handle or list would be left holding freed memory. A call that
 *	repeats an object therefore sees private copies of the repeats; the
 *	common call, without repeats, costs a scan of the word pointers.
 */
class DistinctWords {
public:
    DistinctWords(int objc, Tcl_Obj *const objv[]) : count(objc), words(objv)
    {
        if (HasRepeats(objc, objv))
            CopyRepeats(objc, objv);
    }
    ~DistinctWords()
    {
        if (copy_ != nullptr)
            ReleaseCopies();
    }
    DistinctWords(const DistinctWords &) = delete;
    DistinctWords &operator=(const DistinctWords &) = delete;

    int count;
    Tcl_Obj *const *words;

private:
    static constexpr int kInline = 16;
    static bool HasRepeats(int objc, Tcl_Obj *const objv[])
    {
        for (int i = 1; i < objc; ++i)
            for (int j = 0; j < i; ++j)
                if (objv[j] == objv[i])
                    return true;
        return false;
    }
    /* Out of line: the common call has no repeats and keeps its frame small. */
    MORVEL_NOINLINE void CopyRepeats(int objc, Tcl_Obj *const objv[])
    {
        copy_ = objc <= kInline ? inline_ : (Tcl_Obj **)HeapAllocOrPanic(objc * sizeof(Tcl_Obj *));
        for (int i = 0; i < objc; ++i) {
            copy_[i] = objv[i];
            for (int j = 0; j < i; ++j) {
                if (objv[j] == objv[i]) {
                    copy_[i] = Tcl_DuplicateObj(objv[i]);
                    Tcl_IncrRefCount(copy_[i]);
                    break;
                }
            }
        }
        words = copy_;
        original_ = objv;
    }
    MORVEL_NOINLINE void ReleaseCopies()
    {
        for (int i = 0; i < count; ++i)
            if (copy_[i] != original_[i])
                Tcl_DecrRefCount(copy_[i]);
        if (copy_ != inline_)
            MorvelHeapFree(copy_);
    }
    Tcl_Obj *inline_[kInline];
    Tcl_Obj **copy_ = nullptr;
    Tcl_Obj *const *original_ = nullptr;
};

/* Fills the fields every dispatcher sets from the command's OBJC/OBJV;
 * call.objv starts after the dispatcher's name. */
static inline void StartCall(MorvelCall &call, ClientData cd, Tcl_Interp *interp, MorvelDispatcherId id,
                      int objc, Tcl_Obj *const objv[])
{
    call.interp = interp;
    call.ctx = (MorvelInterpContext *)cd;
    call.dispatcher = id;
    call.objc = objc - 1;
    call.objv = objv + 1;
}

/* Converts the code, the first word after the dispatcher's name. Returns
 * TCL_OK, or TCL_ERROR with extension error 4 when it is missing or Tcl's
 * message when it is not an integer: what the general argument parser
 * would report, without its cost on every call. */
static const Tcl_ObjType *int_type;   /* Tcl's "int", looked up at load */

static inline int GetCode(MorvelCall &call)
{
    if (call.objc < 1)
        return BadArgCount(call.interp);
#if TCL_MAJOR_VERSION == 8 && LONG_MAX == INT_MAX
    /* A code word is nearly always a literal already holding its integer;
     * read it as Tcl's own macros do. */
    Tcl_Obj *word = call.objv[0];
    if (word->typePtr == int_type && int_type != nullptr) {
        call.code = (int)word->internalRep.longValue;
        return TCL_OK;
    }
#endif
    return Tcl_GetIntFromObj(call.interp, call.objv[0], &call.code);
}

/* Leaves the words from index FIRST (of call.objv) to the case. */
static void LeaveWords(MorvelCall &call, int first)
{
    if (first > call.objc)
        first = call.objc;
    call.argc = call.objc - first;
    call.argv = call.objv + first;
}

/* Converts exactly the integer words after the first FIRST words of the
 * call into *A and, with B, *B; any other word count is extension error 4.
 * Returns TCL_OK or TCL_ERROR. */
static int ExactInts(MorvelCall &call, int first, int *a, int *b)
{
    Tcl_Obj *const *words = call.objv + first;
    int n = call.objc - first;
    if (b)
        return MorvelGetArgs(call.interp, n, words, Int(a), Int(b), End());
    return MorvelGetArgs(call.interp, n, words, Int(a), End());
}

/* The ranges CallU and CallH share after their two leading words: below
 * 1000 exactly 2 words; 1000-1999 one more integer, into *A; 2000-2999 two
 * more, into *A and *B; other codes leave their further words to the case.
 * Returns TCL_OK or TCL_ERROR; sets the words left for the case. */
static int IntegerRanges(MorvelCall &call, int *a, int *b)
{
    int first = 2;
    if (call.code < 1000) {
        if (call.objc != 2)
            return BadArgCount(call.interp);
    } else if (call.code < 2000) {
        if (ExactInts(call, 2, a, nullptr) != TCL_OK)
            return TCL_ERROR;
        first = 3;
    } else if (call.code < 3000) {
        if (ExactInts(call, 2, a, b) != TCL_OK)
            return TCL_ERROR;
        first = 4;
    }
    LeaveWords(call, first);
    return TCL_OK;
}

/* ---- The dispatchers --------------------------------------------------- */

/* morvel::Call code ?word ...? */
static inline int CallFrame(MorvelCall &call)
{
    Tcl_Interp *interp = call.interp;
    if (call.code >= 1 && call.code < 1000) {
        if (call.objc != 1)
            return BadArgCount(interp);
    } else if (call.code >= 1000 && call.code < 2000) {
        if (call.objc != 2)
            return BadArgCount(interp);
    }
    LeaveWords(call, 1);
    return RunCase(call, FindCase(MORVEL_CALL, call.code));
}

/* morvel::CallU code int ?word ...? */
static inline int CallUFrame(MorvelCall &call)
{
    Tcl_Interp *interp = call.interp;
    if (MorvelGetArgs(interp, call.objc - 1, call.objv + 1, Int(&call.num),
                      Stop()) != TCL_OK)
        return TCL_ERROR;
    if (call.code >= 10000 && call.objc < 3)
        return BadArgCount(interp);
    if (IntegerRanges(call, &call.num2, &call.num3) != TCL_OK)
        return TCL_ERROR;
    return RunCase(call, FindCase(MORVEL_CALLU, call.code));
}

/* morvel::CallS code string ?word ...? */
static inline int CallSFrame(MorvelCall &call)
{
    Tcl_Interp *interp = call.interp;
    if (MorvelGetArgs(interp, call.objc - 1, call.objv + 1, WStr(&call.str),
                      Stop()) != TCL_OK)
        return TCL_ERROR;
    int first = 2;
    if (call.code >= 500 && call.code < 1000) {
        if (ExactInts(call, 2, &call.num, nullptr) != TCL_OK)
            return TCL_ERROR;
        first = 3;
    } else if (call.code >= 1000 && call.code < 2000) {
        if (ExactInts(call, 2, &call.num, &call.num2) != TCL_OK)
            return TCL_ERROR;
        first = 4;
    }
    LeaveWords(call, first);
    return RunCase(call, FindCase(MORVEL_CALLS, call.code));
}

/* morvel::CallH code handle ?word ...? */
static inline int CallHFrame(MorvelCall &call)
{
    Tcl_Interp *interp = call.interp;
    if (MorvelGetArgs(interp, call.objc - 1, call.objv + 1, Opaque(&call.handle, nullptr),
                      Stop()) != TCL_OK)
        return TCL_ERROR;
    if (IntegerRanges(call, &call.num, &call.num2) != TCL_OK)
        return TCL_ERROR;
    return RunCase(call, FindCase(MORVEL_CALLH, call.code));
}

/* morvel::CallHSU code handle string ?int? ?ignored ...? */
static inline int CallHSUFrame(MorvelCall &call)
{
    Tcl_Interp *interp = call.interp;
    if (MorvelGetArgs(interp, call.objc - 1, call.objv + 1, Opaque(&call.handle, nullptr),
                      WStr(&call.str), Optional(), Int(&call.num), Stop()) != TCL_OK)
        return TCL_ERROR;
    LeaveWords(call, 4);
    return RunCase(call, FindCase(MORVEL_CALLHSU, call.code));
}

/* morvel::CallW code hwnd ?word ...?: codes 1-31 read nothing further; any
 * other code needs a third word before it is looked up. */
static inline int CallWFrame(MorvelCall &call)
{
    Tcl_Interp *interp = call.interp;
    if (MorvelGetArgs(interp, call.objc - 1, call.objv + 1, Opaque(&call.hwnd, "HWND"),
                      Stop()) != TCL_OK)
        return TCL_ERROR;
    call.handle = call.hwnd;
    LeaveWords(call, 2);
    MorvelCaseFn fn = FindCase(MORVEL_CALLW, call.code);
    if (fn && call.code >= 1 && call.code <= 31)
        return RunCase(call, fn);
    if (call.objc < 3)
        return BadArgCount(interp);
    return RunCase(call, fn);
}

/* morvel::CallWU code hwnd int ?word ...? */
static inline int CallWUFrame(MorvelCall &call)
{
    Tcl_Interp *interp = call.interp;
    if (MorvelGetArgs(interp, call.objc - 1, call.objv + 1, Opaque(&call.hwnd, "HWND"),
                      Int(&call.num), Stop()) != TCL_OK)
        return TCL_ERROR;
    call.handle = call.hwnd;
    int first = 3;
    if (call.code >= 1001 && call.code <= 1003) {
        if (MorvelGetArgs(interp, call.objc - 3, call.objv + 3, PtrInt(&call.wparam),
                          PtrInt(&call.lparam), Optional(), Int(&call.num2),
                          Int(&call.num3), End()) != TCL_OK)
            return TCL_ERROR;
        first = call.objc;
    }
    LeaveWords(call, first);
    return RunCase(call, FindCase(MORVEL_CALLWU, call.code));
}

/* Account-setting levels and whether each takes the string word. */
static bool AccountSetLevel(int code, bool *text)
{
    switch (code) {
    case 0: case 1003: case 1006: case 1007: case 1009: case 1011: case 1052: case 1053:
        *text = true;
        return true;
    case 1005: case 1008: case 1010: case 1017: case 1024:
        *text = false;
        return true;
    default:
        return false;
    }
}

static int AccountSetCase(MorvelCall &call, MorvelResult &result)
{
    bool text = false;
    AccountSetLevel(call.code, &text);
    result.kind = RK_STATUS_CODE;
    result.payload.as_uint = account_set(call.str, call.str2, (DWORD)call.code,
                                         text ? call.str3 : nullptr,
                                         text ? 0 : (DWORD)call.num);
    return MORVEL_RESULT_RECORD;
}

/* morvel::CallSSSD code string ?string? ?string? ?int? ?ignored ...? */
static inline int CallSSSDFrame(MorvelCall &call)
{
    Tcl_Interp *interp = call.interp;
    if (MorvelGetArgs(interp, call.objc - 1, call.objv + 1, WStrEmptyNull(&call.str),
                      Optional(), WStr(&call.str2), WStr(&call.str3), Int(&call.num),
                      Stop()) != TCL_OK)
        return TCL_ERROR;
    LeaveWords(call, 5);
    bool text;
    if (account_set && AccountSetLevel(call.code, &text))
        return RunCase(call, AccountSetCase);
    return RunCase(call, FindCase(MORVEL_CALLSSSD, call.code));
}

/* Frees the SID copy of a CallPSID call on every path. */
namespace {
struct SidCopy {
    PSID sid = nullptr;
    ~SidCopy() { if (sid) MorvelHeapFree(sid); }
};
}

/* morvel::CallPSID code word sid ?word ...? */
static inline int CallPSIDFrame(MorvelCall &call)
{
    Tcl_Interp *interp = call.interp;
    Tcl_Obj *sidObj = nullptr;
    if (MorvelGetArgs(interp, call.objc - 1, call.objv + 1, Obj(&call.word),
                      Obj(&sidObj), Stop()) != TCL_OK)
        return TCL_ERROR;
    if (sid_converter == nullptr)
        return RaiseExtensionError(
            interp, "SID conversion is not available: no SID converter is part of this build.",
            MORVEL_ERROR_INVALID_FUNCTION);
    SidCopy copy;
    if (sid_converter(interp, sidObj, &copy.sid) != TCL_OK)
        return TCL_ERROR;
    call.sid = copy.sid;
    if (call.code >= 1000 && call.code < 2000) {
        if (TclToOpaque(interp, call.word, &call.handle, nullptr) != TCL_OK)
            return TCL_ERROR;
    }
    LeaveWords(call, 3);
    return RunCase(call, FindCase(MORVEL_CALLPSID, call.code));
}

/* morvel::CallNetEnum code server ?word ...? */
static inline int CallNetEnumFrame(MorvelCall &call)
{
    Tcl_Interp *interp = call.interp;
    if (MorvelGetArgs(interp, call.objc - 1, call.objv + 1, WStrEmptyNull(&call.str),
                      Stop()) != TCL_OK)
        return TCL_ERROR;
    LeaveWords(call, 2);
    return RunCase(call, FindCase(MORVEL_CALLNETENUM, call.code));
}

/* morvel::CallPdh code ?word ...? */
static inline int CallPdhFrame(MorvelCall &call)
{
    Tcl_Interp *interp = call.interp;
    int first = 1;
    if (call.code < 100) {
        if (call.objc != 1)
            return BadArgCount(interp);
    } else if (call.code < 200) {
        if (call.objc != 2)
            return BadArgCount(interp);
    } else if (call.code < 300) {
        if (MorvelGetArgs(interp, call.objc - 1, call.objv + 1, WStr(&call.str),
                          Int(&call.num), End()) != TCL_OK)
            return TCL_ERROR;
        first = 3;
    } else if (call.code < 400) {
        if (MorvelGetArgs(interp, call.objc - 1, call.objv + 1, Opaque(&call.handle, nullptr),
                          End()) != TCL_OK)
            return TCL_ERROR;
        first = 2;
    }
    LeaveWords(call, first);
    return RunCase(call, FindCase(MORVEL_CALLPDH, call.code));
}

/* morvel::CallCOM code word ?word ...?: below 10000 the word is an
 * interface pointer that must not be NULL. */
static inline int CallCOMFrame(MorvelCall &call)
{
    Tcl_Interp *interp = call.interp;
    if (MorvelGetArgs(interp, call.objc - 1, call.objv + 1, Obj(&call.word),
                      Stop()) != TCL_OK)
        return TCL_ERROR;
    if (call.code < 10000) {
        if (TclToOpaque(interp, call.word, &call.handle, nullptr) != TCL_OK)
            return TCL_ERROR;
        if (call.handle == nullptr)
            return RaiseExtensionError(interp, "NULL interface pointer.",
                                       MORVEL_ERROR_INVALID_ARGS);
    }
    LeaveWords(call, 2);
    return RunCase(call, FindCase(MORVEL_CALLCOM, call.code));
}

/* ---- Registration ------------------------------------------------------ */

/*
 * A dispatcher's command procedure: the words after its name, with the code
 * converted, go to its frame. The frame is a template argument so that it
 * is compiled into the procedure and into each direct alias's.
 */
typedef int (*MorvelFrameFn)(MorvelCall &call);

template <MorvelDispatcherId Id, MorvelFrameFn Frame>
static int DispatcherObjCmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    DistinctWords words(objc, objv);
    MorvelCall call;
    StartCall(call, cd, interp, Id, words.count, words.words);
    if (GetCode(call) != TCL_OK)
        return TCL_ERROR;
    return Frame(call);
}

namespace {
struct DirectAlias;
}
template <MorvelDispatcherId Id, MorvelFrameFn Frame>
static int DirectAliasObjCmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[]);

/* The dispatchers in their creation order, with the procedure their direct
 * aliases run. */
static const struct {
    MorvelDispatcherId id;
    Tcl_ObjCmdProc *proc;
    Tcl_ObjCmdProc *direct;
} dispatchers[MORVEL_DISPATCHER_COUNT] = {
#define MORVEL_DISPATCHER(id, frame) \
    {id, DispatcherObjCmd<id, frame>, DirectAliasObjCmd<id, frame>}
    MORVEL_DISPATCHER(MORVEL_CALL, CallFrame),
    MORVEL_DISPATCHER(MORVEL_CALLU, CallUFrame),
    MORVEL_DISPATCHER(MORVEL_CALLS, CallSFrame),
    MORVEL_DISPATCHER(MORVEL_CALLH, CallHFrame),
    MORVEL_DISPATCHER(MORVEL_CALLHSU, CallHSUFrame),
    MORVEL_DISPATCHER(MORVEL_CALLSSSD, CallSSSDFrame),
    MORVEL_DISPATCHER(MORVEL_CALLW, CallWFrame),
    MORVEL_DISPATCHER(MORVEL_CALLWU, CallWUFrame),
    MORVEL_DISPATCHER(MORVEL_CALLPSID, CallPSIDFrame),
    MORVEL_DISPATCHER(MORVEL_CALLNETENUM, CallNetEnumFrame),
    MORVEL_DISPATCHER(MORVEL_CALLPDH, CallPdhFrame),
    MORVEL_DISPATCHER(MORVEL_CALLCOM, CallCOMFrame),
#undef MORVEL_DISPATCHER
};

namespace {
struct AliasRow {
    MorvelDispatcherId dispatcher;
    const char *code;
    const char *name;
};
}

static const AliasRow command_table[] = {
#define MORVEL_ALIAS(d, code, name) {MORVEL_##d, #code, "morvel::" #name},
#include "core/command_table.inc"
#undef MORVEL_ALIAS
};

/*
 * Direct aliases --
 *	Every row of the command table is a real alias (interp alias reports
 *	its target, interp aliases lists it, rename and delete work), but Tcl's
 *	alias forwarding builds a new word list and dispatches a second command
 *	on every call, more than half the cost of a thin command. Once made,
 *	each alias command's procedure and client data are pointed straight at
 *	its dispatcher's frame, with the code the alias names already
 *	converted; the frame sees the call's words where the forwarding would
 *	put them (the alias's own name stands in the place of the code word,
 *	which no frame or case reads). The alias keeps Tcl's own delete
 *	procedure and data, so Tcl still owns and releases it; an alias the
 *	script makes again is an ordinary one. The trade: an alias no longer
 *	follows a dispatcher that the script renames or replaces.
 *
 *	The rows of one interpreter live in one block released when the
 *	interpreter is deleted, after its commands are gone.
 */
namespace {
struct DirectAlias {
    MorvelInterpContext *ctx;  /* the dispatcher's client data */
    int code;                  /* the code the alias names */
};
}

template <MorvelDispatcherId Id, MorvelFrameFn Frame>
static int DirectAliasObjCmd(ClientData cd, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    const DirectAlias *a = (const DirectAlias *)cd;
    DistinctWords words(objc, objv);
    MorvelCall call;
    call.interp = interp;
    call.ctx = a->ctx;
    call.dispatcher = Id;
    call.code = a->code;
    call.objc = words.count;
    call.objv = words.words;
    return Frame(call);
}

namespace {
class DirectAliases {
public:
    static DirectAliases *Create(Tcl_Interp *interp, MorvelInterpContext *ctx)
    {
        DirectAliases *d = (DirectAliases *)Tcl_Alloc(sizeof(DirectAliases));
        d->used_ = 0;
        d->ctx_ = ctx;
        Tcl_CallWhenDeleted(interp, Release, d);
        return d;
    }

    /* Points the alias just made for ROW at its dispatcher's frame. */
    void Shortcut(Tcl_Interp *interp, const AliasRow &row, Tcl_ObjCmdProc *direct)
    {
        char *end;
        const long code = strtol(row.code, &end, 10);
        if (*end != '\0' || code < INT_MIN || code > INT_MAX)
            return;
        Tcl_Command token = Tcl_FindCommand(interp, row.name, nullptr, TCL_GLOBAL_ONLY);
        Tcl_CmdInfo info;
        if (token == nullptr || used_ >= kRows || !Tcl_GetCommandInfoFromToken(token, &info))
            return;
        DirectAlias &a = rows_[used_++];
        a.ctx = ctx_;
        a.code = (int)code;
        info.objProc = direct;
        info.objClientData = &a;
        Tcl_SetCommandInfoFromToken(token, &info);
    }

private:
    /* Runs among the interpreter's deletion callbacks, after its commands
     * (hidden ones included) have been deleted. */
    static void Release(ClientData cd, Tcl_Interp *)
    {
        Tcl_Free((char *)cd);
    }

    static constexpr int kRows = sizeof(command_table) / sizeof(command_table[0]);
    int used_;
    MorvelInterpContext *ctx_;
    DirectAlias rows_[kRows];
};
} // namespace

/*
 * MorvelCreateDispatchers --
 *	Step 8 of Morvel_Init: merges the case tables (first load only),
 *	creates the twelve dispatchers and the aliases of the command table in
 *	order, then evaluates the embedded script. Returns TCL_OK, or TCL_ERROR
 *	with the reason in the interpreter result.
 */
int MorvelCreateDispatchers(Tcl_Interp *interp, MorvelInterpContext *ctx)
{
    if (!MorvelDoOnce(&merge_state, MergeRegisteredTables, nullptr)) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj(merge_error[0] ? merge_error
                                                  : "Dispatcher case tables are inconsistent.", -1));
        return TCL_ERROR;
    }
    if (int_type == nullptr)
        int_type = Tcl_GetObjType("int");
    Tcl_ObjCmdProc *direct_procs[MORVEL_DISPATCHER_COUNT];
    for (const auto &d : dispatchers) {
        Tcl_CreateObjCommand(interp, dispatcher_names[d.id], d.proc, ctx, nullptr);
        direct_procs[d.id] = d.direct;
    }
    DirectAliases *direct = DirectAliases::Create(interp, ctx);
    for (const AliasRow &row : command_table) {
        Tcl_CreateAlias(interp, row.name, interp, dispatcher_names[row.dispatcher], 1, &row.code);
        direct->Shortcut(interp, row, direct_procs[row.dispatcher]);
    }
    return Tcl_Eval(interp, morvel_embedded_script);
}
