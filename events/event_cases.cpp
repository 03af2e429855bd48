/*
 * event_cases.cpp --
 *
 *	The dispatcher cases of the event sources: hot keys, clipboard and
 *	power notifications, handle waits and the console control handler.
 */
#include "core/dispatch.h"
#include "core/getargs.h"
#include "core/result.h"
#include "events/console_ctrl.h"
#include "events/handle_wait.h"
#include "events/hidden_window.h"

using namespace MorvelArg;

namespace {

int StopConsoleEventNotifierCase(MorvelCall &call, MorvelResult &)
{
    return MorvelConsoleNotifierStop(call.interp, call.ctx);
}

int ClipboardMonitorStartCase(MorvelCall &call, MorvelResult &)
{
    // A repeated start succeeds without a second viewer window while clipview_hwnd is set.
    return MorvelClipboardMonitorStart(call.interp, call.ctx);
}

int ClipboardMonitorStopCase(MorvelCall &call, MorvelResult &)
{
    // Destroying the window runs its WM_DESTROY branch, which leaves the viewer chain and frees
    // the stored next-window pointer. With no monitor running this still succeeds.
    return MorvelClipboardMonitorStop(call.interp, call.ctx);
}

int PowerNotifyStartCase(MorvelCall &call, MorvelResult &)
{
    return MorvelPowerNotifyStart(call.interp, call.ctx);
}

int PowerNotifyStopCase(MorvelCall &call, MorvelResult &)
{
    // Only clears power_notify_enabled. The notification window stays, because hot keys are
    // registered on the same window.
    return MorvelPowerNotifyStop(call.interp, call.ctx);
}

int StartConsoleEventNotifierCase(MorvelCall &call, MorvelResult &)
{
    return MorvelConsoleNotifierStart(call.interp, call.ctx);
}

/* Morvel_UnregisterWaitOnHandle ID: an id unknown to this interpreter is
 * ignored. */
int UnregisterWaitOnHandleCase(MorvelCall &call, MorvelResult &result)
{
    Tcl_WideInt id;
    // Ids are unsigned but reach Tcl as signed wide integers, so the cast below restores the bits:
    // -1 becomes 0xFFFFFFFFFFFFFFFF.
    if (Tcl_GetWideIntFromObj(call.interp, call.argv[0], &id) != TCL_OK)
        return TCL_ERROR;
    // May block until a running pool callback returns. The waited-on handle is not closed here; it
    // stays with the script.
    MorvelUnregisterWait(call.ctx, (unsigned long long)id);
    result.SetNothing();
    return MORVEL_RESULT_RECORD;
}

const MorvelCase call_cases[] = {
    {65, StopConsoleEventNotifierCase, "-> empty; stops console control notification"},
    {69, ClipboardMonitorStartCase, "-> empty; clipboard changes reach morvel::_clipboard_handler"},
    {70, ClipboardMonitorStopCase, "-> empty; stops clipboard change notification"},
    {71, PowerNotifyStartCase, "-> empty; power events reach morvel::_power_handler"},
    {72, PowerNotifyStopCase, "-> empty; stops power event notification"},
    {73, StartConsoleEventNotifierCase, "-> empty; console control events reach morvel::_console_ctrl_handler"},
    {1020, UnregisterWaitOnHandleCase, "wait id -> empty"},
};
MorvelCaseTable call_table(MORVEL_CALL, call_cases);

/* UnregisterHotKey ID */
int UnregisterHotKeyCase(MorvelCall &call, MorvelResult &)
{
    return MorvelHotKeyUnregister(call.interp, call.ctx, call.num);
}

/* RegisterHotKey ID MODIFIERS VK */
int RegisterHotKeyCase(MorvelCall &call, MorvelResult &)
{
    // For 5 2 65 (Ctrl+A as id 5), morvel::_hotkey_handler later receives 5 and 4259842, which is
    // 65 * 65536 + 2: key in the high word, modifiers in the low.
    return MorvelHotKeyRegister(call.interp, call.ctx, call.num, (UINT)call.num2, (UINT)call.num3);
}

const MorvelCase callu_cases[] = {
    {28, UnregisterHotKeyCase, "ID"},
    {2005, RegisterHotKeyCase, "ID MODIFIERS VK (unsigned integers)"},
};
MorvelCaseTable callu_table(MORVEL_CALLU, callu_cases);

/* Morvel_RegisterWaitOnHandle HANDLE TIMEOUT FLAGS */
int RegisterWaitOnHandleCase(MorvelCall &call, MorvelResult &)
{
    // The cast turns a timeout of -1 into 0xFFFFFFFF, which is INFINITE. Without
    // WT_EXECUTEONLYONCE (8) in the flags the wait repeats, so a timeout of 1000 on an unsignalled
    // handle fires about every second until unregistered.
    return MorvelScriptWaitRegister(call.interp, call.ctx, (HANDLE)call.handle, (DWORD)call.num,
                                    (DWORD)call.num2);
}

const MorvelCase callh_cases[] = {
    {2011, RegisterWaitOnHandleCase, "handle, timeout (ms), flags -> wait id; signals reach morvel::_wait_handler"},
};
MorvelCaseTable callh_table(MORVEL_CALLH, callh_cases);

} // namespace
