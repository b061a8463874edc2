// A snapshot of the whole PC: copies of the regions where its state
// lies, each written behind its place and length, so that putting it back
// is a copy to the same places.
#include "pc_snapshot.h"

#include <string.h>

#include <sanitizer/asan_interface.h>

#include "game_files.h"
#include "game_heap.h"
#include "game_stack.h"
#include "i_clock.h"
#include "i_frame.h"
#include "i_key_input.h"
#include "i_mixer.h"
#include "i_quit.h"

// The game's globals (game_memory.ld).
extern unsigned char game_data_start[], game_data_end[], game_bss_start[], game_bss_end[];

static void game_data(void **at, size_t *bytes)
{
    *at = game_data_start;
    *bytes = (size_t)(game_data_end - game_data_start);
}

static void game_bss(void **at, size_t *bytes)
{
    *at = game_bss_start;
    *bytes = (size_t)(game_bss_end - game_bss_start);
}

typedef void (*Region)(void **at, size_t *bytes);

static const Region regions[] = {
    game_data,    game_bss,       game_heap_used, game_stack_used, game_stack_context,
    timer_state,  video_state,    keyboard_state, sound_state,     sound_stream,
    system_match_state,
};

struct RegionHead {
    void *at;
    size_t bytes;
};

static const size_t ALIGNMENT = 16;

static size_t aligned(size_t bytes)
{
    return (bytes + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
}

// Under the address sanitizer, the regions hold bytes it guards (between
// globals, in the stack's frames); a snapshot copies them whole, so they are
// no longer guarded. Without it, nothing.
static void unpoison(const RegionHead &head)
{
    ASAN_UNPOISON_MEMORY_REGION(head.at, head.bytes);
    (void)head;
}

int pc_snapshot_take(Snapshot *snapshot)
{
    if (!game_stack_waiting() || game_files_open())
        return 0;
    RegionHead heads[sizeof regions / sizeof regions[0]];
    size_t total = 0;
    for (size_t i = 0; i < sizeof regions / sizeof regions[0]; i++) {
        regions[i](&heads[i].at, &heads[i].bytes);
        total += sizeof(RegionHead) + aligned(heads[i].bytes);
    }
    snapshot->bytes.resize(total);
    unsigned char *out = snapshot->bytes.data();
    sound_hold(1);
    for (const RegionHead &head : heads) {
        unpoison(head);
        memcpy(out, &head, sizeof head);
        memcpy(out + sizeof head, head.at, head.bytes);
        out += sizeof head + aligned(head.bytes);
    }
    sound_hold(0);
    return 1;
}

void pc_snapshot_restore(const Snapshot *snapshot)
{
    if (game_stack_running())
        return;
    const unsigned char *in = snapshot->bytes.data();
    const unsigned char *end = in + snapshot->bytes.size();
    sound_hold(1);
    while (in < end) {
        RegionHead head;
        memcpy(&head, in, sizeof head);
        unpoison(head);
        memcpy(head.at, in + sizeof head, head.bytes);
        in += sizeof head + aligned(head.bytes);
    }
    sound_hold(0);
}
