/*
 * memlifo.h --
 *
 *	The MemLifo scratch allocator: a stack-like region allocator carved
 *	from large chunks, with marks to return to and in-place resizing of the
 *	most recent allocation. Also the RAII frame used by command cases.
 */
#pragma once

#include <windows.h>
#include <cstddef>

struct MemLifo;

/* Allocates a chunk or big block of at least SIZE bytes; stores the usable
 * size in *ACTUAL. Returns NULL on failure. */
typedef void *(*MemLifoChunkAllocFn)(size_t size, void *allocator_data, size_t *actual);
/* Releases a chunk or big block from the matching allocation function. */
typedef void (*MemLifoChunkFreeFn)(void *mem, void *allocator_data);

/* A mark is always stored inside a chunk of its MemLifo. */
struct MemLifoMark {
    DWORD magic;             /* MEMLIFO_MARK_MAGIC in the bottom mark */
    DWORD seq;               /* 1 in the bottom mark, depth for pushed marks */
    MemLifo *lifo;           /* owner */
    MemLifoMark *prev;       /* mark below; the bottom mark points to itself */
    void *last_alloc;        /* most recent allocation through this mark */
    void *big_blocks;        /* head of the big-block list */
    void *chunks;            /* current chunk, head of the chunk list */
    char *lm_freeptr;        /* next free byte in the current chunk */
};

struct MemLifo {
    void *allocator_data;    /* private heap with the default allocator */
    MemLifoChunkAllocFn allocFn;
    MemLifoChunkFreeFn freeFn;
    MemLifoMark *top_mark;
    MemLifoMark *bot_mark;
    DWORD chunk_size;        /* at least 1000, multiple of 8 */
    DWORD flags;             /* MEMLIFO_F_PANIC_ON_FAIL */
    DWORD magic;             /* MEMLIFO_MAGIC while valid, 0 once closed */
    /* The end of the top mark's current chunk, kept in step with it so the
     * inline paths test for room without going through the chunk header. */
    char *chunk_end;
    /* With the default allocator, blocks up to a chunk's size are all of one
     * capacity, and released ones wait here for reuse (at most
     * MEMLIFO_SPARES; the rest go back to the heap), so a steady pattern of
     * frames stops calling the heap. */
    DWORD nspares;
    void *spares[4];
    /* The same for larger blocks, one at a time: the block last given back
     * (or the largest, up to MEMLIFO_BIG_SPARE_MAX), of capacity
     * big_spare_cap, lent out while big_spare_busy. A command that needs
     * the same large buffer on every call then stops calling the heap. */
    void *big_spare;
    size_t big_spare_cap;
    DWORD big_spare_busy;
};

enum : DWORD {
    MEMLIFO_F_PANIC_ON_FAIL = 0x1,
    /* The default allocator's first chunk holds several chunks (see
     * FirstChunk): for the interpreters' scratch allocators, whose command
     * frames then stay in it. Not for MemLifos a script makes, whose first
     * chunk is the size asked. */
    MEMLIFO_F_LARGE_FIRST_CHUNK = 0x2,
    MEMLIFO_MAGIC = 0xB92C610A,
    MEMLIFO_MARK_MAGIC = 0xA0193D4F,
    MEMLIFO_MAX_ALLOC = 1000000,
    MEMLIFO_SPARES = 4,
    MEMLIFO_BIG_SPARE_MAX = 0x200000
};

/* The start of every chunk and big block: the next older one and the end
 * of its usable memory. Exposed for the inline fast paths below. */
struct MemLifoBlockHeader {
    MemLifoBlockHeader *next;
    char *end;
};

/* Returns 0 or a Windows error code. With ALLOCFN NULL a private growable
 * heap is created and ALLOCATOR_DATA/FREEFN are ignored. */
DWORD MemLifoInit(MemLifo *lifo, void *allocator_data, MemLifoChunkAllocFn allocFn,
                  MemLifoChunkFreeFn freeFn, DWORD chunk_size, DWORD flags);
/* Releases every chunk and big block (and the private heap of the default
 * allocator) and clears the record. */
void MemLifoClose(MemLifo *lifo);
/* The general paths of the three calls below, which handle in line only
 * the common case: the request fits the current chunk, the mark releases
 * nothing. */
void *MemLifoAllocSlow(MemLifo *lifo, DWORD size, DWORD *actual);
MemLifoMark *MemLifoPushMarkSlow(MemLifo *lifo);
int MemLifoPopMarkSlow(MemLifoMark *mark);

inline void *MemLifoAlloc(MemLifo *lifo, DWORD size, DWORD *actual)
{
    MemLifoMark *m = lifo->top_mark;
    char *f = m->lm_freeptr;
    const size_t b = ((size_t)size + 7) & ~size_t(7);
    if (actual == nullptr && size <= MEMLIFO_MAX_ALLOC && (size_t)(lifo->chunk_end - f) >= b) {
        m->last_alloc = f;
        m->lm_freeptr = f + b;
        return f;
    }
    return MemLifoAllocSlow(lifo, size, actual);
}

inline MemLifoMark *MemLifoPushMark(MemLifo *lifo)
{
    MemLifoMark *m = lifo->top_mark;
    char *f = m->lm_freeptr;
    constexpr size_t kMark = (sizeof(MemLifoMark) + 7) & ~size_t(7);
    if ((size_t)(lifo->chunk_end - f) < kMark)
        return MemLifoPushMarkSlow(lifo);
    MemLifoMark *n = (MemLifoMark *)f;
    n->magic = MEMLIFO_MARK_MAGIC;
    n->seq = m->seq + 1;
    n->lifo = lifo;
    n->prev = m;
    n->last_alloc = nullptr;
    n->big_blocks = m->big_blocks;
    n->chunks = m->chunks;
    n->lm_freeptr = f + kMark;
    lifo->top_mark = n;
    return n;
}

inline int MemLifoPopMark(MemLifoMark *mark)
{
    MemLifo *lifo = mark->lifo;
    MemLifoMark *p = mark->prev;
    MemLifoMark *top = lifo->top_mark;
    if (top->big_blocks != p->big_blocks || top->chunks != p->chunks)
        return MemLifoPopMarkSlow(mark);
    lifo->top_mark = p;
    return 0;
}
void *MemLifoPushFrame(MemLifo *lifo, DWORD size, DWORD *actual);
void MemLifoPopFrame(MemLifo *lifo);
void *MemLifoExpandLast(MemLifo *lifo, DWORD incr, int dontmove);
void *MemLifoShrinkLast(MemLifo *lifo, DWORD decr, int dontmove);
void *MemLifoResizeLast(MemLifo *lifo, DWORD newsize, int dontmove);
/* Returns 0 when consistent, else the negative code of the first failed check. */
int MemLifoValidate(MemLifo *lifo);

/* Scope guard: pushes a mark on construction and pops it on destruction, so
 * every path out of a command case releases its scratch memory. */
class ScratchFrame {
public:
    explicit ScratchFrame(MemLifo &lifo) : mark_(MemLifoPushMark(&lifo)) {}
    ~ScratchFrame() { if (mark_) MemLifoPopMark(mark_); }
    ScratchFrame(const ScratchFrame &) = delete;
    ScratchFrame &operator=(const ScratchFrame &) = delete;
    MemLifoMark *mark() const { return mark_; }
private:
    MemLifoMark *mark_;
};
