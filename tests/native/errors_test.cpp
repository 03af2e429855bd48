/*
 * errors_test.cpp --
 *
 *	The structured-exception guard of message formatting, which only a
 *	native test can drive deterministically: the insert array is placed
 *	just before an inaccessible page.
 */
#include <gtest/gtest.h>
#include "tests/native/support.h"
#include "core/morvel.h"
#include "core/seh_guard.h"
#include <string>

namespace {

// Windows keeps the lowest addresses unmapped, so this write faults. The volatile access stops the
// compiler from dropping a store whose result is not used.
static void WriteToAddress16(void *) { *(volatile int *)0x10 = 1; }
// Raises a code other than an access violation, to show that the guard reports whatever was
// raised.
static void RaiseCustom(void *) { RaiseException(0xE0000001, 0, 0, nullptr); }
static void Nothing(void *) {}

TEST(Guard, ReturnsTheExceptionCode)
{
    EXPECT_EQ((DWORD)EXCEPTION_ACCESS_VIOLATION, MorvelGuardedCall(WriteToAddress16, nullptr));
    EXPECT_EQ(0xE0000001u, MorvelGuardedCall(RaiseCustom, nullptr));
    // A result of 0 means that the callback returned normally.
    EXPECT_EQ(0u, MorvelGuardedCall(Nothing, nullptr));
    /* and again: the guard is reusable */
    EXPECT_EQ((DWORD)EXCEPTION_ACCESS_VIOLATION, MorvelGuardedCall(WriteToAddress16, nullptr));
}

TEST(FormatMessageGuard, ReadingPastTheInsertsBecomesATclError)
{
    // Protection applies to whole pages, so the layout below is built from the system's page size.
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    // One allocation of two pages guarantees that they are adjacent; the second is then made
    // inaccessible.
    char *pages = (char *)VirtualAlloc(nullptr, 2 * si.dwPageSize, MEM_COMMIT | MEM_RESERVE,
                                       PAGE_READWRITE);
    ASSERT_NE(nullptr, pages);
    DWORD old;
    ASSERT_TRUE(VirtualProtect(pages + si.dwPageSize, si.dwPageSize, PAGE_NOACCESS, &old));
    // The array is the last slot of the readable page. With 4096-byte pages and 8-byte slots
    // args[0] is at offset 4088, and args[1] would be at 4096, the first protected byte.
    DWORD_PTR *args = (DWORD_PTR *)(pages + si.dwPageSize) - 1;
    args[0] = (DWORD_PTR)L"one";

    Tcl_Interp *interp = TestInterp();
    Tcl_ResetResult(interp);
    // %1 is served by args[0], but %2 makes FormatMessage read args[1] and fault, which the guard
    // has to turn into a Tcl error.
    int rc = MorvelFormatMessageArgs(interp, FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                     L"%1 and %2", 0, 0, args);
    EXPECT_EQ(TCL_ERROR, rc);
    EXPECT_STREQ("Access violation in FormatMessage. Most likely, number of supplied arguments "
                 "do not match those in format string",
                 Tcl_GetStringResult(interp));
    Tcl_Obj *options = Tcl_GetReturnOptions(interp, TCL_ERROR);
    // The dictionary comes back without a reference of the test's own. It must be held while ec is
    // in use, since ec is borrowed from it.
    Tcl_IncrRefCount(options);
    Tcl_Obj *key = Tcl_NewStringObj("-errorcode", -1), *ec = nullptr;
    Tcl_IncrRefCount(key);
    Tcl_DictObjGet(nullptr, options, key, &ec);
    ASSERT_NE(nullptr, ec);
    // Only the first 12 characters, the length of "POSIX EFAULT", are compared; the message text
    // after them is left open.
    EXPECT_EQ(0, strncmp(Tcl_GetString(ec), "POSIX EFAULT", 12)) << Tcl_GetString(ec);

    Tcl_DecrRefCount(key);
    Tcl_DecrRefCount(options);

    /* the process goes on, and a well-formed call works */
    rc = MorvelFormatMessageArgs(interp, FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                 L"%1.", 0, 0, args);
    // The same array is enough for this format, because %1 alone stays within the readable slot.
    EXPECT_EQ(TCL_OK, rc);
    EXPECT_STREQ("one.", Tcl_GetStringResult(interp));
    // MEM_RELEASE requires the base address and a size of 0, and it frees both pages together.
    VirtualFree(pages, 0, MEM_RELEASE);
}

} // namespace
