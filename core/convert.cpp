/*
 * convert.cpp --
 *
 *	Conversions between Tcl values and the small Windows structures,
 *	times, LUIDs, UUIDs and GUIDs, counted strings, multi-strings and
 *	registry values. Opaque pointers are in opaque.cpp.
 */
#include "core/morvel.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Converts both ways between script values and Windows data, in functions that share no state. The
// TclTo functions return a Tcl status and fill the caller's structure, reporting problems through
// NeedValue, Fail or the Raise helpers; the ToTcl functions return fresh objects on which no
// reference is held yet. Fixed-size integer structures are read through GetLongs into a local
// array and copied out only once the whole list is accepted, while IntList builds the lists for
// the opposite direction. Tcl_UniChar and WCHAR pointers are cast to each other throughout, so
// equal character width is a precondition for the string code.
static_assert(sizeof(Tcl_UniChar) == sizeof(WCHAR), "Tcl must use 16-bit characters");

const char morvel_argvar_default_message[] = "Default values cannot be used for ARGVAR types.";

/* Fails the way a converter does when used with an absent optional word. */
static int NeedValue(Tcl_Interp *interp)
{
    // INTERP may be NULL for a caller that only wants the status; the failure is then silent.
    if (interp)
        Tcl_SetObjResult(interp, Tcl_NewStringObj(morvel_argvar_default_message, -1));
    return TCL_ERROR;
}

/* Replaces the result with MESSAGE and returns TCL_ERROR. */
static int Fail(Tcl_Interp *interp, const char *message)
{
    if (interp)
        Tcl_SetObjResult(interp, Tcl_NewStringObj(message, -1));
    return TCL_ERROR;
}

/* Reads exactly N longs from the list OBJ into OUT; false if OBJ is not such
 * a list. Leaves the interpreter result alone. */
static bool GetLongs(Tcl_Obj *obj, int n, long *out)
{
    // ELEMS points into the list's own storage, so nothing is freed here and the list must stay
    // unmodified while the elements are read.
    int count;
    Tcl_Obj **elems;
    // The count is compared before the loop, so OUT never receives more than the N values it has
    // room for. Passing no interpreter keeps Tcl's parse message out of the result, which leaves
    // the caller free to set its own.
    if (Tcl_ListObjGetElements(nullptr, obj, &count, &elems) != TCL_OK || count != n)
        return false;
    for (int i = 0; i < n; ++i)
        if (Tcl_GetLongFromObj(nullptr, elems[i], &out[i]) != TCL_OK)
            return false;
    return true;
}

// N must not exceed 7, the size of ELEMS; callers pass 2, 4 or 7. The new list takes the
// references to its elements, so only the list has to be managed afterwards.
static Tcl_Obj *IntList(int n, const long *values)
{
    Tcl_Obj *elems[7];
    for (int i = 0; i < n; ++i)
        elems[i] = Tcl_NewLongObj(values[i]);
    return Tcl_NewListObj(n, elems);
}

/* Structures --------------------------------------------------------------*/

int TclToRect(Tcl_Interp *interp, Tcl_Obj *obj, RECT *rect)
{
    long v[4];
    if (obj == nullptr)
        return NeedValue(interp);
    // V is a scratch copy: a list such as {1 2 x} fails after two values were read, and RECT still
    // holds what it held before.
    if (!GetLongs(obj, 4, v))
        return Fail(interp, "Need to specify exactly 4 integers for a RECT structure");
    rect->left = v[0];
    rect->top = v[1];
    rect->right = v[2];
    rect->bottom = v[3];
    return TCL_OK;
}

// *RECTP is both input and output. On entry it points to the caller's storage; an absent or empty
// OBJ replaces it with NULL, otherwise the storage is filled and the pointer stays as it was.
int TclToRectOrNull(Tcl_Interp *interp, Tcl_Obj *obj, RECT **rectp)
{
    int n;
    if (obj == nullptr) {
        *rectp = nullptr;
        return TCL_OK;
    }
    if (Tcl_ListObjLength(interp, obj, &n) != TCL_OK)
        return TCL_ERROR;
    if (n == 0) {
        *rectp = nullptr;
        return TCL_OK;
    }
    // Tested only after the empty cases, so a caller without storage gets this error just when
    // there is a rectangle to store.
    if (*rectp == nullptr)
        return RaiseExtensionError(interp, nullptr, MORVEL_ERROR_BUG);
    return TclToRect(interp, obj, *rectp);
}

int TclToPoint(Tcl_Interp *interp, Tcl_Obj *obj, POINT *pt)
{
    long v[2];
    if (obj == nullptr)
        return NeedValue(interp);
    if (!GetLongs(obj, 2, v))
        return Fail(interp, "Need to specify exactly 2 integers for a POINT structure");
    pt->x = v[0];
    pt->y = v[1];
    return TCL_OK;
}

int TclToConsoleCoord(Tcl_Interp *interp, Tcl_Obj *obj, COORD *coord)
{
    long v[2];
    if (obj == nullptr)
        return NeedValue(interp);
    // The upper bound is the largest SHORT, so the casts below cannot change a value. Negative
    // coordinates are refused although COORD could hold them.
    if (!GetLongs(obj, 2, v) || v[0] < 0 || v[0] > 32767 || v[1] < 0 || v[1] > 32767)
        return Fail(interp, "Invalid Console coordinates format. Should have exactly 2 integer "
                            "elements between 0 and 65535");
    coord->X = (SHORT)v[0];
    coord->Y = (SHORT)v[1];
    return TCL_OK;
}

int TclToSmallRect(Tcl_Interp *interp, Tcl_Obj *obj, SMALL_RECT *rect)
{
    long v[4];
    if (obj == nullptr)
        return NeedValue(interp);
    if (!GetLongs(obj, 4, v))
        return Fail(interp, "Need to specify exactly 4 integers for a SMALL_RECT structure");
    rect->Left = (SHORT)v[0];
    rect->Top = (SHORT)v[1];
    rect->Right = (SHORT)v[2];
    rect->Bottom = (SHORT)v[3];
    return TCL_OK;
}

int TclToCharInfo(Tcl_Interp *interp, Tcl_Obj *obj, CHAR_INFO *ci)
{
    int n;
    Tcl_Obj **elems;
    long attr;
    if (obj == nullptr)
        return NeedValue(interp);
    // The expected form is {character attributes}. A wrong element count and a non-numeric
    // attribute share one message, so Tcl's own message is suppressed.
    if (Tcl_ListObjGetElements(nullptr, obj, &n, &elems) != TCL_OK || n != 2 ||
        Tcl_GetLongFromObj(nullptr, elems[1], &attr) != TCL_OK)
        return Fail(interp, "Invalid CHAR_INFO structure.");
    // Only the first character of the element counts: "abc" stores "a". An empty element stores
    // the terminating NUL.
    ci->Char.UnicodeChar = (WCHAR)Tcl_GetUnicode(elems[0])[0];
    ci->Attributes = (WORD)attr;
    return TCL_OK;
}

Tcl_Obj *RectToTcl(const RECT &rect)
{
    const long v[4] = {rect.left, rect.top, rect.right, rect.bottom};
    return IntList(4, v);
}

Tcl_Obj *PointToTcl(const POINT &pt)
{
    const long v[2] = {pt.x, pt.y};
    return IntList(2, v);
}

Tcl_Obj *CoordToTcl(const COORD &coord)
{
    const long v[2] = {coord.X, coord.Y};
    return IntList(2, v);
}

Tcl_Obj *SmallRectToTcl(const SMALL_RECT &rect)
{
    const long v[4] = {rect.Left, rect.Top, rect.Right, rect.Bottom};
    return IntList(4, v);
}

Tcl_Obj *ConsoleScreenBufferInfoToTcl(const CONSOLE_SCREEN_BUFFER_INFO &info)
{
    // Nested result in the order size, cursor position, attributes, window, maximum window size.
    // Scripts pick these out by position, so the order must not change.
    Tcl_Obj *elems[5] = {CoordToTcl(info.dwSize), CoordToTcl(info.dwCursorPosition),
                         Tcl_NewLongObj(info.wAttributes), SmallRectToTcl(info.srWindow),
                         CoordToTcl(info.dwMaximumWindowSize)};
    return Tcl_NewListObj(5, elems);
}

Tcl_Obj *SystemPowerStatusToTcl(const SYSTEM_POWER_STATUS &status)
{
    /* The fourth byte is Reserved1 in some SDKs, SystemStatusFlag in others. */
    const BYTE reserved1 = reinterpret_cast<const BYTE *>(&status)[3];
    // The two lifetimes are DWORDs cast to a 32-bit long, so 0xFFFFFFFF, which Windows uses for an
    // unknown time, reaches the script as -1.
    Tcl_Obj *elems[6] = {Tcl_NewLongObj(status.ACLineStatus), Tcl_NewLongObj(status.BatteryFlag),
                         Tcl_NewLongObj(status.BatteryLifePercent),
                         Tcl_NewLongObj(reserved1),
                         Tcl_NewLongObj((long)status.BatteryLifeTime),
                         Tcl_NewLongObj((long)status.BatteryFullLifeTime)};
    return Tcl_NewListObj(6, elems);
}

/* Integers ----------------------------------------------------------------*/

int TclToWord16(Tcl_Interp *interp, Tcl_Obj *obj, WORD *word)
{
    long v;
    if (obj == nullptr)
        return NeedValue(interp);
    if (Tcl_GetLongFromObj(interp, obj, &v) != TCL_OK)
        return TCL_ERROR;
    // The unsigned comparison covers both ends of the range: -1 becomes a huge value and is
    // refused together with 65536 and above.
    if ((unsigned long)v >= 65536)
        return Fail(interp, "Integer value must be less than 65536");
    *word = (WORD)v;
    return TCL_OK;
}

// Both limits are inclusive, and VALUE is written only on success.
int TclToBoundedInt(Tcl_Interp *interp, Tcl_Obj *obj, int *value, int low, int high)
{
    int v;
    if (obj == nullptr)
        return NeedValue(interp);
    if (Tcl_GetIntFromObj(interp, obj, &v) != TCL_OK)
        return TCL_ERROR;
    if (v < low || v > high) {
        // The fixed text takes 29 characters and each integer at most 11, so the longest message
        // is 62 characters plus its NUL.
        char buf[80];
        snprintf(buf, sizeof(buf), "Integer '%d' not within range %d-%d", v, low, high);
        return Fail(interp, buf);
    }
    *value = v;
    return TCL_OK;
}

/* Times -------------------------------------------------------------------*/

int TclToSystemTime(Tcl_Interp *interp, Tcl_Obj *obj, SYSTEMTIME *st)
{
    // Pairs a SYSTEMTIME member with its inclusive limits, so that one loop can check and store
    // whichever fields the list supplies.
    struct Field {
        WORD SYSTEMTIME::*member;
        int low, high;
    };
    // The table order is the order of the list elements, and the choice of the first field below
    // depends on it: index 0 is the year, 2 the day, 3 the hour.
    static const Field fields[7] = {
        {&SYSTEMTIME::wYear, 0, 30827},   {&SYSTEMTIME::wMonth, 1, 12},
        {&SYSTEMTIME::wDay, 0, 31},       {&SYSTEMTIME::wHour, 0, 23},
        {&SYSTEMTIME::wMinute, 0, 59},    {&SYSTEMTIME::wSecond, 0, 60},
        {&SYSTEMTIME::wMilliseconds, 0, 999},
    };
    int n;
    Tcl_Obj **elems;
    if (obj == nullptr)
        return NeedValue(interp);
    if (Tcl_ListObjGetElements(interp, obj, &n, &elems) != TCL_OK)
        return TCL_ERROR;
    // A short list leaves out leading date fields, so they are preset from the current UTC date.
    // With seven or more elements the list supplies the whole date and the clock is not needed.
    if (n < 7)
        GetSystemTime(st);
    else
        st->wDayOfWeek = 0; /* never taken from the list; not left undefined either */
    // Clears time fields that a short list may not reach: {14 30} gives 14:30:00.000 today. The
    // hour needs no reset when there are elements, because it is then overwritten.
    st->wMinute = st->wSecond = st->wMilliseconds = 0;

    /* The elements fill fields from the hour (1 to 4 elements) or from the
     * day, month or year (5, 6, 7 or more) onwards, in list order. */
    int first;
    if (n == 0)
        return TCL_OK;
    else if (n <= 4)
        first = 3;
    else if (n >= 7)
        first = 0;
    else
        first = 7 - n;
    // Elements after the seventh are ignored. Five elements start at index 2 and fill day to
    // milliseconds; six start at index 1 with the month. Either way first + used stays within the
    // table.
    const int used = n < 7 ? n : 7;
    for (int i = 0; i < used; ++i) {
        const Field &f = fields[first + i];
        int v;
        // Fields are stored one at a time, so after a range error ST already holds the earlier
        // elements and must not be used.
        if (TclToBoundedInt(interp, elems[i], &v, f.low, f.high) != TCL_OK)
            return TCL_ERROR;
        st->*f.member = (WORD)v;
    }
    return TCL_OK;
}

Tcl_Obj *SystemTimeToTcl(const SYSTEMTIME &st)
{
    const long v[7] = {st.wYear, st.wMonth, st.wDay, st.wHour,
                       st.wMinute, st.wSecond, st.wMilliseconds};
    return IntList(7, v);
}

/* Identifiers -------------------------------------------------------------*/

int TclToLuid(Tcl_Interp *interp, Tcl_Obj *obj, LUID *luid)
{
    if (obj == nullptr)
        return NeedValue(interp);
    int len;
    const char *s = Tcl_GetStringFromObj(obj, &len);
    // The accepted form is eight hex digits, a hyphen and eight more, the text LuidToTcl produces.
    // "00000001-0000000a" gives HighPart 1 and LowPart 10.
    if (len == 17 && s[8] == '-') {
        char high[9];
        memcpy(high, s, 8);
        high[8] = '\0';
        char *end;
        unsigned long h = strtoul(high, &end, 16);
        // END must reach the end of the copy, which shows that the whole half was read as a
        // number; the second half is checked the same way. LUID is written only after both checks
        // pass.
        if (end == high + 8) {
            unsigned long l = strtoul(s + 9, &end, 16);
            if (end == s + 17) {
                luid->HighPart = (LONG)h;
                luid->LowPart = (DWORD)l;
                return TCL_OK;
            }
        }
    }
    if (interp) {
        // Tcl_AppendResult adds to whatever is already there, so the old result has to be cleared
        // first.
        Tcl_ResetResult(interp);
        Tcl_AppendResult(interp, "Invalid LUID format: ", s, (char *)nullptr);
    }
    return TCL_ERROR;
}

// *LUIDP must point to the caller's storage on entry unless OBJ is absent or empty, in which case
// it is set to NULL.
int TclToLuidOrNull(Tcl_Interp *interp, Tcl_Obj *obj, LUID **luidp)
{
    if (obj == nullptr || Tcl_GetCharLength(obj) == 0) {
        *luidp = nullptr;
        return TCL_OK;
    }
    if (*luidp == nullptr)
        return RaiseExtensionError(interp, nullptr, MORVEL_ERROR_BUG);
    return TclToLuid(interp, obj, *luidp);
}

Tcl_Obj *LuidToTcl(const LUID &luid)
{
    char buf[20];
    // Two zero-padded halves of eight digits and the hyphen make exactly 17 characters, the length
    // passed below. A negative HighPart prints as its 32-bit pattern, -1 as ffffffff.
    snprintf(buf, sizeof(buf), "%.8lx-%.8lx", (unsigned long)(DWORD)luid.HighPart,
             (unsigned long)luid.LowPart);
    return Tcl_NewStringObj(buf, 17);
}

// An empty string selects NULL, but an absent OBJ is an error here, unlike in TclToRectOrNull and
// TclToLuidOrNull.
int TclToUuidOrNull(Tcl_Interp *interp, Tcl_Obj *obj, UUID **uuidp)
{
    if (obj == nullptr)
        return NeedValue(interp);
    int len;
    char *s = Tcl_GetStringFromObj(obj, &len);
    if (len == 0) {
        *uuidp = nullptr;
        return TCL_OK;
    }
    if (*uuidp == nullptr)
        return RaiseExtensionError(interp, nullptr, MORVEL_ERROR_BUG);
    // The RPC status is itself a Windows error code, so it can be raised directly without
    // consulting GetLastError.
    RPC_STATUS status = UuidFromStringA((RPC_CSTR)s, *uuidp);
    if (status != RPC_S_OK)
        return RaiseWindowsError(interp, (DWORD)status);
    return TCL_OK;
}

Tcl_Obj *UuidToTcl(const UUID &uuid)
{
    RPC_CSTR s = nullptr;
    UUID copy = uuid; /* some SDKs declare the argument non-const */
    if (UuidToStringA(&copy, &s) != RPC_S_OK || s == nullptr)
        return Tcl_NewObj();
    Tcl_Obj *obj = Tcl_NewStringObj((const char *)s, -1);
    // The RPC runtime allocated the string and must free it. Tcl_NewStringObj has already copied
    // the characters, so the object stays valid.
    RpcStringFreeA(&s);
    return obj;
}

Tcl_Obj *GuidToTcl(const GUID &guid)
{
    WCHAR buf[40];
    // The count returned includes the NUL: a GUID in braces has 38 characters, so N is 39 and the
    // object gets N - 1. A return of 0 signals failure and yields an empty object.
    int n = StringFromGUID2(guid, buf, 40);
    if (n <= 1)
        return Tcl_NewObj();
    return Tcl_NewUnicodeObj((const Tcl_UniChar *)buf, n - 1);
}

/* Strings -----------------------------------------------------------------*/

Tcl_Obj *MultiSzToTcl(const WCHAR *multisz, int maxchars)
{
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    if (multisz == nullptr || maxchars == 0)
        return list;
    // A negative MAXCHARS means no limit: the scan then relies on the empty string that ends the
    // block. Zero was handled above and means there is nothing to read.
    const bool limited = maxchars > 0;
    int pos = 0;
    while (!limited || pos < maxchars) {
        const int start = pos;
        while ((!limited || pos < maxchars) && multisz[pos])
            ++pos;
        // An empty string ends the list. "ab", NUL, "c", NUL, NUL gives {ab c}; with a limit of 4
        // the result is the same, since a last string cut off by the limit is still kept.
        if (pos == start)
            break;
        Tcl_ListObjAppendElement(nullptr, list,
                                 Tcl_NewUnicodeObj((const Tcl_UniChar *)multisz + start, pos - start));
        ++pos; /* the NUL, or past the limit */
    }
    return list;
}

int TclToMultiSz(Tcl_Interp *interp, Tcl_Obj *obj, WCHAR **multisz, int *nchars)
{
    int n;
    Tcl_Obj **elems;
    if (obj == nullptr)
        return NeedValue(interp);
    if (Tcl_ListObjGetElements(interp, obj, &n, &elems) != TCL_OK)
        return TCL_ERROR;
    // Starts at 1 for the NUL that closes the block; each string then adds its length and its own
    // NUL. {ab c} needs 1 + 3 + 2 = 6 characters, and an empty list needs just 1.
    size_t total = 1;
    for (int i = 0; i < n; ++i)
        total += (size_t)Tcl_GetCharLength(elems[i]) + 1;
    // Ownership of the block passes to the caller through MULTISZ. Allocation does not return on
    // failure, so there is no NULL check.
    WCHAR *block = (WCHAR *)HeapAllocOrPanic(total * sizeof(WCHAR));
    WCHAR *p = block;
    for (int i = 0; i < n; ++i) {
        int len;
        const Tcl_UniChar *s = Tcl_GetUnicodeFromObj(elems[i], &len);
        memcpy(p, s, (size_t)len * sizeof(WCHAR));
        p += len;
        *p++ = 0;
    }
    *p = 0;
    *multisz = block;
    // The count includes every NUL, the closing one too. NCHARS may be NULL when the caller does
    // not need it.
    if (nchars)
        *nchars = (int)total;
    return TCL_OK;
}

// The length is in bytes, as in a counted Windows string, and no terminating NUL is needed. An odd
// last byte is dropped by the division.
Tcl_Obj *CountedWideToTcl(const WCHAR *buffer, unsigned nbytes)
{
    if (buffer == nullptr)
        return Tcl_NewObj();
    return Tcl_NewUnicodeObj((const Tcl_UniChar *)buffer, (int)(nbytes / 2));
}

// Nothing is copied: BUFFER points into the string representation of OBJ, so it must not be freed
// and is good only while OBJ stays alive and keeps that representation.
int TclToCountedWide(Tcl_Interp *interp, Tcl_Obj *obj, WCHAR **buffer, USHORT *length,
                     USHORT *maxlength)
{
    if (obj == nullptr)
        return NeedValue(interp);
    int n;
    Tcl_UniChar *s = Tcl_GetUnicodeFromObj(obj, &n);
    // The lengths are byte counts in a USHORT: 32767 characters make 65534 bytes, which fits,
    // while one more would wrap to 0.
    if (n > 32767)
        return RaiseExtensionError(interp, nullptr, MORVEL_ERROR_LIMIT);
    *buffer = (WCHAR *)s;
    *length = *maxlength = (USHORT)(n * 2);
    return TCL_OK;
}

/* Registry values ---------------------------------------------------------*/

/* The string of a registry string value: NBYTES / 2 characters, less one
 * trailing NUL. */
static Tcl_Obj *RegStringToTcl(const BYTE *data, DWORD nbytes)
{
    DWORD nchars = nbytes / 2;
    if (data == nullptr || nchars == 0)
        return Tcl_NewObj();
    WCHAR last;
    // Copied bytewise because registry data arrives as a plain byte pointer with no promise of
    // WCHAR alignment. Data stored without a NUL keeps all its characters; "ab" plus NUL is 6
    // bytes, 3 characters, of which 2 remain.
    memcpy(&last, data + (nchars - 1) * 2, 2);
    if (last == 0)
        --nchars;
    return Tcl_NewUnicodeObj((const Tcl_UniChar *)data, (int)nchars);
}

// Returns NULL so that RegValueToTcl can set the message and leave in one statement.
static Tcl_Obj *BadRegValue(Tcl_Interp *interp)
{
    Fail(interp, "Badly formatted registry value");
    return nullptr;
}

// Returns {type value}, or NULL with a message when a DWORD or QWORD has the wrong size. A type
// without a name here is given by its number, with the raw bytes as value.
Tcl_Obj *RegValueToTcl(Tcl_Interp *interp, DWORD type, const BYTE *data, DWORD nbytes)
{
    // With the length forced to 0, missing data gives an empty string, list or byte array, and
    // fails the size checks of the numeric types before anything is copied from the NULL pointer.
    if (data == nullptr)
        nbytes = 0;
    const char *name = nullptr;
    Tcl_Obj *value;
    switch (type) {
    case REG_SZ:
        name = "sz";
        value = RegStringToTcl(data, nbytes);
        break;
    case REG_EXPAND_SZ:
        name = "expand_sz";
        value = RegStringToTcl(data, nbytes);
        break;
    case REG_LINK:
        name = "link";
        value = RegStringToTcl(data, nbytes);
        break;
    case REG_BINARY:
        name = "binary";
        value = Tcl_NewByteArrayObj(data, (int)nbytes);
        break;
    case REG_DWORD:
    case REG_DWORD_BIG_ENDIAN: {
        if (nbytes != 4)
            return BadRegValue(interp);
        name = type == REG_DWORD ? "dword" : "dword_be";
        DWORD dw;
        memcpy(&dw, data, 4);
        // The value is passed as signed: 0xFFFFFFFF becomes -1.
        value = Tcl_NewLongObj((long)(LONG)dw);
        break;
    }
    case REG_MULTI_SZ:
        name = "multi_sz";
        // The length is converted from bytes to characters. With fewer than two bytes it is 0,
        // which MultiSzToTcl takes as empty and not as unlimited.
        value = MultiSzToTcl((const WCHAR *)data, (int)(nbytes / 2));
        break;
    case REG_QWORD: {
        if (nbytes != 8)
            return BadRegValue(interp);
        name = "qword";
        Tcl_WideInt q;
        memcpy(&q, data, 8);
        value = Tcl_NewWideIntObj(q);
        break;
    }
    default:
        value = Tcl_NewByteArrayObj(data, (int)nbytes);
        break;
    }
    Tcl_Obj *elems[2] = {name ? Tcl_NewStringObj(name, -1) : Tcl_NewWideIntObj(type), value};
    return Tcl_NewListObj(2, elems);
}

/* Objects -----------------------------------------------------------------*/

void DiscardUnusedObj(Tcl_Obj *obj)
{
    // A fresh object has a count of 0, and Tcl frees an object only when a decrement brings the
    // count down to 0, hence the increment first. An object that somebody references is left
    // untouched, and NULL is accepted.
    if (obj && obj->refCount <= 0) {
        Tcl_IncrRefCount(obj);
        Tcl_DecrRefCount(obj);
    }
}
