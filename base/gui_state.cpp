/*
 * gui_state.cpp --
 *
 *	The cases for the state of the graphical session: cursor and caret
 *	position, caret blink and double-click times, key states and key
 *	mapping, the last input, the GUI state of a thread, attached input
 *	queues, blocking input, beeps and locking the workstation.
 *
 *	Several of these change the user's session (cursor, caret blink time,
 *	blocked input); they do exactly what the script asks and keep nothing.
 */
#include "base/window_structs.h"
#include "core/dispatch.h"
#include "core/convert.h"
#include "core/result.h"

/* ---- morvel::Call ------------------------------------------------------ */

static int LockWorkStationCase(MorvelCall &, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, LockWorkStation());
    return MORVEL_RESULT_RECORD;
}

static int GetDoubleClickTimeCase(MorvelCall &, MorvelResult &result)
{
    result.SetInt(RK_INT32, (int)GetDoubleClickTime());
    return MORVEL_RESULT_RECORD;
}

static int GetCursorPosCase(MorvelCall &, MorvelResult &result)
{
    POINT pt;
    if (GetCursorPos(&pt))
        result.SetPoint(pt);
    else
        result.SetLastError();
    return MORVEL_RESULT_RECORD;
}

static int GetCaretPosCase(MorvelCall &, MorvelResult &result)
{
    POINT pt;
    if (GetCaretPos(&pt))
        result.SetPoint(pt);
    else
        result.SetLastError();
    return MORVEL_RESULT_RECORD;
}

/* INFINITE (no blinking) reads as -1. */
static int GetCaretBlinkTimeCase(MorvelCall &, MorvelResult &result)
{
    result.SetInt(RK_INT32, (int)GetCaretBlinkTime());
    return MORVEL_RESULT_RECORD;
}

/* The tick count of the last input event. */
static int GetLastInputInfoCase(MorvelCall &, MorvelResult &result)
{
    LASTINPUTINFO lii = {};
    lii.cbSize = sizeof(lii);
    if (GetLastInputInfo(&lii))
        result.SetUint(RK_UINT32, lii.dwTime);
    else
        result.SetLastError();
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase call_cases[] = {
    {49, LockWorkStationCase, "-> empty"},
    {58, GetDoubleClickTimeCase, "-> integer"},
    {61, GetCursorPosCase, "-> POINT or error"},
    {62, GetCaretPosCase, "-> POINT or error"},
    {63, GetCaretBlinkTimeCase, "-> integer"},
    {67, GetLastInputInfoCase, "-> tick count of the last input event"},
};
static MorvelCaseTable call_table(MORVEL_CALL, call_cases);

/* ---- morvel::CallU ----------------------------------------------------- */

static int GetAsyncKeyStateCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_INT32, GetAsyncKeyState(call.num));
    return MORVEL_RESULT_RECORD;
}

static int GetKeyStateCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_INT32, GetKeyState(call.num));
    return MORVEL_RESULT_RECORD;
}

/* 1 when input was blocked or unblocked; a refusal without an error code
 * (input already in that state) is 0. */
static int BlockInputCase(MorvelCall &call, MorvelResult &result)
{
    SetLastError(0);
    BOOL done = BlockInput(call.num);
    if (!done && GetLastError() != 0)
        result.SetLastError();
    else
        result.SetInt(RK_INT32, done);
    return MORVEL_RESULT_RECORD;
}

static int SetCaretBlinkTimeCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, SetCaretBlinkTime((UINT)call.num));
    return MORVEL_RESULT_RECORD;
}

static int MessageBeepCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_BOOLEAN, MessageBeep((UINT)call.num) ? 1 : 0);
    return MORVEL_RESULT_RECORD;
}

static int GetGUIThreadInfoCase(MorvelCall &call, MorvelResult &result)
{
    GUITHREADINFO gti = {};
    gti.cbSize = sizeof(gti);
    if (GetGUIThreadInfo((DWORD)call.num, &gti))
        result.SetObj(MorvelGuiThreadInfoToTcl(gti));
    else
        result.SetLastError();
    return MORVEL_RESULT_RECORD;
}

/* MapVirtualKey code maptype */
static int MapVirtualKeyCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_INT32, (int)MapVirtualKeyA((UINT)call.num, (UINT)call.num2));
    return MORVEL_RESULT_RECORD;
}

static int SetCaretPosCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, SetCaretPos(call.num, call.num2));
    return MORVEL_RESULT_RECORD;
}

static int SetCursorPosCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, SetCursorPos(call.num, call.num2));
    return MORVEL_RESULT_RECORD;
}

/* AttachThreadInput idattach idattachto attach */
static int AttachThreadInputCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_BOOLEAN,
                  AttachThreadInput((DWORD)call.num, (DWORD)call.num2, call.num3) ? 1 : 0);
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase callu_cases[] = {
    {24, GetAsyncKeyStateCase, "VKEY -> signed integer"},
    {25, GetKeyStateCase, "VKEY -> signed integer"},
    {27, BlockInputCase, "BLOCK (integer) -> integer 1, or error when it returns 0 and the last error is non-zero (else 0)"},
    {29, SetCaretBlinkTimeCase, "MILLISECONDS -> success"},
    {30, MessageBeepCase, "TYPE -> true/false"},
    {31, GetGUIThreadInfoCase, "THREADID -> GUI thread information list, or error"},
    {1003, MapVirtualKeyCase, "CODE, MAPTYPE -> integer"},
    {1004, SetCaretPosCase, "X, Y -> success"},
    {1005, SetCursorPosCase, "X, Y -> success"},
    {2004, AttachThreadInputCase, "IDATTACH, IDATTACHTO, ATTACH -> true/false"},
};
static MorvelCaseTable callu_table(MORVEL_CALLU, callu_cases);
