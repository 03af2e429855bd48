/*
 * init.cpp --
 *
 *	The module entry point Morvel_Init, the process-wide one-time setup,
 *	the per-interpreter contexts and their list, and the build-information
 *	command.
 *
 *	morvel_contexts is guarded by morvel_contexts_lock; every other
 *	process-wide variable here is written once by the one-time setup (or by
 *	DllMain) and only read afterwards.
 */
#include "core/morvel.h"
#include "core/registration.h"
#include <objbase.h>
#include <cstring>

HMODULE morvel_module;
DWORD morvel_tls_index = TLS_OUT_OF_INDEXES;
int morvel_tcl_threaded;
int morvel_tcl_version[4];
OSVERSIONINFOA morvel_os_version;
const char *morvel_embed_type = "none";
int morvel_setup_runs;   /* how often the one-time setup ran: 0 or 1 */

static volatile LONG morvel_init_state;
static CRITICAL_SECTION morvel_contexts_lock;
static struct {
    MorvelInterpContext *head;
    MorvelInterpContext *tail;
    int count;
} morvel_contexts;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH)
        morvel_module = instance;
    return TRUE;
}

/*
 * MorvelDoOnce --
 *	Runs FN(ARG) once per process for the state word STATE (0 not started,
 *	1 running, 2 succeeded, 3 failed). Returns 1 if this call ran FN and it
 *	succeeded, 2 if it waited for another thread's successful run, 3 if an
 *	earlier run had succeeded, and 0 if this or an earlier run failed. A
 *	failure is never retried.
 */
int MorvelDoOnce(volatile LONG *state, int (*fn)(void *), void *arg)
{
    LONG prev = InterlockedCompareExchange(state, 1, 0);
    switch (prev) {
    case 0:
        if (fn(arg) == 0) {
            InterlockedExchange(state, 2);
            return 1;
        }
        InterlockedExchange(state, 3);
        return 0;
    case 1:
        for (;;) {
            LONG now = InterlockedCompareExchange(state, 1, 1);
            if (now == 2)
                return 2;
            if (now != 1)
                return 0;
            Sleep(1);
        }
    case 2:
        return 3;
    default:
        return 0;
    }
}

static void MorvelProcessExit(ClientData)
{
    MorvelRunProcessExitRegistrations();
    DeleteCriticalSection(&morvel_contexts_lock);
    WSACleanup();
}

/* The one-time setup; returns 0 on success, 1 on failure. */
static int MorvelProcessSetup(void *arg)
{
    Tcl_Interp *interp = (Tcl_Interp *)arg;
    morvel_setup_runs++;

    morvel_tls_index = TlsAlloc();
    if (morvel_tls_index == TLS_OUT_OF_INDEXES)
        return 1;

    InitializeCriticalSection(&morvel_contexts_lock);
    morvel_contexts.head = morvel_contexts.tail = nullptr;
    morvel_contexts.count = 0;

    morvel_tcl_threaded =
        Tcl_GetVar2Ex(interp, "tcl_platform", "threaded", TCL_GLOBAL_ONLY) != nullptr;

    Tcl_GetVersion(&morvel_tcl_version[0], &morvel_tcl_version[1], &morvel_tcl_version[2],
                   &morvel_tcl_version[3]);
    if (morvel_tcl_version[0] != 8 || morvel_tcl_version[1] < 5)
        return 1;

    memset(&morvel_os_version, 0, sizeof(morvel_os_version));
    morvel_os_version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
#if defined(_MSC_VER)
#pragma warning(suppress : 4996)
#endif
    if (GetVersionExA(&morvel_os_version) == 0)
        return 1;

    WSADATA wsa;
    if (WSAStartup(MAKEWORD(1, 1), &wsa) != 0)
        return 1;

    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (hr != S_OK && hr != S_FALSE) {
        WSACleanup();
        return 1;
    }

    Tcl_CreateExitHandler(MorvelProcessExit, nullptr);
    return 0;
}

/*
 * MorvelInterpContextCreate --
 *	Returns a new unlisted context with refcount 0 owned by INTERP, or NULL
 *	with the scratch allocator's Windows error in the interpreter result.
 */
MorvelInterpContext *MorvelInterpContextCreate(Tcl_Interp *interp)
{
    MorvelInterpContext *ctx =
        (MorvelInterpContext *)HeapAllocZeroedOrPanic(sizeof(MorvelInterpContext));
    DWORD err = MemLifoInit(&ctx->scratch_lifo, nullptr, nullptr, nullptr, 8000,
                            MEMLIFO_F_PANIC_ON_FAIL | MEMLIFO_F_LARGE_FIRST_CHUNK);
    if (err != 0) {
        RaiseWindowsError(interp, err);
        MorvelHeapFree(ctx);
        return nullptr;
    }
    ctx->owner_interp = interp;
    ctx->refcount = 0;
    ctx->owner_thread = Tcl_GetCurrentThread();
    ctx->threadpool_waits = {};
    ctx->dir_watchers = {};
    ctx->notify_hwnd = nullptr;
    ctx->clipview_hwnd = nullptr;
    ctx->power_notify_enabled = 0;
    ctx->console_ctrl_on = 0;
    return ctx;
}

/* Releases the context memory once nothing references it. Runs in whichever
 * thread dropped the last reference. */
static void MorvelInterpContextFree(MorvelInterpContext *ctx)
{
    if (ctx->notify_hwnd) {
        DestroyWindow(ctx->notify_hwnd);
        ctx->notify_hwnd = nullptr;
    }
    if (ctx->clipview_hwnd) {
        DestroyWindow(ctx->clipview_hwnd);
        ctx->clipview_hwnd = nullptr;
    }
    MemLifoClose(&ctx->scratch_lifo);
    MorvelHeapFree(ctx);
}

void MorvelInterpContextRelease(MorvelInterpContext *ctx, int n)
{
    if (InterlockedExchangeAdd(&ctx->refcount, -n) <= n)
        MorvelInterpContextFree(ctx);
}

static void ListContext(MorvelInterpContext *ctx)
{
    EnterCriticalSection(&morvel_contexts_lock);
    ctx->link_prev = nullptr;
    ctx->link_next = morvel_contexts.head;
    if (morvel_contexts.head)
        morvel_contexts.head->link_prev = ctx;
    else
        morvel_contexts.tail = ctx;
    morvel_contexts.head = ctx;
    morvel_contexts.count++;
    LeaveCriticalSection(&morvel_contexts_lock);
}

/*
 * MorvelInterpContextDetach --
 *	Interpreter-deletion callback: unlists the context, marks it detached,
 *	runs the subjects' detach routines (core/registration.h) and drops the
 *	interpreter's two references.
 */
void MorvelInterpContextDetach(ClientData clientData, Tcl_Interp *)
{
    MorvelInterpContext *ctx = (MorvelInterpContext *)clientData;
    if (ctx->owner_interp == nullptr)
        return;

    EnterCriticalSection(&morvel_contexts_lock);
    MorvelInterpContext *found = morvel_contexts.head;
    while (found && found->owner_interp != ctx->owner_interp)
        found = found->link_next;
    if (found != ctx) {
        LeaveCriticalSection(&morvel_contexts_lock);
        Tcl_Panic("MORVEL interpreter context not found or attached to the wrong Tcl interpreter.");
    }
    if (morvel_contexts.head == ctx)
        morvel_contexts.head = ctx->link_next;
    if (morvel_contexts.tail == ctx)
        morvel_contexts.tail = ctx->link_prev;
    if (ctx->link_prev)
        ctx->link_prev->link_next = ctx->link_next;
    if (ctx->link_next)
        ctx->link_next->link_prev = ctx->link_prev;
    ctx->link_prev = ctx->link_next = nullptr;
    morvel_contexts.count--;
    LeaveCriticalSection(&morvel_contexts_lock);

    ctx->owner_interp = nullptr;
    MorvelRunDetachRegistrations(ctx);
    MorvelInterpContextRelease(ctx, 2);
}

int MorvelContextCount()
{
    EnterCriticalSection(&morvel_contexts_lock);
    int n = morvel_contexts.count;
    LeaveCriticalSection(&morvel_contexts_lock);
    return n;
}

MorvelInterpContext *MorvelContextListHead()
{
    EnterCriticalSection(&morvel_contexts_lock);
    MorvelInterpContext *head = morvel_contexts.head;
    LeaveCriticalSection(&morvel_contexts_lock);
    return head;
}

/* morvel::GetMorvelBuildInfo: the build facts as a flat key/value list. */
static int GetMorvelBuildInfoObjCmd(ClientData, Tcl_Interp *interp, int objc,
                                    Tcl_Obj *const objv[])
{
    (void)objv;
    if (objc != 1)
        return RaiseExtensionError(interp, nullptr, MORVEL_ERROR_BAD_ARG_COUNT);
#if defined(_MSC_VER)
    const char *compiler = "vc";
    int compiler_version = _MSC_VER;
#elif defined(__clang__)
    const char *compiler = "clang";
    int compiler_version = __clang_major__ * 100 + __clang_minor__;
#else
    const char *compiler = "gcc";
    int compiler_version = __GNUC__ * 100 + __GNUC_MINOR__;
#endif
    Tcl_Obj *elems[14] = {
        Tcl_NewStringObj("compiler", -1), Tcl_NewStringObj(compiler, -1),
        Tcl_NewStringObj("compiler_version", -1), Tcl_NewIntObj(compiler_version),
        Tcl_NewStringObj("tea", -1), Tcl_NewIntObj(1),
        Tcl_NewStringObj("opts", -1), Tcl_NewObj(),
        Tcl_NewStringObj("platform", -1), Tcl_NewStringObj("x64", -1),
        Tcl_NewStringObj("embed_type", -1), Tcl_NewStringObj(morvel_embed_type, -1),
        Tcl_NewStringObj("tcl_header_version", -1), Tcl_NewStringObj(TCL_PATCH_LEVEL, -1),
    };
    Tcl_SetObjResult(interp, Tcl_NewListObj(14, elems));
    return TCL_OK;
}

static int CreateBuildInfoCommand(Tcl_Interp *interp, MorvelInterpContext *ctx)
{
    Tcl_CreateObjCommand(interp, "morvel::GetMorvelBuildInfo", GetMorvelBuildInfoObjCmd, ctx,
                         nullptr);
    return TCL_OK;
}
static MorvelNativeCommandRegistration build_info_command(MORVEL_ORDER_BUILD_INFO,
                                                          CreateBuildInfoCommand);

/* Step 9 of Morvel_Init: the natively implemented commands, in the order of
 * their registration keys. */
int MorvelCreateNativeCommands(Tcl_Interp *interp, MorvelInterpContext *ctx)
{
    return MorvelRunNativeCommandRegistrations(interp, ctx);
}

/* Steps 3 to 10 of the load, run at global level: the command and variable
 * names are relative, and a load from inside a namespace (or a proc of one)
 * must still create them in ::morvel, where the aliases' targets are looked
 * up. */
static int MorvelInitInterp(Tcl_Interp *interp)
{
    Tcl_Eval(interp, "namespace eval morvel { variable settings ; set settings(log_limit) 100}");

    MorvelInterpContext *ctx = MorvelInterpContextCreate(interp);
    if (ctx == nullptr)
        return TCL_ERROR;
    MorvelInterpContextRef(ctx, 2);
    ListContext(ctx);
    Tcl_CallWhenDeleted(interp, MorvelInterpContextDetach, ctx);

    if (MorvelCreateDispatchers(interp, ctx) != TCL_OK)
        return TCL_ERROR;
    if (MorvelCreateNativeCommands(interp, ctx) != TCL_OK)
        return TCL_ERROR;

    if (MorvelLoadScriptLibrary(ctx) != TCL_OK)
        Tcl_ResetResult(interp);
    return TCL_OK;
}

static int InitAtGlobalLevelObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    return MorvelInitInterp(interp);
}

extern "C" int Morvel_Init(Tcl_Interp *interp)
{
    if (Tcl_InitStubs(interp, "8.4", 0) == nullptr)
        return TCL_ERROR;
    if (!MorvelDoOnce(&morvel_init_state, MorvelProcessSetup, interp))
        return TCL_ERROR;

    /* Tcl's public interface has no call-frame push: a transient command
     * evaluated with TCL_EVAL_GLOBAL runs the rest at global level. */
    static const char *const kInitCommand = "::morvel::_init_at_global_level";
    Tcl_Command token = Tcl_CreateObjCommand(interp, kInitCommand, InitAtGlobalLevelObjCmd,
                                             nullptr, nullptr);
    Tcl_Obj *word = Tcl_NewStringObj(kInitCommand, -1);
    Tcl_IncrRefCount(word);
    int code = Tcl_EvalObjv(interp, 1, &word, TCL_EVAL_GLOBAL);
    Tcl_DecrRefCount(word);
    Tcl_DeleteCommandFromToken(interp, token);
    return code;
}
