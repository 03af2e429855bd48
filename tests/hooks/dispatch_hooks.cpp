/*
 * dispatch_hooks.cpp --
 *
 *	Test-only cases and commands for the dispatcher frame:
 *	  echo cases at codes no table row uses, which return what the frame
 *	  converted as a dict (code objc argc handle hwnd str str2 str3 num
 *	  num2 num3 wparam lparam word sid rest); NULL strings and words show
 *	  as <NULL>
 *	  morvel::Call 19998 NCHARS   a text of NCHARS characters built in the
 *	                              call's scratch memory (spanning chunks)
 *	  morvel_test::dispatch_cases DISPATCHER   the registered codes
 *	  morvel_test::case_info DISPATCHER        their usage strings and files
 *	  morvel_test::has_seam sid|account        whether a seam is filled
 *	  morvel_test::create_event MANUAL INITIAL   an event handle
 *	  morvel_test::suspended_thread              a suspended thread's handle
 *	  morvel_test::open_file PATH                a handle with write access
 *	  morvel_test::heap_exists HEAP              whether HEAP is a process heap
 */
#include "tests/hooks/hooks.h"
#include "core/dispatch.h"
#include <cstring>

// These test cases and commands let a script look inside the dispatcher from both ends. The case
// tables map spare codes to functions that receive an already converted MorvelCall, and report its
// fields, allocate from its scratch memory or compare its words. The commands go the other way and
// ask the registry, the seams or Windows directly. A case answers either through the MorvelResult
// with MORVEL_RESULT_RECORD, or by setting the interpreter result and returning TCL_OK. File-scope
// static objects tie each table to a dispatcher and each function to a command name.
static Tcl_Obj *WideOrNull(const WCHAR *s)
{
    return s ? Tcl_NewUnicodeObj((const Tcl_UniChar *)s, -1) : Tcl_NewStringObj("<NULL>", -1);
}

// Appends one key and its value to the list d, which must still be unshared because Tcl panics on
// appending to a shared list. The list takes its own reference to value, so a new object needs no
// further care from the caller.
static void Put(Tcl_Obj *d, const char *key, Tcl_Obj *value)
{
    Tcl_ListObjAppendElement(nullptr, d, Tcl_NewStringObj(key, -1));
    Tcl_ListObjAppendElement(nullptr, d, value);
}

// Builds a flat key/value list rather than a dict object; with 16 keys it has 32 elements, and
// scripts can read it as a dict.
static int EchoCase(MorvelCall &call, MorvelResult &result)
{
    Tcl_Obj *d = Tcl_NewListObj(0, nullptr);
    Put(d, "code", Tcl_NewIntObj(call.code));
    Put(d, "objc", Tcl_NewIntObj(call.objc));
    Put(d, "argc", Tcl_NewIntObj(call.argc));
    // Going through ULONG_PTR keeps the pointer's bits unsigned before widening, so a 32-bit
    // handle with its top bit set does not turn negative.
    Put(d, "handle", Tcl_NewWideIntObj((Tcl_WideInt)(ULONG_PTR)call.handle));
    Put(d, "hwnd", Tcl_NewWideIntObj((Tcl_WideInt)(ULONG_PTR)call.hwnd));
    Put(d, "str", WideOrNull(call.str));
    Put(d, "str2", WideOrNull(call.str2));
    Put(d, "str3", WideOrNull(call.str3));
    Put(d, "num", Tcl_NewIntObj(call.num));
    Put(d, "num2", Tcl_NewIntObj(call.num2));
    Put(d, "num3", Tcl_NewIntObj(call.num3));
    Put(d, "wparam", Tcl_NewWideIntObj((Tcl_WideInt)call.wparam));
    Put(d, "lparam", Tcl_NewWideIntObj((Tcl_WideInt)call.lparam));
    // An existing word is put in the list itself, not a copy of it; only a missing one gets a new
    // placeholder object.
    Put(d, "word", call.word ? call.word : Tcl_NewStringObj("<NULL>", -1));
    // Only the presence of a SID is reported, since the SID itself is a binary structure with no
    // direct text form.
    Put(d, "sid", Tcl_NewBooleanObj(call.sid != nullptr));
    // With argc 0 this is an empty list, so the key is present in every answer.
    Put(d, "rest", Tcl_NewListObj(call.argc, call.argv));
    result.SetObj(d);
    return MORVEL_RESULT_RECORD;
}

/* Call 19998 nchars: fills scratch memory in two allocations (the second
 * larger than a chunk) and returns the text from the second. */
static int ScratchTextCase(MorvelCall &call, MorvelResult &result)
{
    // This block is taken and filled before the arguments are checked, so a call that then fails
    // has used scratch memory too. Writing all 6000 bytes shows that the whole block is usable.
    char *first = (char *)MemLifoAlloc(call.Scratch(), 6000, nullptr);
    memset(first, 0x55, 6000);
    int n;
    // The tests run left to right, so argv[0] is read only once argc is known to be 1. The upper
    // limit keeps the size below small: 400000 characters need 800002 bytes.
    if (call.argc != 1 || Tcl_GetIntFromObj(call.interp, call.argv[0], &n) != TCL_OK || n < 0 ||
        n > 400000)
        return RaiseExtensionError(call.interp, nullptr, MORVEL_ERROR_INVALID_ARGS);
    // The extra element holds the terminator, so n = 0 still asks for two bytes.
    WCHAR *text = (WCHAR *)MemLifoAlloc(call.Scratch(), (DWORD)(n + 1) * sizeof(WCHAR), nullptr);
    // The alphabet repeats, which makes a lost or shifted part visible: n = 28 gives a to z
    // followed by a and b.
    for (int i = 0; i < n; ++i)
        text[i] = (WCHAR)(L'a' + i % 26);
    text[n] = 0;
    // The length excludes the terminator. The text stays in scratch memory and is not freed here,
    // so the record must be read before that memory is released.
    result.SetPtr(RK_WIDE_TEXT, text, n);
    return MORVEL_RESULT_RECORD;
}

/* Call 19997 WORD...: 1 if every word the case sees is its own object,
 * then the words' values. */
static int DistinctCase(MorvelCall &call, MorvelResult &)
{
    // Compares object addresses, not values, so two words with equal text still count as distinct.
    // Each pair is tested once: four words make six comparisons.
    int distinct = 1;
    for (int i = 0; i < call.objc; ++i)
        for (int j = 0; j < i; ++j)
            if (call.objv[i] == call.objv[j])
                distinct = 0;
    Tcl_Obj *out = Tcl_NewListObj(0, nullptr);
    Tcl_ListObjAppendElement(nullptr, out, Tcl_NewIntObj(distinct));
    // The check above covers objv, but only the argv words are returned after the flag.
    for (int i = 0; i < call.argc; ++i)
        Tcl_ListObjAppendElement(nullptr, out, call.argv[i]);
    Tcl_SetObjResult(call.interp, out);
    return TCL_OK;
}

// These entries give just a code and a function. The remaining members are zero-initialized, so
// case_info shows an empty usage and file for them. Within each table the codes ascend.
static const MorvelCase echo_call[] = {{999, EchoCase}, {1999, EchoCase}, {19997, DistinctCase},
                                       {19998, ScratchTextCase}, {19999, EchoCase}};
static const MorvelCase echo_callu[] = {{999, EchoCase}, {1999, EchoCase}, {2999, EchoCase},
                                        {19999, EchoCase}};
static const MorvelCase echo_calls[] = {{499, EchoCase}, {999, EchoCase}, {1999, EchoCase}};
static const MorvelCase echo_callh[] = {{999, EchoCase}, {1999, EchoCase}, {2999, EchoCase},
                                        {19999, EchoCase}};
static const MorvelCase echo_callhsu[] = {{99, EchoCase}};
static const MorvelCase echo_callw[] = {{29, EchoCase}, {1099, EchoCase}};
static const MorvelCase echo_callwu[] = {{99, EchoCase}, {19999, EchoCase}};
static const MorvelCase echo_callsssd[] = {{99, EchoCase}};
static const MorvelCase echo_callpsid[] = {{99, EchoCase}, {1099, EchoCase}};
static const MorvelCase echo_callnetenum[] = {{99, EchoCase}};
static const MorvelCase echo_callpdh[] = {{99, EchoCase}, {199, EchoCase}, {299, EchoCase},
                                          {399, EchoCase}, {1999, EchoCase}};
static const MorvelCase echo_callcom[] = {{9999, EchoCase}, {19999, EchoCase}};

// One object for each dispatcher, built during static initialization. The arrays are static as
// well, so they last as long as the module does.
static MorvelCaseTable t1(MORVEL_CALL, echo_call);
static MorvelCaseTable t2(MORVEL_CALLU, echo_callu);
static MorvelCaseTable t3(MORVEL_CALLS, echo_calls);
static MorvelCaseTable t4(MORVEL_CALLH, echo_callh);
static MorvelCaseTable t5(MORVEL_CALLHSU, echo_callhsu);
static MorvelCaseTable t6(MORVEL_CALLW, echo_callw);
static MorvelCaseTable t7(MORVEL_CALLWU, echo_callwu);
static MorvelCaseTable t8(MORVEL_CALLSSSD, echo_callsssd);
static MorvelCaseTable t9(MORVEL_CALLPSID, echo_callpsid);
static MorvelCaseTable t10(MORVEL_CALLNETENUM, echo_callnetenum);
static MorvelCaseTable t11(MORVEL_CALLPDH, echo_callpdh);
static MorvelCaseTable t12(MORVEL_CALLCOM, echo_callcom);

static int DispatchCasesObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "dispatcher");
        return TCL_ERROR;
    }
    const char *name = Tcl_GetString(objv[1]);
    // Dispatcher ids run from 0 without gaps, so the name is found by trying each id in turn; the
    // match is exact and case-sensitive.
    for (int d = 0; d < MORVEL_DISPATCHER_COUNT; ++d) {
        if (strcmp(name, MorvelDispatcherName((MorvelDispatcherId)d)) != 0)
            continue;
        int n;
        const MorvelCase *cases = MorvelDispatcherCases((MorvelDispatcherId)d, &n);
        Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
        for (int i = 0; i < n; ++i)
            Tcl_ListObjAppendElement(nullptr, list, Tcl_NewIntObj(cases[i].code));
        Tcl_SetObjResult(interp, list);
        return TCL_OK;
    }
    // Reached only when no id matched. A known dispatcher without cases returns an empty list
    // instead of this error.
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("no dispatcher %s", name));
    return TCL_ERROR;
}
static MorvelTestCommand r1("morvel_test::dispatch_cases", DispatchCasesObjCmd);

/* morvel_test::case_info DISPATCHER: {code usage file ...} of its cases, for
 * the command reference (usage and file empty where a case has none). */
static int CaseInfoObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2) {
        Tcl_WrongNumArgs(interp, 1, objv, "dispatcher");
        return TCL_ERROR;
    }
    const char *name = Tcl_GetString(objv[1]);
    for (int d = 0; d < MORVEL_DISPATCHER_COUNT; ++d) {
        if (strcmp(name, MorvelDispatcherName((MorvelDispatcherId)d)) != 0)
            continue;
        int n;
        const MorvelCase *cases = MorvelDispatcherCases((MorvelDispatcherId)d, &n);
        // The list is flat, three elements a case: case i starts at index 3 * i, so two cases give
        // six elements and the second starts at index 3.
        Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
        for (int i = 0; i < n; ++i) {
            Tcl_ListObjAppendElement(nullptr, list, Tcl_NewIntObj(cases[i].code));
            // A null usage or file becomes an empty string, which keeps the groups of three
            // aligned.
            Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(cases[i].usage ? cases[i].usage : "", -1));
            Tcl_ListObjAppendElement(nullptr, list, Tcl_NewStringObj(cases[i].file ? cases[i].file : "", -1));
        }
        Tcl_SetObjResult(interp, list);
        return TCL_OK;
    }
    Tcl_SetObjResult(interp, Tcl_ObjPrintf("no dispatcher %s", name));
    return TCL_ERROR;
}
static MorvelTestCommand r1b("morvel_test::case_info", CaseInfoObjCmd);

// Reports only whether a function is installed and does not call it. The exact word sid selects
// the converter; any other word selects the account setter.
static int HasSeamObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2)
        return TCL_ERROR;
    const char *which = Tcl_GetString(objv[1]);
    bool has = strcmp(which, "sid") == 0 ? MorvelSidConverter() != nullptr
                                         : MorvelAccountSetter() != nullptr;
    Tcl_SetObjResult(interp, Tcl_NewBooleanObj(has));
    return TCL_OK;
}
static MorvelTestCommand r2("morvel_test::has_seam", HasSeamObjCmd);

// Tests both failure values because the Windows calls differ: CreateEventW and CreateThread return
// null, CreateFileW returns INVALID_HANDLE_VALUE. A good handle is passed on open, and closing it
// is left to the script.
static int HandleResult(Tcl_Interp *interp, HANDLE h)
{
    if (h == nullptr || h == INVALID_HANDLE_VALUE)
        return RaiseLastWindowsError(interp);
    Tcl_SetObjResult(interp, OpaqueToTcl(h, "HANDLE"));
    return TCL_OK;
}

static int CreateEventObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    int manual, initial;
    if (objc != 3 || Tcl_GetBooleanFromObj(interp, objv[1], &manual) != TCL_OK ||
        Tcl_GetBooleanFromObj(interp, objv[2], &initial) != TCL_OK)
        return TCL_ERROR;
    // The event has no name, so each call makes a separate one.
    return HandleResult(interp, CreateEventW(nullptr, manual, initial, nullptr));
}
static MorvelTestCommand r4("morvel_test::create_event", CreateEventObjCmd);

// The exit code is a fixed nonzero value, so a test that resumes the thread can recognize a normal
// end.
static DWORD WINAPI IdleThread(void *)
{
    return 7;
}

static int SuspendedThreadObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    // The thread runs none of its code until something resumes it.
    return HandleResult(interp, CreateThread(nullptr, 0, IdleThread, nullptr, CREATE_SUSPENDED, nullptr));
}
static MorvelTestCommand r5("morvel_test::suspended_thread", SuspendedThreadObjCmd);

static int OpenFileObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2)
        return TCL_ERROR;
    Tcl_DString ds;
    const char *native = Tcl_TranslateFileName(interp, Tcl_GetString(objv[1]), &ds);
    if (native == nullptr)
        return TCL_ERROR;
    // The translated name lives in ds, so it is copied into an object before ds is freed. That
    // object also supplies the UTF-16 form CreateFileW needs.
    Tcl_Obj *path = Tcl_NewStringObj(native, -1);
    Tcl_DStringFree(&ds);
    Tcl_IncrRefCount(path);
    // OPEN_EXISTING makes a missing file an error instead of creating it. The sharing flags let
    // others read and write the file while the handle is open.
    HANDLE h = CreateFileW((const WCHAR *)Tcl_GetUnicode(path), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    Tcl_DecrRefCount(path);
    return HandleResult(interp, h);
}
static MorvelTestCommand r6("morvel_test::open_file", OpenFileObjCmd);

/* morvel_test::heap_exists HEAP: whether HEAP (an opaque pointer) is one
 * of the process's heaps, to show that a script's MemLifo gives its private
 * heap back. */
static int HeapExistsObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    void *heap;
    if (objc != 2 || TclToOpaque(interp, objv[1], &heap, nullptr) != TCL_OK)
        return TCL_ERROR;
    HANDLE heaps[1024];
    // GetProcessHeaps returns the number of heaps, which can exceed the array's size, so the loop
    // also stops at 1024.
    DWORD n = GetProcessHeaps(1024, heaps);
    bool found = false;
    // HEAP is only compared as an address and never dereferenced, so a script can ask about a heap
    // that has been destroyed.
    for (DWORD i = 0; i < n && i < 1024; ++i)
        found = found || heaps[i] == heap;
    Tcl_SetObjResult(interp, Tcl_NewBooleanObj(found));
    return TCL_OK;
}
static MorvelTestCommand r7("morvel_test::heap_exists", HeapExistsObjCmd);
