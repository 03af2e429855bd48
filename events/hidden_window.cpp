/*
 * hidden_window.cpp --
 *
 *	The "MorvelHiddenWindow" class and its generic window procedure, the
 *	notification window (WM_HOTKEY, WM_POWERBROADCAST), the clipboard
 *	viewer window, and the hot key, clipboard and power commands.
 *
 *	Every notification is packed into a callback record and queued to the
 *	interpreter's Tcl event queue instead of being handled inside the
 *	window procedure, so a handler never runs re-entrantly within it.
 *
 *	hidden_class_atom is written by whichever thread first registers the
 *	class; a second registration of the same class is harmless.
 */
#include "events/hidden_window.h"
#include "events/callback.h"

namespace {

const WCHAR kClassName[] = L"MorvelHiddenWindow";
enum { SLOT_CONTEXT = 0, SLOT_HANDLER = 8, SLOT_USER_DATA = 16 };

volatile LONG hidden_class_atom;

bool InOwnerThread(MorvelInterpContext *ctx)
{
    return ctx && ctx->owner_interp && Tcl_GetCurrentThread() == ctx->owner_thread;
}

/* Reports the last Windows error in CTX's interpreter if this is its
 * thread; returns 1. */
int ReportFailure(MorvelInterpContext *ctx)
{
    DWORD err = GetLastError();
    if (InOwnerThread(ctx)) {
        SetLastError(err);
        RaiseLastWindowsError(ctx->owner_interp);
    }
    return 1;
}

LRESULT CALLBACK HiddenWindowProc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    MorvelInterpContext *ctx = (MorvelInterpContext *)GetWindowLongPtrW(hwnd, SLOT_CONTEXT);
    MorvelHiddenWindowHandler handler =
        (MorvelHiddenWindowHandler)GetWindowLongPtrW(hwnd, SLOT_HANDLER);
    void *user_data = (void *)GetWindowLongPtrW(hwnd, SLOT_USER_DATA);
    if (handler == nullptr)
        return DefWindowProcW(hwnd, message, wparam, lparam);

    LRESULT result = handler(ctx, user_data, hwnd, message, wparam, lparam);
    if (message != WM_DESTROY)
        return result;

    SetWindowLongPtrW(hwnd, SLOT_CONTEXT, 0);
    SetWindowLongPtrW(hwnd, SLOT_HANDLER, 0);
    SetWindowLongPtrW(hwnd, SLOT_USER_DATA, 0);
    if (ctx)
        MorvelInterpContextRelease(ctx, 1);
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

bool EnsureClass()
{
    if (hidden_class_atom != 0)
        return true;
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = HiddenWindowProc;
    wc.cbWndExtra = 3 * sizeof(LONG_PTR);
    /* Our own module: each copy of the extension loaded into a process
     * (the shipped one and test variants) keeps a class of its own. */
    wc.hInstance = morvel_module;
    wc.lpszClassName = kClassName;
    ATOM atom = RegisterClassExW(&wc);
    if (atom == 0) {
        if (GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
            return false;
        atom = 1;
    }
    InterlockedExchange(&hidden_class_atom, atom);
    return true;
}

/* Queues an asynchronous record for CTX with the given event words. */
void QueueNotification(MorvelInterpContext *ctx, MorvelCallbackDeliverFn deliver,
                       unsigned long long w0, unsigned long long w1, unsigned long long w2)
{
    if (ctx == nullptr || ctx->owner_interp == nullptr)
        return;
    MorvelCallbackRecord *record = MorvelCallbackAlloc(ctx, deliver, sizeof(MorvelCallbackRecord));
    record->event_words[0] = w0;
    record->event_words[1] = w1;
    record->event_words[2] = w2;
    MorvelCallbackQueue(ctx, record, 0, nullptr);
}

Tcl_Obj *Uint32Obj(unsigned long long word)
{
    return Tcl_NewWideIntObj((Tcl_WideInt)(DWORD)word);
}

int DeliverHotKey(MorvelCallbackRecord *record)
{
    Tcl_Obj *objv[3] = {Tcl_NewStringObj("morvel::_hotkey_handler", -1),
                        Uint32Obj(record->event_words[0]), Uint32Obj(record->event_words[1])};
    return MorvelCallbackEvalHandler(record, 3, objv, RK_NOTHING);
}

int DeliverPower(MorvelCallbackRecord *record)
{
    Tcl_Obj *objv[3] = {Tcl_NewStringObj("morvel::_power_handler", -1),
                        Uint32Obj(record->event_words[1]), Uint32Obj(record->event_words[2])};
    return MorvelCallbackEvalHandler(record, 3, objv, RK_NOTHING);
}

int DeliverClipboard(MorvelCallbackRecord *record)
{
    Tcl_Obj *objv[1] = {Tcl_NewStringObj("morvel::_clipboard_handler", -1)};
    return MorvelCallbackEvalHandler(record, 1, objv, RK_NOTHING);
}

LRESULT NotifyHandler(MorvelInterpContext *ctx, void *, HWND hwnd, UINT message, WPARAM wparam,
                      LPARAM lparam)
{
    switch (message) {
    case WM_HOTKEY:
        QueueNotification(ctx, DeliverHotKey, wparam, (unsigned long long)lparam, 0);
        return 0;
    case WM_POWERBROADCAST:
        if (ctx && ctx->power_notify_enabled) {
            QueueNotification(ctx, DeliverPower, 0, wparam, (unsigned long long)lparam);
            /* The suspend query is always granted. */
            return wparam == PBT_APMQUERYSUSPEND ? TRUE : 0;
        }
        break;
    case WM_DESTROY:
        /* Destroyed by someone else: forget it rather than keep a stale
         * handle that a new window could come to carry. */
        if (ctx && ctx->notify_hwnd == hwnd)
            ctx->notify_hwnd = nullptr;
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

/* User data of the clipboard window: the next window of the viewer chain. */
LRESULT ClipboardHandler(MorvelInterpContext *ctx, void *user_data, HWND hwnd, UINT message,
                         WPARAM wparam, LPARAM lparam)
{
    HWND *next = (HWND *)user_data;
    switch (message) {
    case WM_USER:
        *next = SetClipboardViewer(hwnd);
        return 0;
    case WM_DRAWCLIPBOARD:
        QueueNotification(ctx, DeliverClipboard, 0, 0, 0);
        if (*next)
            SendMessageW(*next, message, wparam, lparam);
        return 0;
    case WM_CHANGECBCHAIN:
        if ((HWND)wparam == *next)
            *next = (HWND)lparam;
        else if (*next)
            SendMessageW(*next, message, wparam, lparam);
        return 0;
    case WM_DESTROY:
        ChangeClipboardChain(hwnd, *next);
        MorvelHeapFree(next);
        SetWindowLongPtrW(hwnd, SLOT_USER_DATA, 0);
        if (ctx && ctx->clipview_hwnd == hwnd)
            ctx->clipview_hwnd = nullptr;
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

} // namespace

int MorvelSpawnHiddenWindow(MorvelInterpContext *ctx, MorvelHiddenWindowHandler handler,
                            void *user_data, HWND *out_window)
{
    if (ctx && ctx->owner_interp == nullptr)
        return 1;
    if (!EnsureClass())
        return ReportFailure(ctx);

    /* A failing CreateWindowExW need not set the last error. */
    SetLastError(0);
    HWND hwnd = CreateWindowExW(0, kClassName, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr,
                                morvel_module, nullptr);
    if (hwnd == nullptr)
        return ReportFailure(ctx);

    if (ctx)
        MorvelInterpContextRef(ctx, 1);
    SetLastError(0);
    bool failed =
        (SetWindowLongPtrW(hwnd, SLOT_CONTEXT, (LONG_PTR)ctx) == 0 && GetLastError() != 0) ||
        (SetWindowLongPtrW(hwnd, SLOT_HANDLER, (LONG_PTR)handler) == 0 && GetLastError() != 0) ||
        (SetWindowLongPtrW(hwnd, SLOT_USER_DATA, (LONG_PTR)user_data) == 0 &&
         GetLastError() != 0);
    if (failed) {
        DWORD err = GetLastError();
        /* Without a handler the destruction below drops no reference. */
        SetWindowLongPtrW(hwnd, SLOT_HANDLER, 0);
        DestroyWindow(hwnd);
        if (ctx)
            MorvelInterpContextRelease(ctx, 1);
        SetLastError(err);
        return ReportFailure(ctx);
    }

    *out_window = hwnd;
    PostMessageW(hwnd, WM_USER, 0, 0);
    return 0;
}

HWND MorvelEnsureNotifyWindow(MorvelInterpContext *ctx)
{
    if (ctx->notify_hwnd == nullptr) {
        HWND hwnd;
        if (MorvelSpawnHiddenWindow(ctx, NotifyHandler, nullptr, &hwnd) != 0)
            return nullptr;
        ctx->notify_hwnd = hwnd;
    }
    return ctx->notify_hwnd;
}

int MorvelHotKeyRegister(Tcl_Interp *interp, MorvelInterpContext *ctx, int id, UINT modifiers,
                         UINT vk)
{
    HWND hwnd = MorvelEnsureNotifyWindow(ctx);
    if (hwnd == nullptr)
        return TCL_ERROR;
    if (!RegisterHotKey(hwnd, id, modifiers, vk))
        return RaiseLastWindowsError(interp);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int MorvelHotKeyUnregister(Tcl_Interp *interp, MorvelInterpContext *ctx, int id)
{
    HWND hwnd = MorvelEnsureNotifyWindow(ctx);
    if (hwnd == nullptr)
        return TCL_ERROR;
    if (!UnregisterHotKey(hwnd, id))
        return RaiseLastWindowsError(interp);
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int MorvelClipboardMonitorStart(Tcl_Interp *interp, MorvelInterpContext *ctx)
{
    Tcl_ResetResult(interp);
    if (ctx->clipview_hwnd)
        return TCL_OK;
    HWND *next = (HWND *)HeapAllocZeroedOrPanic(sizeof(HWND));
    HWND hwnd;
    if (MorvelSpawnHiddenWindow(ctx, ClipboardHandler, next, &hwnd) != 0) {
        MorvelHeapFree(next);
        return TCL_ERROR;
    }
    ctx->clipview_hwnd = hwnd;
    return TCL_OK;
}

int MorvelClipboardMonitorStop(Tcl_Interp *interp, MorvelInterpContext *ctx)
{
    if (ctx->clipview_hwnd) {
        HWND hwnd = ctx->clipview_hwnd;
        ctx->clipview_hwnd = nullptr;
        DestroyWindow(hwnd);
    }
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int MorvelPowerNotifyStart(Tcl_Interp *interp, MorvelInterpContext *ctx)
{
    if (MorvelEnsureNotifyWindow(ctx) == nullptr)
        return TCL_ERROR;
    ctx->power_notify_enabled = 1;
    Tcl_ResetResult(interp);
    return TCL_OK;
}

int MorvelPowerNotifyStop(Tcl_Interp *interp, MorvelInterpContext *ctx)
{
    ctx->power_notify_enabled = 0;
    Tcl_ResetResult(interp);
    return TCL_OK;
}

void MorvelHiddenWindowsDetach(MorvelInterpContext *ctx)
{
    ctx->power_notify_enabled = 0;
    HWND windows[2] = {ctx->clipview_hwnd, ctx->notify_hwnd};
    ctx->clipview_hwnd = ctx->notify_hwnd = nullptr;
    for (HWND hwnd : windows)
        if (hwnd)
            DestroyWindow(hwnd);
}
