// Inside the PC: a snapshot of the whole PC (pc_snapshot.cpp), taken while
// the game waits on its own stack and put back later, after which the game
// goes on from that wait as it did then, byte for byte. A snapshot holds
// the game's globals and heap, its call stack and registers, and the
// devices: the clock, the video card, the keyboard controller and vector
// table, the mixer and its stream, and whether a match is underway. What
// the machine holds stays as it is: the backend and what the display was
// shown, the trace, the recording, the network, the keys from outside not
// yet due, quit requests from outside. The game never includes this
// header.
#ifndef PC_SNAPSHOT_H
#define PC_SNAPSHOT_H

#include <stddef.h>

#include <vector>

struct Snapshot {
    // The regions one after another, each behind its place and length.
    std::vector<unsigned char> bytes;
};

// Copies the PC into the snapshot (its room is kept from one take to
// the next). Returns 1, or 0 and leaves the snapshot as it was while the
// game is not waiting on its own stack, or holds a data file open (the
// intro's animation is read as it plays).
int pc_snapshot_take(Snapshot *snapshot);
// Puts the PC back as the snapshot holds it; the game, resumed, goes on
// from the wait it was in then (also after it has ended). Only from the
// program's stack, with a snapshot taken in this process.
void pc_snapshot_restore(const Snapshot *snapshot);

#endif
