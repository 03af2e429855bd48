/*
 * getargs_test.cpp --
 *
 *	The argument parser driven directly: word counting with the optional
 *	marker and the two terminators, the conversion and default of every
 *	format code, NULL destinations, the string-list capacity rule and the
 *	message and errorCode of each failure.
 */
#include <gtest/gtest.h>
#include "tests/native/support.h"
#include "core/morvel.h"
#include <string>
#include <vector>

using namespace MorvelArg;

namespace {

/* Argument words built from strings, released at the end of a test. */
class Words {
public:
    Words(std::initializer_list<const char *> words)
    {
        for (const char *w : words) {
            Tcl_Obj *obj = Tcl_NewStringObj(w, -1);
            Tcl_IncrRefCount(obj);
            objs_.push_back(obj);
        }
    }
    ~Words()
    {
        for (Tcl_Obj *obj : objs_)
            Tcl_DecrRefCount(obj);
    }
    int objc() const { return (int)objs_.size(); }
    Tcl_Obj *const *objv() const { return objs_.data(); }

private:
    std::vector<Tcl_Obj *> objs_;
};

Tcl_Interp *Fresh()
{
    Tcl_Interp *interp = TestInterp();
    Tcl_ResetResult(interp);
    return interp;
}

std::string Result(Tcl_Interp *interp) { return Tcl_GetStringResult(interp); }

std::string ErrorCode(Tcl_Interp *interp)
{
    Tcl_Obj *options = Tcl_GetReturnOptions(interp, TCL_ERROR);
    Tcl_IncrRefCount(options);
    Tcl_Obj *key = Tcl_NewStringObj("-errorcode", -1), *ec = nullptr;
    Tcl_IncrRefCount(key);
    Tcl_DictObjGet(nullptr, options, key, &ec);
    std::string s = ec ? Tcl_GetString(ec) : "";
    Tcl_DecrRefCount(key);
    Tcl_DecrRefCount(options);
    return s;
}

const char *const kBadCount = "MORVEL 4 {Incorrect number of arguments.}";

std::wstring W(const WCHAR *s) { return s ? std::wstring(s) : std::wstring(L"<NULL>"); }

TEST(GetArgs, OptionalMarkerDefaultsTheRest)
{
    Tcl_Interp *interp = Fresh();
    Words w{"7"};
    int a = -1, b = -1, c = -1;
    ASSERT_EQ(TCL_OK, MorvelGetArgs(interp, w.objc(), w.objv(), Int(&a), Optional(), Int(&b),
                                    Int(&c), End()));
    EXPECT_EQ(7, a);
    EXPECT_EQ(0, b);
    EXPECT_EQ(0, c);
}

TEST(GetArgs, EndRejectsExtraWordsStopIgnoresThem)
{
    Tcl_Interp *interp = Fresh();
    Words w{"1", "2", "3"};
    int a, b;
    EXPECT_EQ(TCL_ERROR, MorvelGetArgs(interp, w.objc(), w.objv(), Int(&a), Int(&b), End()));
    EXPECT_EQ("Incorrect number of arguments.", Result(interp));
    EXPECT_EQ(kBadCount, ErrorCode(interp));

    Tcl_ResetResult(interp);
    a = b = 0;
    EXPECT_EQ(TCL_OK, MorvelGetArgs(interp, w.objc(), w.objv(), Int(&a), Int(&b), Stop()));
    EXPECT_EQ(1, a);
    EXPECT_EQ(2, b);
}

TEST(GetArgs, MissingMandatoryWord)
{
    Tcl_Interp *interp = Fresh();
    Words w{"1"};
    int a = 0, b = 0;
    EXPECT_EQ(TCL_ERROR, MorvelGetArgs(interp, w.objc(), w.objv(), Int(&a), Int(&b), End()));
    EXPECT_EQ(kBadCount, ErrorCode(interp));
    EXPECT_EQ(1, a) << "values stored before the failure stay";

    /* even with Stop(): the words the items need must be there */
    Tcl_ResetResult(interp);
    EXPECT_EQ(TCL_ERROR, MorvelGetArgs(interp, w.objc(), w.objv(), Int(&a), Skip(), Stop()));
    EXPECT_EQ(kBadCount, ErrorCode(interp));
}

TEST(GetArgs, NoWordsNoItems)
{
    Tcl_Interp *interp = Fresh();
    EXPECT_EQ(TCL_OK, MorvelGetArgs(interp, 0, nullptr, End()));
    Words w{"x"};
    EXPECT_EQ(TCL_ERROR, MorvelGetArgs(interp, w.objc(), w.objv(), End()));
    EXPECT_EQ(kBadCount, ErrorCode(interp));
    EXPECT_EQ(TCL_OK, MorvelGetArgs(interp, w.objc(), w.objv(), Stop()));
}

TEST(GetArgs, SkipConsumesAWordUnconverted)
{
    Tcl_Interp *interp = Fresh();
    Words w{"not-a-number", "5"};
    int a = 0;
    EXPECT_EQ(TCL_OK, MorvelGetArgs(interp, w.objc(), w.objv(), Skip(), Int(&a), End()));
    EXPECT_EQ(5, a);
}

TEST(GetArgs, EveryScalarCodeConverts)
{
    Tcl_Interp *interp = Fresh();
    Words w{"yes", "2.5", "-3", "0x1FFFFFFFE", "0x123456789ABC", "65535", "42 HWND", "txt"};
    int b = 0;
    double d = 0;
    LONG i = 0;
    DWORD I = 0;
    DWORD_PTR P = 0;
    WORD wd = 0;
    HWND hwnd = nullptr;
    Tcl_Obj *o = nullptr;
    ASSERT_EQ(TCL_OK, MorvelGetArgs(interp, w.objc(), w.objv(), Bool(&b), Double(&d), Int(&i),
                                    Wide32(&I), PtrInt(&P), Word16(&wd), Opaque(&hwnd, "HWND"),
                                    Obj(&o), End()))
        << Result(interp);
    EXPECT_EQ(1, b);
    EXPECT_EQ(2.5, d);
    EXPECT_EQ(-3, i);
    EXPECT_EQ(0xFFFFFFFEu, I) << "only the low 32 bits";
    EXPECT_EQ((DWORD_PTR)0x123456789ABCull, P) << "all 64 bits";
    EXPECT_EQ(65535, wd);
    EXPECT_EQ((HWND)42, hwnd);
    EXPECT_EQ(w.objv()[7], o);
}

TEST(GetArgs, EveryCodeHasItsDefaultWhenAbsent)
{
    Tcl_Interp *interp = Fresh();
    int b = 9, i = 9, I = 9, blen = 9, slen = 9, ulen = 9;
    double d = 9;
    DWORD_PTR P = 9;
    WORD wd = 9;
    void *p = &b;
    unsigned char *bytes = (unsigned char *)&b;
    Tcl_Obj *o = (Tcl_Obj *)&b;
    const char *s = nullptr, *S = nullptr;
    const WCHAR *u = nullptr, *U = nullptr, *E = L"x", *N = L"x";
    ASSERT_EQ(TCL_OK,
              MorvelGetArgs(interp, 0, nullptr, Optional(), Bool(&b), Bytes(&bytes, &blen),
                            Double(&d), Int(&i), Wide32(&I), Obj(&o), Opaque(&p, nullptr),
                            PtrInt(&P), Str(&s), StrLen(&S, &slen), WStr(&u), WStrLen(&U, &ulen),
                            WStrEmptyNull(&E), WStrNullToken(&N), Word16(&wd), End()));
    EXPECT_EQ(0, b);
    EXPECT_EQ(nullptr, bytes);
    EXPECT_EQ(0, blen);
    EXPECT_EQ(0.0, d);
    EXPECT_EQ(0, i);
    EXPECT_EQ(0, I);
    EXPECT_EQ(nullptr, o);
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(0u, P);
    ASSERT_NE(nullptr, s) << "an absent string is empty, never NULL";
    EXPECT_STREQ("", s);
    ASSERT_NE(nullptr, S);
    EXPECT_STREQ("", S);
    EXPECT_EQ(0, slen);
    ASSERT_NE(nullptr, u);
    EXPECT_EQ(0, u[0]);
    ASSERT_NE(nullptr, U);
    EXPECT_EQ(0, U[0]);
    EXPECT_EQ(0, ulen);
    EXPECT_EQ(nullptr, E);
    EXPECT_EQ(nullptr, N);
    EXPECT_EQ(0, wd);
}

TEST(GetArgs, Strings)
{
    Tcl_Interp *interp = Fresh();
    Words w{"abc", "h\xc3\xa9llo", "h\xc3\xa9llo", "", "__null__", "__NULL__", "x"};
    const char *s = nullptr, *S = nullptr;
    int slen = 0, ulen = 0;
    const WCHAR *U = nullptr, *E = L"x", *N1 = L"x", *N2 = nullptr, *E2 = nullptr;
    ASSERT_EQ(TCL_OK, MorvelGetArgs(interp, w.objc(), w.objv(), Str(&s), StrLen(&S, &slen),
                                    WStrLen(&U, &ulen), WStrEmptyNull(&E), WStrNullToken(&N1),
                                    WStrNullToken(&N2), WStrEmptyNull(&E2), End()));
    EXPECT_STREQ("abc", s);
    EXPECT_STREQ("h\xc3\xa9llo", S);
    EXPECT_EQ(6, slen) << "bytes";
    EXPECT_EQ(L"h\u00e9llo", W(U));
    EXPECT_EQ(5, ulen) << "characters";
    EXPECT_EQ(nullptr, E) << "empty string gives NULL";
    EXPECT_EQ(nullptr, N1) << "the null token gives NULL";
    EXPECT_EQ(L"__NULL__", W(N2)) << "the token is case-sensitive";
    EXPECT_EQ(L"x", W(E2));
}

TEST(GetArgs, LengthOnlyAndBytes)
{
    Tcl_Interp *interp = Fresh();
    Tcl_Obj *bin = Tcl_NewByteArrayObj((const unsigned char *)"\x00\x01\x02", 3);
    Tcl_Obj *objv[3] = {bin, Tcl_NewStringObj("abcd", -1), Tcl_NewStringObj("xyz", -1)};
    for (Tcl_Obj *o : objv)
        Tcl_IncrRefCount(o);
    unsigned char *bytes = nullptr;
    int blen = 0, slen = 0, ulen = 0;
    ASSERT_EQ(TCL_OK, MorvelGetArgs(interp, 3, objv, Bytes(&bytes, &blen), StrLen(nullptr, &slen),
                                    WStrLen(nullptr, &ulen), End()));
    EXPECT_EQ(3, blen);
    EXPECT_EQ(0, memcmp(bytes, "\x00\x01\x02", 3));
    EXPECT_EQ(4, slen);
    EXPECT_EQ(3, ulen);
    blen = 0;
    ASSERT_EQ(TCL_OK, MorvelGetArgs(interp, 1, objv, Bytes(nullptr, &blen), End()));
    EXPECT_EQ(3, blen);
    for (Tcl_Obj *o : objv)
        Tcl_DecrRefCount(o);
}

TEST(GetArgs, Word16Bounds)
{
    struct Case {
        const char *word;
        bool ok;
        WORD value;
    } cases[] = {{"65535", true, 65535}, {"0", true, 0},       {"65536", false, 0},
                 {"-1", false, 0},       {"0x10000", false, 0}, {"4294967295", false, 0}};
    for (const Case &c : cases) {
        Tcl_Interp *interp = Fresh();
        Words w{c.word};
        WORD v = 7;
        int rc = MorvelGetArgs(interp, w.objc(), w.objv(), Word16(&v), End());
        if (c.ok) {
            EXPECT_EQ(TCL_OK, rc) << c.word;
            EXPECT_EQ(c.value, v) << c.word;
        } else {
            EXPECT_EQ(TCL_ERROR, rc) << c.word;
            EXPECT_EQ("Value does not fit in 16 bits.", Result(interp)) << c.word;
            EXPECT_EQ("MORVEL 1 {Invalid or badly formatted arguments specified.}", ErrorCode(interp));
        }
    }
}

/* A word that does not convert fails with Tcl's own message, even when the
 * destination is NULL. */
TEST(GetArgs, MalformedWordsFailWithNullDestinations)
{
    struct Case {
        MorvelArgItem item;
        const char *word;
        const char *message;
    } cases[] = {
        {Int(nullptr), "abc", "expected integer but got \"abc\""},
        {Bool(nullptr), "abc", "expected boolean value but got \"abc\""},
        {Double(nullptr), "abc", "expected floating-point number but got \"abc\""},
        {Wide32(nullptr), "abc", "expected integer but got \"abc\""},
        {PtrInt(nullptr), "abc", "expected integer but got \"abc\""},
        {Word16(nullptr), "abc", "expected integer but got \"abc\""},
        {Word16(nullptr), "70000", "Value does not fit in 16 bits."},
        {Opaque(nullptr, "HWND"), "1 HANDLE", "Unexpected type 'HANDLE', expected 'HWND'."},
    };
    for (const Case &c : cases) {
        Tcl_Interp *interp = Fresh();
        Words w{c.word};
        const MorvelArgItem items[2] = {c.item, End()};
        EXPECT_EQ(TCL_ERROR, MorvelGetArgsList(interp, w.objc(), w.objv(), items, 2))
            << (char)c.item.code;
        EXPECT_EQ(c.message, Result(interp)) << (char)c.item.code;
    }
}

TEST(GetArgs, NullDestinationsConvertNothing)
{
    Tcl_Interp *interp = Fresh();
    Words w{"a", "b", "c", "d", "e", "f"};
    EXPECT_EQ(TCL_OK, MorvelGetArgs(interp, w.objc(), w.objv(), Str(nullptr), WStr(nullptr),
                                    WStrEmptyNull(nullptr), WStrNullToken(nullptr), Obj(nullptr),
                                    Bytes(nullptr, nullptr), End()));
}

TEST(GetArgs, Opaque)
{
    Tcl_Interp *interp = Fresh();
    Words w{"NULL", "1234 HANDLE", "99 SC_HANDLE"};
    HANDLE a = (HANDLE)1, b = nullptr;
    void *c = nullptr;
    ASSERT_EQ(TCL_OK, MorvelGetArgs(interp, w.objc(), w.objv(), Opaque(&a, "HANDLE"),
                                    Opaque(&b, "HANDLE"), Opaque(&c, nullptr), End()));
    EXPECT_EQ(nullptr, a);
    EXPECT_EQ((HANDLE)1234, b);
    EXPECT_EQ((void *)99, c);
}

int CountingConverter(Tcl_Interp *interp, Tcl_Obj *obj, int *dest)
{
    if (obj == nullptr) {
        *dest = -100;
        return TCL_OK;
    }
    if (strcmp(Tcl_GetString(obj), "bad") == 0) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("converter says no", -1));
        Tcl_SetErrorCode(interp, "CONVERTER", "NO", (char *)nullptr);
        return TCL_ERROR;
    }
    return Tcl_GetIntFromObj(interp, obj, dest);
}

TEST(GetArgs, Converters)
{
    Tcl_Interp *interp = Fresh();
    Words w{"5", "1 2 3 4"};
    int a = 0, b = 0;
    RECT r{};
    ASSERT_EQ(TCL_OK, MorvelGetArgs(interp, w.objc(), w.objv(), ArgVar(&a, CountingConverter),
                                    ArgVar(&r, TclToRect), Optional(), ArgVarOpt(&b, CountingConverter),
                                    End()));
    EXPECT_EQ(5, a);
    EXPECT_EQ(4, r.bottom);
    EXPECT_EQ(-100, b) << "an absent 'V' word lets the converter choose the default";

    /* an absent 'v' word is an error even after the optional marker */
    Tcl_ResetResult(interp);
    EXPECT_EQ(TCL_ERROR, MorvelGetArgs(interp, 1, w.objv(), Int(&a), Optional(),
                                       ArgVar(&b, CountingConverter), End()));
    EXPECT_EQ("Default values cannot be used for ARGVAR types.", Result(interp));
    EXPECT_EQ("NONE", ErrorCode(interp));

    /* the converter's failure is passed on as it left it */
    Tcl_ResetResult(interp);
    Words bad{"bad"};
    EXPECT_EQ(TCL_ERROR, MorvelGetArgs(interp, bad.objc(), bad.objv(), ArgVar(&a, CountingConverter),
                                       End()));
    EXPECT_EQ("converter says no", Result(interp));
    EXPECT_EQ("CONVERTER NO", ErrorCode(interp));

    /* a NULL destination converts nothing */
    Tcl_ResetResult(interp);
    EXPECT_EQ(TCL_OK, MorvelGetArgs(interp, bad.objc(), bad.objv(), ArgVar(nullptr, CountingConverter),
                                    End()));
}

TEST(GetArgs, StringListCapacity)
{
    Tcl_Interp *interp = Fresh();
    Words three{"a b c"}, four{"a b c d"}, bad{"a {b"};
    char *arr[4] = {};
    int count = -1;
    ASSERT_EQ(TCL_OK, MorvelGetArgs(interp, three.objc(), three.objv(), StrList(arr, &count), End()));
    EXPECT_EQ(3, count);
    EXPECT_STREQ("a", arr[0]);
    EXPECT_STREQ("c", arr[2]);
    EXPECT_EQ(nullptr, arr[3]);

    EXPECT_EQ(TCL_ERROR, MorvelGetArgs(interp, four.objc(), four.objv(), StrList(arr, &count), End()));
    EXPECT_EQ("Number of strings in list exceeds size of argument array.", Result(interp));
    EXPECT_EQ("MORVEL 5 {Internal limit exceeded.}", ErrorCode(interp));

    Tcl_ResetResult(interp);
    EXPECT_EQ(TCL_ERROR, MorvelGetArgs(interp, bad.objc(), bad.objv(), StrList(arr, &count), End()));
    EXPECT_EQ("unmatched open brace in list", Result(interp));

    /* absent: the array is untouched, the count 0; a NULL count is allowed */
    char *untouched[2] = {(char *)"keep", (char *)"me"};
    count = 5;
    ASSERT_EQ(TCL_OK, MorvelGetArgs(interp, 0, nullptr, Optional(), StrList(untouched, &count), End()));
    EXPECT_EQ(0, count);
    EXPECT_STREQ("keep", untouched[0]);
    ASSERT_EQ(TCL_OK, MorvelGetArgs(interp, three.objc(), three.objv(), StrList(arr, 4, nullptr), End()));

    /* the wide form, with an explicit capacity */
    const WCHAR *warr[3];
    Words two{"x {y z}"};
    ASSERT_EQ(TCL_OK, MorvelGetArgs(interp, two.objc(), two.objv(), WStrList(warr, 3, &count), End()));
    EXPECT_EQ(2, count);
    EXPECT_EQ(L"y z", W(warr[1]));
    EXPECT_EQ(nullptr, warr[2]);
    EXPECT_EQ(TCL_ERROR, MorvelGetArgs(interp, two.objc(), two.objv(), WStrList(warr, 2, &count), End()));
    EXPECT_EQ("MORVEL 5 {Internal limit exceeded.}", ErrorCode(interp));
}

TEST(GetArgs, UnknownCode)
{
    Tcl_Interp *interp = Fresh();
    Words w{"1"};
    const MorvelArgItem items[] = {MorvelArgItem{'Z'}, End()};
    EXPECT_EQ(TCL_ERROR, MorvelGetArgsList(interp, w.objc(), w.objv(), items, 2));
    EXPECT_EQ("Unexpted format character passed to MorvelGetArgs.", Result(interp));
    EXPECT_EQ("NONE", ErrorCode(interp));
}

TEST(GetArgs, ListWithoutTerminatorEndsAsEnd)
{
    Tcl_Interp *interp = Fresh();
    Words w{"1", "2"};
    int a = 0;
    const MorvelArgItem items[] = {Int(&a)};
    EXPECT_EQ(TCL_ERROR, MorvelGetArgsList(interp, w.objc(), w.objv(), items, 1));
    EXPECT_EQ(kBadCount, ErrorCode(interp));
    EXPECT_EQ(TCL_OK, MorvelGetArgsList(interp, 1, w.objv(), items, 1));
}

} // namespace
