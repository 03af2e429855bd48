/*
 * console_hooks.cpp --
 *
 *	Test-only commands for the console, clipboard, display and service
 *	handle tests: fixtures the extension's own commands do not make, and
 *	read-backs that show what a command changed.
 *	  morvel_test::console_input HANDLE TEXT     WriteConsoleInputW of one
 *	                                             key-down event per character
 *	  morvel_test::console_chars HANDLE X Y N    ReadConsoleOutputCharacterW
 *	  morvel_test::console_attrs HANDLE X Y N    ReadConsoleOutputAttribute
 *	  morvel_test::message_window                a message-only window, made
 *	                                             once per interpreter thread
 *	  morvel_test::open_clipboard HWND           OpenClipboard, retried while
 *	                                             another process holds it
 *	  morvel_test::stock_object INDEX            GetStockObject
 *	  morvel_test::screen_dc / release_dc HDC    GetDC(NULL) / ReleaseDC
 *	  morvel_test::open_scm                      OpenSCManagerW, all access
 *	  morvel_test::create_service SCM NAME DISPLAY
 *	                                             CreateServiceW of a service
 *	                                             that is never started
 *	  morvel_test::find_atom NAME                GlobalFindAtomW (0: absent)
 */
#include "tests/hooks/hooks.h"
#include "core/convert.h"
#include <vector>

// Passes no type name, whereas the window and device context commands further down name the type
// they expect.
static int GetHandle(Tcl_Interp *interp, Tcl_Obj *obj, HANDLE *h)
{
    return TclToOpaque(interp, obj, (void **)h, nullptr);
}

// Puts the text into the console's input queue as if typed and returns the number of records
// written: "ab" makes two records and returns 2. There are no key-up events to go with them.
static int ConsoleInputObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    HANDLE h;
    if (objc != 3) {
        Tcl_WrongNumArgs(interp, 1, objv, "handle text");
        return TCL_ERROR;
    }
    if (GetHandle(interp, objv[1], &h) != TCL_OK)
        return TCL_ERROR;
    int len;
    const Tcl_UniChar *text = Tcl_GetUnicodeFromObj(objv[2], &len);
    // The extra record keeps the vector non-empty for an empty text, so data() is a real address.
    // It is never sent, because the write is given len.
    std::vector<INPUT_RECORD> records((size_t)len + 1);
    for (int i = 0; i < len; ++i) {
        INPUT_RECORD &r = records[(size_t)i];
        // Clears the key code, scan code and control key state, so a reader sees the character
        // alone.
        r = {};
        r.EventType = KEY_EVENT;
        r.Event.KeyEvent.bKeyDown = TRUE;
        r.Event.KeyEvent.wRepeatCount = 1;
        r.Event.KeyEvent.uChar.UnicodeChar = (WCHAR)text[i];
    }
    DWORD written = 0;
    if (!WriteConsoleInputW(h, records.data(), (DWORD)len, &written))
        return RaiseLastWindowsError(interp);
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj(written));
    return TCL_OK;
}
static MorvelTestCommand r1("morvel_test::console_input", ConsoleInputObjCmd);

/* Reads HANDLE X Y N for the two read-back commands. */
static int ReadBackArgs(Tcl_Interp *interp, int objc, Tcl_Obj *const objv[], HANDLE *h,
                        COORD *at, int *n)
{
    int x, y;
    if (objc != 5) {
        Tcl_WrongNumArgs(interp, 1, objv, "handle x y n");
        return TCL_ERROR;
    }
    if (GetHandle(interp, objv[1], h) != TCL_OK || Tcl_GetIntFromObj(interp, objv[2], &x) != TCL_OK ||
        Tcl_GetIntFromObj(interp, objv[3], &y) != TCL_OK ||
        Tcl_GetIntFromObj(interp, objv[4], n) != TCL_OK)
        return TCL_ERROR;
    // Both callers size a buffer from this count and cast it to unsigned types, where a negative
    // value would turn into a huge one. Zero is allowed.
    if (*n < 0 || *n > 100000) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("bad count", -1));
        return TCL_ERROR;
    }
    at->X = (SHORT)x;
    at->Y = (SHORT)y;
    return TCL_OK;
}

// The text comes back as it stands on the screen, padding spaces included. A run that passes the
// end of a row goes on in the next: in a buffer 80 columns wide, X 78 and N 5 take two cells from
// one row and three from the one below.
static int ConsoleCharsObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    HANDLE h;
    COORD at;
    int n;
    if (ReadBackArgs(interp, objc, objv, &h, &at, &n) != TCL_OK)
        return TCL_ERROR;
    // One element more than asked for, so that a count of zero still has a buffer. No terminator
    // is needed, as nread gives the length.
    std::vector<WCHAR> buf((size_t)n + 1);
    DWORD nread = 0;
    if (!ReadConsoleOutputCharacterW(h, buf.data(), (DWORD)n, at, &nread))
        return RaiseLastWindowsError(interp);
    Tcl_SetObjResult(interp, Tcl_NewUnicodeObj((const Tcl_UniChar *)buf.data(), (int)nread));
    return TCL_OK;
}
static MorvelTestCommand r2("morvel_test::console_chars", ConsoleCharsObjCmd);

// Returns one integer per cell that was read, in screen order; 7, for example, is the usual light
// grey on black. The list is as long as nread, which can fall short of N at the end of the screen
// buffer.
static int ConsoleAttrsObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    HANDLE h;
    COORD at;
    int n;
    if (ReadBackArgs(interp, objc, objv, &h, &at, &n) != TCL_OK)
        return TCL_ERROR;
    std::vector<WORD> buf((size_t)n + 1);
    DWORD nread = 0;
    if (!ReadConsoleOutputAttribute(h, buf.data(), (DWORD)n, at, &nread))
        return RaiseLastWindowsError(interp);
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    for (DWORD i = 0; i < nread; ++i)
        Tcl_ListObjAppendElement(interp, list, Tcl_NewIntObj(buf[i]));
    Tcl_SetObjResult(interp, list);
    return TCL_OK;
}
static MorvelTestCommand r3("morvel_test::console_attrs", ConsoleAttrsObjCmd);

/* One message-only window for the thread that asks first; the tests run
 * in one thread. */
static HWND message_window;

static int MessageWindowObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    // Later calls give back the same handle. After a failure the variable is still null, so the
    // next call tries again.
    if (message_window == nullptr) {
        // STATIC is a system class, so nothing has to be registered first. HWND_MESSAGE as the
        // parent makes the window invisible and leaves it out of window enumeration.
        message_window = CreateWindowExW(0, L"STATIC", L"morvel clipboard test", 0, 0, 0, 0, 0,
                                         HWND_MESSAGE, nullptr, nullptr, nullptr);
        if (message_window == nullptr)
            return RaiseLastWindowsError(interp);
    }
    Tcl_SetObjResult(interp, OpaqueToTcl(message_window, "HWND"));
    return TCL_OK;
}
static MorvelTestCommand r4("morvel_test::message_window", MessageWindowObjCmd);

/* Other test files may hold the clipboard for a moment: retry for up to
 * five seconds. */
static int OpenClipboardObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    HWND hwnd;
    if (objc != 2 || TclToOpaque(interp, objv[1], (void **)&hwnd, "HWND") != TCL_OK)
        return TCL_ERROR;
    for (int i = 0; i < 100; ++i) {
        // On success the clipboard stays open when the command returns, and the script has to
        // close it. Other programs cannot open it until then.
        if (OpenClipboard(hwnd))
            return TCL_OK;
        Sleep(50);
    }
    return RaiseLastWindowsError(interp);
}
static MorvelTestCommand r5("morvel_test::open_clipboard", OpenClipboardObjCmd);

// Stock objects belong to the system, so the script need not delete the handle.
static int StockObjectObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    int index;
    if (objc != 2 || Tcl_GetIntFromObj(interp, objv[1], &index) != TCL_OK)
        return TCL_ERROR;
    Tcl_SetObjResult(interp, OpaqueToTcl(GetStockObject(index), "HGDIOBJ"));
    return TCL_OK;
}
static MorvelTestCommand r6("morvel_test::stock_object", StockObjectObjCmd);

// The device context covers the whole screen and is shared, so it should go back through
// release_dc, on the same thread that got it.
static int ScreenDcObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    HDC hdc = GetDC(nullptr);
    if (hdc == nullptr)
        return RaiseLastWindowsError(interp);
    Tcl_SetObjResult(interp, OpaqueToTcl(hdc, "HDC"));
    return TCL_OK;
}
static MorvelTestCommand r7("morvel_test::screen_dc", ScreenDcObjCmd);

static int ReleaseDcObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    HDC hdc;
    if (objc != 2 || TclToOpaque(interp, objv[1], (void **)&hdc, "HDC") != TCL_OK)
        return TCL_ERROR;
    // The script gets ReleaseDC's own answer, 1 if released and 0 if not; a refusal is not turned
    // into a Tcl error.
    Tcl_SetObjResult(interp, Tcl_NewIntObj(ReleaseDC(nullptr, hdc)));
    return TCL_OK;
}
static MorvelTestCommand r8("morvel_test::release_dc", ReleaseDcObjCmd);

static int OpenScmObjCmd(ClientData, Tcl_Interp *interp, int, Tcl_Obj *const[])
{
    // Full access normally needs an elevated process; without it the call fails and the Windows
    // error is raised. The handle is the script's to close.
    SC_HANDLE scm = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (scm == nullptr)
        return RaiseLastWindowsError(interp);
    Tcl_SetObjResult(interp, OpaqueToTcl(scm, "SC_HANDLE"));
    return TCL_OK;
}
static MorvelTestCommand r9("morvel_test::open_scm", OpenScmObjCmd);

// The service is entered in the system's service database and stays there after the handle is
// closed, even after the process ends, until it is deleted. A test that creates one has to delete
// it as well.
static int CreateServiceObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    SC_HANDLE scm;
    if (objc != 4 || TclToOpaque(interp, objv[1], (void **)&scm, nullptr) != TCL_OK)
        return TCL_ERROR;
    // Demand start means that the system does not launch the service at boot.
    SC_HANDLE svc = CreateServiceW(scm, (const WCHAR *)Tcl_GetUnicode(objv[2]),
                                   (const WCHAR *)Tcl_GetUnicode(objv[3]), SERVICE_ALL_ACCESS,
                                   SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                   SERVICE_ERROR_IGNORE, L"C:\\windows\\system32\\cmd.exe",
                                   nullptr, nullptr, nullptr, nullptr, nullptr);
    if (svc == nullptr)
        return RaiseLastWindowsError(interp);
    Tcl_SetObjResult(interp, OpaqueToTcl(svc, "SC_HANDLE"));
    return TCL_OK;
}
static MorvelTestCommand r10("morvel_test::create_service", CreateServiceObjCmd);

// Looking an atom up neither adds it nor changes its reference count, so a test can check for
// leftovers without disturbing them. A string atom that exists gives a number from 49152 to 65535.
static int FindAtomObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2)
        return TCL_ERROR;
    Tcl_SetObjResult(interp, Tcl_NewIntObj(GlobalFindAtomW((const WCHAR *)Tcl_GetUnicode(objv[1]))));
    return TCL_OK;
}
static MorvelTestCommand r11("morvel_test::find_atom", FindAtomObjCmd);
