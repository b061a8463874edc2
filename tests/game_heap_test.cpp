// GAME_HEAP: the game's heap in its region: first fit, aligned blocks,
// the used part shrinking as the last blocks go, and the same addresses
// for the same calls once the used part is put back.
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "game_heap.h"

namespace {

// Keeps only the size half of game_heap_used and drops the start address.
size_t used_bytes(void)
{
    void *at;
    size_t bytes;
    game_heap_used(&at, &bytes);
    return bytes;
}

TEST(GameHeap, BlocksAreAlignedAndApart)
{
    // Zero and sizes just off a multiple of 16 check that alignment holds for every request, not
    // only round ones.
    const size_t sizes[] = {0, 1, 15, 16, 17, 640 * 480, 3, 100000};
    std::vector<unsigned char *> blocks;
    for (size_t size : sizes) {
        unsigned char *b = (unsigned char *)game_heap_malloc(size);
        ASSERT_NE(nullptr, b) << size;
        EXPECT_EQ(0u, (uintptr_t)b % 16) << size;
        memset(b, 0xA5, size);
        blocks.push_back(b);
    }
    // Each block is expected at or after the end of the one before it, so blocks taken in a row
    // must come out in rising address order.
    for (size_t i = 0; i + 1 < blocks.size(); i++)
        EXPECT_GE(blocks[i + 1], blocks[i] + sizes[i]) << "block " << i << " overlaps the next";
    for (unsigned char *b : blocks)
        game_heap_free(b);
}

TEST(GameHeap, AFreedBlockIsTakenAgainAndTheLastOnesGiveBackTheTop)
{
    size_t before = used_bytes();
    void *a = game_heap_malloc(1000);
    void *b = game_heap_malloc(2000);
    void *c = game_heap_malloc(3000);
    game_heap_free(b);
    // The 2000-byte hole left by b is the lowest free space big enough for 1500, so first fit
    // hands b back.
    EXPECT_EQ(b, game_heap_malloc(1500)) << "first fit: the hole";
    void *d = game_heap_malloc(400); // the hole's rest
    EXPECT_LT(d, c);
    game_heap_free(c);
    game_heap_free(d);
    game_heap_free(b);
    // The test counts a's 1000 bytes rounded up to 1008 plus 16 bytes of overhead; freeing c, d
    // and b removes everything above a, so the used part ends right after a.
    EXPECT_EQ(before + 16 + 1008, used_bytes()) << "only the first block is left";
    game_heap_free(a);
    EXPECT_EQ(before, used_bytes());
}

TEST(GameHeap, CallocClearsReusedMemory)
{
    unsigned char *a = (unsigned char *)game_heap_malloc(256);
    memset(a, 0xFF, 256);
    game_heap_free(a);
    unsigned char *b = (unsigned char *)game_heap_calloc(16, 16);
    // The same address is asked for so that calloc must clear memory that was dirtied, not rely on
    // fresh zeroed space.
    ASSERT_EQ(a, b);
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(0, b[i]) << i;
    game_heap_free(b);
}

TEST(GameHeap, ReallocKeepsTheContentInPlaceAndMoved)
{
    unsigned char *a = (unsigned char *)game_heap_malloc(100);
    for (int i = 0; i < 100; i++)
        a[i] = (unsigned char)i;
    unsigned char *grown = (unsigned char *)game_heap_realloc(a, 5000);
    EXPECT_EQ(a, grown) << "the last block grows where it is";
    unsigned char *after = (unsigned char *)game_heap_malloc(10);
    // Once after sits behind it, growing to 9000 cannot stay in place; the first 100 bytes must be
    // carried over.
    unsigned char *moved = (unsigned char *)game_heap_realloc(grown, 9000);
    EXPECT_NE(grown, moved) << "a block with one behind it moves";
    for (int i = 0; i < 100; i++)
        ASSERT_EQ(i, moved[i]) << i;
    EXPECT_EQ(moved, game_heap_realloc(moved, 50)) << "shrinking keeps the block";
    game_heap_free(after);
    game_heap_free(moved);
    EXPECT_EQ(nullptr, game_heap_realloc(nullptr, SIZE_MAX));
}

TEST(GameHeap, WhatDoesNotFitIsRefused)
{
    EXPECT_EQ(nullptr, game_heap_malloc(SIZE_MAX));
    EXPECT_EQ(nullptr, game_heap_malloc((size_t)1 << 40));
    // SIZE_MAX / 2 times 3 overflows size_t, so the product must be refused rather than wrapped to
    // a small block.
    EXPECT_EQ(nullptr, game_heap_calloc(SIZE_MAX / 2, 3));
}

// The heap's used part, copied and put back, gives the same blocks for the
// same calls.
TEST(GameHeap, PutBackItGivesTheSameBlocksAgain)
{
    void *kept = game_heap_malloc(777);
    void *at;
    size_t bytes;
    game_heap_used(&at, &bytes);
    std::vector<unsigned char> copy((unsigned char *)at, (unsigned char *)at + bytes);
    void *first[3] = {game_heap_malloc(10), game_heap_malloc(20000), game_heap_calloc(3, 5)};
    game_heap_free(kept);
    // Restoring the copy undoes the three allocations and the free of kept alike, so kept is still
    // held afterwards and is freed again at the end.
    memcpy(at, copy.data(), copy.size());
    void *again[3] = {game_heap_malloc(10), game_heap_malloc(20000), game_heap_calloc(3, 5)};
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(first[i], again[i]) << i;
    for (void *b : again)
        game_heap_free(b);
    game_heap_free(kept);
}

} // namespace
