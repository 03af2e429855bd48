/*
 * memlifo_test.cpp --
 *
 *	Placement, mark and resize rules of the MemLifo allocator, with small
 *	chunks so that the boundary cases are reached in a few allocations.
 */
#include <gtest/gtest.h>
#include "tests/native/support.h"
#include "core/memlifo.h"
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

/* Counts the chunks and big blocks a MemLifo holds through a counting
 * allocator over the process heap. */
struct Counting {
    // Blocks handed out and not yet returned; zero after a close means that nothing leaked.
    int live = 0;
    int allocs = 0;
    // Sizes in request order, so back() is the latest request. Tests use it to tell an ordinary
    // chunk from an oversized one or a big block.
    std::vector<size_t> sizes;
    // While set, each request returns NULL and leaves the counters alone, which imitates running
    // out of memory at a chosen moment.
    bool fail = false;
};

void *CountingAlloc(size_t size, void *data, size_t *actual)
{
    Counting *c = (Counting *)data;
    if (c->fail)
        return nullptr;
    void *p = HeapAlloc(GetProcessHeap(), 0, size);
    if (p) {
        c->live++;
        c->allocs++;
        c->sizes.push_back(size);
        // Reports exactly the size asked, without any slack the heap may have added, so the end of
        // a chunk falls where the tests calculate it.
        if (actual)
            *actual = size;
    }
    return p;
}

// The data pointer is the same Counting that was passed to MemLifoInit, so a block has to be
// returned through the MemLifo that obtained it for the count to balance.
void CountingFree(void *mem, void *data)
{
    ((Counting *)data)->live--;
    HeapFree(GetProcessHeap(), 0, mem);
}

// Gives each test one MemLifo over the counting allocator and checks for leaks at the end. Tests
// that need several instances or the default allocator build local ones and leave the member
// uninitialised.
class MemLifoTest : public ::testing::Test {
protected:
    // Zeroed so that the magic does not match until Init has run; TearDown relies on this to
    // decide whether there is anything to close.
    MemLifo lifo{};
    Counting counting;
    void Init(DWORD chunk, DWORD flags = 0)
    {
        // A failed ASSERT in a helper returns from the helper alone, so the test body would carry
        // on after it.
        ASSERT_EQ(0u, MemLifoInit(&lifo, &counting, CountingAlloc, CountingFree, chunk, flags));
    }
    void TearDown() override
    {
        // Closing has to come before the leak check, because the first chunk stays allocated until
        // then.
        if (lifo.magic == MEMLIFO_MAGIC)
            MemLifoClose(&lifo);
        EXPECT_EQ(0, counting.live) << "chunks or big blocks leaked";
    }
    size_t Room() const
    {
        // The second pointer of a chunk header is the end of the chunk, so the difference to the
        // free position is what can still be placed there without a new chunk. It changes with
        // each allocation and must be read again each time.
        MemLifoMark *m = lifo.top_mark;
        return (size_t)(((char **)m->chunks)[1] - m->lm_freeptr);
    }
};

TEST_F(MemLifoTest, ChunkSizeIsAtLeast1000AndRoundedTo8)
{
    // Sizes below 1000 are raised to 1000 and the others are rounded up: 1001 becomes 1008, while
    // 8000 is a multiple of 8 already and stays.
    struct { DWORD asked, got; } cases[] = {{10, 1000}, {1000, 1000}, {1001, 1008}, {8000, 8000}, {8001, 8008}};
    for (auto &c : cases) {
        MemLifo l{};
        ASSERT_EQ(0u, MemLifoInit(&l, nullptr, nullptr, nullptr, c.asked, 0));
        EXPECT_EQ(c.got, l.chunk_size) << "asked " << c.asked;
        EXPECT_EQ(0, MemLifoValidate(&l));
        MemLifoClose(&l);
        // A closed MemLifo gives the same -1 as one with a bad magic, so use after close can be
        // detected.
        EXPECT_EQ(-1, MemLifoValidate(&l));
    }
}

TEST_F(MemLifoTest, ChunkSizeThatCannotBeRoundedIsRefused)
{
    MemLifo l{};
    Counting cnt;
    // Rounding this up in 32 bits would wrap: 0xFFFFFFFF + 7 is 6. The size has to be refused
    // before the allocator is called, which the zero count below confirms.
    EXPECT_EQ((DWORD)ERROR_OUTOFMEMORY,
              MemLifoInit(&l, &cnt, CountingAlloc, CountingFree, 0xFFFFFFFF, 0));
    EXPECT_EQ(0, cnt.allocs) << "no 4 GB chunk is asked for";
    EXPECT_EQ(-1, MemLifoValidate(&l));
}

TEST_F(MemLifoTest, SmallAllocationsAreEightApartAndAligned)
{
    Init(1000);
    char *a = (char *)MemLifoAlloc(&lifo, 3, nullptr);
    char *b = (char *)MemLifoAlloc(&lifo, 3, nullptr);
    // Sizes are rounded up to a multiple of 8, so 3 bytes take 8, and 9 bytes take 16 further
    // down.
    EXPECT_EQ(8, b - a);
    EXPECT_EQ(0u, (uintptr_t)a % 8);
    char *c = (char *)MemLifoAlloc(&lifo, 9, nullptr);
    char *d = (char *)MemLifoAlloc(&lifo, 1, nullptr);
    EXPECT_EQ(16, d - c);
}

TEST_F(MemLifoTest, LargestRequestIsOneMillion)
{
    MemLifo l{};
    ASSERT_EQ(0u, MemLifoInit(&l, nullptr, nullptr, nullptr, 8000, 0));
    // The limit is exact: 1000001 is refused by both entry points, and 1000000 is still served
    // although it is 125 times the chunk size.
    EXPECT_EQ(nullptr, MemLifoAlloc(&l, 1000001, nullptr));
    EXPECT_EQ(nullptr, MemLifoPushFrame(&l, 1000001, nullptr));
    void *p = MemLifoAlloc(&l, 1000000, nullptr);
    ASSERT_NE(nullptr, p);
    // Writes the block to its last byte, so that a block shorter than promised would damage the
    // heap or the bookkeeping that is validated next.
    memset(p, 0xAB, 1000000);
    EXPECT_EQ(0, MemLifoValidate(&l));
    MemLifoClose(&l);
}

TEST_F(MemLifoTest, ActualSizeTakesTheRestOfTheChunk)
{
    Init(1000);
    DWORD actual = 0;
    // Passing a pointer for the actual size changes the placement: the block takes all that is
    // left of the chunk, not just the 16 bytes asked for. A caller that passes it without using
    // the extra room leaves none for the next allocation.
    char *a = (char *)MemLifoAlloc(&lifo, 16, &actual);
    EXPECT_GE(actual, 16u);
    EXPECT_EQ(0u, Room());
    EXPECT_EQ(a + actual, lifo.top_mark->lm_freeptr);
    int before = counting.allocs;
    MemLifoAlloc(&lifo, 8, nullptr);
    EXPECT_EQ(before + 1, counting.allocs) << "next allocation needs a new chunk";
}

TEST_F(MemLifoTest, SizesAndAddressesStayAlignedWithAnOddChunkSize)
{
    /* A chunk size that is not a multiple of 8 (and an allocator that
     * reports exactly what was asked) must not leak into the sizes handed
     * out: taking the rest of the first chunk, shrinking it and allocating
     * after it keeps every size a multiple of 8 and every address 8-aligned. */
    for (DWORD chunk : {DWORD(1001), DWORD(1003), DWORD(1007)}) {
        MemLifo l{};
        Counting cnt;
        ASSERT_EQ(0u, MemLifoInit(&l, &cnt, CountingAlloc, CountingFree, chunk, 0));
        DWORD actual = 0;
        // Takes the rest of the first chunk, so the reported size depends directly on where the
        // chunk ends. With 1001 asked the chunk is 1008 bytes, and the remainder is a multiple of
        // 8 only because of that rounding.
        char *a = (char *)MemLifoAlloc(&l, 8, &actual);
        ASSERT_NE(nullptr, a);
        EXPECT_EQ(0u, actual % 8) << "chunk " << chunk << " actual " << actual;
        // Gives 800 bytes back, so the allocations and the mark that follow are placed inside the
        // first chunk, right behind a block whose size came from the chunk end.
        ASSERT_EQ(a, MemLifoShrinkLast(&l, 800, 0));
        char *b = (char *)MemLifoAlloc(&l, 8, nullptr);
        EXPECT_EQ(0u, (uintptr_t)b % 8) << "chunk " << chunk;
        MemLifoMark *m = MemLifoPushMark(&l);
        ASSERT_NE(nullptr, m);
        EXPECT_EQ(0u, (uintptr_t)m % 8) << "chunk " << chunk;
        EXPECT_EQ(0u, (uintptr_t)MemLifoAlloc(&l, 8, nullptr) % 8) << "chunk " << chunk;
        EXPECT_EQ(0, MemLifoValidate(&l));
        MemLifoClose(&l);
        EXPECT_EQ(0, cnt.live);
    }
}

TEST_F(MemLifoTest, OneEighthRuleChoosesBigBlockOrNewChunk)
{
    /* With chunk size 8000: 1000 bytes left (>= 8000/8) sends a 2000-byte
     * request to a big block; 900 left starts a new chunk. */
    for (size_t left : {size_t(1000), size_t(900)}) {
        MemLifo l{};
        Counting cnt;
        ASSERT_EQ(0u, MemLifoInit(&l, &cnt, CountingAlloc, CountingFree, 8000, 0));
        size_t room = (size_t)(((char **)l.top_mark->chunks)[1] - l.top_mark->lm_freeptr);
        ASSERT_GT(room, left);
        // Leaves the wanted remainder in the chunk. 900 is not a multiple of 8, so rounding the
        // request up leaves 896, which is still below the limit of 1000.
        ASSERT_NE(nullptr, MemLifoAlloc(&l, (DWORD)(room - left), nullptr));
        char *freeptr = l.top_mark->lm_freeptr;
        void *oldchunk = l.top_mark->chunks;
        void *p = MemLifoAlloc(&l, 2000, nullptr);
        ASSERT_NE(nullptr, p);
        if (left == 1000) {
            // A big block starts with a 16-byte header and the caller's memory follows it, hence
            // the offset here and the 2016 bytes requested from the allocator.
            EXPECT_EQ(p, (char *)l.top_mark->big_blocks + 16) << "big block";
            EXPECT_EQ(freeptr, l.top_mark->lm_freeptr) << "chunk position kept";
            EXPECT_EQ(oldchunk, l.top_mark->chunks);
            EXPECT_EQ(2000u + 16, cnt.sizes.back());
            /* later small requests keep using the current chunk */
            EXPECT_EQ(freeptr, MemLifoAlloc(&l, 8, nullptr));
        } else {
            EXPECT_EQ(nullptr, l.top_mark->big_blocks);
            EXPECT_NE(oldchunk, l.top_mark->chunks) << "new chunk";
            // The new chunk is requested with 16 bytes for its header on top of the chunk size, so
            // 8016 here.
            EXPECT_EQ(8000u + 16, cnt.sizes.back());
            EXPECT_EQ((char *)p + 2000, l.top_mark->lm_freeptr);
        }
        EXPECT_EQ(0, MemLifoValidate(&l));
        MemLifoClose(&l);
        EXPECT_EQ(0, cnt.live);
    }
}

TEST_F(MemLifoTest, OversizedRequestGetsAChunkOfItsOwnSize)
{
    Init(1000);
    /* Use up the chunk so a new chunk is due, then ask for more than half. */
    MemLifoAlloc(&lifo, (DWORD)Room(), nullptr);
    void *p = MemLifoAlloc(&lifo, 600, nullptr);
    ASSERT_NE(nullptr, p);
    // 600 is more than half of 1000, so the chunk is sized as chunk size plus request plus header,
    // 1616 bytes, instead of the usual 1016.
    EXPECT_EQ(1000u + 600 + 16, counting.sizes.back());
}

TEST_F(MemLifoTest, PopMarkReleasesEverythingSinceAndRestoresPosition)
{
    Init(1000);
    MemLifoAlloc(&lifo, 24, nullptr);
    char *before = lifo.top_mark->lm_freeptr;
    // Taken after the first allocation and before the push, so that the count after the pop must
    // come back to exactly this number.
    int live = counting.live;
    MemLifoMark *m = MemLifoPushMark(&lifo);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ((void *)before, (void *)m) << "mark sits at the free position";
    MemLifoAlloc(&lifo, 500, nullptr);
    MemLifoAlloc(&lifo, 300, nullptr);   /* big block: more than 1/8 left */
    MemLifoAlloc(&lifo, 900, nullptr);   /* new chunk */
    MemLifoAlloc(&lifo, 900, nullptr);
    EXPECT_GT(counting.live, live);
    EXPECT_EQ(0, MemLifoValidate(&lifo));
    EXPECT_EQ(0, MemLifoPopMark(m));
    EXPECT_EQ(live, counting.live);
    EXPECT_EQ(lifo.bot_mark, lifo.top_mark);
    EXPECT_EQ(0, MemLifoValidate(&lifo));
    // The mark's own bytes are reclaimed together with the blocks above it, so a mark pointer is
    // dead once it has been popped.
    EXPECT_EQ(before, MemLifoAlloc(&lifo, 8, nullptr)) << "next allocation where the mark was";
}

TEST_F(MemLifoTest, PoppingALowerMarkDiscardsTheMarksAbove)
{
    Init(1000);
    int live = counting.live;
    MemLifoMark *low = MemLifoPushMark(&lifo);
    MemLifoAlloc(&lifo, 900, nullptr);
    MemLifoPushMark(&lifo);
    MemLifoAlloc(&lifo, 900, nullptr);
    MemLifoAlloc(&lifo, 900, nullptr);
    MemLifoPushMark(&lifo);
    // The two upper marks are not popped one by one. Their chunks and blocks must be released all
    // the same, which the unchanged live count proves, and pointers to those marks are invalid
    // from here on.
    MemLifoPopMark(low);
    EXPECT_EQ(live, counting.live);
    EXPECT_EQ(lifo.bot_mark, lifo.top_mark);
    EXPECT_EQ(0, MemLifoValidate(&lifo));
}

TEST_F(MemLifoTest, PopBottomMarkFreesNothing)
{
    Init(1000);
    MemLifoAlloc(&lifo, 16, nullptr);
    int live = counting.live;
    // The bottom mark has nothing below it to return to, so popping it is harmless and leaves the
    // MemLifo usable. The 16 bytes allocated above it are not a reason to release the first chunk.
    MemLifoPopMark(lifo.bot_mark);
    EXPECT_EQ(live, counting.live);
    EXPECT_EQ(0, MemLifoValidate(&lifo));
}

TEST_F(MemLifoTest, PushMarkWithoutRoomStartsAChunkOfChunkSize)
{
    Init(1000);
    // Fills the chunk to its last byte, so that not even a mark fits any more.
    MemLifoAlloc(&lifo, (DWORD)Room(), nullptr);
    int n = counting.allocs;
    MemLifoMark *m = MemLifoPushMark(&lifo);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(n + 1, counting.allocs);
    // A chunk started for a mark is exactly the chunk size, unlike one started by MemLifoAlloc,
    // which adds 16 bytes for the header.
    EXPECT_EQ(1000u, counting.sizes.back());
    MemLifoPopMark(m);
    // The popped mark lived in the chunk it had started, so that chunk goes with it and the first
    // one remains.
    EXPECT_EQ(1, counting.live);
}

TEST_F(MemLifoTest, PushFrameAllocatesRightAfterTheMark)
{
    Init(1000);
    char *f = lifo.top_mark->lm_freeptr;
    char *p = (char *)MemLifoPushFrame(&lifo, 40, nullptr);
    EXPECT_EQ((void *)f, (void *)lifo.top_mark);
    // Mark and block are placed in one step when both fit, with the block directly behind the mark
    // and no gap between them.
    EXPECT_EQ(f + sizeof(MemLifoMark), p);
    EXPECT_EQ(p + 40, lifo.top_mark->lm_freeptr);
    MemLifoPopFrame(&lifo);
    EXPECT_EQ(lifo.bot_mark, lifo.top_mark);
    // One pop undoes both parts of the frame and puts the free position back where the mark began.
    EXPECT_EQ(f, lifo.top_mark->lm_freeptr);

    /* no room for mark and block: an ordinary push and allocation */
    MemLifoAlloc(&lifo, (DWORD)Room() - 8, nullptr);
    // With 8 bytes left not even the mark fits, so this takes the slower route. The caller sees no
    // difference, and a single pop still undoes it.
    p = (char *)MemLifoPushFrame(&lifo, 200, nullptr);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0, MemLifoValidate(&lifo));
    MemLifoPopFrame(&lifo);
    EXPECT_EQ(1, counting.live);
}

TEST_F(MemLifoTest, ExpandLastInPlaceOrMoved)
{
    Init(1000);
    char *p = (char *)MemLifoAlloc(&lifo, 100, nullptr);
    // Writes 104 bytes because the request for 100 was rounded up to that, and the later move has
    // to preserve the rounded size.
    memset(p, 7, 104);
    EXPECT_EQ(p, MemLifoExpandLast(&lifo, 50, 1)) << "room after it: same address";
    // The 50 extra bytes are rounded up to 56 by themselves, so the block now ends 160 bytes after
    // p.
    EXPECT_EQ(p + 104 + 56, lifo.top_mark->lm_freeptr);
    /* no room and don't-move: NULL */
    EXPECT_EQ(nullptr, MemLifoExpandLast(&lifo, (DWORD)Room() + 8, 1));
    /* no room, may move: contents are kept */
    char *q = (char *)MemLifoExpandLast(&lifo, (DWORD)Room() + 8, 0);
    ASSERT_NE(nullptr, q);
    EXPECT_NE(p, q);
    for (int i = 0; i < 104; ++i)
        ASSERT_EQ(7, q[i]);
    EXPECT_EQ(0, MemLifoValidate(&lifo));
}

TEST_F(MemLifoTest, ExpandLastWithoutLastAllocationAllocates)
{
    Init(1000);
    char *f = lifo.top_mark->lm_freeptr;
    // With no earlier block to grow, the call behaves like a plain allocation of 10 bytes, rounded
    // up to 16.
    EXPECT_EQ(f, MemLifoExpandLast(&lifo, 10, 0));
    EXPECT_EQ(f + 16, lifo.top_mark->lm_freeptr);
}

TEST_F(MemLifoTest, ExpandBigBlockReplacesIt)
{
    Init(1000);
    MemLifoAlloc(&lifo, 500, nullptr);
    // After the first 500 bytes fewer than 600 remain but more than an eighth of the chunk, 125
    // bytes, so this request goes to a big block.
    char *big = (char *)MemLifoAlloc(&lifo, 600, nullptr);
    ASSERT_EQ(big, (char *)lifo.top_mark->big_blocks + 16);
    memset(big, 3, 600);
    int live = counting.live;
    char *bigger = (char *)MemLifoExpandLast(&lifo, 400, 0);
    ASSERT_NE(nullptr, bigger);
    // Growing a big block obtains a new one, copies the contents and returns the old one, so the
    // number of live blocks stays the same and the old pointer is invalid.
    EXPECT_EQ(live, counting.live) << "old block freed";
    EXPECT_EQ(bigger, (char *)lifo.top_mark->big_blocks + 16);
    for (int i = 0; i < 600; ++i)
        ASSERT_EQ(3, bigger[i]);
    EXPECT_EQ(nullptr, MemLifoExpandLast(&lifo, 8, 1)) << "big blocks never grow in place";
    EXPECT_EQ(0, MemLifoValidate(&lifo));
}

TEST_F(MemLifoTest, ShrinkAndResizeLast)
{
    Init(1000);
    char *p = (char *)MemLifoAlloc(&lifo, 200, nullptr);
    // Shrinking rounds the amount down, so that no more is given back than was asked: 5 becomes 0,
    // and 64 takes the block from 200 to 136.
    EXPECT_EQ(p, MemLifoShrinkLast(&lifo, 5, 0));
    EXPECT_EQ(p + 200, lifo.top_mark->lm_freeptr) << "5 rounds down to 0";
    EXPECT_EQ(p, MemLifoShrinkLast(&lifo, 64, 0));
    EXPECT_EQ(p + 136, lifo.top_mark->lm_freeptr);
    EXPECT_EQ(p, MemLifoShrinkLast(&lifo, 4000, 0));
    EXPECT_EQ(p + 136, lifo.top_mark->lm_freeptr) << "larger than the block: unchanged";
    // Resizing takes the new total size and rounds it up, so 20 becomes 24. Expand and shrink take
    // a difference instead.
    EXPECT_EQ(p, MemLifoResizeLast(&lifo, 20, 0));
    EXPECT_EQ(p + 24, lifo.top_mark->lm_freeptr);
    EXPECT_EQ(p, MemLifoResizeLast(&lifo, 300, 1));
    EXPECT_EQ(p + 304, lifo.top_mark->lm_freeptr);
    MemLifoPushMark(&lifo);
    // The last allocation belongs to its mark. A fresh mark has none, so the block below it can no
    // longer be resized even though it is still live.
    EXPECT_EQ(nullptr, MemLifoResizeLast(&lifo, 10, 0)) << "no last allocation after a push";
}

TEST_F(MemLifoTest, ResizeBigBlockWithinCapacityKeepsIt)
{
    Init(1000);
    MemLifoAlloc(&lifo, 500, nullptr);
    char *big = (char *)MemLifoAlloc(&lifo, 600, nullptr);
    EXPECT_EQ(big, MemLifoResizeLast(&lifo, 100, 0));
    // The block keeps its 600 bytes of capacity after being resized to 100, so returning to 600
    // works even when moving is forbidden. 700 exceeds the capacity and needs a replacement.
    EXPECT_EQ(big, MemLifoResizeLast(&lifo, 600, 1));
    char *moved = (char *)MemLifoResizeLast(&lifo, 700, 0);
    ASSERT_NE(nullptr, moved);
    EXPECT_EQ(moved, (char *)lifo.top_mark->big_blocks + 16);
}

TEST_F(MemLifoTest, FailuresReturnNullWithoutPanicFlag)
{
    Init(1000);
    MemLifoAlloc(&lifo, (DWORD)Room(), nullptr);
    // The chunk is full at this point, so each of the next three calls has to go to the allocator
    // and meets the failure.
    counting.fail = true;
    EXPECT_EQ(nullptr, MemLifoAlloc(&lifo, 16, nullptr));
    EXPECT_EQ(nullptr, MemLifoPushMark(&lifo));
    EXPECT_EQ(nullptr, MemLifoPushFrame(&lifo, 16, nullptr));
    MemLifoMark *top = lifo.top_mark;
    // A frame is a mark plus a block. If it fails, the old top must still be in place, or the
    // caller's next pop would discard the wrong frame.
    EXPECT_EQ(lifo.bot_mark, top) << "failed frame leaves no mark";
    counting.fail = false;
    EXPECT_EQ(0, MemLifoValidate(&lifo));

    MemLifo l{};
    Counting cnt;
    cnt.fail = true;
    // Init reports the failure as an error code, while the allocation calls above report it as
    // NULL.
    EXPECT_EQ((DWORD)ERROR_OUTOFMEMORY, MemLifoInit(&l, &cnt, CountingAlloc, CountingFree, 1000, 0));
}

TEST_F(MemLifoTest, ValidateDetectsDamage)
{
    Init(1000);
    // The damage is done to a mark above the bottom one, because a mark linked to itself counts as
    // an error there, whereas the bottom mark is the exception.
    MemLifoPushMark(&lifo);
    MemLifoAlloc(&lifo, 16, nullptr);
    MemLifoMark *top = lifo.top_mark;
    // Each entry damages a single field and names the code expected for it, so that the codes stay
    // distinct. The lambdas capture nothing and can therefore be stored as plain function
    // pointers.
    struct { const char *what; int expected; void (*damage)(MemLifoMark *, MemLifo *); } cases[] = {
        {"last_alloc below chunk", -8, [](MemLifoMark *m, MemLifo *) { m->last_alloc = (char *)m->chunks - 64; }},
        {"last_alloc beyond chunk", -9, [](MemLifoMark *m, MemLifo *) { m->last_alloc = ((char **)m->chunks)[1] + 64; }},
        {"free pointer beyond chunk", -10, [](MemLifoMark *m, MemLifo *) { m->lm_freeptr = ((char **)m->chunks)[1] + 8; }},
        {"foreign mark", -6, [](MemLifoMark *m, MemLifo *) { m->lifo = nullptr; }},
        {"self-linked mark not bottom", -7, [](MemLifoMark *m, MemLifo *) { m->prev = m; }},
        {"no top mark", -3, [](MemLifoMark *, MemLifo *l) { l->top_mark = nullptr; }},
        {"bad magic", -1, [](MemLifoMark *, MemLifo *l) { l->magic = 0; }},
    };
    for (auto &c : cases) {
        MemLifoMark saved = *top;
        // The MemLifo is saved as well as the mark, since two of the entries alter its top mark or
        // magic. Left with a bad magic, it would not be closed in TearDown.
        MemLifo savedLifo = lifo;
        c.damage(top, &lifo);
        EXPECT_EQ(c.expected, MemLifoValidate(&lifo)) << c.what;
        *top = saved;
        lifo = savedLifo;
        // Stops at once if the restore did not work, as later entries would otherwise report the
        // damage of an earlier one.
        ASSERT_EQ(0, MemLifoValidate(&lifo));
    }
}

TEST(MemLifoDefault, DefaultAllocatorValidatesAndCloses)
{
    MemLifo l{};
    ASSERT_EQ(0u, MemLifoInit(&l, (void *)1, nullptr, nullptr, 2000, 0));
    EXPECT_NE((void *)1, l.allocator_data) << "allocator data ignored with the default allocator";
    for (int i = 0; i < 100; ++i)
        ASSERT_NE(nullptr, MemLifoAlloc(&l, 100 + i * 37, nullptr));
    EXPECT_EQ(0, MemLifoValidate(&l));
    MemLifoClose(&l);
    EXPECT_EQ(-1, MemLifoValidate(&l));
}

TEST(MemLifoDefault, ScratchFramePopsOnScopeExit)
{
    MemLifo l{};
    ASSERT_EQ(0u, MemLifoInit(&l, nullptr, nullptr, nullptr, 1000, 0));
    MemLifoMark *bottom = l.top_mark;
    {
        ScratchFrame frame(l);
        EXPECT_NE(bottom, l.top_mark);
        // Five times the chunk size, so leaving the scope has to release extra memory and not just
        // move the free position back.
        MemLifoAlloc(&l, 5000, nullptr);
    }
    EXPECT_EQ(bottom, l.top_mark);
    EXPECT_EQ(0, MemLifoValidate(&l));
    MemLifoClose(&l);
}

/* The usable bytes of the default allocator's first chunk. */
size_t FirstChunkRoom(const MemLifo &l)
{
    // Starts from the bottom mark, so the answer is about the first chunk even after others were
    // added. The distance is measured from the header itself and includes its 16 bytes.
    MemLifoBlockHeader *c = (MemLifoBlockHeader *)l.bot_mark->chunks;
    return (size_t)(c->end - (char *)c);
}

TEST(MemLifoDefault, FirstChunkHoldsSeveralChunksUpToABound)
{
    // The first chunk is four chunks long but stops at 32768: 4 x 8000 gives 32000, while 4 x
    // 10000 would be 40000 and is cut. A chunk size already above the bound, such as 100000, is
    // used as it is.
    struct { DWORD chunk; size_t lo, hi; } cases[] = {
        {1000, 4000, 4000}, {8000, 32000, 32000}, {10000, 32768, 32768}, {100000, 100000, 100000}};
    for (auto &c : cases) {
        MemLifo l{};
        ASSERT_EQ(0u, MemLifoInit(&l, nullptr, nullptr, nullptr, c.chunk,
                                  MEMLIFO_F_LARGE_FIRST_CHUNK));
        EXPECT_EQ(c.chunk, l.chunk_size) << "the ordinary chunk size is unchanged";
        EXPECT_GE(FirstChunkRoom(l), c.lo) << c.chunk;
        // Allows for fewer than 64 extra bytes, so the allocator may round the size up a little.
        EXPECT_LT(FirstChunkRoom(l), c.hi + 64) << c.chunk;
        EXPECT_EQ(0, MemLifoValidate(&l));
        MemLifoClose(&l);
    }
    /* Without the flag the first chunk is the size asked. */
    for (DWORD chunk : {1000u, 8000u}) {
        MemLifo l{};
        ASSERT_EQ(0u, MemLifoInit(&l, nullptr, nullptr, nullptr, chunk, 0));
        EXPECT_GE(FirstChunkRoom(l), chunk);
        EXPECT_LT(FirstChunkRoom(l), chunk + 64);
        MemLifoClose(&l);
    }
    /* An allocator of the caller's is asked for the chunk size itself. */
    Counting cnt;
    MemLifo l{};
    ASSERT_EQ(0u, MemLifoInit(&l, &cnt, CountingAlloc, CountingFree, 8000,
                              MEMLIFO_F_LARGE_FIRST_CHUNK));
    ASSERT_EQ(1u, cnt.sizes.size());
    // The large first chunk applies to the default allocator; here the flag is set and the request
    // is still exactly 8000.
    EXPECT_EQ(8000u, cnt.sizes[0]);
    MemLifoClose(&l);
}

TEST(MemLifoDefault, CommandSizedFrameStaysInTheFirstChunk)
{
    MemLifo l{};
    ASSERT_EQ(0u, MemLifoInit(&l, nullptr, nullptr, nullptr, 8000, MEMLIFO_F_LARGE_FIRST_CHUNK));
    void *chunk = l.top_mark->chunks;
    MemLifoMark *m = MemLifoPushMark(&l);
    // Six blocks make 24000 bytes, which fit in the first chunk of about 32000 but would have
    // spilled out of one of 8000.
    for (int i = 0; i < 6; ++i) {
        char *p = (char *)MemLifoAlloc(&l, 4000, nullptr);
        ASSERT_NE(nullptr, p);
        memset(p, i, 4000);
    }
    EXPECT_EQ(chunk, l.top_mark->chunks);
    EXPECT_EQ(nullptr, l.top_mark->big_blocks);
    EXPECT_EQ(0, MemLifoValidate(&l));
    MemLifoPopMark(m);
    EXPECT_EQ(0, MemLifoValidate(&l));
    MemLifoClose(&l);
}

/* Frames that spill into new chunks and big blocks, above a mark whose
 * blocks stay live: what a popped frame gave back and the next one reuses
 * never overlaps a live block, never reaches past the end of the chunk it
 * was placed in, and the free position and room after each pop are those
 * from before the push. */
TEST(MemLifoDefault, ReusedChunksAndBlocksNeverAliasLiveOnes)
{
    MemLifo l{};
    ASSERT_EQ(0u, MemLifoInit(&l, nullptr, nullptr, nullptr, 1000, 0));
    struct Block { char *p; size_t n; unsigned char fill; };
    std::vector<Block> live;
    auto inChunk = [&l](char *p, size_t n) {
        /* Chunk memory lies within the current chunk; a big block is the
         * newest one and holds N bytes. */
        MemLifoMark *m = l.top_mark;
        MemLifoBlockHeader *c = (MemLifoBlockHeader *)m->chunks;
        MemLifoBlockHeader *b = (MemLifoBlockHeader *)m->big_blocks;
        // A big block is recognised by its address, 16 bytes behind the newest header, and then
        // has to hold n bytes up to its own end. Use this right after an allocation, as an older
        // big block would not be found.
        if (b && p == (char *)b + 16)
            return (size_t)(b->end - p) >= n;
        return p >= (char *)c + 16 && p + n <= c->end;
    };
    MemLifoMark *outer = MemLifoPushMark(&l);
    unsigned seed = 7;
    // A fixed seed makes the sizes the same on each run, so a failure can be repeated. The low
    // bits of such a generator vary least and are shifted out.
    auto next = [&seed]() { seed = seed * 1103515245u + 12345u; return seed >> 8; };
    for (DWORD n : {600u, 300u, 3000u, 900u, 900u}) {
        char *p = (char *)MemLifoAlloc(&l, n, nullptr);
        ASSERT_NE(nullptr, p);
        ASSERT_TRUE(inChunk(p, n));
        // Fills the blocks with 0xA0 to 0xA4, one value each, so that a later overwrite shows,
        // even by another of these blocks.
        memset(p, 0xA0 + (int)live.size(), n);
        live.push_back({p, n, (unsigned char)(0xA0 + live.size())});
    }
    for (int round = 0; round < 200; ++round) {
        char *freeBefore = l.top_mark->lm_freeptr;
        char *endBefore = ((MemLifoBlockHeader *)l.top_mark->chunks)->end;
        MemLifoMark *m = MemLifoPushMark(&l);
        ASSERT_NE(nullptr, m);
        std::vector<Block> mine;
        int count = 1 + (int)(next() % 6);
        for (int i = 0; i < count; ++i) {
            // Sizes from 16 to 3015 bytes around a chunk size of 1000 make the frames mix chunk
            // space, new chunks and big blocks.
            DWORD n = 16 + next() % 3000;
            char *p = (char *)MemLifoAlloc(&l, n, nullptr);
            ASSERT_NE(nullptr, p);
            ASSERT_TRUE(inChunk(p, n)) << "round " << round << " block " << i;
            // Two ranges are apart when one ends before the other starts; the same test is made
            // against the blocks of the current frame.
            for (const Block &b : live)
                ASSERT_TRUE(p + n <= b.p || b.p + b.n <= p) << "aliases a live block";
            for (const Block &b : mine)
                ASSERT_TRUE(p + n <= b.p || b.p + b.n <= p) << "aliases a block of its frame";
            memset(p, 0x11, n);
            mine.push_back({p, n, 0x11});
        }
        ASSERT_EQ(0, MemLifoValidate(&l));
        MemLifoPopMark(m);
        ASSERT_EQ(outer, l.top_mark);
        ASSERT_EQ(freeBefore, l.top_mark->lm_freeptr);
        // The end has to come back together with the free position. A free position paired with
        // the end of another chunk would give a wrong room for the next allocation.
        ASSERT_EQ(endBefore, ((MemLifoBlockHeader *)l.top_mark->chunks)->end);
        /* The inline path tests room against the restored chunk: the rest
         * of it is handed out in place, and one more byte goes elsewhere. */
        if (round % 10 == 0) {
            MemLifoMark *probe = MemLifoPushMark(&l);
            // The probe is useful only if its mark fitted in the restored chunk. Otherwise it sits
            // in a new one and endBefore says nothing about it.
            if (probe && (char *)probe == freeBefore) {
                size_t room = (size_t)(endBefore - l.top_mark->lm_freeptr);
                char *rest = (char *)MemLifoAlloc(&l, (DWORD)room, nullptr);
                ASSERT_EQ(l.top_mark->lm_freeptr, endBefore);
                char *more = (char *)MemLifoAlloc(&l, 8, nullptr);
                ASSERT_TRUE(more < (char *)probe || more >= endBefore || room == 0) << (void *)rest;
                ASSERT_TRUE(inChunk(more, 8));
            }
            MemLifoPopMark(probe);
        }
        // Reads back each byte of the long-lived blocks after each round, which catches writes by
        // the allocator itself as well as by the frame's memset.
        for (const Block &b : live)
            for (size_t k = 0; k < b.n; ++k)
                ASSERT_EQ(b.fill, (unsigned char)b.p[k]) << "live block overwritten";
    }
    EXPECT_EQ(0, MemLifoValidate(&l));
    MemLifoClose(&l);
}

/* Blocks larger than a chunk, with the default allocator: the one given
 * back is lent again for a request it can hold, reporting the size asked
 * for, but never while it is still in use, and a grown buffer is kept at
 * its largest. */
TEST(MemLifoDefault, LargeBlockIsReusedOnlyOnceGivenBack)
{
    MemLifo l{};
    ASSERT_EQ(0u, MemLifoInit(&l, nullptr, nullptr, nullptr, 1000, 0));
    MemLifoAlloc(&l, (DWORD)(((MemLifoBlockHeader *)l.top_mark->chunks)->end -
                             l.top_mark->lm_freeptr) - 2000, nullptr);
    // Each request made through this has to land in the newest big block, as the reuse checks
    // would prove nothing about chunk space.
    auto big = [&l](DWORD n, DWORD *actual) {
        char *p = (char *)MemLifoAlloc(&l, n, actual);
        EXPECT_EQ((char *)l.top_mark->big_blocks + 16, p) << n << " goes to a big block";
        return p;
    };

    MemLifoMark *outer = MemLifoPushMark(&l);
    DWORD actual = 0;
    char *x = big(30000, &actual);
    EXPECT_EQ(30000u, actual);
    memset(x, 0x5A, 30000);
    for (int round = 0; round < 3; ++round) {
        MemLifoMark *inner = MemLifoPushMark(&l);
        // x could hold 20000 bytes but is still live under the outer mark, so neither y nor z may
        // be placed in it, nor may they share one block.
        char *y = big(20000, &actual);
        char *z = big(20000, &actual);
        for (char *p : {y, z})
            EXPECT_TRUE(p + 20000 <= x || x + 30000 <= p) << "lent while still in use";
        EXPECT_TRUE(y + 20000 <= z || z + 20000 <= y);
        memset(y, 1, 20000);
        memset(z, 2, 20000);
        MemLifoPopMark(inner);
        EXPECT_EQ(0, MemLifoValidate(&l));
    }
    for (int i = 0; i < 30000; ++i)
        ASSERT_EQ(0x5A, (unsigned char)x[i]);
    // Gives x back. From here on its 30000 bytes may be lent again, which the next request relies
    // on.
    MemLifoPopMark(outer);

    /* Given back, it serves a smaller request and reports that size. */
    MemLifoMark *m = MemLifoPushMark(&l);
    // The returned block is x itself, yet the reported size is 12000 and not the 30000 it can
    // hold, so callers do not learn of the spare capacity.
    EXPECT_EQ(x, big(12000, &actual));
    EXPECT_EQ(12000u, actual);
    /* Grown past its capacity, the buffer moves with its contents; the
     * largest one is the one kept. */
    memset(x, 0x33, 12000);
    char *g = (char *)MemLifoResizeLast(&l, 80000, 0);
    ASSERT_NE(nullptr, g);
    EXPECT_NE(x, g);
    // Checks the last of the 12000 bytes written, so a copy that stopped short would be noticed.
    EXPECT_EQ(0x33, (unsigned char)g[11999]);
    g = (char *)MemLifoResizeLast(&l, 160000, 0);
    ASSERT_NE(nullptr, g);
    EXPECT_EQ(0x33, (unsigned char)g[0]);
    EXPECT_EQ(0, MemLifoValidate(&l));
    MemLifoPopMark(m);
    m = MemLifoPushMark(&l);
    // After the pop the 160000-byte buffer is the one kept, and it serves 150000 bytes at the same
    // address. A buffer that grew once need not grow again in the next frame.
    EXPECT_EQ(g, big(150000, &actual));
    EXPECT_EQ(150000u, actual);
    MemLifoPopMark(m);
    EXPECT_EQ(0, MemLifoValidate(&l));
    MemLifoClose(&l);
}

} // namespace
