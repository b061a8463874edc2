// Inside the PC: the game's heap (game_heap.cpp). The game's, the
// kits' and the sound kit loader's malloc, calloc, realloc and free are
// these functions (their libraries' calls are renamed when they are built),
// so that everything they allocate lies in one region of known bounds,
// which a snapshot copies. The game never includes this header.
#ifndef GAME_HEAP_H
#define GAME_HEAP_H

#include <stddef.h>

extern "C" {
void *game_heap_malloc(size_t bytes);
void *game_heap_calloc(size_t count, size_t size);
void *game_heap_realloc(void *block, size_t bytes);
void game_heap_free(void *block);
}

// The part of the heap in use: from its start up to the end of its last
// block in use (the heap's own bookkeeping included).
void game_heap_used(void **at, size_t *bytes);

#endif
