// DOOM.WAD as the converter sees it: the header and directory read and checked, one
// lump read, and lumps replaced in place so that a crash never leaves a mixed file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int WAD_HEADER_SIZE = 12;
constexpr int WAD_ENTRY_SIZE = 16;
constexpr int WAD_NAME_SIZE = 8;

struct WadEntry {
    uint32_t offset;
    uint32_t size;
    char name[WAD_NAME_SIZE + 1];  // as stored, up to the first NUL, plus a NUL
};

struct Wad {
    int handle = -1;           // open file; locked while open for changing
    bool writable = false;
    std::string host_path;
    char magic[4];             // "IWAD" or "PWAD"
    uint32_t directory_offset = 0;
    uint64_t file_size = 0;
    std::vector<WadEntry> entries;
};

// Opens and checks a WAD named by a DOS name (case-insensitive). For changing it is
// opened read-write and locked (waiting for another converter's lock). Returns false
// with a reason in *error for a missing file or a malformed WAD; nothing is written.
bool wad_open(const char* name, bool for_changing, Wad* wad, std::string* error);
void wad_close(Wad* wad);

// Lump names compare without regard to case up to the first NUL.
// Index of the last entry named so, or -1.
int wad_find_last(const Wad& wad, const char* lump_name);
// Reads one lump's bytes; returns false with a reason on a read error.
bool wad_read_lump(const Wad& wad, int index, std::vector<uint8_t>* data, std::string* error);

// Points every entry named lump_name at new data (appending an entry when none has the
// name), writing the data and a new directory into unused space, flushing, then
// switching the header over in one write and flushing again. On false the file reads
// exactly as before; *error names the failed step.
bool wad_replace_lump(Wad* wad, const char* lump_name, const std::vector<uint8_t>& data,
                      std::string* error);
