/*
 * clipboard_cmds.cpp --
 *
 *	The clipboard cases: closing and emptying the clipboard, its owner and
 *	opener, the formats on it, reading and placing data handles, and
 *	registered format names. Opening the clipboard belongs to the window
 *	commands (it takes a window).
 */
#include "core/dispatch.h"
#include "core/convert.h"
#include "core/getargs.h"
#include "core/result.h"

/* Buffer for format names: 260 characters and the terminating NUL. */
static const int kFormatNameChars = 261;

/* ---- morvel::Call ------------------------------------------------------ */

static int CloseClipboardCase(MorvelCall &, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, CloseClipboard());
    return MORVEL_RESULT_RECORD;
}

static int EmptyClipboardCase(MorvelCall &, MorvelResult &result)
{
    result.SetInt(RK_OK_UNLESS_FALSE, EmptyClipboard());
    return MORVEL_RESULT_RECORD;
}

static int GetOpenClipboardWindowCase(MorvelCall &, MorvelResult &result)
{
    result.SetPtr(RK_WINDOW, GetOpenClipboardWindow());
    return MORVEL_RESULT_RECORD;
}

static int GetClipboardOwnerCase(MorvelCall &, MorvelResult &result)
{
    result.SetPtr(RK_WINDOW, GetClipboardOwner());
    return MORVEL_RESULT_RECORD;
}

/* Morvel_EnumClipboardFormats: the list of the formats on the open
 * clipboard, in the system's order. The end of the list is told from a
 * failure by the last error, which is cleared before each call so that
 * an earlier error cannot pass for one. */
static int EnumClipboardFormatsCase(MorvelCall &call, MorvelResult &result)
{
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    UINT format = 0;
    for (;;) {
        SetLastError(0);
        format = EnumClipboardFormats(format);
        if (format == 0)
            break;
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewWideIntObj(format));
    }
    DWORD err = GetLastError();
    if (err != 0) {
        DiscardUnusedObj(list);
        SetLastError(err);
        result.SetLastError();
    } else {
        result.SetObj(list);
    }
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase call_cases[] = {
    {2, CloseClipboardCase, "-> empty, or the Windows error"},
    {3, EmptyClipboardCase, "-> empty, or the Windows error"},
    {4, GetOpenClipboardWindowCase, "-> \"HWND\""},
    {9, GetClipboardOwnerCase, "-> \"HWND\""},
    {10, EnumClipboardFormatsCase, "-> list of the format numbers; if the last error is then non-zero, a Windows error instead"},
};
static MorvelCaseTable call_table(MORVEL_CALL, call_cases);

/* ---- morvel::CallU ----------------------------------------------------- */

static int IsClipboardFormatAvailableCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_BOOLEAN, IsClipboardFormatAvailable((UINT)call.num));
    return MORVEL_RESULT_RECORD;
}

static int GetClipboardDataCase(MorvelCall &call, MorvelResult &result)
{
    result.SetPtr(RK_HANDLE_OR_ERROR, GetClipboardData((UINT)call.num));
    return MORVEL_RESULT_RECORD;
}

static int GetClipboardFormatNameCase(MorvelCall &call, MorvelResult &result)
{
    WCHAR *buf = (WCHAR *)MemLifoAlloc(call.Scratch(), kFormatNameChars * sizeof(WCHAR), nullptr);
    int n = GetClipboardFormatNameW((UINT)call.num, buf, kFormatNameChars);
    if (n == 0)
        result.SetLastError();
    else
        result.SetPtr(RK_WIDE_TEXT, buf, n);
    return MORVEL_RESULT_RECORD;
}

/* SetClipboardData format handle: the system owns the handle afterwards. */
static int SetClipboardDataCase(MorvelCall &call, MorvelResult &result)
{
    HANDLE h;
    if (MorvelGetArgs(call.interp, call.argc, call.argv, MorvelArg::Opaque(&h, nullptr),
                      MorvelArg::End()) != TCL_OK)
        return TCL_ERROR;
    result.SetPtr(RK_HANDLE_OR_ERROR, SetClipboardData((UINT)call.num, h));
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase callu_cases[] = {
    {1, IsClipboardFormatAvailableCase, "format -> 0 or 1"},
    {2, GetClipboardDataCase, "format -> \"HANDLE\", or the Windows error"},
    {3, GetClipboardFormatNameCase, "format -> the name; 0 gives the Windows error"},
    {10003, SetClipboardDataCase, "format, handle -> \"HANDLE\", or the Windows error"},
};
static MorvelCaseTable callu_table(MORVEL_CALLU, callu_cases);

/* ---- morvel::CallS ----------------------------------------------------- */

static int RegisterClipboardFormatCase(MorvelCall &call, MorvelResult &result)
{
    result.SetInt(RK_NONZERO_INT, (int)RegisterClipboardFormatW(call.str));
    return MORVEL_RESULT_RECORD;
}

static const MorvelCase calls_cases[] = {
    {1, RegisterClipboardFormatCase, "name -> integer (0 is the Windows error)"},
};
static MorvelCaseTable calls_table(MORVEL_CALLS, calls_cases);
