// The game's heap: blocks in one fixed region, first fit. Each block starts
// with a header of its size and whether it is in use; the blocks follow one
// another up to the top, and the top itself is kept in the region's first
// bytes, so that a copy of the region up to the top holds the whole heap.
// The same calls in the same order give the same addresses, run after run.
// The game holds a few dozen blocks at most, so a walk over all of them is
// cheap.
#include "game_heap.h"

#include <stdint.h>
#include <string.h>

// The game needs a few megabytes (pictures, samples); pages are taken only
// as they are used.
static const size_t HEAP_BYTES = 64u << 20;
static const size_t ALIGNMENT = 16;

struct Block {
    size_t bytes; // header included
    size_t in_use;
};

struct HeapHead {
    size_t top; // offset of the end of the last block
    size_t unused;
};

static_assert(sizeof(Block) == ALIGNMENT && sizeof(HeapHead) == ALIGNMENT,
              "headers keep the blocks aligned");

alignas(ALIGNMENT) static unsigned char heap[HEAP_BYTES];

static HeapHead *head(void)
{
    HeapHead *h = (HeapHead *)heap;
    if (!h->top)
        h->top = sizeof(HeapHead);
    return h;
}

static Block *block_at(size_t offset)
{
    return (Block *)(heap + offset);
}

static size_t offset_of(const Block *b)
{
    return (size_t)((const unsigned char *)b - heap);
}

// Header and payload rounded up to the alignment; 0 when it cannot fit.
static size_t block_bytes(size_t payload)
{
    if (payload > HEAP_BYTES)
        return 0;
    return sizeof(Block) + (payload + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
}

// Joins the free blocks that follow a free block to it.
static void join_free_after(Block *b, size_t top)
{
    for (;;) {
        size_t next = offset_of(b) + b->bytes;
        if (next >= top || block_at(next)->in_use)
            return;
        b->bytes += block_at(next)->bytes;
    }
}

// Gives the block's end beyond `bytes` back as a free block, when it is
// worth a block of its own.
static void split(Block *b, size_t bytes)
{
    if (b->bytes - bytes < 2 * sizeof(Block))
        return;
    Block *rest = block_at(offset_of(b) + bytes);
    rest->bytes = b->bytes - bytes;
    rest->in_use = 0;
    b->bytes = bytes;
}

// Lowers the top to the end of the last block in use.
static void trim(HeapHead *h)
{
    size_t end = sizeof(HeapHead);
    for (size_t at = sizeof(HeapHead); at < h->top; at += block_at(at)->bytes)
        if (block_at(at)->in_use)
            end = at + block_at(at)->bytes;
    h->top = end;
}

void *game_heap_malloc(size_t payload)
{
    size_t bytes = block_bytes(payload ? payload : 1);
    if (!bytes)
        return nullptr;
    HeapHead *h = head();
    for (size_t at = sizeof(HeapHead); at < h->top; at += block_at(at)->bytes) {
        Block *b = block_at(at);
        if (b->in_use)
            continue;
        join_free_after(b, h->top);
        if (b->bytes >= bytes) {
            split(b, bytes);
            b->in_use = 1;
            return b + 1;
        }
    }
    if (bytes > HEAP_BYTES - h->top)
        return nullptr;
    Block *b = block_at(h->top);
    b->bytes = bytes;
    b->in_use = 1;
    h->top += bytes;
    return b + 1;
}

void *game_heap_calloc(size_t count, size_t size)
{
    if (size && count > SIZE_MAX / size)
        return nullptr;
    void *block = game_heap_malloc(count * size);
    if (block)
        memset(block, 0, count * size);
    return block;
}

void game_heap_free(void *block)
{
    if (!block)
        return;
    Block *b = (Block *)block - 1;
    b->in_use = 0;
    trim(head());
}

void *game_heap_realloc(void *block, size_t payload)
{
    if (!block)
        return game_heap_malloc(payload);
    Block *b = (Block *)block - 1;
    size_t bytes = block_bytes(payload ? payload : 1);
    if (!bytes)
        return nullptr;
    if (b->bytes >= bytes)
        return block;
    HeapHead *h = head();
    // The last block grows in place.
    if (offset_of(b) + b->bytes == h->top && bytes - b->bytes <= HEAP_BYTES - h->top) {
        h->top += bytes - b->bytes;
        b->bytes = bytes;
        return block;
    }
    void *moved = game_heap_malloc(payload);
    if (!moved)
        return nullptr;
    memcpy(moved, block, b->bytes - sizeof(Block));
    game_heap_free(block);
    return moved;
}

void game_heap_used(void **at, size_t *bytes)
{
    *at = heap;
    *bytes = head()->top;
}
