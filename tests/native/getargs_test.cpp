/*
 * getargs_test.cpp --
 *
 *	The argument parser driven directly: word counting with the optional
 *	marker and the two terminators, the conversion and default of every
 *	format code, NULL destinations, the string-list capacity rule and the
 *	message and errorCode of each failure.
 */
#include <gtest/gtest.h>
#include "tests/native/interp_helpers.h"
#include "core/morvel.h"
#include <string>
#include <vector>

using namespace MorvelArg;

namespace {

/* Argument words built from strings, released at the end of a test. */
class Words {
public:
    // Takes a reference to each word, so that the objects outlive the parser calls and any string
    // pointers the parser borrows from them.
    Words(std::initializer_list<const char *> words)
    {
        for (const char *w : words) {
            Tcl_Obj *obj = Tcl_NewStringObj(w, -1);
            Tcl_IncrRefCount(obj);
            objs_.push_back(obj);
        }
    }
    // Ends the life of the borrowed pointers as well, so results must be checked while the Words
    // object is still in scope.
    ~Words()
    {
        for (Tcl_Obj *obj : objs_)
            Tcl_DecrRefCount(obj);
    }
    int objc() const { return (int)objs_.size(); }
    // The array belongs to the vector and is valid only as long as this object.
    Tcl_Obj *const *objv() const { return objs_.data(); }

private:
    std::vector<Tcl_Obj *> objs_;
};


// The errorCode is a Tcl list of a facility word, a number and a message; the braces are there
// because the message contains spaces.
const char *const kBadCount = "MORVEL 4 {Incorrect number of arguments.}";

// A std::wstring cannot be built from a null pointer, so null becomes a visible marker that makes
// a failed comparison readable.
std::wstring W(const WCHAR *s) { return s ? std::wstring(s) : std::wstring(L"<NULL>"); }

TEST(GetArgs, OptionalMarkerDefaultsTheRest)
{
    Tcl_Interp *interp = FreshInterp();
    Words w{"7"};
    // Starting at -1 shows that the zeros expected for b and c were stored by the parser.
    int a = -1, b = -1, c = -1;
    ASSERT_EQ(TCL_OK, MorvelGetArgs(interp, w.objc(), w.objv(), Int(&a), Optional(), Int(&b),
                                    Int(&c), End()));
    EXPECT_EQ(7, a);
    EXPECT_EQ(0, b);
    EXPECT_EQ(0, c);
}

TEST(GetArgs, EndRejectsExtraWordsStopIgnoresThem)
{
    Tcl_Interp *interp = FreshInterp();
    Words w{"1", "2", "3"};
    int a, b;
    // Two items take "1" and "2", and End then finds "3" left over.
    EXPECT_EQ(TCL_ERROR, MorvelGetArgs(interp, w.objc(), w.objv(), Int(&a), Int(&b), End()));
    EXPECT_EQ("Incorrect number of arguments.", ResultOf(interp));
    EXPECT_EQ(kBadCount, ErrorCodeOf(interp));

    Tcl_ResetResult(interp);
    // The values are cleared because the failed call above may already have stored into them.
    a = b = 0;
    EXPECT_EQ(TCL_OK, MorvelGetArgs(interp, w.objc(), w.objv(), Int(&a), Int(&b), Stop()));
    EXPECT_EQ(1, a);
    EXPECT_EQ(2, b);
}

TEST(GetArgs, MissingMandatoryWord)
{
    Tcl_Interp *interp = FreshInterp();
    Words w{"1"};
    int a = 0, b = 0;
    // The first item takes the only word and the second finds none. Items are converted as they
    // are reached, so a already holds its value when the count error is raised.
    EXPECT_EQ(TCL_ERROR, MorvelGetArgs(interp, w.objc(), w.objv(), Int(&a), Int(&b), End()));
    EXPECT_EQ(kBadCount, ErrorCodeOf(interp));
    EXPECT_EQ(1, a) << "values stored before the failure stay";

    /* even with Stop(): the words the items need must be there */
    Tcl_ResetResult(interp);
    // Stop forgives extra words only. Skip stores nothing but still needs a word to consume, and
    // there is none after "1".
    EXPECT_EQ(TCL_ERROR, MorvelGetArgs(interp, w.objc(), w.objv(), Int(&a), Skip(), Stop()));
    EXPECT_EQ(kBadCount, ErrorCodeOf(interp));
}

TEST(GetArgs, NoWordsNoItems)
{
    Tcl_Interp *interp = FreshInterp();
    // With a count of 0 the word array may be null.
    EXPECT_EQ(TCL_OK, MorvelGetArgs(interp, 0, nullptr, End()));
    Words w{"x"};
    EXPECT_EQ(TCL_ERROR, MorvelGetArgs(interp, w.objc(), w.objv(), End()));
    EXPECT_EQ(kBadCount, ErrorCodeOf(interp));
    EXPECT_EQ(TCL_OK, MorvelGetArgs(interp, w.objc(), w.objv(), Stop()));
}

TEST(GetArgs, SkipConsumesAWordUnconverted)
{
    Tcl_Interp *interp = FreshInterp();
    Words w{"not-a-number", "5"};
    int a = 0;
    // The first word would fail as an integer, so success shows that Skip does not look at it.
    EXPECT_EQ(TCL_OK, MorvelGetArgs(interp, w.objc(), w.objv(), Skip(), Int(&a), End()));
    EXPECT_EQ(5, a);
}

TEST(GetArgs, EveryScalarCodeConverts)
{
    Tcl_Interp *interp = FreshInterp();
    // The fourth word needs 33 bits: 0x1FFFFFFFE loses its top bit and becomes 0xFFFFFFFE in a
    // DWORD. The fifth is wider than 32 bits, to show that the pointer-sized code keeps them all.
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
        << ResultOf(interp);
    EXPECT_EQ(1, b);
    EXPECT_EQ(2.5, d);
    EXPECT_EQ(-3, i);
    EXPECT_EQ(0xFFFFFFFEu, I) << "only the low 32 bits";
    EXPECT_EQ((DWORD_PTR)0x123456789ABCull, P) << "all 64 bits";
    EXPECT_EQ(65535, wd);
    // An opaque word is a value followed by a type name, which must match the name given to the
    // item.
    EXPECT_EQ((HWND)42, hwnd);
    // The parser passes on the very object from the word array, not a copy of it.
    EXPECT_EQ(w.objv()[7], o);
}

TEST(GetArgs, EveryCodeHasItsDefaultWhenAbsent)
{
    Tcl_Interp *interp = FreshInterp();
    // Each destination starts at something other than its expected default, so a code that stored
    // nothing would be caught.
    int b = 9, i = 9, I = 9, blen = 9, slen = 9, ulen = 9;
    double d = 9;
    DWORD_PTR P = 9;
    WORD wd = 9;
    // The address of b serves here and below as an arbitrary non-null value; it is not
    // dereferenced through these pointers.
    void *p = &b;
    unsigned char *bytes = (unsigned char *)&b;
    Tcl_Obj *o = (Tcl_Obj *)&b;
    // The starting values mirror the two string rules. Plain strings begin as null because their
    // default is an empty string, while E and N begin as non-null because their default is null.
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
    Tcl_Interp *interp = FreshInterp();
    // The accented letter takes two bytes in UTF-8 and one wide character, so the same word
    // measures 6 for the narrow form and 5 for the wide one.
    Words w{"abc", "h\xc3\xa9llo", "h\xc3\xa9llo", "", "__null__", "__NULL__", "x"};
    const char *s = nullptr, *S = nullptr;
    int slen = 0, ulen = 0;
    // E and N1 start non-null and N2 and E2 start null, each the opposite of the outcome expected.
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
    Tcl_Interp *interp = FreshInterp();
    // The leading zero byte would end a C string at once, so the length has to come from the byte
    // array itself.
    Tcl_Obj *bin = Tcl_NewByteArrayObj((const unsigned char *)"\x00\x01\x02", 3);
    Tcl_Obj *objv[3] = {bin, Tcl_NewStringObj("abcd", -1), Tcl_NewStringObj("xyz", -1)};
    for (Tcl_Obj *o : objv)
        Tcl_IncrRefCount(o);
    unsigned char *bytes = nullptr;
    int blen = 0, slen = 0, ulen = 0;
    // A null data pointer with a length pointer asks for the length alone, and the word is still
    // measured.
    ASSERT_EQ(TCL_OK, MorvelGetArgs(interp, 3, objv, Bytes(&bytes, &blen), StrLen(nullptr, &slen),
                                    WStrLen(nullptr, &ulen), End()));
    EXPECT_EQ(3, blen);
    EXPECT_EQ(0, memcmp(bytes, "\x00\x01\x02", 3));
    EXPECT_EQ(4, slen);
    EXPECT_EQ(3, ulen);
    blen = 0;
    // The count of 1 limits the parse to the first word, the byte array.
    ASSERT_EQ(TCL_OK, MorvelGetArgs(interp, 1, objv, Bytes(nullptr, &blen), End()));
    EXPECT_EQ(3, blen);
    for (Tcl_Obj *o : objv)
        Tcl_DecrRefCount(o);
}

TEST(GetArgs, Word16Bounds)
{
    // 65535 is the largest value accepted and 65536 the first refused. Both -1 and 4294967295 have
    // all of their low 16 bits set, so plain truncation would pass them off as 65535.
    struct Case {
        const char *word;
        bool ok;
        WORD value;
    } cases[] = {{"65535", true, 65535}, {"0", true, 0},       {"65536", false, 0},
                 {"-1", false, 0},       {"0x10000", false, 0}, {"4294967295", false, 0}};
    for (const Case &c : cases) {
        // A new interpreter for each word keeps the message of one failure from being taken for
        // that of the next.
        Tcl_Interp *interp = FreshInterp();
        Words w{c.word};
        WORD v = 7;
        int rc = MorvelGetArgs(interp, w.objc(), w.objv(), Word16(&v), End());
        if (c.ok) {
            EXPECT_EQ(TCL_OK, rc) << c.word;
            EXPECT_EQ(c.value, v) << c.word;
        } else {
            EXPECT_EQ(TCL_ERROR, rc) << c.word;
            EXPECT_EQ("Value does not fit in 16 bits.", ResultOf(interp)) << c.word;
            EXPECT_EQ("MORVEL 1 {Invalid or badly formatted arguments specified.}", ErrorCodeOf(interp));
        }
    }
}

/* A word that does not convert fails with Tcl's own message, even when the
 * destination is NULL. */
TEST(GetArgs, MalformedWordsFailWithNullDestinations)
{
    // The item is stored ready-made, so that codes with different destination types can share one
    // table.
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
        Tcl_Interp *interp = FreshInterp();
        Words w{c.word};
        // The list form of the parser takes items chosen at run time, and its count of 2 includes
        // End.
        const MorvelArgItem items[2] = {c.item, End()};
        EXPECT_EQ(TCL_ERROR, MorvelGetArgsList(interp, w.objc(), w.objv(), items, 2))
            << (char)c.item.code;
        // The format character is printed to show which code failed.
        EXPECT_EQ(c.message, ResultOf(interp)) << (char)c.item.code;
    }
}

TEST(GetArgs, NullDestinationsConvertNothing)
{
    Tcl_Interp *interp = FreshInterp();
    Words w{"a", "b", "c", "d", "e", "f"};
    // These codes have nothing to check in a word, so with a null destination they just consume
    // it; six items match the six words.
    EXPECT_EQ(TCL_OK, MorvelGetArgs(interp, w.objc(), w.objv(), Str(nullptr), WStr(nullptr),
                                    WStrEmptyNull(nullptr), WStrNullToken(nullptr), Obj(nullptr),
                                    Bytes(nullptr, nullptr), End()));
}

TEST(GetArgs, Opaque)
{
    Tcl_Interp *interp = FreshInterp();
    Words w{"NULL", "1234 HANDLE", "99 SC_HANDLE"};
    HANDLE a = (HANDLE)1, b = nullptr;
    void *c = nullptr;
    // "NULL" needs no type name and gives a null pointer, which is why a starts at 1. An item with
    // a null type name accepts any tag, here SC_HANDLE.
    ASSERT_EQ(TCL_OK, MorvelGetArgs(interp, w.objc(), w.objv(), Opaque(&a, "HANDLE"),
                                    Opaque(&b, "HANDLE"), Opaque(&c, nullptr), End()));
    EXPECT_EQ(nullptr, a);
    EXPECT_EQ((HANDLE)1234, b);
    EXPECT_EQ((void *)99, c);
}

// A converter with three distinct outcomes: its own default for an absent word, its own error for
// "bad", and an ordinary integer conversion otherwise. The tests below can thus tell which path
// the parser took.
int CountingConverter(Tcl_Interp *interp, Tcl_Obj *obj, int *dest)
{
    // This check has to come first, because Tcl_GetString needs a real object.
    if (obj == nullptr) {
        *dest = -100;
        return TCL_OK;
    }
    // Both the message and the errorCode are set, so the test can see whether the parser replaces
    // either of them.
    if (strcmp(Tcl_GetString(obj), "bad") == 0) {
        Tcl_SetObjResult(interp, Tcl_NewStringObj("converter says no", -1));
        Tcl_SetErrorCode(interp, "CONVERTER", "NO", (char *)nullptr);
        return TCL_ERROR;
    }
    return Tcl_GetIntFromObj(interp, obj, dest);
}

TEST(GetArgs, Converters)
{
    Tcl_Interp *interp = FreshInterp();
    Words w{"5", "1 2 3 4"};
    int a = 0, b = 0;
    RECT r{};
    // Two words feed the first two items, and b lies beyond them. ArgVarOpt calls the converter
    // with a null object there, which stores -100.
    ASSERT_EQ(TCL_OK, MorvelGetArgs(interp, w.objc(), w.objv(), ArgVar(&a, CountingConverter),
                                    ArgVar(&r, TclToRect), Optional(), ArgVarOpt(&b, CountingConverter),
                                    End()));
    EXPECT_EQ(5, a);
    EXPECT_EQ(4, r.bottom);
    EXPECT_EQ(-100, b) << "an absent 'V' word lets the converter choose the default";

    /* an absent 'v' word is an error even after the optional marker */
    Tcl_ResetResult(interp);
    // Only the first word is offered and Int takes it, leaving ArgVar without one. Unlike
    // ArgVarOpt, it is refused before a default can be chosen.
    EXPECT_EQ(TCL_ERROR, MorvelGetArgs(interp, 1, w.objv(), Int(&a), Optional(),
                                       ArgVar(&b, CountingConverter), End()));
    EXPECT_EQ("Default values cannot be used for ARGVAR types.", ResultOf(interp));
    // This failure sets a message but no code of its own, so Tcl reports NONE.
    EXPECT_EQ("NONE", ErrorCodeOf(interp));

    /* the converter's failure is passed on as it left it */
    Tcl_ResetResult(interp);
    Words bad{"bad"};
    EXPECT_EQ(TCL_ERROR, MorvelGetArgs(interp, bad.objc(), bad.objv(), ArgVar(&a, CountingConverter),
                                       End()));
    EXPECT_EQ("converter says no", ResultOf(interp));
    EXPECT_EQ("CONVERTER NO", ErrorCodeOf(interp));

    /* a NULL destination converts nothing */
    Tcl_ResetResult(interp);
    // The word "bad" would make the converter fail, so success shows that it was not called.
    EXPECT_EQ(TCL_OK, MorvelGetArgs(interp, bad.objc(), bad.objv(), ArgVar(nullptr, CountingConverter),
                                    End()));
}

TEST(GetArgs, StringListCapacity)
{
    Tcl_Interp *interp = FreshInterp();
    Words three{"a b c"}, four{"a b c d"}, bad{"a {b"};
    // Four slots hold at most three strings, because one slot is kept for the closing null
    // pointer. "a b c" therefore fits and "a b c d" does not.
    char *arr[4] = {};
    int count = -1;
    // No capacity is passed here; it is taken from the size of the array.
    ASSERT_EQ(TCL_OK, MorvelGetArgs(interp, three.objc(), three.objv(), StrList(arr, &count), End()));
    EXPECT_EQ(3, count);
    EXPECT_STREQ("a", arr[0]);
    EXPECT_STREQ("c", arr[2]);
    EXPECT_EQ(nullptr, arr[3]);

    EXPECT_EQ(TCL_ERROR, MorvelGetArgs(interp, four.objc(), four.objv(), StrList(arr, &count), End()));
    EXPECT_EQ("Number of strings in list exceeds size of argument array.", ResultOf(interp));
    EXPECT_EQ("MORVEL 5 {Internal limit exceeded.}", ErrorCodeOf(interp));

    Tcl_ResetResult(interp);
    // A word that is not a valid list fails with Tcl's own message, not with the capacity error.
    EXPECT_EQ(TCL_ERROR, MorvelGetArgs(interp, bad.objc(), bad.objv(), StrList(arr, &count), End()));
    EXPECT_EQ("unmatched open brace in list", ResultOf(interp));

    /* absent: the array is untouched, the count 0; a NULL count is allowed */
    char *untouched[2] = {(char *)"keep", (char *)"me"};
    count = 5;
    // With the word absent not even a closing null is stored, so a caller must go by the count and
    // not by the array.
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
    // Two strings need three slots, so stating a capacity of 2 is refused although the array
    // itself is larger.
    EXPECT_EQ(TCL_ERROR, MorvelGetArgs(interp, two.objc(), two.objv(), WStrList(warr, 2, &count), End()));
    EXPECT_EQ("MORVEL 5 {Internal limit exceeded.}", ErrorCodeOf(interp));
}

/* Churns the allocator with fresh string objects so that memory a borrowed
 * pointer should not be using any more gets reused and overwritten. */
void Churn()
{
    // Each round converts one object to a wide string, a byte array and a list in turn. Each form
    // replaces the one before, so blocks of several kinds are allocated, written and freed again.
    for (int i = 0; i < 64; ++i) {
        Tcl_Obj *o = Tcl_NewStringObj("#", -1);
        // The reference makes the release below free the object, which returns its memory for the
        // next round to reuse.
        Tcl_IncrRefCount(o);
        Tcl_GetUnicode(o);
        int n;
        Tcl_GetByteArrayFromObj(o, &n);
        Tcl_ListObjLength(nullptr, o, &n);
        Tcl_DecrRefCount(o);
    }
}

TEST(GetArgs, OneObjectAtTwoPositionsKeepsBorrowedPointersValid)
{
    /* The same Tcl_Obj at two word positions (a variable passed twice, or
     * two equal literals of a compiled script): converting it for a later
     * item must not free the representation an earlier item's borrowed
     * pointer lives in. */
    Tcl_Interp *interp = FreshInterp();
    // Each kind borrows one representation first and then converts the same object to a number or
    // a handle, which would normally replace that representation.
    enum Kind { WIDE_INT, WIDE_OPAQUE, BYTES_INT, LIST_INT };
    struct Case {
        Kind kind;
        const char *what;
        // Every text is valid in both of the forms it is used for; "12", for example, is two bytes
        // as a byte array and the number twelve as an integer.
        const char *text;
    } cases[] = {{WIDE_INT, "wide strings then int", "1"},
                 {WIDE_OPAQUE, "wide string then opaque", "0"},
                 {BYTES_INT, "byte array then int", "12"},
                 {LIST_INT, "string list then int", "3"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Tcl_Obj *obj = Tcl_NewStringObj(c.text, -1);
        Tcl_IncrRefCount(obj);
        Tcl_Obj *objv[2] = {obj, obj};
        const std::string text = c.text;
        // Copying character by character is enough here, because the texts are plain ASCII digits.
        const std::wstring wtext(text.begin(), text.end());
        if (c.kind == WIDE_INT) {
            const WCHAR *s = nullptr, *e = nullptr, *nul = nullptr;
            int n = -1, len = -1;
            const WCHAR *u = nullptr;
            // One object fills all five positions: four wide-string items borrow from it before
            // Int converts it last.
            Tcl_Obj *objv4[5] = {obj, obj, obj, obj, obj};
            ASSERT_EQ(TCL_OK, MorvelGetArgs(interp, 5, objv4, WStr(&s), WStrEmptyNull(&e),
                                            WStrNullToken(&nul), WStrLen(&u, &len), Int(&n), End()));
            // The memory is churned before the checks, as a stale pointer might still show the old
            // text if nothing had overwritten it.
            Churn();
            EXPECT_EQ(1, n);
            EXPECT_EQ(wtext, W(s));
            EXPECT_EQ(wtext, W(e));
            EXPECT_EQ(wtext, W(nul));
            // Built from the pointer and the reported length, so a wrong length fails as well as
            // wrong text.
            EXPECT_EQ(wtext, std::wstring(u, len));
        } else if (c.kind == WIDE_OPAQUE) {
            const WCHAR *s = nullptr;
            // Starts non-null because the word "0" must convert to a null handle.
            void *p = (void *)1;
            ASSERT_EQ(TCL_OK, MorvelGetArgs(interp, 2, objv, WStr(&s), Opaque(&p, "HANDLE"), End()));
            Churn();
            EXPECT_EQ(nullptr, p);
            EXPECT_EQ(wtext, W(s));
        } else if (c.kind == BYTES_INT) {
            const unsigned char *b = nullptr;
            int len = -1, n = -1;
            ASSERT_EQ(TCL_OK, MorvelGetArgs(interp, 2, objv, Bytes(&b, &len), Int(&n), End()));
            Churn();
            EXPECT_EQ(12, n);
            ASSERT_EQ(2, len);
            EXPECT_EQ(text, std::string((const char *)b, 2));
        } else {
            // Two slots are just enough for one string and the closing null.
            const char *arr[2] = {};
            int count = -1, n = -1;
            ASSERT_EQ(TCL_OK, MorvelGetArgs(interp, 2, objv, StrList(arr, &count), Int(&n), End()));
            Churn();
            EXPECT_EQ(3, n);
            ASSERT_EQ(1, count);
            // The string is read after the same object has become an integer, so it must not
            // depend on the list form still being there.
            EXPECT_STREQ(c.text, arr[0]);
        }
        Tcl_DecrRefCount(obj);
    }
}

TEST(GetArgs, OneObjectBorrowedInTwoFormsIsRefused)
{
    /* A wide string and a byte array (or a list) of one object cannot both
     * be borrowed: each form replaces the other. */
    Tcl_Interp *interp = FreshInterp();
    Tcl_Obj *obj = Tcl_NewStringObj("ab", -1);
    Tcl_IncrRefCount(obj);
    Tcl_Obj *objv[2] = {obj, obj};
    const WCHAR *s = nullptr;
    const unsigned char *b = nullptr;
    const WCHAR *arr[3];
    int len, count;
    // The wide string is borrowed first and the byte array would then replace it, so the parser
    // reports an error and does not leave s dangling.
    EXPECT_EQ(TCL_ERROR, MorvelGetArgs(interp, 2, objv, WStr(&s), Bytes(&b, &len), End()));
    EXPECT_EQ("MORVEL 1 {Invalid or badly formatted arguments specified.}", ErrorCodeOf(interp));
    Tcl_ResetResult(interp);
    // The conflict is also found when the list is borrowed first and the wide string second.
    EXPECT_EQ(TCL_ERROR, MorvelGetArgs(interp, 2, objv, WStrList(arr, &count), WStr(&s), End()));
    EXPECT_EQ("MORVEL 1 {Invalid or badly formatted arguments specified.}", ErrorCodeOf(interp));
    /* the same form twice is fine, and so is a narrow string beside any form */
    const char *n = nullptr;
    ASSERT_EQ(TCL_OK, MorvelGetArgs(interp, 2, objv, WStr(&s), Str(&n), End()));
    // Both items write to the same two variables, which does no harm because they borrow the same
    // bytes.
    ASSERT_EQ(TCL_OK, MorvelGetArgs(interp, 2, objv, Bytes(&b, &len), Bytes(&b, &len), End()));
    Churn();
    // The bytes are compared after the churn, so the pointer has to be valid still and not merely
    // have been so when stored.
    EXPECT_EQ(std::string("ab"), std::string((const char *)b, len));
    Tcl_DecrRefCount(obj);
}

TEST(GetArgs, UnknownCode)
{
    Tcl_Interp *interp = FreshInterp();
    Words w{"1"};
    // An item can be built from a code alone, which is how a character the parser does not know
    // gets past the typed helpers.
    const MorvelArgItem items[] = {MorvelArgItem{'Z'}, End()};
    EXPECT_EQ(TCL_ERROR, MorvelGetArgsList(interp, w.objc(), w.objv(), items, 2));
    EXPECT_EQ("Unexpted format character passed to MorvelGetArgs.", ResultOf(interp));
    // As with the other misuse of the item list, only a message is set and the errorCode stays
    // NONE.
    EXPECT_EQ("NONE", ErrorCodeOf(interp));
}

TEST(GetArgs, ListWithoutTerminatorEndsAsEnd)
{
    Tcl_Interp *interp = FreshInterp();
    Words w{"1", "2"};
    int a = 0;
    // The list has neither End nor Stop, so the parser has only the item count to tell it where to
    // finish.
    const MorvelArgItem items[] = {Int(&a)};
    // The second word is left over and is refused just as End would refuse it; a silent Stop would
    // have returned TCL_OK.
    EXPECT_EQ(TCL_ERROR, MorvelGetArgsList(interp, w.objc(), w.objv(), items, 1));
    EXPECT_EQ(kBadCount, ErrorCodeOf(interp));
    // With a count of 1 the words match the single item, so the missing terminator is not an error
    // in itself.
    EXPECT_EQ(TCL_OK, MorvelGetArgsList(interp, 1, w.objv(), items, 1));
}

} // namespace
