// The switch of the current drive and directory into the DOOM directory for the length
// of an operation, and back.
#pragma once

#include <cstdint>

// Where an operation returns to: the drive that was current and its directory.
struct SavedDirectory {
    int16_t drive;  // 0 = A:
    char path[80];  // full form, "C:\GAMES"; empty when it could not be recorded
};

// Records the current drive and directory, then makes the DOOM directory current.
// Failures are passed over: the operation goes on wherever it then is.
void enter_doom_directory(SavedDirectory* saved);
// Makes the recorded drive and directory current again; failures are passed over.
void restore_directory(const SavedDirectory* saved);
