/*
 * result_test.cpp --
 *
 *	The result record converted directly: every presentation kind, the
 *	failure tests and their errorCode lists, the unknown kinds, the
 *	completion code, ownership (buffers, VARIANTs, task memory) and the
 *	VARIANT conversion hook.
 */
#include <gtest/gtest.h>
#include "tests/native/interp_helpers.h"
#include "core/morvel.h"
#include <string>

namespace {


/* The errorCode list of a Windows error, as the error routines build it. */
std::string Win32ErrorCode(DWORD code)
{
    // The new list arrives with no reference. One is taken while its string is copied out, and
    // dropping it frees the list.
    Tcl_Obj *list = WindowsErrorCodeList(code, nullptr);
    Tcl_IncrRefCount(list);
    std::string s = Tcl_GetString(list);
    Tcl_DecrRefCount(list);
    return s;
}

/* Records for the tables of cases. */
MorvelResult IntRecord(MorvelResultType kind, int v)
{
    // Value-initialised so that bytes the setter leaves alone are zero; the kind then comes from
    // the setter.
    MorvelResult r{};
    r.SetInt(kind, v);
    return r;
}
MorvelResult UintRecord(MorvelResultType kind, DWORD v)
{
    MorvelResult r{};
    r.SetUint(kind, v);
    return r;
}
MorvelResult Int64Record(MorvelResultType kind, Tcl_WideInt v)
{
    MorvelResult r{};
    r.SetInt64(kind, v);
    return r;
}
MorvelResult PtrRecord(MorvelResultType kind, void *p)
{
    MorvelResult r{};
    r.SetPtr(kind, p);
    return r;
}
MorvelResult DoubleRecord(double v)
{
    MorvelResult r{};
    r.SetDouble(v);
    return r;
}

/* Converts R and returns {code, result}. */
std::pair<int, std::string> Convert(MorvelResult r)
{
    // R is a copy, so only the copy is spent. The caller's record keeps its old kind and pointer,
    // and after a kind that frees its buffer that pointer is stale: refill the record before
    // converting or clearing it again.
    Tcl_Interp *interp = FreshInterp();
    int rc = MorvelSetResult(interp, &r);
    return {rc, ResultOf(interp)};
}

// A zeroed record is not an empty success. Its kind is an error of its own, so a case that forgets
// to fill the record in is reported instead of passing silently.
TEST(Result, ZeroRecordIsABadFunctionCode)
{
    Tcl_Interp *interp = FreshInterp();
    MorvelResult r{};
    EXPECT_EQ(TCL_ERROR, MorvelSetResult(interp, &r));
    EXPECT_EQ("Invalid or unknown function code passed to Win32 API dispatcher.", ResultOf(interp));
    EXPECT_EQ("MORVEL 7 {Invalid or unknown function code passed to Win32 API dispatcher.}",
              ErrorCodeOf(interp));
}

TEST(Result, UnknownKinds)
{
    // Values outside the known kinds, with -1 covering the negative side, must reach the fallback
    // error. The cast bypasses the setters, which take a proper kind.
    for (int kind : {34, 50, 1000, -1}) {
        Tcl_Interp *interp = FreshInterp();
        MorvelResult r{};
        r.kind = (MorvelResultType)kind;
        EXPECT_EQ(TCL_ERROR, MorvelSetResult(interp, &r)) << kind;
        EXPECT_EQ("Unknown MorvelResultType type code passed to MorvelSetResult", ResultOf(interp)) << kind;
    }
}

TEST(Result, Integers)
{
    // The same bits print differently by kind: -1 stays "-1" as RK_INT32 but becomes 4294967295 as
    // RK_UINT32. RK_BOOLEAN reduces a nonzero value to 1, so 42 gives "1".
    struct Case {
        MorvelResult r;
        const char *expect;
    } cases[] = {
        {IntRecord(RK_INT32, -1), "-1"},
        {IntRecord(RK_UINT32, -1), "4294967295"},
        {Int64Record(RK_INT64, 0x100000001ll), "4294967297"},
        {Int64Record(RK_UINTPTR, 0x123456789ll), "4886718345"},
        {IntRecord(RK_NONZERO_INT, 12), "12"},
        {IntRecord(RK_INT_UNLESS_MINUS1, 0), "0"},
        {IntRecord(RK_BOOLEAN, 42), "1"},
        {IntRecord(RK_BOOLEAN, 0), "0"},
        {DoubleRecord(2.5), "2.5"},
    };
    for (const Case &c : cases) {
        auto [rc, text] = Convert(c.r);
        EXPECT_EQ(TCL_OK, rc) << c.r.kind;
        EXPECT_EQ(c.expect, text) << c.r.kind;
    }
    MorvelResult ft{};
    // FILETIME lists its low half first, so the expected number is 0x0123456789ABCDEF in decimal.
    // Swapped halves would give a different value.
    ft.SetFileTime(FILETIME{0x89ABCDEF, 0x01234567});
    EXPECT_EQ("81985529216486895", Convert(ft).second);
}

// Each record holds the failure value of its kind: 0, -1, NULL or INVALID_HANDLE_VALUE.
// RK_LAST_ERROR fails whatever it holds. The code comes from the thread's last error, and a last
// error of 0 is reported as 87, so a failure cannot carry the success code.
TEST(Result, LastErrorFailures)
{
    struct Case {
        MorvelResult r;
        DWORD last_error;
        DWORD reported;
    } cases[] = {
        {IntRecord(RK_OK_UNLESS_FALSE, 0), 5, 5},
        {IntRecord(RK_NONZERO_INT, 0), 6, 6},
        {IntRecord(RK_INT_UNLESS_MINUS1, -1), 2, 2},
        {PtrRecord(RK_HANDLE_OR_ERROR, nullptr), 0, 87},
        {PtrRecord(RK_HGLOBAL_OR_ERROR, nullptr), 8, 8},
        {PtrRecord(RK_HDC_OR_ERROR, nullptr), 8, 8},
        {PtrRecord(RK_HMONITOR_OR_ERROR, nullptr), 8, 8},
        {PtrRecord(RK_SC_HANDLE_OR_ERROR, nullptr), 1060, 1060},
        {PtrRecord(RK_HDESK_OR_ERROR, nullptr), 5, 5},
        {PtrRecord(RK_HWINSTA_OR_ERROR, nullptr), 5, 5},
        {PtrRecord(RK_VOIDPTR_OR_ERROR, nullptr), 5, 5},
        {PtrRecord(RK_LSA_HANDLE_OR_ERROR, nullptr), 5, 5},
        {PtrRecord(RK_AUTH_IDENTITY_OR_ERROR, nullptr), 5, 5},
        {PtrRecord(RK_HANDLE_UNLESS_INVALID, INVALID_HANDLE_VALUE), 2, 2},
        {PtrRecord(RK_HDEVINFO_OR_ERROR, INVALID_HANDLE_VALUE), 13, 13},
        {PtrRecord(RK_LAST_ERROR, nullptr), 0, 87},
        {PtrRecord(RK_LAST_ERROR, nullptr), 1460, 1460},
    };
    for (const Case &c : cases) {
        Tcl_Interp *interp = FreshInterp();
        Tcl_SetObjResult(interp, Tcl_NewStringObj("stale", -1));
        // Conversion spends the record, so it works on a copy and the const table entry stays
        // intact.
        MorvelResult r = c.r;
        // Set directly before the conversion, because other calls in between could overwrite the
        // thread's last error.
        SetLastError(c.last_error);
        EXPECT_EQ(TCL_ERROR, MorvelSetResult(interp, &r)) << r.kind;
        EXPECT_EQ(Win32ErrorCode(c.reported), ErrorCodeOf(interp)) << c.r.kind;
        // The expected text is asked for only after the conversion, so looking it up cannot
        // disturb the last error under test.
        Tcl_Obj *msg = WindowsErrorMessage(c.reported);
        Tcl_IncrRefCount(msg);
        EXPECT_EQ(Tcl_GetString(msg), ResultOf(interp)) << "the result is reset first";
        Tcl_DecrRefCount(msg);
    }
}

TEST(Result, OkUnlessFalseErrorCodeNamesTheSystemText)
{
    Tcl_Interp *interp = FreshInterp();
    MorvelResult r{};
    r.SetInt(RK_OK_UNLESS_FALSE, 0);
    SetLastError(5);
    ASSERT_EQ(TCL_ERROR, MorvelSetResult(interp, &r));
    // The errorCode is parsed back as a list, since its message element contains spaces and would
    // not survive a plain split. The element pointers belong to this object, so it is held until
    // the last comparison.
    Tcl_Obj *ec = Tcl_NewStringObj(ErrorCodeOf(interp).c_str(), -1);
    Tcl_IncrRefCount(ec);
    int n;
    Tcl_Obj **elems;
    ASSERT_EQ(TCL_OK, Tcl_ListObjGetElements(nullptr, ec, &n, &elems));
    ASSERT_EQ(3, n);
    EXPECT_STREQ("MORVEL_WIN32", Tcl_GetString(elems[0]));
    EXPECT_STREQ("5", Tcl_GetString(elems[1]));
    Tcl_Obj *msg = WindowsErrorMessage(5);
    Tcl_IncrRefCount(msg);
    EXPECT_STREQ(Tcl_GetString(msg), Tcl_GetString(elems[2]));
    // Without this the comparison above would also pass if both texts were empty.
    EXPECT_GT(Tcl_GetCharLength(msg), 0);
    Tcl_DecrRefCount(msg);
    Tcl_DecrRefCount(ec);
}

// These kinds carry their status in the record, so no last error is set here. An NTSTATUS is
// translated first, 0xC0000022 becoming Windows error 5, while 0x80070005 under RK_STATUS_CODE is
// reported unchanged. RK_EXTENSION_ERROR is a failure even for code 0.
TEST(Result, StatusKinds)
{
    struct Case {
        MorvelResult r;
        int rc;
        std::string errorcode;
    } cases[] = {
        {UintRecord(RK_STATUS_CODE, 0), TCL_OK, ""},
        {UintRecord(RK_STATUS_CODE, 5), TCL_ERROR, Win32ErrorCode(5)},
        {UintRecord(RK_STATUS_CODE, 0x80070005), TCL_ERROR, Win32ErrorCode(0x80070005)},
        {UintRecord(RK_NTSTATUS, 0), TCL_OK, ""},
        {UintRecord(RK_NTSTATUS, 0xC0000022), TCL_ERROR, Win32ErrorCode(5)},
        {UintRecord(RK_NETPROVIDER_STATUS, 0), TCL_OK, ""},
        {UintRecord(RK_NETPROVIDER_STATUS, 53), TCL_ERROR, Win32ErrorCode(53)},
        {IntRecord(RK_EXTENSION_ERROR, 13), TCL_ERROR, "MORVEL 13 {Value is out of range.}"},
        {IntRecord(RK_EXTENSION_ERROR, 0), TCL_ERROR, "MORVEL 0 {No error.}"},
    };
    for (const Case &c : cases) {
        Tcl_Interp *interp = FreshInterp();
        MorvelResult r = c.r;
        EXPECT_EQ(c.rc, MorvelSetResult(interp, &r)) << r.kind;
        if (c.rc == TCL_OK)
            EXPECT_EQ("", ResultOf(interp)) << "success leaves the result empty";
        else
            EXPECT_EQ(c.errorcode, ErrorCodeOf(interp)) << c.r.kind;
    }
}

// One interpreter serves all three conversions, so "kept" has to survive a true RK_OK_UNLESS_FALSE
// and a NULL RK_WIDE_TEXT before RK_NOTHING finally clears it.
TEST(Result, EmptyKindsLeaveTheResultAlone)
{
    Tcl_Interp *interp = FreshInterp();
    Tcl_SetObjResult(interp, Tcl_NewStringObj("kept", -1));
    MorvelResult r{};
    r.SetInt(RK_OK_UNLESS_FALSE, 1);
    EXPECT_EQ(TCL_OK, MorvelSetResult(interp, &r));
    EXPECT_EQ("kept", ResultOf(interp));
    r.SetPtr(RK_WIDE_TEXT, nullptr);
    EXPECT_EQ(TCL_OK, MorvelSetResult(interp, &r));
    EXPECT_EQ("kept", ResultOf(interp));
    r.SetNothing();
    EXPECT_EQ(TCL_OK, MorvelSetResult(interp, &r));
    EXPECT_EQ("", ResultOf(interp)) << "RK_NOTHING resets";
}

// The stored code is returned as it is, TCL_BREAK included, and the result already in the
// interpreter is left alone, even for TCL_ERROR.
TEST(Result, CompletionCode)
{
    Tcl_Interp *interp = FreshInterp();
    Tcl_SetObjResult(interp, Tcl_NewStringObj("set by the case", -1));
    MorvelResult r{};
    r.SetCompletionCode(TCL_ERROR);
    EXPECT_EQ(TCL_ERROR, MorvelSetResult(interp, &r));
    EXPECT_EQ("set by the case", ResultOf(interp));
    r.SetCompletionCode(TCL_BREAK);
    EXPECT_EQ(TCL_BREAK, MorvelSetResult(interp, &r));
}

// An opaque value prints as the decimal address followed by its type name. The address needs more
// than 32 bits, so a truncating conversion would show up as 591751049 instead of 4886718345.
TEST(Result, OpaqueKinds)
{
    struct Case {
        MorvelResultType kind;
        const char *type;
    } cases[] = {
        {RK_WINDOW, "HWND"},
        {RK_HANDLE_OR_ERROR, "HANDLE"},
        {RK_HANDLE_UNLESS_INVALID, "HANDLE"},
        {RK_HGLOBAL_OR_ERROR, "HGLOBAL"},
        {RK_HDC_OR_ERROR, "HDC"},
        {RK_HMONITOR_OR_ERROR, "HMONITOR"},
        {RK_SC_HANDLE_OR_ERROR, "SC_HANDLE"},
        {RK_HDESK_OR_ERROR, "HDESK"},
        {RK_HWINSTA_OR_ERROR, "HWINSTA"},
        {RK_VOIDPTR, "void*"},
        {RK_VOIDPTR_OR_ERROR, "void*"},
        {RK_LSA_HANDLE_OR_ERROR, "LSA_HANDLE"},
        {RK_AUTH_IDENTITY_OR_ERROR, "SEC_WINNT_AUTH_IDENTITY_W*"},
        {RK_HDEVINFO_OR_ERROR, "HDEVINFO"},
    };
    for (const Case &c : cases) {
        MorvelResult r{};
        r.SetPtr(c.kind, (void *)(uintptr_t)0x123456789ull);
        auto [rc, text] = Convert(r);
        EXPECT_EQ(TCL_OK, rc) << c.kind;
        EXPECT_EQ(std::string("4886718345 ") + c.type, text) << c.kind;
    }
    /* NULL is a value where it is not the failure */
    for (MorvelResultType kind : {RK_WINDOW, RK_HANDLE_UNLESS_INVALID, RK_VOIDPTR, RK_HDEVINFO_OR_ERROR}) {
        // NULL fails for the other kinds ending in OR_ERROR, but these four either cannot fail or
        // use INVALID_HANDLE_VALUE as their failure.
        MorvelResult r{};
        r.SetPtr(kind, nullptr);
        auto [rc, text] = Convert(r);
        EXPECT_EQ(TCL_OK, rc) << kind;
        // The type names differ, so only the leading digit is compared. An empty string yields a
        // zero character here and fails the check.
        EXPECT_EQ('0', text[0]) << kind;
    }
    MorvelResult r{};
    r.SetPtr(RK_HANDLE_UNLESS_INVALID, nullptr);
    EXPECT_EQ("0 HANDLE", Convert(r).second);

    // For these two kinds the type name comes with the pointer. A missing name falls back to
    // void*, whether or not the pointer is NULL, and a NULL interface is a value, not a failure.
    r.SetTypedPtr(RK_INTERFACE_PTR, (void *)16, "IDispatch");
    EXPECT_EQ("16 IDispatch", Convert(r).second);
    r.SetTypedPtr(RK_INTERFACE_PTR, nullptr, nullptr);
    EXPECT_EQ("0 void*", Convert(r).second);
    r.SetTypedPtr(RK_TYPED_PTR, (void *)32, "MemLifo*");
    EXPECT_EQ("32 MemLifo*", Convert(r).second);
    r.SetTypedPtr(RK_TYPED_PTR, (void *)32, nullptr);
    EXPECT_EQ("32 void*", Convert(r).second);
}

TEST(Result, TextAndBytes)
{
    MorvelResult r{};
    // The count limits the text: 5 units of "hello world" give "hello", while -1 reads up to the
    // terminator. The buffers are literals, so these kinds must only borrow them and never free
    // them.
    r.SetPtr(RK_WIDE_TEXT, L"hello world", 5);
    EXPECT_EQ("hello", Convert(r).second);
    r.SetPtr(RK_WIDE_TEXT, L"h\u00e9", -1);
    // U+00E9 is one wide unit but two bytes, C3 A9, in the UTF-8 that Tcl returns.
    EXPECT_EQ("h\xc3\xa9", Convert(r).second);
    r.SetPtr(RK_NARROW_TEXT, "narrow text", 6);
    EXPECT_EQ("narrow", Convert(r).second);
    r.SetPtr(RK_NARROW_TEXT, "whole", -1);
    EXPECT_EQ("whole", Convert(r).second);
    // With a count of 4, NULL must be recognised before the count is used, or the conversion would
    // read from address zero.
    r.SetPtr(RK_NARROW_TEXT, nullptr, 4);
    EXPECT_EQ(std::make_pair(TCL_OK, std::string()), Convert(r));

    Tcl_Interp *interp = FreshInterp();
    // The embedded zero byte shows that RK_BYTES goes by its count and does not stop as text
    // would.
    r.SetPtr(RK_BYTES, "\x01\x00\x02", 3);
    ASSERT_EQ(TCL_OK, MorvelSetResult(interp, &r));
    int n;
    unsigned char *b = Tcl_GetByteArrayFromObj(Tcl_GetObjResult(interp), &n);
    ASSERT_EQ(3, n);
    EXPECT_EQ(0, memcmp(b, "\x01\x00\x02", 3));
    EXPECT_EQ(RK_NOTHING, r.kind) << "a converted record is spent";
}

TEST(Result, HeapBuffersAreConvertedAndReleased)
{
    // The record takes over the block. The count of 4 cuts the converted text to "from" but has no
    // bearing on the release, which covers the whole block.
    char *narrow = HeapCopyNarrowString("from the heap", -1);
    MorvelResult r{};
    r.SetPtr(RK_NARROW_TEXT_FREED, narrow, 4);
    EXPECT_EQ("from", Convert(r).second);

    // Five letters and the terminator make 6 units.
    WCHAR *wide = (WCHAR *)HeapAllocOrPanic(6 * sizeof(WCHAR));
    wcscpy(wide, L"wide!");
    r.SetPtr(RK_WIDE_TEXT_FREED, wide, -1);
    Tcl_Interp *interp = FreshInterp();
    EXPECT_EQ(TCL_OK, MorvelSetResult(interp, &r));
    EXPECT_EQ("wide!", ResultOf(interp));
    EXPECT_EQ(RK_NOTHING, r.kind);
    /* spent: a second conversion or clear does no harm */
    EXPECT_EQ(TCL_OK, MorvelSetResult(interp, &r));
    MorvelClearResult(&r);

    // A NULL buffer in a freed kind converts without error, so callers need no test of their own
    // before storing one.
    r.SetPtr(RK_WIDE_TEXT_FREED, nullptr);
    EXPECT_EQ(TCL_OK, Convert(r).first);
    // Clearing is how an unconverted record gives up its buffer; no interpreter is involved.
    r.SetPtr(RK_NARROW_TEXT_FREED, HeapCopyNarrowString("discarded", -1));
    MorvelClearResult(&r);
    EXPECT_EQ(RK_NOTHING, r.kind);
}

TEST(Result, TaskMemoryKinds)
{
    // Seven letters and the terminator. The text must come from the COM task allocator, because
    // the record releases it as task memory.
    WCHAR *text = (WCHAR *)CoTaskMemAlloc(8 * sizeof(WCHAR));
    wcscpy(text, L"taskmem");
    MorvelResult r{};
    r.SetPtr(RK_TASKMEM_TEXT, text);
    EXPECT_EQ("taskmem", Convert(r).second);

    Tcl_Interp *interp = FreshInterp();
    Tcl_SetObjResult(interp, Tcl_NewStringObj("stale", -1));
    // Unlike a NULL RK_WIDE_TEXT, which leaves the old result in place, this kind empties it.
    r.SetPtr(RK_TASKMEM_TEXT, nullptr);
    EXPECT_EQ(TCL_OK, MorvelSetResult(interp, &r));
    EXPECT_EQ("", ResultOf(interp)) << "a NULL task-memory string resets the result";

    /* two items of 5 and 3 bytes, then the zero count */
    static const BYTE idl[] = {5, 0, 'a', 'b', 'c', 3, 0, 'd', 0, 0, 0xEE, 0xEE};
    // The record frees its list, so the static array is copied into task memory first.
    BYTE *mem = (BYTE *)CoTaskMemAlloc(sizeof(idl));
    memcpy(mem, idl, sizeof(idl));
    r.SetPtr(RK_ITEMIDLIST, mem);
    ASSERT_EQ(TCL_OK, MorvelSetResult(interp, &r));
    int n;
    unsigned char *b = Tcl_GetByteArrayFromObj(Tcl_GetObjResult(interp), &n);
    // Each count includes its own two bytes, so the length is 5 + 3 + 2 = 10. The two 0xEE bytes
    // behind the terminator must not be returned.
    ASSERT_EQ(10, n) << "the list up to and including its terminating zero count";
    EXPECT_EQ(0, memcmp(b, idl, 10));

    Tcl_SetObjResult(interp, Tcl_NewStringObj("stale", -1));
    r.SetPtr(RK_ITEMIDLIST, nullptr);
    EXPECT_EQ(TCL_OK, MorvelSetResult(interp, &r));
    EXPECT_EQ("", ResultOf(interp));
}

TEST(Result, Structures)
{
    MorvelResult r{};
    r.SetRect(RECT{-1, 2, 300, 4});
    EXPECT_EQ("-1 2 300 4", Convert(r).second);
    r.SetPoint(POINT{7, -8});
    EXPECT_EQ("7 -8", Convert(r).second);
    // The fields run year, month, day of week, day, so the 4 is the weekday that the result leaves
    // out.
    r.SetSystemTime(SYSTEMTIME{2024, 2, 4, 29, 13, 14, 15, 999});
    EXPECT_EQ("2024 2 29 13 14 15 999", Convert(r).second) << "no day of week";
    // LUID lists its low part first but prints the high part first: 999 is 3e7 and lands on the
    // right. A negative high part prints as its unsigned bits, -2 giving fffffffe.
    r.SetLuid(LUID{999, 0});
    EXPECT_EQ("00000000-000003e7", Convert(r).second);
    r.SetLuid(LUID{0xFFFFFFFF, -2});
    EXPECT_EQ("fffffffe-ffffffff", Convert(r).second);
    const GUID g = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
    r.SetGuid(g);
    EXPECT_EQ("{00020400-0000-0000-C000-000000000046}", Convert(r).second);
    // The same value as a UUID has no braces and uses lower-case digits.
    r.SetUuid(g);
    EXPECT_EQ("00020400-0000-0000-c000-000000000046", Convert(r).second);
}

TEST(Result, Objects)
{
    Tcl_Obj *items[3] = {Tcl_NewStringObj("a b", -1), Tcl_NewIntObj(2), Tcl_NewObj()};
    MorvelResult r{};
    // The record is given the array's address, so it has to be converted while the array is still
    // in scope.
    r.SetObjArray(3, items);
    EXPECT_EQ("{a b} 2 {}", Convert(r).second);
    r.SetObjArray(0, nullptr);
    EXPECT_EQ(std::make_pair(TCL_OK, std::string()), Convert(r));

    Tcl_Obj *obj = Tcl_NewStringObj("itself", -1);
    // The test's own reference keeps the object alive, so its address can still be compared and
    // the object outlives the interpreter's result.
    Tcl_IncrRefCount(obj);
    Tcl_Interp *interp = FreshInterp();
    r.SetObj(obj);
    EXPECT_EQ(TCL_OK, MorvelSetResult(interp, &r));
    // Pointer equality: the object itself becomes the result, not a copy of its text.
    EXPECT_EQ(obj, Tcl_GetObjResult(interp));
    Tcl_ResetResult(interp);
    Tcl_DecrRefCount(obj);
}

/* An IUnknown that counts its references. */
struct CountedUnknown : IDispatch {
    // Starts with the reference its creator holds. Release only counts and never deletes, so the
    // object can live on the stack and be read after the count reaches 0.
    LONG refs = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void **out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR *, UINT, LCID, DISPID *) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS *, VARIANT *,
                                     EXCEPINFO *, UINT *) override
    {
        return E_NOTIMPL;
    }
};

/* A stand-in for the COM subject's conversion: {vt} or {vt value}. */
Tcl_Obj *FakeVariantToObj(Tcl_Interp *interp, VARIANT *var)
{
    Tcl_Obj *list = Tcl_NewListObj(0, nullptr);
    // The by-reference flag is removed only from the number reported. The switch below sees the
    // full type, so a by-reference value takes the default branch and yields its type alone.
    Tcl_ListObjAppendElement(nullptr, list, Tcl_NewIntObj(V_VT(var) & ~VT_BYREF));
    switch (V_VT(var)) {
    case VT_I4:
        Tcl_ListObjAppendElement(nullptr, list, Tcl_NewIntObj(V_I4(var)));
        break;
    case VT_DISPATCH:
        Tcl_ListObjAppendElement(nullptr, list, OpaqueToTcl(V_DISPATCH(var), "IDispatch"));
        break;
    case VT_ERROR:
        // Nothing has referenced the list yet, so this call frees it. The hook signals failure
        // with NULL and a message, and leaves the VARIANT for its caller to release.
        Tcl_DecrRefCount(list);
        Tcl_SetObjResult(interp, Tcl_NewStringObj("cannot convert", -1));
        return nullptr;
    default:
        break;
    }
    return list;
}

// No AddRef is made: the VARIANT takes over the reference the caller had, and copying the
// structure does not count another.
VARIANT DispatchVariant(IDispatch *disp)
{
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_DISPATCH;
    V_DISPATCH(&v) = disp;
    return v;
}

class VariantHook : public ::testing::Test {
protected:
    // The hook is a global that other tests share. TearDown also runs after a failed ASSERT, so a
    // replacement never outlives its test.
    void SetUp() override { saved_ = morvel_variant_to_obj; }
    void TearDown() override { morvel_variant_to_obj = saved_; }
    MorvelVariantToObjFn saved_;
};

TEST_F(VariantHook, WithoutTheConversionAVariantFailsAndIsReleased)
{
    morvel_variant_to_obj = nullptr;
    CountedUnknown unk;
    VARIANT v = DispatchVariant(&unk);
    MorvelResult r{};
    r.SetVariant(v);
    Tcl_Interp *interp = FreshInterp();
    EXPECT_EQ(TCL_ERROR, MorvelSetResult(interp, &r));
    // Only the presence of a message is required here, not its wording.
    EXPECT_NE("", ResultOf(interp));
    EXPECT_EQ(0, unk.refs) << "the record's reference is released";
}

TEST_F(VariantHook, InterfaceByValuePassesItsReference)
{
    morvel_variant_to_obj = FakeVariantToObj;
    CountedUnknown unk;
    VARIANT v = DispatchVariant(&unk);
    MorvelResult r{};
    r.SetVariant(v);
    Tcl_Interp *interp = FreshInterp();
    ASSERT_EQ(TCL_OK, MorvelSetResult(interp, &r));
    char expect[64];
    // 9 is VT_DISPATCH. The pointer and its type form one element containing a space, hence the
    // braces.
    snprintf(expect, sizeof(expect), "9 {%lld IDispatch}", (long long)(intptr_t)&unk);
    EXPECT_EQ(expect, ResultOf(interp));
    EXPECT_EQ(1, unk.refs) << "not released: the script owns the reference";

    // Overwritten without VariantClear, because the interface reference has already passed to the
    // script.
    V_VT(&v) = VT_I4;
    V_I4(&v) = -5;
    r.SetVariant(v);
    EXPECT_EQ("3 -5", Convert(r).second);
}

TEST_F(VariantHook, FailedConversionReleasesTheVariant)
{
    morvel_variant_to_obj = FakeVariantToObj;
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_ERROR;
    MorvelResult r{};
    r.SetVariant(v);
    Tcl_Interp *interp = FreshInterp();
    EXPECT_EQ(TCL_ERROR, MorvelSetResult(interp, &r));
    // The hook's own message has to survive; the conversion may not replace it with a general one.
    EXPECT_EQ("cannot convert", ResultOf(interp));
    EXPECT_EQ(RK_NOTHING, r.kind);
}

TEST(Result, ClearReleasesAVariant)
{
    CountedUnknown unk;
    // Two references let the count show a surplus release: one gives 1, two would give 0.
    unk.refs = 2;
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_UNKNOWN;
    V_UNKNOWN(&v) = &unk;
    MorvelResult r{};
    r.SetVariant(v);
    MorvelClearResult(&r);
    EXPECT_EQ(1, unk.refs);
    EXPECT_EQ(RK_NOTHING, r.kind);
    MorvelClearResult(&r);
    EXPECT_EQ(1, unk.refs) << "clearing twice releases once";
}

} // namespace
