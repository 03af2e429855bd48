/*
 * memlifo.cpp --
 *
 *	The MemLifo region allocator. Memory is carved from chunks by bumping a
 *	free pointer; marks record positions to return to. A request that does
 *	not fit goes to a separately allocated big block while the current
 *	chunk still has at least an eighth of a chunk free, otherwise to a new
 *	chunk. A MemLifo is used by one thread at a time and takes no locks.
 */
#include "core/morvel.h"
#include <cstring>

namespace {

/* Header of every chunk and big block; data starts at the next multiple of
 * 8 after it. */
using BlockHeader = MemLifoBlockHeader;

constexpr size_t kHeaderSize = (sizeof(BlockHeader) + 7) & ~size_t(7);
constexpr size_t kMarkSize = (sizeof(MemLifoMark) + 7) & ~size_t(7);

inline size_t RoundUp8(size_t n) { return (n + 7) & ~size_t(7); }
inline char *DataOf(void *block) { return (char *)block + kHeaderSize; }
inline BlockHeader *Hdr(void *block) { return (BlockHeader *)block; }

void *DefaultAlloc(size_t size, void *heap, size_t *actual)
{
    void *p = HeapAlloc((HANDLE)heap, 0, size);
    if (p && actual)
        *actual = HeapSize((HANDLE)heap, 0, p);
    return p;
}

void DefaultFree(void *mem, void *heap)
{
    HeapFree((HANDLE)heap, 0, mem);
}

/* Allocates a chunk or big block of TOTAL bytes, header included, and
 * fills the header; NULL on failure. The usable end is kept at a multiple
 * of 8 from the start even when the allocator reports an odd size (the
 * first chunk is allocated at the unrounded chunk size), so that handing
 * out the rest of a chunk and shrinking it never leaves the free pointer,
 * and with it later marks and allocations, misaligned. */
/* The one capacity of the default allocator's blocks up to a chunk's size
 * (the largest such block is a chunk with its header), so that any of them
 * can be reused for any other. */
inline size_t SlotSize(const MemLifo *lifo) { return (size_t)lifo->chunk_size + kHeaderSize + 8; }

/* The default allocator's blocks larger than a slot are taken from the heap
 * in whole pages, so that the capacity of one given back follows from the
 * size it was asked for (its end) and it can be lent for any request up to
 * that capacity. */
inline size_t BigCapacity(size_t total) { return (total + 4095) & ~size_t(4095); }

void *TakeBig(MemLifo *lifo, size_t total)
{
    if (lifo->big_spare && !lifo->big_spare_busy && total <= lifo->big_spare_cap) {
        lifo->big_spare_busy = 1;
        return lifo->big_spare;
    }
    const size_t cap = BigCapacity(total);
    void *mem = HeapAlloc((HANDLE)lifo->allocator_data, 0, cap);
    if (mem == nullptr && lifo->big_spare && !lifo->big_spare_busy) {
        /* An idle spare too small for this request must not be what makes
         * it fail. */
        HeapFree((HANDLE)lifo->allocator_data, 0, lifo->big_spare);
        lifo->big_spare = nullptr;
        mem = HeapAlloc((HANDLE)lifo->allocator_data, 0, cap);
    }
    if (mem && lifo->big_spare == nullptr && cap <= MEMLIFO_BIG_SPARE_MAX) {
        lifo->big_spare = mem;
        lifo->big_spare_cap = cap;
        lifo->big_spare_busy = 1;
    }
    return mem;
}

/* Gives back a block from TakeBig: the lent spare is kept; another one
 * replaces an idle spare it is larger than (so a doubling buffer ends up
 * with the largest it needed), within the bound; the rest go to the heap. */
void GiveBig(MemLifo *lifo, void *block)
{
    if (block == lifo->big_spare) {
        lifo->big_spare_busy = 0;
        return;
    }
    const size_t cap = BigCapacity((size_t)(Hdr(block)->end - (char *)block));
    if (cap <= MEMLIFO_BIG_SPARE_MAX && !lifo->big_spare_busy &&
        (lifo->big_spare == nullptr || cap > lifo->big_spare_cap)) {
        if (lifo->big_spare)
            HeapFree((HANDLE)lifo->allocator_data, 0, lifo->big_spare);
        lifo->big_spare = block;
        lifo->big_spare_cap = cap;
        return;
    }
    HeapFree((HANDLE)lifo->allocator_data, 0, block);
}

BlockHeader *NewBlock(MemLifo *lifo, size_t total, BlockHeader *next)
{
    size_t actual = total;
    void *mem;
    if (lifo->allocFn == DefaultAlloc && (total & ~size_t(7)) + 8 <= SlotSize(lifo)) {
        /* The block reports the size asked for, as the heap would. */
        mem = lifo->nspares ? lifo->spares[--lifo->nspares]
                            : HeapAlloc((HANDLE)lifo->allocator_data, 0, SlotSize(lifo));
    } else if (lifo->allocFn == DefaultAlloc) {
        mem = TakeBig(lifo, total);
    } else {
        mem = lifo->allocFn(total, lifo->allocator_data, &actual);
    }
    if (mem == nullptr)
        return nullptr;
    BlockHeader *h = Hdr(mem);
    h->next = next;
    h->end = (char *)mem + (actual & ~size_t(7));
    return h;
}

/* The default allocator's first chunk, which holds the bottom mark and is
 * kept until the MemLifo is closed, is several chunks long (up to a bound),
 * so that the frames of a command case, which usually need more than one
 * chunk's worth together, stay in it instead of taking and giving back
 * extra chunks and big blocks on every call. Its end follows the size the
 * heap reports, as for any chunk; NULL if the heap cannot supply it, and
 * the caller falls back to a chunk of the ordinary size. */
BlockHeader *FirstChunk(MemLifo *lifo, size_t chunk_size)
{
    constexpr size_t kFirstChunkBound = 32768;
    size_t total = chunk_size * 4;
    if (total > kFirstChunkBound)
        total = chunk_size > kFirstChunkBound ? chunk_size : kFirstChunkBound;
    if (total == chunk_size)
        return nullptr;
    size_t actual = 0;
    void *mem = DefaultAlloc(total, lifo->allocator_data, &actual);
    if (mem == nullptr)
        return nullptr;
    BlockHeader *h = Hdr(mem);
    h->next = nullptr;
    h->end = (char *)mem + (actual & ~size_t(7));
    return h;
}

void *AllocFailed(MemLifo *lifo, size_t size)
{
    if (lifo->flags & MEMLIFO_F_PANIC_ON_FAIL)
        Tcl_Panic("Attempt to allocate %d bytes for memlifo", (int)size);
    return nullptr;
}

/* True if ADDR is the data area of the newest big block of mark M. */
inline bool IsNewestBigBlock(const MemLifoMark *m, const void *addr)
{
    return m->big_blocks != nullptr && DataOf(m->big_blocks) == addr;
}

/* Releases one chunk or big block: a slot-sized block of the default
 * allocator is kept as a spare while there is room, a larger one may be
 * kept as the big spare. (The default allocator's first chunk never comes
 * here: it is released with the heap.) */
void FreeBlock(MemLifo *lifo, void *block)
{
    if (lifo->allocFn == DefaultAlloc) {
        if ((size_t)(Hdr(block)->end - (char *)block) + 8 > SlotSize(lifo)) {
            GiveBig(lifo, block);
            return;
        }
        if (lifo->nspares < MEMLIFO_SPARES) {
            lifo->spares[lifo->nspares++] = block;
            return;
        }
        HeapFree((HANDLE)lifo->allocator_data, 0, block);
        return;
    }
    lifo->freeFn(block, lifo->allocator_data);
}

/* Frees big blocks from HEAD until STOP, then chunks from CHEAD until CSTOP. */
void FreeLists(MemLifo *lifo, void *head, void *stop, void *chead, void *cstop)
{
    while (head && head != stop) {
        void *next = Hdr(head)->next;
        FreeBlock(lifo, head);
        head = next;
    }
    while (chead && chead != cstop) {
        void *next = Hdr(chead)->next;
        FreeBlock(lifo, chead);
        chead = next;
    }
}

} // namespace

DWORD MemLifoInit(MemLifo *lifo, void *allocator_data, MemLifoChunkAllocFn allocFn,
                  MemLifoChunkFreeFn freeFn, DWORD chunk_size, DWORD flags)
{
    bool own_heap = false;
    if (allocFn == nullptr) {
        HANDLE heap = HeapCreate(0, 0, 0);
        if (heap == nullptr)
            return GetLastError();
        allocator_data = heap;
        allocFn = DefaultAlloc;
        freeFn = DefaultFree;
        own_heap = true;
    }
    if (chunk_size < 1000)
        chunk_size = 1000;
    /* Chunks stay below 2 GB, so the size rounded up to a multiple of 8 and
     * the sums made with it fit in 32 bits; such a chunk counts as one the
     * allocator could not supply. */
    const bool too_big = chunk_size > 0x7FFFFFF8u;
    lifo->allocator_data = allocator_data;
    lifo->allocFn = allocFn;
    lifo->freeFn = freeFn;
    lifo->nspares = 0;
    lifo->big_spare = nullptr;
    lifo->big_spare_cap = 0;
    lifo->big_spare_busy = 0;
    /* Slot-sized blocks need the rounded chunk size before the first one. */
    lifo->chunk_size = too_big ? 0 : (DWORD)RoundUp8(chunk_size);

    BlockHeader *chunk = nullptr;
    if (!too_big && own_heap && (flags & MEMLIFO_F_LARGE_FIRST_CHUNK))
        chunk = FirstChunk(lifo, chunk_size);
    if (chunk == nullptr && !too_big)
        chunk = NewBlock(lifo, chunk_size, nullptr);
    if (chunk == nullptr) {
        if (own_heap)
            HeapDestroy((HANDLE)allocator_data);
        if (flags & MEMLIFO_F_PANIC_ON_FAIL)
            Tcl_Panic("Could not initialize memlifo");
        memset(lifo, 0, sizeof(*lifo));
        return ERROR_OUTOFMEMORY;
    }
    lifo->magic = MEMLIFO_MAGIC;
    lifo->chunk_size = (DWORD)RoundUp8(chunk_size);
    lifo->flags = flags & ~(DWORD)MEMLIFO_F_LARGE_FIRST_CHUNK;   /* a request of the set-up only */

    MemLifoMark *m = (MemLifoMark *)DataOf(chunk);
    m->magic = MEMLIFO_MARK_MAGIC;
    m->seq = 1;
    m->lifo = lifo;
    m->prev = m;
    m->last_alloc = nullptr;
    m->big_blocks = nullptr;
    m->chunks = chunk;
    m->lm_freeptr = (char *)m + kMarkSize;
    lifo->top_mark = lifo->bot_mark = m;
    lifo->chunk_end = chunk->end;
    return 0;
}

void MemLifoClose(MemLifo *lifo)
{
    MemLifoMark *top = lifo->top_mark;
    /* Destroying the default allocator's private heap releases every chunk,
     * big block and spare with it. */
    if (lifo->allocFn == DefaultAlloc) {
        if (lifo->allocator_data)
            HeapDestroy((HANDLE)lifo->allocator_data);
    } else if (top) {
        FreeLists(lifo, top->big_blocks, nullptr, top->chunks, nullptr);
    }
    memset(lifo, 0, sizeof(*lifo));
}

void *MemLifoAllocSlow(MemLifo *lifo, DWORD size, DWORD *actual)
{
    if (size > MEMLIFO_MAX_ALLOC)
        return AllocFailed(lifo, size);
    size_t b = RoundUp8(size);
    MemLifoMark *m = lifo->top_mark;
    char *f = m->lm_freeptr;
    BlockHeader *c = Hdr(m->chunks);

    if ((size_t)(c->end - f) >= b) {
        m->last_alloc = f;
        if (actual) {
            m->lm_freeptr = c->end;
            *actual = (DWORD)(c->end - f);
        } else {
            m->lm_freeptr = f + b;
        }
        return f;
    }

    if ((size_t)(c->end - f) >= lifo->chunk_size / 8) {
        BlockHeader *blk = NewBlock(lifo, b + kHeaderSize, Hdr(m->big_blocks));
        if (blk == nullptr)
            return AllocFailed(lifo, size);
        m->big_blocks = blk;
        m->last_alloc = DataOf(blk);
        if (actual)
            *actual = (DWORD)(blk->end - DataOf(blk));
        return DataOf(blk);
    }

    size_t total = lifo->chunk_size + kHeaderSize;
    if (b > lifo->chunk_size / 2)
        total += b;
    BlockHeader *chunk = NewBlock(lifo, total, c);
    if (chunk == nullptr)
        return AllocFailed(lifo, size);
    m->chunks = chunk;
    lifo->chunk_end = chunk->end;
    m->last_alloc = DataOf(chunk);
    m->lm_freeptr = DataOf(chunk) + b;
    if (actual)
        *actual = (DWORD)b;
    return DataOf(chunk);
}

/* Places a new mark on top of M at ADDR inside CHUNK. */
static MemLifoMark *PlaceMark(MemLifo *lifo, MemLifoMark *m, char *addr, void *chunk)
{
    MemLifoMark *n = (MemLifoMark *)addr;
    n->magic = MEMLIFO_MARK_MAGIC;
    n->seq = m->seq + 1;
    n->lifo = lifo;
    n->prev = m;
    n->last_alloc = nullptr;
    n->big_blocks = m->big_blocks;
    n->chunks = chunk;
    n->lm_freeptr = addr + kMarkSize;
    lifo->top_mark = n;
    return n;
}

MemLifoMark *MemLifoPushMarkSlow(MemLifo *lifo)
{
    MemLifoMark *m = lifo->top_mark;
    BlockHeader *c = Hdr(m->chunks);
    if ((size_t)(c->end - m->lm_freeptr) >= kMarkSize)
        return PlaceMark(lifo, m, m->lm_freeptr, c);
    BlockHeader *chunk = NewBlock(lifo, lifo->chunk_size, c);
    if (chunk == nullptr)
        return (MemLifoMark *)AllocFailed(lifo, lifo->chunk_size);
    lifo->chunk_end = chunk->end;
    return PlaceMark(lifo, m, DataOf(chunk), chunk);
}

int MemLifoPopMarkSlow(MemLifoMark *mark)
{
    MemLifo *lifo = mark->lifo;
    MemLifoMark *p = mark->prev;
    /* Marks above MARK extend its lists, so freeing from the top mark's
     * heads releases what they hold too. */
    MemLifoMark *top = lifo->top_mark;
    if (top->big_blocks != p->big_blocks || top->chunks != p->chunks)
        FreeLists(lifo, top->big_blocks, p->big_blocks, top->chunks, p->chunks);
    lifo->top_mark = p;
    lifo->chunk_end = Hdr(p->chunks)->end;
    return 0;
}

void *MemLifoPushFrame(MemLifo *lifo, DWORD size, DWORD *actual)
{
    if (size > MEMLIFO_MAX_ALLOC)
        return AllocFailed(lifo, size);
    size_t b = RoundUp8(size);
    MemLifoMark *m = lifo->top_mark;
    BlockHeader *c = Hdr(m->chunks);
    if ((size_t)(c->end - m->lm_freeptr) >= kMarkSize + b) {
        MemLifoMark *n = PlaceMark(lifo, m, m->lm_freeptr, c);
        char *p = n->lm_freeptr;
        n->last_alloc = p;
        if (actual) {
            n->lm_freeptr = c->end;
            *actual = (DWORD)(c->end - p);
        } else {
            n->lm_freeptr = p + b;
        }
        return p;
    }
    MemLifoMark *n = MemLifoPushMark(lifo);
    if (n == nullptr)
        return nullptr;
    void *p = MemLifoAlloc(lifo, size, actual);
    if (p == nullptr) {
        MemLifoPopMark(n);
        return AllocFailed(lifo, size);
    }
    return p;
}

void MemLifoPopFrame(MemLifo *lifo)
{
    MemLifoPopMark(lifo->top_mark);
}

void *MemLifoExpandLast(MemLifo *lifo, DWORD incr, int dontmove)
{
    MemLifoMark *m = lifo->top_mark;
    if (m->last_alloc == nullptr)
        return MemLifoAlloc(lifo, incr, nullptr);
    size_t inc = RoundUp8(incr);
    bool big = IsNewestBigBlock(m, m->last_alloc);
    BlockHeader *c = Hdr(m->chunks);
    if (!big && (size_t)(c->end - m->lm_freeptr) >= inc) {
        m->lm_freeptr += inc;
        return m->last_alloc;
    }
    if (dontmove)
        return nullptr;
    size_t cur = big ? (size_t)(Hdr(m->big_blocks)->end - DataOf(m->big_blocks))
                     : (size_t)(m->lm_freeptr - (char *)m->last_alloc);
    if (cur + inc > MEMLIFO_MAX_ALLOC)
        return nullptr;
    if (big) {
        BlockHeader *old = Hdr(m->big_blocks);
        BlockHeader *blk = NewBlock(lifo, cur + inc + kHeaderSize, old->next);
        if (blk == nullptr)
            return AllocFailed(lifo, cur + inc);
        memcpy(DataOf(blk), DataOf(old), cur);
        m->big_blocks = blk;
        FreeBlock(lifo, old);
        m->last_alloc = DataOf(blk);
        return m->last_alloc;
    }
    void *old = m->last_alloc;
    void *p = MemLifoAlloc(lifo, (DWORD)(cur + inc), nullptr);
    if (p)
        memcpy(p, old, cur);
    return p;
}

void *MemLifoShrinkLast(MemLifo *lifo, DWORD decr, int dontmove)
{
    (void)dontmove;
    MemLifoMark *m = lifo->top_mark;
    if (m->last_alloc && !IsNewestBigBlock(m, m->last_alloc)) {
        size_t dec = decr & ~DWORD(7);
        if ((size_t)(m->lm_freeptr - (char *)m->last_alloc) >= dec)
            m->lm_freeptr -= dec;
    }
    return m->last_alloc;
}

void *MemLifoResizeLast(MemLifo *lifo, DWORD newsize, int dontmove)
{
    MemLifoMark *m = lifo->top_mark;
    if (m->last_alloc == nullptr)
        return nullptr;
    size_t size = RoundUp8(newsize);
    size_t cur;
    if (IsNewestBigBlock(m, m->last_alloc)) {
        cur = (size_t)(Hdr(m->big_blocks)->end - DataOf(m->big_blocks));
        if (cur >= size)
            return m->last_alloc;
    } else {
        cur = (size_t)(m->lm_freeptr - (char *)m->last_alloc);
        if (cur >= size) {
            m->lm_freeptr = (char *)m->last_alloc + size;
            return m->last_alloc;
        }
    }
    if (size - cur > MEMLIFO_MAX_ALLOC)
        return nullptr;
    return MemLifoExpandLast(lifo, (DWORD)(size - cur), dontmove);
}

int MemLifoValidate(MemLifo *lifo)
{
    if (lifo->magic != MEMLIFO_MAGIC)
        return -1;
    if (lifo->allocFn == DefaultAlloc && !HeapValidate((HANDLE)lifo->allocator_data, 0, nullptr))
        return -2;
    if (lifo->top_mark == nullptr || lifo->bot_mark == nullptr)
        return -3;
    for (MemLifoMark *m = lifo->top_mark;; m = m->prev) {
        if (m->lifo != lifo)
            return -6;
        char *start = DataOf(m->chunks);
        char *end = Hdr(m->chunks)->end;
        char *last = (char *)m->last_alloc;
        bool big = last && IsNewestBigBlock(m, last);
        if (last && !big && last < start)
            return -8;
        if (last && !big && last > end)
            return -9;
        if (m->lm_freeptr > end)
            return -10;
        if (m->prev == m)
            return m == lifo->bot_mark ? 0 : -7;
    }
}
