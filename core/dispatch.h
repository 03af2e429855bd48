/*
 * dispatch.h --
 *
 *	The twelve dispatcher commands and the way subjects contribute their
 *	cases to them.
 *
 *	A script call such as  morvel::OpenProcess 0x400 0 1234  is an alias
 *	for  morvel::CallU 2001 0x400 0 1234  (core/command_table.inc). The
 *	dispatcher converts the leading words the same way for every code,
 *	checks the word count of the code's range, looks the code up among the
 *	cases contributed for it and runs that case. A code without a case
 *	reports extension error 7.
 *
 * Contributing cases
 * ------------------
 *	A subject keeps its cases next to the code that implements them and
 *	registers them with one static table per dispatcher:
 *
 *	    #include "core/dispatch.h"
 *	    #include "core/result.h"
 *
 *	    static int OpenProcessCase(MorvelCall &call, MorvelResult &result)
 *	    {
 *	        // CallU 2000-2999: call.num, call.num2 and call.num3 are the
 *	        // three integers the frame converted.
 *	        result.kind = RK_HANDLE_OR_ERROR;
 *	        result.payload.as_ptr = OpenProcess(call.num, call.num2, call.num3);
 *	        return MORVEL_RESULT_RECORD;
 *	    }
 *
 *	    static const MorvelCase process_cases[] = {
 *	        {2001, OpenProcessCase},
 *	        {2002, OpenThreadCase},
 *	    };
 *	    static MorvelCaseTable process_callu(MORVEL_CALLU, process_cases);
 *
 *	The registrar object links the table into a process-wide list while the
 *	module's static objects are constructed; the first Morvel_Init merges
 *	all tables of a dispatcher into one array sorted by code, so a lookup
 *	is a binary search. Two cases with the same code for one dispatcher
 *	make every load fail with a message naming the dispatcher and the code.
 *	Adding a command therefore touches its subject file and, if it is new,
 *	one row of core/command_table.inc, nothing else.
 *
 * What a case receives
 * --------------------
 *	MorvelCall carries the interpreter, the context, the code, all words
 *	and the leading words already converted (the fields used by each
 *	dispatcher are listed at the struct). call.argc/call.argv are the words
 *	the frame did not convert, for the case to parse, usually with one
 *	MorvelGetArgs call ending in the end code 0:
 *
 *	    if (MorvelGetArgs(call.interp, call.argc, call.argv, 'i', &n, 0) != TCL_OK)
 *	        return TCL_ERROR;
 *
 *	Scratch memory: MemLifoAlloc(call.Scratch(), size, nullptr). The
 *	dispatcher pushes the call's mark on the first Scratch() and pops it
 *	after the result is converted, so buffers a MorvelResult points into
 *	(RK_WIDE_TEXT, RK_BYTES ...) stay valid until then. Memory taken under
 *	a ScratchFrame of the case's own is gone when the case returns: never
 *	hand it to the record. The context's MemLifo panics rather than return
 *	NULL.
 *
 * How a case ends
 * ---------------
 *	- Fill `result` and return MORVEL_RESULT_RECORD: the dispatcher
 *	  returns MorvelSetResult(interp, &result).
 *	- Set the interpreter result itself (a conversion routine, an error
 *	  helper of core/errors.h) and return that Tcl completion code
 *	  (TCL_OK, TCL_ERROR): the dispatcher releases the record with
 *	  MorvelClearResult and returns the code unchanged.
 *	A case must not keep pointers into the call's words or scratch memory
 *	beyond its return.
 *
 * Seams for other subjects
 * ------------------------
 *	Natively created commands, and routines run when an interpreter is
 *	deleted or the process exits, are registered the same way, with the
 *	static registrars of core/registration.h.
 *	morvel::CallPSID converts its SID word with the converter the security
 *	subject registers (MorvelSidConverterRegistration); until one is
 *	registered every CallPSID call fails with a message saying so.
 *	morvel::CallSSSD routes the account-setting levels to the operation the
 *	network subject registers (MorvelAccountSetRegistration); without it
 *	those codes report extension error 7.
 */
#pragma once

#include "core/morvel.h"
#include <cstddef>
#include <source_location>

struct MorvelResult;

/* The dispatchers, in the order of the command table's rows. */
enum MorvelDispatcherId : int {
    MORVEL_CALL,          /* morvel::Call */
    MORVEL_CALLU,         /* morvel::CallU */
    MORVEL_CALLS,         /* morvel::CallS */
    MORVEL_CALLH,         /* morvel::CallH */
    MORVEL_CALLHSU,       /* morvel::CallHSU */
    MORVEL_CALLW,         /* morvel::CallW */
    MORVEL_CALLWU,        /* morvel::CallWU */
    MORVEL_CALLSSSD,      /* morvel::CallSSSD */
    MORVEL_CALLPSID,      /* morvel::CallPSID */
    MORVEL_CALLNETENUM,   /* morvel::CallNetEnum */
    MORVEL_CALLPDH,       /* morvel::CallPdh */
    MORVEL_CALLCOM,       /* morvel::CallCOM */
    MORVEL_DISPATCHER_COUNT
};

/* Fully qualified command name of a dispatcher ("morvel::CallU"). */
const char *MorvelDispatcherName(MorvelDispatcherId id);

/*
 * One dispatcher call as a case sees it. Fields not listed for the
 * dispatcher are zero. "First integer" etc. count the integer words the
 * frame converted, in word order.
 *
 *   Call        nothing beyond the code.
 *   CallU       num: the integer word; 1000-1999 num2; 2000-2999 num2, num3.
 *   CallS       str; 500-999 num; 1000-1999 num, num2.
 *   CallH       handle (any type); 1000-1999 num; 2000-2999 num, num2.
 *   CallHSU     handle (any type), str, num (0 when absent; objc < 4 tells).
 *   CallW       hwnd (type "HWND"), also in handle.
 *   CallWU      hwnd (also in handle), num; 1001-1003 wparam, lparam, and
 *               the optional num2, num3 (0 when absent).
 *   CallSSSD    str (NULL if empty), str2, str3 (empty when absent), num.
 *   CallPSID    word (unconverted; a string for 1-999), sid; 1000-1999
 *               handle (the word as an opaque pointer of any type).
 *   CallNetEnum str: the server (NULL if empty).
 *   CallPdh     200-299 str, num; 300-399 handle (any type).
 *   CallCOM     word (unconverted); below 10000 handle, never NULL.
 */
/* Every member starts empty, so that a call record costs a few stores. */
struct MorvelCall {
    Tcl_Interp *interp = nullptr;
    MorvelInterpContext *ctx = nullptr;
    MorvelDispatcherId dispatcher = MORVEL_CALL;
    int code = 0;
    int objc = 0;                       /* every word after the dispatcher's name */
    Tcl_Obj *const *objv = nullptr;     /* objv[0] is the code (through an alias
                                         * of the command table, the alias's
                                         * name: frames and cases never read it) */
    int argc = 0;                       /* the words the frame left for the case */
    Tcl_Obj *const *argv = nullptr;

    void *handle = nullptr;
    HWND hwnd = nullptr;
    const WCHAR *str = nullptr;
    const WCHAR *str2 = nullptr;
    const WCHAR *str3 = nullptr;
    int num = 0;
    int num2 = 0;
    int num3 = 0;
    DWORD_PTR wparam = 0;
    DWORD_PTR lparam = 0;
    PSID sid = nullptr;                 /* process-heap copy, freed by the frame */
    Tcl_Obj *word = nullptr;

    /* The context's MemLifo, with the call's mark pushed on first use. */
    MemLifo *Scratch() {
        if (mark == nullptr)
            mark = MemLifoPushMark(&ctx->scratch_lifo);
        return &ctx->scratch_lifo;
    }
    MemLifoMark *mark = nullptr;        /* popped by the frame after conversion */
};

/* Returned by a case whose outcome is in the result record. */
enum : int { MORVEL_RESULT_RECORD = -1 };

typedef int (*MorvelCaseFn)(MorvelCall &call, MorvelResult &result);

/* One case. USAGE is its command's usage for the command reference: the
 * words after the command's name, then "->" and what it returns (every case
 * of a command of the table has one; a test checks). FILE, the source file
 * of its table, is filled in when the tables are merged. */
struct MorvelCase {
    int code;
    MorvelCaseFn fn;
    const char *usage = nullptr;
    const char *file = nullptr;
};

/* A subject's cases for one dispatcher. */
struct MorvelCaseList {
    MorvelDispatcherId id;
    const MorvelCase *cases;
    int count;
    const char *file = nullptr;   /* the source file that registered the table */
};

/* Registrar of a subject's cases for one dispatcher; construct it as a
 * static object. The table must outlive the process (a static array). */
class MorvelCaseTable : public MorvelCaseList {
public:
    template <std::size_t N>
    MorvelCaseTable(MorvelDispatcherId id, const MorvelCase (&cases)[N],
                    std::source_location where = std::source_location::current())
        : MorvelCaseTable(id, cases, (int)N, where.file_name()) {}
    MorvelCaseTable(MorvelDispatcherId id, const MorvelCase *cases, int count,
                    const char *file = nullptr);
    MorvelCaseTable(const MorvelCaseTable &) = delete;
    MorvelCaseTable &operator=(const MorvelCaseTable &) = delete;

    MorvelCaseTable *next;
    static MorvelCaseTable *&Head();
};

/* The cases of one dispatcher, sorted by code. */
struct MorvelCaseIndex {
    const MorvelCase *cases;
    int count;
};

/* Merges the NLISTS case lists into OUT, one sorted index per dispatcher.
 * Returns 0, or 1 with ERROR (ERRLEN bytes) naming the dispatcher and the
 * code of a duplicate, OUT then left empty. The merged arrays are
 * process-heap blocks, released with MorvelFreeCaseIndex. The first load
 * merges the registered tables with it; unit tests call it directly. */
int MorvelMergeCaseTables(const MorvelCaseList *lists, int nlists,
                          MorvelCaseIndex out[MORVEL_DISPATCHER_COUNT], char *error,
                          std::size_t errlen);
void MorvelFreeCaseIndex(MorvelCaseIndex out[MORVEL_DISPATCHER_COUNT]);

/* The merged cases of a dispatcher, sorted by code; valid once a load has
 * created the dispatchers. Sets *COUNT. */
const MorvelCase *MorvelDispatcherCases(MorvelDispatcherId id, int *count);
/* The case for CODE, or NULL. */
MorvelCaseFn MorvelFindCase(MorvelDispatcherId id, int code);

/* Seam: the SID converter of morvel::CallPSID. Converts OBJ into a SID
 * copied to the process heap (*SID, freed by the caller with
 * MorvelHeapFree; NULL allowed). Returns TCL_OK, or TCL_ERROR with the
 * message in INTERP. */
typedef int (*MorvelSidConverterFn)(Tcl_Interp *interp, Tcl_Obj *obj, PSID *sid);
struct MorvelSidConverterRegistration {
    explicit MorvelSidConverterRegistration(MorvelSidConverterFn fn);
};
MorvelSidConverterFn MorvelSidConverter();

/* Seam: the account-setting operation of morvel::CallSSSD. Sets the one
 * member of the user-information LEVEL for ACCOUNT on SERVER (NULL: the
 * local system): TEXT for the string levels (0, 1003, 1006, 1007, 1009,
 * 1011, 1052, 1053; NUMBER is 0), NUMBER for the integer levels (1005,
 * 1008, 1010, 1017, 1024; TEXT is NULL). Returns the network status. */
typedef DWORD (*MorvelAccountSetFn)(const WCHAR *server, const WCHAR *account, DWORD level,
                                    const WCHAR *text, DWORD number);
struct MorvelAccountSetRegistration {
    explicit MorvelAccountSetRegistration(MorvelAccountSetFn fn);
};
MorvelAccountSetFn MorvelAccountSetter();

/* The preferred buffer size that network enumerations pass to Windows
 * (morvel::Morvel_SetNetEnumBufSize); 0xFFFFFFFF means no limit. One
 * process-wide value, read without a lock. */
DWORD MorvelNetEnumBufSize();

/* Next value of the process-wide unique id counter (1 first), shared by
 * morvel::MorvelId, handle waits, device notifications, name resolution
 * requests and pipe channel names. Any thread. */
unsigned long long MorvelNewId();
