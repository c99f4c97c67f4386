// DOOM.WAD as the converter sees it: the header and directory read and checked, one
// lump read, and lumps replaced in place so that a crash never leaves a mixed file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "converter/wad_space.h"
#include "platform/dos_files.h"

constexpr int WAD_HEADER_SIZE = 12;
constexpr int WAD_ENTRY_SIZE = 16;
constexpr int WAD_NAME_SIZE = 8;
// The most lumps a directory may have. The game's own data files have a few thousand
// and big collections of levels tens of thousands; an absurd count in a file's header
// is refused before anything is allocated for it, and the directory of even this many
// takes about 20 MB.
constexpr int32_t WAD_MAX_LUMPS = 1000000;

struct WadEntry {
    uint32_t offset;
    uint32_t size;
    char name[WAD_NAME_SIZE + 1];  // as stored, up to the first NUL, plus a NUL
};

// The writer's steps that touch the file, in the order a replacement takes them.
// A failure before WAD_STEP_HEADER_WRITE leaves the old WAD; the rollback step only
// happens after such a failure.
enum WadStep {
    WAD_STEP_DATA_WRITE,
    WAD_STEP_DIRECTORY_WRITE,
    WAD_STEP_FIRST_FLUSH,
    WAD_STEP_HEADER_WRITE,
    WAD_STEP_SECOND_FLUSH,
    WAD_STEP_TRUNCATE,
    WAD_STEP_ROLLBACK,
};
constexpr int WAD_STEP_COUNT = WAD_STEP_ROLLBACK + 1;
// A short text naming the step ("data write").
const char* wad_step_name(WadStep step);

// The file calls the writer makes, as one record: the system's unless a test puts in
// one that records or fails them. `step` is the step of a replacement a call serves.
struct WadWriteOps {
    // As pwrite: the bytes written (0 when none could be), or -1 with errno set.
    long (*write_at)(int handle, const void* bytes, size_t count, uint64_t offset, WadStep step);
    // As fdatasync: 0, or -1 with errno set.
    int (*sync)(int handle, WadStep step);
    // As ftruncate: 0, or -1 with errno set.
    int (*truncate)(int handle, uint64_t size, WadStep step);
};
// pwrite, fdatasync and ftruncate themselves.
extern const WadWriteOps WAD_SYSTEM_WRITE_OPS;

struct Wad {
    DosFile file;  // locked while open: shared for reading, exclusively for changing
    bool writable = false;
    const WadWriteOps* write_ops = &WAD_SYSTEM_WRITE_OPS;  // how the writer reaches it
    std::string host_path;
    std::string name;  // the name it was opened by, for messages
    char magic[4];     // "IWAD" or "PWAD"
    uint32_t directory_offset = 0;
    uint64_t file_size = 0;
    std::vector<WadEntry> entries;
    // Read when opened for changing: the space an earlier change freed, as the record
    // after the directory lists it, and that record's size (both empty without one).
    WadRanges recorded_free;
    uint64_t free_record_size = 0;
};

// Opens and checks a WAD named by a DOS name (case-insensitive): only a regular file,
// refused without blocking otherwise. It is locked before its directory is read, waiting
// for a lock that conflicts: shared for reading, so that no converter moves a lump
// meanwhile, and exclusively, read-write, for changing. Returns false with a reason in
// *error for a missing file, a malformed WAD or one of more than WAD_MAX_LUMPS lumps;
// nothing is written. The file stays open (and locked) until wad->file is closed or the
// Wad goes; the writer reaches it through the system's calls.
bool wad_open(const char* name, bool for_changing, Wad* wad, std::string* error);
// True when host_path names the open WAD itself (the same file, under any name).
bool wad_is_same_file(const Wad& wad, const std::string& host_path);

// Lump names compare without regard to ASCII case up to the first NUL (dos_same_name).
// Index of the last entry named so, or -1.
int wad_find_last(const Wad& wad, const char* lump_name);
// Reads one lump's bytes; returns false with a reason on a read error.
bool wad_read_lump(const Wad& wad, int index, std::vector<uint8_t>* data, std::string* error);

// Points every entry named lump_name at new data (appending an entry when none has the
// name), writing the data and a new directory, with the record of free space after it
// (wad_space.h), into space known to be free or at the end of the file, flushing, then
// switching the header over in one write and flushing again. Space the change frees is
// reused by later changes, and cut off where it ends the file; bytes that no directory
// of the converter's ever used (another program's gap or trailer) are never written
// over or cut. When every entry of the name holds exactly these bytes already, nothing
// is written. On false the file holds exactly the WAD it held before (free space may
// keep abandoned bytes); *error names the failed call.
bool wad_replace_lump(Wad* wad, const char* lump_name, const std::vector<uint8_t>& data,
                      std::string* error);
