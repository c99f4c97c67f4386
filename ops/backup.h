// Copying one file to another in fixed blocks under its own progress window: the
// backup of DOOM.WAD before an installation.
#pragma once

#include <cstdint>

constexpr long COPY_BLOCK_SIZE = 32000;  // bytes asked for by each read

// Copies source to destination byte for byte; returns 0 when the whole source was
// copied, -1 on failure. The destination is replaced only by a complete, flushed copy:
// after a failure a file that stood there before is as it was.
int16_t backup_file(const char* source, const char* destination);
