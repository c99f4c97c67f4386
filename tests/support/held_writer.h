// Concurrency helpers: a converter held part way through changing a WAD (a child
// process stopped at a chosen step of the writer until released), and waiting until a
// process is seen blocked on a file lock.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "converter/wad.h"

// A child that opens a WAD for changing, which takes its exclusive lock, and replaces
// one lump, stopping just before the writer's first call of a chosen step until it is
// released. Killed and reaped when the object goes, if still running.
class HeldReplacement {
public:
    HeldReplacement() = default;
    ~HeldReplacement();
    HeldReplacement(const HeldReplacement&) = delete;
    HeldReplacement& operator=(const HeldReplacement&) = delete;

    // Starts the child on the WAD of that DOS name and waits until it stands at `step`.
    // Returns false when it could not start or ended before reaching the step.
    bool start(const char* wad_name, const char* lump_name, const std::vector<uint8_t>& data,
               WadStep step);
    // Lets it go on and waits for it; true when the replacement was done.
    bool release();

private:
    pid_t child_ = -1;
    int line_ = -1;  // to the child: a byte from it when held, one to it to go on
};

// True once process `pid` waits for a lock (as /proc/locks shows a blocked request);
// false when it ended first (it is left for the caller to reap) or after a minute.
bool wait_until_blocked_on_lock(pid_t pid);
