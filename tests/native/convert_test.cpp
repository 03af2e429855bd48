/*
 * convert_test.cpp --
 *
 *	What scripts cannot reach in the conversions: DiscardUnusedObj and
 *	reference counts, and the converters used as optional argument
 *	converters, where an absent word reaches them as a NULL object.
 */
#include <gtest/gtest.h>
#include "tests/native/support.h"
#include "core/morvel.h"
#include <string>

using namespace MorvelArg;

namespace {

// The freeing cannot be seen directly, so both halves watch reference counts: an object with a
// count of 1 must come through unchanged, and a freed one must give up what it held.
TEST(DiscardUnusedObj, FreesOnlyUnreferencedObjects)
{
    Tcl_Obj *held = Tcl_NewStringObj("held", -1);
    // A new Tcl object starts with a count of 0, so without this increment the call below would
    // free it and the checks would read released memory.
    Tcl_IncrRefCount(held);
    DiscardUnusedObj(held);
    EXPECT_EQ(1, held->refCount) << "a referenced object is left alone";
    EXPECT_STREQ("held", Tcl_GetString(held));
    Tcl_DecrRefCount(held);

    /* an unreferenced object is freed: a list holding the only reference to
     * its element lets go of it */
    Tcl_Obj *elem = Tcl_NewStringObj("elem", -1);
    // The test's own reference keeps elem alive once the list is gone, so its count can still be
    // read.
    Tcl_IncrRefCount(elem);
    // The list takes a second reference to elem, while its own count stays 0, which makes it one
    // that DiscardUnusedObj frees.
    Tcl_Obj *list = Tcl_NewListObj(1, &elem);
    EXPECT_EQ(2, elem->refCount);
    DiscardUnusedObj(list);
    EXPECT_EQ(1, elem->refCount);
    Tcl_DecrRefCount(elem);

    // There is no result to check here; the call only has to tolerate a null pointer.
    DiscardUnusedObj(nullptr);
}

TEST(Converters, AbsentOptionalWords)
{
    Tcl_Interp *interp = TestInterp();
    Tcl_ResetResult(interp);
    // Both pointers start at real storage, so a null afterwards must have been written by the
    // converter.
    RECT storage{}, *rect = &storage;
    LUID lstorage{}, *luid = &lstorage;
    ASSERT_EQ(TCL_OK, MorvelGetArgs(interp, 0, nullptr, Optional(), ArgVarOpt(&rect, TclToRectOrNull),
                                    ArgVarOpt(&luid, TclToLuidOrNull), End()));
    EXPECT_EQ(nullptr, rect) << "absent is NULL for the ...OrNull converters";
    EXPECT_EQ(nullptr, luid);

    /* converters without a default refuse the absent word */
    RECT r;
    POINT pt;
    SYSTEMTIME st;
    UUID ustorage, *uuid = &ustorage;
    WCHAR *multisz = nullptr;
    const MorvelArgItem cases[] = {ArgVarOpt(&r, TclToRect), ArgVarOpt(&pt, TclToPoint),
                                   ArgVarOpt(&st, TclToSystemTime), ArgVarOpt(&uuid, TclToUuidOrNull),
                                   ArgVarOpt(&multisz, TclToMultiSz)};
    // Each converter gets its own parse, because the parser stops at the first item that fails.
    for (const MorvelArgItem &item : cases) {
        Tcl_ResetResult(interp);
        // Optional lets the parse get past the word count with no words at all, so the error comes
        // from the item itself. The 3 passed below counts Optional and End as entries too.
        const MorvelArgItem items[] = {Optional(), item, End()};
        EXPECT_EQ(TCL_ERROR, MorvelGetArgsList(interp, 0, nullptr, items, 3));
        EXPECT_STREQ("Default values cannot be used for ARGVAR types.", Tcl_GetStringResult(interp));
    }
    EXPECT_EQ(nullptr, multisz);
}

TEST(Converters, PresentWordsThroughTheParser)
{
    Tcl_Interp *interp = TestInterp();
    Tcl_ResetResult(interp);
    Tcl_Obj *objv[3] = {Tcl_NewStringObj("1 2 3 4", -1), Tcl_NewStringObj("one two", -1),
                        Tcl_NewStringObj("9 IDispatchEx", -1)};
    for (Tcl_Obj *o : objv)
        Tcl_IncrRefCount(o);
    RECT storage{}, *rect = &storage;
    WCHAR *multisz = nullptr;
    IDispatch *disp = nullptr;
    ASSERT_EQ(TCL_OK, MorvelGetArgs(interp, 3, objv, ArgVar(&rect, TclToRectOrNull),
                                    ArgVar(&multisz, TclToMultiSz), ArgVar(&disp, TclToIDispatch), End()));
    // With a word present the converter fills the struct that rect already points to and leaves
    // the pointer alone. The word lists left, top, right and bottom, so right is 3.
    EXPECT_EQ(&storage, rect);
    EXPECT_EQ(3, storage.right);
    ASSERT_NE(nullptr, multisz);
    // Two strings of three characters, each with its terminator, make 8, and the closing null
    // makes 9; the literal's implicit terminator supplies that last one.
    EXPECT_EQ(0, memcmp(multisz, L"one\0two\0", 9 * sizeof(WCHAR)));
    // The converter hands over a heap block that the caller must release.
    MorvelHeapFree(multisz);
    // A word tagged IDispatchEx is accepted where an IDispatch is wanted. No object lives at
    // address 9, so the pointer may only be compared.
    EXPECT_EQ((IDispatch *)9, disp);
    for (Tcl_Obj *o : objv)
        Tcl_DecrRefCount(o);
}

} // namespace
