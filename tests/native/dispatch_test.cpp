/*
 * dispatch_test.cpp --
 *
 *	Merging the subjects' case lists into the dispatchers' sorted indexes,
 *	and the refusal of two cases for one code.
 */
#include <gtest/gtest.h>
#include "tests/native/support.h"
#include "core/dispatch.h"
#include <string>

namespace {

// Two handlers that only need to be told apart by address; these tests compare the pointers and do
// not call them. The different return values keep the bodies distinct, so a linker that folds
// identical functions cannot give both one address.
int CaseA(MorvelCall &, MorvelResult &) { return 1; }
int CaseB(MorvelCall &, MorvelResult &) { return 2; }

// The codes are out of order, so a sorted result must come from the merge. Code 2 is also in
// other, which is allowed under another dispatcher and a clash under the same one.
const MorvelCase first[] = {{30, CaseA}, {2, CaseA}, {10001, CaseB}};
const MorvelCase second[] = {{7, CaseB}, {1, CaseB}};
const MorvelCase other[] = {{2, CaseB}};

TEST(CaseTables, MergedPerDispatcherAndSorted)
{
    // The two CALLU lists are separated by one for CALLCOM, so the merge has to gather by
    // dispatcher and not by position.
    const MorvelCaseList lists[] = {
        {MORVEL_CALLU, first, 3}, {MORVEL_CALLCOM, other, 1}, {MORVEL_CALLU, second, 2}};
    MorvelCaseIndex out[MORVEL_DISPATCHER_COUNT];
    char error[160] = "";
    ASSERT_EQ(0, MorvelMergeCaseTables(lists, 3, out, error, sizeof(error)));
    ASSERT_EQ(5, out[MORVEL_CALLU].count);
    // The codes 30, 2, 10001 and 7, 1 merged into ascending order.
    const int codes[] = {1, 2, 7, 30, 10001};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(codes[i], out[MORVEL_CALLU].cases[i].code);
    // Each handler must move with its code: 1 comes from second with CaseB, and 2 from first with
    // CaseA, not from the CALLCOM list.
    EXPECT_EQ(CaseB, out[MORVEL_CALLU].cases[0].fn);
    EXPECT_EQ(CaseA, out[MORVEL_CALLU].cases[1].fn);
    EXPECT_EQ(1, out[MORVEL_CALLCOM].count);
    // A dispatcher that no list names gets an empty index, not an uninitialised one.
    EXPECT_EQ(0, out[MORVEL_CALL].count);
    EXPECT_EQ(nullptr, out[MORVEL_CALL].cases);
    MorvelFreeCaseIndex(out);
    EXPECT_EQ(0, out[MORVEL_CALLU].count);
}

TEST(CaseTables, TwoCasesForOneCodeAreRefused)
{
    const MorvelCaseList lists[] = {{MORVEL_CALLH, first, 3}, {MORVEL_CALLH, other, 1}};
    MorvelCaseIndex out[MORVEL_DISPATCHER_COUNT];
    char error[160] = "";
    EXPECT_EQ(1, MorvelMergeCaseTables(lists, 2, out, error, sizeof(error)));
    EXPECT_EQ(std::string("Dispatcher morvel::CallH has two cases for function code 2."), error);
    // A failed merge leaves each index empty. The array was not initialised above, so these zeros
    // are written by the merge itself.
    for (const MorvelCaseIndex &index : out) {
        EXPECT_EQ(0, index.count);
        EXPECT_EQ(nullptr, index.cases);
    }
}

TEST(CaseTables, TheLoadedIndexFindsEveryRegisteredCase)
{
    Tcl_Interp *interp = Tcl_CreateInterp();
    ASSERT_EQ(TCL_OK, Morvel_Init(interp)) << Tcl_GetStringResult(interp);
    for (int d = 0; d < MORVEL_DISPATCHER_COUNT; ++d) {
        int n;
        const MorvelCase *cases = MorvelDispatcherCases((MorvelDispatcherId)d, &n);
        // Looking up each listed code must give back the handler beside it, which would fail for a
        // code the search misses or one listed twice with different handlers.
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(cases[i].fn, MorvelFindCase((MorvelDispatcherId)d, cases[i].code));
        EXPECT_EQ(nullptr, MorvelFindCase((MorvelDispatcherId)d, -12345));
    }
    // The loops above would also pass on empty tables, so one code that must be present is checked
    // by itself.
    EXPECT_NE(nullptr, MorvelFindCase(MORVEL_CALL, 39));
    Tcl_DeleteInterp(interp);
}

} // namespace
