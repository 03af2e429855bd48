/*
 * values_hooks.cpp --
 *
 *	Test-only access to the value conversions, until commands use them:
 *	  morvel_test::opaque ADDRESS ?TYPE?        OpaqueToTcl
 *	  morvel_test::to_opaque VALUE ?TYPE?       TclToOpaque: the address
 *	  morvel_test::to_opaque_silent VALUE TYPE  the same without an
 *	                                            interpreter: {code address}
 *	  morvel_test::opaque_oneof VALUE TYPES     TclToOpaqueOneOf
 *	  morvel_test::idispatch VALUE              TclToIDispatch
 *	  morvel_test::convert KIND VALUE           a TclTo... converter, the
 *	                                            value converted back
 *	  morvel_test::systemtime_partial VALUE     TclToSystemTime over a record
 *	                                            of 1111s: {code fields}
 *	  morvel_test::bounded VALUE LOW HIGH       TclToBoundedInt
 *	  morvel_test::regvalue TYPE BYTES          RegValueToTcl
 *	  morvel_test::multisz BYTES MAX            MultiSzToTcl over BYTES
 *	  morvel_test::to_multisz LIST              TclToMultiSz: {nchars bytes}
 *	  morvel_test::structs_out                  the output forms of fixed
 *	                                            sample structures, a dict
 */
#include "tests/hooks/hooks.h"
#include <cstring>
#include <string>
#include <vector>

// Runs script values through the value converters and returns what came out, so that a test script
// can check both directions. A handler reads its arguments, calls one converter or a converter and
// its inverse, and leaves the outcome as the Tcl result; wrong argument counts go through Usage,
// whose TCL_ERROR is returned directly. The static MorvelTestCommand after a handler names the
// command that Morveltest_Init creates for it. The handlers share no state, so the commands can
// run in any order.
static int Usage(Tcl_Interp *interp, Tcl_Obj *const objv[], const char *args)
{
    Tcl_WrongNumArgs(interp, 1, objv, args);
    return TCL_ERROR;
}

static int OpaqueObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Tcl_WideInt address;
    if (objc < 2 || objc > 3)
        return Usage(interp, objv, "ADDRESS ?TYPE?");
    if (Tcl_GetWideIntFromObj(interp, objv[1], &address) != TCL_OK)
        return TCL_ERROR;
    // The address goes through intptr_t to reach pointer width from the wide integer. Without TYPE
    // the converter gets a null type name, not an empty one.
    Tcl_SetObjResult(interp, OpaqueToTcl((void *)(intptr_t)address,
                                         objc == 3 ? Tcl_GetString(objv[2]) : nullptr));
    return TCL_OK;
}
static MorvelTestCommand r1("morvel_test::opaque", OpaqueObjCmd);

static int ToOpaqueObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    // Starts at 1 so that a converter which succeeds without storing anything shows up as address
    // 1, distinct from a stored NULL, which reads 0.
    void *p = (void *)1;
    if (objc < 2 || objc > 3)
        return Usage(interp, objv, "VALUE ?TYPE?");
    if (TclToOpaque(interp, objv[1], &p, objc == 3 ? Tcl_GetString(objv[2]) : nullptr) != TCL_OK)
        return TCL_ERROR;
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj((Tcl_WideInt)(intptr_t)p));
    return TCL_OK;
}
static MorvelTestCommand r2("morvel_test::to_opaque", ToOpaqueObjCmd);

static int ToOpaqueSilentObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    void *p = (void *)1;
    if (objc != 3)
        return Usage(interp, objv, "VALUE TYPE");
    // The return code becomes data here, so the command succeeds even when the conversion fails.
    // An address of 1 beside a failure code means that the output was left alone.
    int rc = TclToOpaque(nullptr, objv[1], &p, Tcl_GetString(objv[2]));
    Tcl_Obj *elems[2] = {Tcl_NewIntObj(rc), Tcl_NewWideIntObj((Tcl_WideInt)(intptr_t)p)};
    Tcl_SetObjResult(interp, Tcl_NewListObj(2, elems));
    return TCL_OK;
}
static MorvelTestCommand r3("morvel_test::to_opaque_silent", ToOpaqueSilentObjCmd);

static int OpaqueOneOfObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    void *p = (void *)1;
    int n;
    Tcl_Obj **elems;
    if (objc != 3)
        return Usage(interp, objv, "VALUE TYPES");
    if (Tcl_ListObjGetElements(interp, objv[2], &n, &elems) != TCL_OK)
        return TCL_ERROR;
    // Holds borrowed pointers to the elements' own strings; they need no freeing and are good only
    // while those elements live.
    std::vector<const char *> types;
    for (int i = 0; i < n; ++i)
        types.push_back(Tcl_GetString(elems[i]));
    // An empty TYPES list reaches the converter as count 0 with a null array.
    if (TclToOpaqueOneOf(interp, objv[1], &p, n, n ? types.data() : nullptr) != TCL_OK)
        return TCL_ERROR;
    /* the reset result on success is part of what is tested */
    if (Tcl_GetCharLength(Tcl_GetObjResult(interp)) != 0)
        return TCL_ERROR;
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj((Tcl_WideInt)(intptr_t)p));
    return TCL_OK;
}
static MorvelTestCommand r4("morvel_test::opaque_oneof", OpaqueOneOfObjCmd);

static int IDispatchObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    IDispatch *p = (IDispatch *)1;
    if (objc != 2)
        return Usage(interp, objv, "VALUE");
    if (TclToIDispatch(interp, objv[1], &p) != TCL_OK)
        return TCL_ERROR;
    Tcl_SetObjResult(interp, Tcl_NewWideIntObj((Tcl_WideInt)(intptr_t)p));
    return TCL_OK;
}
static MorvelTestCommand r5("morvel_test::idispatch", IDispatchObjCmd);

/* The layout of LSA_UNICODE_STRING and UNICODE_STRING. */
struct CountedString {
    // As in the Windows structures, both lengths count bytes, not characters: a text of three
    // WCHARs has Length 6.
    USHORT Length;
    USHORT MaximumLength;
    WCHAR *Buffer;
};

// Picks between a ready-made value and the word NULL. The value is built before the call even when
// p is null, so the caller must not dereference p unguarded while building it, and the unused
// object has to be discarded here or it would leak.
static Tcl_Obj *NullOr(const void *p, Tcl_Obj *value)
{
    if (p)
        return value;
    DiscardUnusedObj(value);
    return Tcl_NewStringObj("NULL", -1);
}

// Converts VALUE to the structure named by KIND and back again. Each case sets rc, and sets out
// only when rc is TCL_OK, which is what allows the shared ending to use out without a null check.
static int ConvertObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    // The position in this table is the enum value used by the switch, so both must change
    // together: "luid" is entry 8 and LUID_ is 8. The table is static because Tcl caches a pointer
    // to it in the looked-up object. Unique abbreviations are accepted as well, and an exact
    // "rect" wins over "rect_or_null".
    static const char *const kinds[] = {"rect", "rect_or_null", "point", "coord", "small_rect",
                                        "char_info", "word16", "systemtime", "luid",
                                        "luid_or_null", "uuid_or_null", "counted", nullptr};
    // The trailing underscores matter: an enumerator called plain RECT would hide the Windows type
    // that the cases below declare variables of.
    enum { RECT_, RECT_OR_NULL, POINT_, COORD_, SMALL_RECT_, CHAR_INFO_, WORD16, SYSTEMTIME_,
           LUID_, LUID_OR_NULL, UUID_OR_NULL, COUNTED };
    int kind;
    if (objc != 3)
        return Usage(interp, objv, "KIND VALUE");
    if (Tcl_GetIndexFromObj(interp, objv[1], kinds, "kind", 0, &kind) != TCL_OK)
        return TCL_ERROR;
    Tcl_Obj *v = objv[2];
    Tcl_Obj *out = nullptr;
    int rc = TCL_ERROR;
    switch (kind) {
    case RECT_: {
        RECT r;
        if ((rc = TclToRect(interp, v, &r)) == TCL_OK)
            out = RectToTcl(r);
        break;
    }
    case RECT_OR_NULL: {
        // The converter gets the address of the pointer, not just of the storage, so it can report
        // a null value by clearing r; otherwise r is expected to lead to the filled record.
        RECT storage, *r = &storage;
        if ((rc = TclToRectOrNull(interp, v, &r)) == TCL_OK)
            out = r ? RectToTcl(*r) : Tcl_NewStringObj("NULL", -1);
        break;
    }
    case POINT_: {
        POINT p;
        if ((rc = TclToPoint(interp, v, &p)) == TCL_OK)
            out = PointToTcl(p);
        break;
    }
    case COORD_: {
        COORD c;
        if ((rc = TclToConsoleCoord(interp, v, &c)) == TCL_OK)
            out = CoordToTcl(c);
        break;
    }
    case SMALL_RECT_: {
        SMALL_RECT r;
        if ((rc = TclToSmallRect(interp, v, &r)) == TCL_OK)
            out = SmallRectToTcl(r);
        break;
    }
    case CHAR_INFO_: {
        CHAR_INFO ci;
        if ((rc = TclToCharInfo(interp, v, &ci)) == TCL_OK) {
            Tcl_Obj *elems[2] = {Tcl_NewIntObj(ci.Char.UnicodeChar), Tcl_NewIntObj(ci.Attributes)};
            out = Tcl_NewListObj(2, elems);
        }
        break;
    }
    case WORD16: {
        WORD w;
        // WORD is unsigned, so 65535 comes back as 65535 and not as -1.
        if ((rc = TclToWord16(interp, v, &w)) == TCL_OK)
            out = Tcl_NewIntObj(w);
        break;
    }
    case SYSTEMTIME_: {
        SYSTEMTIME st;
        // Fills every field with 0x5555, so one that the converter leaves unset reads 21845
        // instead of a random or plausible number.
        memset(&st, 0x55, sizeof(st));
        if ((rc = TclToSystemTime(interp, v, &st)) == TCL_OK) {
            out = SystemTimeToTcl(st);
            // Added as an extra last element, so the script can tell whether wDayOfWeek was set:
            // 21845 here means it was not.
            Tcl_ListObjAppendElement(nullptr, out, Tcl_NewIntObj(st.wDayOfWeek));
        }
        break;
    }
    case LUID_: {
        LUID l;
        if ((rc = TclToLuid(interp, v, &l)) == TCL_OK)
            out = LuidToTcl(l);
        break;
    }
    case LUID_OR_NULL: {
        LUID storage, *l = &storage;
        if ((rc = TclToLuidOrNull(interp, v, &l)) == TCL_OK)
            out = l ? LuidToTcl(*l) : Tcl_NewStringObj("NULL", -1);
        break;
    }
    case UUID_OR_NULL: {
        UUID storage, *u = &storage;
        // The inner test on u guards the dereference, since the argument is evaluated before
        // NullOr looks at the pointer.
        if ((rc = TclToUuidOrNull(interp, v, &u)) == TCL_OK)
            out = NullOr(u, u ? UuidToTcl(*u) : Tcl_NewObj());
        break;
    }
    case COUNTED: {
        CountedString s;
        if ((rc = TclToCountedString(interp, v, &s)) == TCL_OK) {
            // Both byte lengths are returned next to the text, so a wrong length shows even if the
            // text itself converts back correctly.
            Tcl_Obj *elems[3] = {Tcl_NewIntObj(s.Length), Tcl_NewIntObj(s.MaximumLength),
                                 CountedStringToTcl(&s)};
            out = Tcl_NewListObj(3, elems);
        }
        break;
    }
    }
    if (rc == TCL_OK)
        Tcl_SetObjResult(interp, out);
    return rc;
}
static MorvelTestCommand r6("morvel_test::convert", ConvertObjCmd);

static int SystemTimePartialObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    if (objc != 2)
        return Usage(interp, objv, "VALUE");
    // Fields that still read 1111 afterwards were not written by the converter.
    SYSTEMTIME st = {1111, 1111, 1111, 1111, 1111, 1111, 1111, 1111};
    int rc = TclToSystemTime(interp, objv[1], &st);
    // The record is converted back on failure too, which reveals the fields stored before the
    // error. Any message the converter left is replaced by this list, and the command itself
    // succeeds.
    Tcl_Obj *elems[2] = {Tcl_NewIntObj(rc), SystemTimeToTcl(st)};
    Tcl_SetObjResult(interp, Tcl_NewListObj(2, elems));
    return TCL_OK;
}
static MorvelTestCommand r7("morvel_test::systemtime_partial", SystemTimePartialObjCmd);

static int BoundedObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    int low, high, v = 0;
    if (objc != 4)
        return Usage(interp, objv, "VALUE LOW HIGH");
    // The bounds are read before the value, so a malformed LOW or HIGH is reported first and the
    // value is not looked at.
    if (Tcl_GetIntFromObj(interp, objv[2], &low) != TCL_OK ||
        Tcl_GetIntFromObj(interp, objv[3], &high) != TCL_OK ||
        TclToBoundedInt(interp, objv[1], &v, low, high) != TCL_OK)
        return TCL_ERROR;
    Tcl_SetObjResult(interp, Tcl_NewIntObj(v));
    return TCL_OK;
}
static MorvelTestCommand r8("morvel_test::bounded", BoundedObjCmd);

static int RegValueObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Tcl_WideInt type;
    int n;
    if (objc != 3)
        return Usage(interp, objv, "TYPE BYTES");
    if (Tcl_GetWideIntFromObj(interp, objv[1], &type) != TCL_OK)
        return TCL_ERROR;
    unsigned char *bytes = Tcl_GetByteArrayFromObj(objv[2], &n);
    /* an exact-size copy, so that reading past the value would show */
    std::vector<BYTE> copy(bytes, bytes + n);
    // An empty value is passed as a null pointer with size 0. A null return means that the
    // conversion failed.
    Tcl_Obj *value = RegValueToTcl(interp, (DWORD)type, n ? copy.data() : nullptr, (DWORD)n);
    if (value == nullptr)
        return TCL_ERROR;
    Tcl_SetObjResult(interp, value);
    return TCL_OK;
}
static MorvelTestCommand r9("morvel_test::regvalue", RegValueObjCmd);

static int MultiSzObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    int n, max;
    if (objc != 3)
        return Usage(interp, objv, "BYTES MAX");
    if (Tcl_GetIntFromObj(interp, objv[2], &max) != TCL_OK)
        return TCL_ERROR;
    unsigned char *bytes = Tcl_GetByteArrayFromObj(objv[1], &n);
    // Two extra zero characters end the block even when BYTES has no terminators. With 7 bytes, n
    // / 2 is 3: the block holds 5 characters, 3 are copied, the odd last byte is dropped, and the
    // final 2 stay zero.
    std::vector<WCHAR> block(n / 2 + 2, 0);
    memcpy(block.data(), bytes, (size_t)(n / 2) * 2);
    Tcl_SetObjResult(interp, MultiSzToTcl(block.data(), max));
    return TCL_OK;
}
static MorvelTestCommand r10("morvel_test::multisz", MultiSzObjCmd);

static int ToMultiSzObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    WCHAR *block = nullptr;
    int nchars = 0;
    if (objc != 2)
        return Usage(interp, objv, "LIST");
    if (TclToMultiSz(interp, objv[1], &block, &nchars) != TCL_OK)
        return TCL_ERROR;
    // nchars counts WCHARs, so the byte array is twice as long: 5 characters give 10 bytes. The
    // array takes its own copy, which is why the block, owned by this function after a successful
    // conversion, can be freed straight afterwards.
    Tcl_Obj *elems[2] = {Tcl_NewIntObj(nchars),
                         Tcl_NewByteArrayObj((const unsigned char *)block, nchars * 2)};
    MorvelHeapFree(block);
    Tcl_SetObjResult(interp, Tcl_NewListObj(2, elems));
    return TCL_OK;
}
static MorvelTestCommand r11("morvel_test::to_multisz", ToMultiSzObjCmd);

static int StructsOutObjCmd(ClientData, Tcl_Interp *interp, int objc, Tcl_Obj *const objv[])
{
    Tcl_Obj *d = Tcl_NewDictObj();
    // The dictionary must stay unshared while it is filled, so it becomes the result only after
    // the last put. Using a key twice would silently replace the earlier sample.
    auto put = [d](const char *key, Tcl_Obj *value) {
        Tcl_DictObjPut(nullptr, d, Tcl_NewStringObj(key, -1), value);
    };
    // The fields differ from one another and include negative numbers, so swapped members or a
    // lost sign would be visible.
    put("rect", RectToTcl(RECT{1, -2, 3, 4}));
    put("point", PointToTcl(POINT{-5, 6}));
    put("coord", CoordToTcl(COORD{7, 8}));
    put("small_rect", SmallRectToTcl(SMALL_RECT{-1, 2, 3, 4}));
    CONSOLE_SCREEN_BUFFER_INFO csbi = {{80, 25}, {3, 4}, 0x1F, {0, 1, 79, 24}, {120, 50}};
    put("csbi", ConsoleScreenBufferInfoToTcl(csbi));
    // 255 and 0xFFFFFFFF are what Windows reports for an unknown charge and an unknown remaining
    // time; the latter also shows whether the field is treated as signed.
    SYSTEM_POWER_STATUS ps = {1, 8, 255, 0, 0xFFFFFFFF, 3600};
    put("power", SystemPowerStatusToTcl(ps));
    // The third member is the day of the week and the fourth the day of the month. 29 February
    // 2011 and second 60 do not exist, so the sample comes out unchanged only if the fields are
    // copied without calendar checks.
    put("systemtime", SystemTimeToTcl(SYSTEMTIME{2011, 2, 2, 29, 23, 59, 60, 999}));
    // The low part comes first and has its top bit set, so sign extension into the high part would
    // show; combined, the value is 0x1234DEADBEEF.
    put("luid", LuidToTcl(LUID{0xDEADBEEF, 0x1234}));
    // One sample goes through both converters, so their output forms can be compared directly.
    const GUID g = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
    put("guid", GuidToTcl(g));
    put("uuid", UuidToTcl(g));
    Tcl_SetObjResult(interp, d);
    return TCL_OK;
}
static MorvelTestCommand r12("morvel_test::structs_out", StructsOutObjCmd);
