// Copying one file to another in fixed blocks under its own progress window: the
// backup of the game file (DOOM.WAD) before an installation.
#pragma once

#include <cstdint>

#include "platform/host_files.h"

constexpr long COPY_BLOCK_SIZE = 32000;  // bytes asked for by each read

// Copies source to destination byte for byte through `files`; returns 0 when the whole
// source was copied, -1 on failure. The source is read under a shared lock, so a
// converter never changes it meanwhile; a read error, or a copy that comes out of
// another size than the source has, is a failure. The destination appears whole or
// not at all: written under a fresh name of its own beside it, flushed, renamed into
// place and its directory flushed. After a failure a file that stood there before is
// as it was, and no other file is touched.
int16_t backup_file(const char* source, const char* destination,
                    HostFiles& files = host_system_files());
