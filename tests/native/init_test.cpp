/*
 * init_test.cpp --
 *
 *	The one-time initialisation helper and the context lifecycle.
 */
#include <gtest/gtest.h>
#include "tests/native/support.h"
#include "core/morvel.h"
#include <atomic>
#include <thread>

namespace {

// Each callback bumps this before returning, so a test can tell how often a callback really ran
// apart from what MorvelDoOnce returned. It is shared by the tests, so those that read it zero it
// first.
std::atomic<int> runs;

int Succeed(void *) { runs++; return 0; }
int Fail(void *) { runs++; return 1; }
int SlowSucceed(void *) { runs++; Sleep(50); return 0; }

TEST(DoOnce, RunsOnceAndReportsHowItEnded)
{
    volatile LONG state = 0;
    runs = 0;
    EXPECT_EQ(1, MorvelDoOnce(&state, Succeed, nullptr));
    // State 2 records success and makes later calls return 3, where the call that did the work
    // returned 1.
    EXPECT_EQ(2, state);
    EXPECT_EQ(3, MorvelDoOnce(&state, Succeed, nullptr));
    EXPECT_EQ(1, runs.load());
}

TEST(DoOnce, FailureIsNeverRetried)
{
    volatile LONG state = 0;
    runs = 0;
    EXPECT_EQ(0, MorvelDoOnce(&state, Fail, nullptr));
    EXPECT_EQ(3, state);
    EXPECT_EQ(0, MorvelDoOnce(&state, Succeed, nullptr));
    EXPECT_EQ(1, runs.load());
}

TEST(DoOnce, LateArrivalWaitsForTheRun)
{
    volatile LONG state = 0;
    runs = 0;
    int first = -1, second = -1;
    std::thread a([&] { first = MorvelDoOnce(&state, SlowSucceed, nullptr); });
    // Thread a must have claimed the run before b starts, or b could win it and the expected 1 and
    // 2 would swap. The 50 ms sleep in the callback then keeps the run open, since a caller
    // arriving after it would get 3.
    while (state == 0)
        Sleep(0);
    std::thread b([&] { second = MorvelDoOnce(&state, SlowSucceed, nullptr); });
    a.join();
    b.join();
    EXPECT_EQ(1, first);
    EXPECT_EQ(2, second);
    EXPECT_EQ(1, runs.load());
}

TEST(DoOnce, WaiterSeesAFailure)
{
    volatile LONG state = 1;   /* another thread is running */
    int got = -1;
    std::thread w([&] { got = MorvelDoOnce(&state, Succeed, nullptr); });
    // Gives w time to start waiting. If it starts late it finds state 3 at once and still returns
    // 0.
    Sleep(20);
    InterlockedExchange(&state, 3);
    w.join();
    EXPECT_EQ(0, got);
}

TEST(Context, CreateReleaseAndDetachOfDetached)
{
    Tcl_Interp *interp = TestInterp();
    MorvelInterpContext *ctx = MorvelInterpContextCreate(interp);
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(interp, ctx->owner_interp);
    EXPECT_EQ(0, ctx->refcount);
    EXPECT_EQ(Tcl_GetCurrentThread(), ctx->owner_thread);
    EXPECT_EQ(0, MemLifoValidate(&ctx->scratch_lifo));
    EXPECT_EQ(MEMLIFO_F_PANIC_ON_FAIL, ctx->scratch_lifo.flags);
    EXPECT_EQ(8000u, ctx->scratch_lifo.chunk_size);
    MorvelInterpContextRef(ctx, 3);
    ctx->owner_interp = nullptr;
    /* detached already: nothing happens, references are untouched */
    MorvelInterpContextDetach(ctx, interp);
    EXPECT_EQ(3, ctx->refcount);
    MorvelInterpContextRelease(ctx, 1);
    EXPECT_EQ(2, ctx->refcount);
    // The count goes from 2 to 0 here, so ctx must not be read afterwards.
    MorvelInterpContextRelease(ctx, 2);   /* frees */
}

} // namespace
