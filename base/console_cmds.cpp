/*
 * console_cmds.cpp --
 *
 *	The console cases: allocating and freeing the console, code pages,
 *	titles, standard handles, control events, screen buffers and their
 *	modes, cursor, window and attributes, and reading and writing console
 *	text. Structures travel in the list forms of core/convert.h.
 */
#include "core/dispatch.h"
#include "core/convert.h"
#include "core/getargs.h"
#include "base/case_helpers.h"

using namespace MorvelArg;

/* Longest read a ReadConsole call may ask for, in characters. The buffer
 * comes from the interpreter's MemLifo, which ends the process when an
 * allocation fails, so a script's count must not reach that far; consoles
 * deliver far less per read anyway. */
static const int kMaxConsoleRead = 1 << 24;

/* Buffer for titles: 260 characters and the terminating NUL. */
static const DWORD kTitleChars = 261;

/* ---- morvel::Call ------------------------------------------------------ */

static int AllocConsoleCase(MorvelCall &, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, AllocConsole());
    return MORVEL_RESULT_RECORD;
}

static int FreeConsoleCase(MorvelCall &, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, FreeConsole());
    return MORVEL_RESULT_RECORD;
}

static int GetConsoleCPCase(MorvelCall &, MorvelResult &result)
{
    result.SetInt(RK_INT32, (int)GetConsoleCP());
    return MORVEL_RESULT_RECORD;
}

static int GetConsoleOutputCPCase(MorvelCall &, MorvelResult &result)
{
    result.SetInt(RK_INT32, (int)GetConsoleOutputCP());
    return MORVEL_RESULT_RECORD;
}

static int GetNumberOfConsoleMouseButtonsCase(MorvelCall &, MorvelResult &result)
{
    DWORD n = 0;
    BOOL ok = GetNumberOfConsoleMouseButtons(&n);
    MorvelCaseIntOrLastError(result, ok, &n);
    return MORVEL_RESULT_RECORD;
}

/* GetConsoleTitle: the title, empty when the console has none. The last
 * error is cleared first because a 0 return means an empty title only
 * when the call itself left no error. */
static int GetConsoleTitleCase(MorvelCall &call, MorvelResult &result)
{
    WCHAR *buf = (WCHAR *)MemLifoAlloc(call.Scratch(), kTitleChars * sizeof(WCHAR), nullptr);
    SetLastError(0);
    DWORD n = GetConsoleTitleW(buf, kTitleChars);
    if (n == 0 && GetLastError() != 0) {
        result.SetLastError();
        return MORVEL_RESULT_RECORD;
    }
    /* A longer title is truncated to the buffer. */
    buf[kTitleChars - 1] = 0;
    if (n >= kTitleChars)
        n = (DWORD)lstrlenW(buf);
    result.SetPtr(RK_WIDE_TEXT, buf, (int)n);
    return MORVEL_RESULT_RECORD;
}

static int GetConsoleWindowCase(MorvelCall &, MorvelResult &result)
{
    HWND hwnd = GetConsoleWindow();
    if (hwnd == nullptr)
        result.SetLastError();
    else
        result.SetPtr(RK_WINDOW, hwnd);
    return MORVEL_RESULT_RECORD;
}

/* FillConsoleOutputAttribute handle attribute count start */
static int FillConsoleOutputAttributeCase(MorvelCall &call, MorvelResult &result)
{
    HANDLE h;
    WORD attr;
    int count;
    COORD start;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&h, nullptr), Word16(&attr),
                      Int(&count), ArgVar(&start, TclToConsoleCoord), End()) != TCL_OK)
        return TCL_ERROR;
    DWORD written = 0;
    BOOL ok = FillConsoleOutputAttribute(h, attr, (DWORD)count, start, &written);
    MorvelCaseIntOrLastError(result, ok, &written);
    return MORVEL_RESULT_RECORD;
}

/* WriteConsoleOutputCharacter handle text start: the whole text. */
static int WriteConsoleOutputCharacterCase(MorvelCall &call, MorvelResult &result)
{
    HANDLE h;
    const WCHAR *text;
    int len;
    COORD start;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&h, nullptr), WStrLen(&text, &len),
                      ArgVar(&start, TclToConsoleCoord), End()) != TCL_OK)
        return TCL_ERROR;
    DWORD written = 0;
    BOOL ok = WriteConsoleOutputCharacterW(h, text, (DWORD)len, start, &written);
    MorvelCaseIntOrLastError(result, ok, &written);
    return MORVEL_RESULT_RECORD;
}

/* SetConsoleWindowInfo handle absolute {Left Top Right Bottom} */
static int SetConsoleWindowInfoCase(MorvelCall &call, MorvelResult &result)
{
    HANDLE h;
    int absolute;
    SMALL_RECT window;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&h, nullptr), Bool(&absolute),
                      ArgVar(&window, TclToSmallRect), End()) != TCL_OK)
        return TCL_ERROR;
    result.SetInt(RK_OK_UNLESS_FALSE, SetConsoleWindowInfo(h, absolute, &window));
    return MORVEL_RESULT_RECORD;
}

/* ScrollConsoleScreenBuffer handle scroll clip destination fill */
static int ScrollConsoleScreenBufferCase(MorvelCall &call, MorvelResult &result)
{
    HANDLE h;
    SMALL_RECT scroll, clip;
    COORD dest;
    CHAR_INFO fill;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&h, nullptr),
                      ArgVar(&scroll, TclToSmallRect), ArgVar(&clip, TclToSmallRect),
                      ArgVar(&dest, TclToConsoleCoord), ArgVar(&fill, TclToCharInfo),
                      End()) != TCL_OK)
        return TCL_ERROR;
    result.SetInt(RK_OK_UNLESS_FALSE, ScrollConsoleScreenBufferW(h, &scroll, &clip, dest, &fill));
    return MORVEL_RESULT_RECORD;
}

/* Reads the HANDLE COORD words of the cursor and buffer size cases. */
static int HandleAndCoord(MorvelCall &call, HANDLE *h, COORD *coord)
{
    return MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(h, nullptr),
                         ArgVar(coord, TclToConsoleCoord), End());
}

static int SetConsoleCursorPositionCase(MorvelCall &call, MorvelResult &result)
{
    HANDLE h;
    COORD pos;
    if (HandleAndCoord(call, &h, &pos) != TCL_OK)
        return TCL_ERROR;
    result.SetInt(RK_OK_UNLESS_FALSE, SetConsoleCursorPosition(h, pos));
    return MORVEL_RESULT_RECORD;
}

static int SetConsoleScreenBufferSizeCase(MorvelCall &call, MorvelResult &result)
{
    HANDLE h;
    COORD size;
    if (HandleAndCoord(call, &h, &size) != TCL_OK)
        return TCL_ERROR;
    result.SetInt(RK_OK_UNLESS_FALSE, SetConsoleScreenBufferSize(h, size));
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase call_cases[] = {
    {11, AllocConsoleCase, "-> empty, or the Windows error"},
    {12, FreeConsoleCase, "-> empty, or the Windows error"},
    {13, GetConsoleCPCase, "-> integer"},
    {14, GetConsoleOutputCPCase, "-> integer"},
    {15, GetNumberOfConsoleMouseButtonsCase, "-> integer, failure the Windows error"},
    {16, GetConsoleTitleCase, "-> the title (string with the returned length); a return of 0 with last error 0 gives an..."},
    {17, GetConsoleWindowCase, "-> \"HWND\"; NULL gives the Windows error"},
    {10038, SetConsoleWindowInfoCase, "handle, absolute, window (SMALL_RECT) -> empty, or the Windows error"},
    {10039, FillConsoleOutputAttributeCase, "handle, attribute, count, start (COORD) -> integer, failure the Windows error"},
    {10042, ScrollConsoleScreenBufferCase, "handle, scroll rectangle (SMALL_RECT), clip rectangle (SMALL_RECT, required), destination (COORD), fill (CHAR_INFO) -> empty, or the Windows error"},
    {10043, WriteConsoleOutputCharacterCase, "handle, text, start (COORD) -> integer, failure the Windows error"},
    {10052, SetConsoleCursorPositionCase, "handle, position (COORD) -> empty, or the Windows error"},
    {10053, SetConsoleScreenBufferSizeCase, "handle, size (COORD) -> empty, or the Windows error"},
};
static MorvelCaseTable call_table(MORVEL_CALL, call_cases);

/* ---- morvel::CallU ----------------------------------------------------- */

/* GetStdHandle which: a process without that standard handle has NULL
 * there, which is reported as "file not found" (2). */
static int GetStdHandleCase(MorvelCall &call, MorvelResult &result)
{
    HANDLE h = GetStdHandle((DWORD)call.num);
    if (h == INVALID_HANDLE_VALUE)
        result.SetLastError();
    else if (h == nullptr)
        result.SetUint(RK_STATUS_CODE, ERROR_FILE_NOT_FOUND);
    else
        result.SetPtr(RK_HANDLE_OR_ERROR, h);
    return MORVEL_RESULT_RECORD;
}

static int SetConsoleCPCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, SetConsoleCP((UINT)call.num));
    return MORVEL_RESULT_RECORD;
}

static int SetConsoleOutputCPCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, SetConsoleOutputCP((UINT)call.num));
    return MORVEL_RESULT_RECORD;
}

/* GenerateConsoleCtrlEvent event group */
static int GenerateConsoleCtrlEventCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, GenerateConsoleCtrlEvent((DWORD)call.num, (DWORD)call.num2));
    return MORVEL_RESULT_RECORD;
}

/* SetStdHandle which handle */
static int SetStdHandleCase(MorvelCall &call, MorvelResult &result)
{
    HANDLE h;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Opaque(&h, nullptr), End()) != TCL_OK)
        return TCL_ERROR;
    result.SetInt(RK_OK_UNLESS_FALSE, SetStdHandle((DWORD)call.num, h));
    return MORVEL_RESULT_RECORD;
}

/* CreateConsoleScreenBuffer access share security-attributes flags. The
 * call reports failure as INVALID_HANDLE_VALUE, not NULL, so that value is
 * turned into the error here rather than handed out as a handle. */
static int CreateConsoleScreenBufferCase(MorvelCall &call, MorvelResult &result)
{
    int share, flags;
    Tcl_Obj *saobj;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, Int(&share), Obj(&saobj), Int(&flags),
                      End()) != TCL_OK)
        return TCL_ERROR;
    OwnedSecurityAttributes sa;
    if (MorvelCaseSecurityAttributes(call.interp, saobj, &sa) != TCL_OK)
        return TCL_ERROR;
    HANDLE h = CreateConsoleScreenBuffer((DWORD)call.num, (DWORD)share, sa.get(), (DWORD)flags,
                                         nullptr);
    MorvelCaseReleaseKeepingLastError(sa);
    if (h == INVALID_HANDLE_VALUE)
        result.SetLastError();
    else
        result.SetPtr(RK_HANDLE_OR_ERROR, h);
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase callu_cases[] = {
    {4, GetStdHandleCase, "which -> INVALID_HANDLE_VALUE gives the Windows error; NULL gives Windows error 2; otherwise..."},
    {5, SetConsoleCPCase, "code page -> empty, or the Windows error"},
    {6, SetConsoleOutputCPCase, "code page -> empty, or the Windows error"},
    {1008, GenerateConsoleCtrlEventCase, "event, process group -> empty, or the Windows error"},
    {10004, SetStdHandleCase, "which, handle -> empty, or the Windows error"},
    {10005, CreateConsoleScreenBufferCase, "access, share mode, security attributes, flags -> \"HANDLE\", or the Windows error"},
};
static MorvelCaseTable callu_table(MORVEL_CALLU, callu_cases);

/* ---- morvel::CallS ----------------------------------------------------- */

static int SetConsoleTitleCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, SetConsoleTitleW(call.str));
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase calls_cases[] = {
    {2, SetConsoleTitleCase, "title -> empty, or the Windows error"},
};
static MorvelCaseTable calls_table(MORVEL_CALLS, calls_cases);

/* ---- morvel::CallH ----------------------------------------------------- */

static int FlushConsoleInputBufferCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, FlushConsoleInputBuffer(call.handle));
    return MORVEL_RESULT_RECORD;
}

static int GetConsoleModeCase(MorvelCall &call, MorvelResult &result)
{
    DWORD mode = 0;
    BOOL ok = GetConsoleMode(call.handle, &mode);
    MorvelCaseIntOrLastError(result, ok, &mode);
    return MORVEL_RESULT_RECORD;
}

static int GetConsoleScreenBufferInfoCase(MorvelCall &call, MorvelResult &result)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (GetConsoleScreenBufferInfo(call.handle, &info))
        result.SetObj(ConsoleScreenBufferInfoToTcl(info));
    else
        result.SetLastError();
    return MORVEL_RESULT_RECORD;
}

/* GetLargestConsoleWindowSize: {X Y}; a failure shows as {0 0}. */
static int GetLargestConsoleWindowSizeCase(MorvelCall &call, MorvelResult &result)
{
    result.SetObj(CoordToTcl(GetLargestConsoleWindowSize(call.handle)));
    return MORVEL_RESULT_RECORD;
}

static int GetNumberOfConsoleInputEventsCase(MorvelCall &call, MorvelResult &result)
{
    DWORD n = 0;
    BOOL ok = GetNumberOfConsoleInputEvents(call.handle, &n);
    MorvelCaseIntOrLastError(result, ok, &n);
    return MORVEL_RESULT_RECORD;
}

static int SetConsoleActiveScreenBufferCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, SetConsoleActiveScreenBuffer(call.handle));
    return MORVEL_RESULT_RECORD;
}

static int SetConsoleModeCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, SetConsoleMode(call.handle, (DWORD)call.num));
    return MORVEL_RESULT_RECORD;
}

static int SetConsoleTextAttributeCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, SetConsoleTextAttribute(call.handle, (WORD)call.num));
    return MORVEL_RESULT_RECORD;
}

/* ReadConsole handle count: up to COUNT characters into a scratch buffer
 * that lives until the result is converted. */
static int ReadConsoleCase(MorvelCall &call, MorvelResult &result)
{
    if (call.num < 0 || call.num > kMaxConsoleRead)
        return RaiseExtensionError(call.interp, nullptr, MORVEL_ERROR_OUT_OF_RANGE);
    DWORD bytes = (DWORD)(call.num > 0 ? call.num : 1) * sizeof(WCHAR);
    WCHAR *buf = (WCHAR *)MemLifoAlloc(call.Scratch(), bytes, nullptr);
    DWORD nread = 0;
    if (ReadConsoleW(call.handle, buf, (DWORD)call.num, &nread, nullptr))
        result.SetPtr(RK_WIDE_TEXT, buf, (int)nread);
    else
        result.SetLastError();
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase callh_cases[] = {
    {1, FlushConsoleInputBufferCase, "handle -> empty, or the Windows error"},
    {2, GetConsoleModeCase, "handle -> integer, failure the Windows error"},
    {3, GetConsoleScreenBufferInfoCase, "handle -> the screen buffer list; failure the Windows error"},
    {4, GetLargestConsoleWindowSizeCase, "handle -> {X Y} (no failure test)"},
    {5, GetNumberOfConsoleInputEventsCase, "handle -> integer, failure the Windows error"},
    {6, SetConsoleActiveScreenBufferCase, "handle -> empty, or the Windows error"},
    {1013, SetConsoleModeCase, "handle, mode -> empty, or the Windows error"},
    {1014, SetConsoleTextAttributeCase, "handle, attributes ('i', low 16 bits used) -> empty, or the Windows error"},
    {1015, ReadConsoleCase, "handle, character count -> the characters read; failure the Windows error"},
};
static MorvelCaseTable callh_table(MORVEL_CALLH, callh_cases);

/* ---- morvel::CallHSU --------------------------------------------------- */

/* WriteConsole handle text ?count?: the first COUNT characters (default
 * 0, so nothing) of the text. A count outside the text is refused rather
 * than letting the system read past the string. */
static int WriteConsoleCase(MorvelCall &call, MorvelResult &result)
{
    int len;
    const WCHAR *text = (const WCHAR *)Tcl_GetUnicodeFromObj(call.objv[2], &len);
    if (call.num < 0 || call.num > len)
        return RaiseExtensionError(call.interp, nullptr, MORVEL_ERROR_OUT_OF_RANGE);
    DWORD written = 0;
    BOOL ok = WriteConsoleW(call.handle, text, (DWORD)call.num, &written, nullptr);
    MorvelCaseIntOrLastError(result, ok, &written);
    return MORVEL_RESULT_RECORD;
}

/* FillConsoleOutputCharacter handle character count start: exactly these
 * four words; the character is the first of its word. */
static int FillConsoleOutputCharacterCase(MorvelCall &call, MorvelResult &result)
{
    if (call.objc != 5)
        return RaiseExtensionError(call.interp, nullptr, MORVEL_ERROR_BAD_ARG_COUNT);
    COORD start;
    if (TclToConsoleCoord(call.interp, call.objv[4], &start) != TCL_OK)
        return TCL_ERROR;
    DWORD written = 0;
    BOOL ok = FillConsoleOutputCharacterW(call.handle, call.str[0], (DWORD)call.num, start,
                                          &written);
    MorvelCaseIntOrLastError(result, ok, &written);
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase callhsu_cases[] = {
    {5, WriteConsoleCase, "handle, text, character count (optional 'i', default 0) -> integer (characters written), failure the Windows error"},
    {6, FillConsoleOutputCharacterCase, "handle, character (first character of a 'u' word), count, start (COORD); these four -> integer (cells written), failure the Windows error"},
};
static MorvelCaseTable callhsu_table(MORVEL_CALLHSU, callhsu_cases);
