/*
 * main.cpp --
 *
 *	Entry of the native unit tests. The module code inside this program
 *	reaches Tcl through the stubs table, so an interpreter is created first
 *	and the table initialised from it.
 */
#include <gtest/gtest.h>
#include "tests/native/support.h"

static Tcl_Interp *test_interp;

Tcl_Interp *TestInterp() { return test_interp; }

int main(int argc, char **argv)
{
    Tcl_FindExecutable(argv[0]);
    test_interp = Tcl_CreateInterp();
    if (!MorvelTestInitStubs(test_interp))
        return 2;
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    Tcl_DeleteInterp(test_interp);
    return rc;
}
