// Concurrency helpers: a converter held part way through changing a WAD (a child
// process stopped at a chosen call of the writer until released), and waiting until a
// process is seen waiting for a file's lock.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "converter/wad.h"

// Where in a replacement the child stops: just before the writer's first write, its
// first flush, the switch (the header, or the one entry a change switches in place), or
// the flush after it.
enum HoldPoint {
    HOLD_AT_FIRST_WRITE,
    HOLD_AT_FIRST_FLUSH,
    HOLD_AT_SWITCH_WRITE,
    HOLD_AT_SECOND_FLUSH
};
const char* hold_point_name(HoldPoint point);

// A child that opens a WAD for changing, which takes its exclusive lock, and replaces
// one lump, stopping just before a chosen call of the writer until it is released.
// Killed and reaped when the object goes, if still running.
class HeldReplacement {
public:
    HeldReplacement() = default;
    ~HeldReplacement();
    HeldReplacement(const HeldReplacement&) = delete;
    HeldReplacement& operator=(const HeldReplacement&) = delete;

    // Starts the child on the WAD of that DOS name and waits until it stands at `point`.
    // Returns false when it could not start or ended before reaching it.
    bool start(const char* wad_name, const char* lump_name, const std::vector<uint8_t>& data,
               HoldPoint point);
    // Lets it go on and waits for it; true when the replacement was done.
    bool release();

private:
    pid_t child_ = -1;
    int line_ = -1;  // to the child: a byte from it when held, one to it to go on
};

// True once process `pid` waits for the lock of the file at host_path: it holds the file
// open and is still there, asleep, a while later (a lock held elsewhere is tried again
// and again); false when it ended first (it is left for the caller to reap) or after a
// minute.
bool wait_until_waiting_for_lock(pid_t pid, const std::string& host_path);
