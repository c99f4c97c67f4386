// DOOM.WAD as the converter sees it: the header and directory read and checked, one
// lump read, and lumps replaced in place so that a crash never leaves a mixed file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "converter/le_bytes.h"
#include "converter/wad_space.h"
#include "platform/host_files.h"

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
    // As stored, cleared from the first NUL on: no NUL when all eight bytes are used.
    // The entry is the directory's 16 bytes themselves, read straight into it.
    char name[WAD_NAME_SIZE];
};
static_assert(sizeof(WadEntry) == 16, "an entry is read as the directory stores it");

// Room for entries that the directory's bytes are read into: made without first being
// cleared, as a million of them would be for nothing.
template <typename T>
struct UnclearedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UnclearedAllocator<U>;
    };
    template <typename U>
    void construct(U* at) noexcept {
        ::new (static_cast<void*>(at)) U;
    }
    template <typename U, typename... Args>
    void construct(U* at, Args&&... args) {
        ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
    }
};
using WadEntries = std::vector<WadEntry, UnclearedAllocator<WadEntry>>;

// An entry's name as text.
inline std::string wad_entry_name(const WadEntry& entry) {
    return std::string(entry.name, strnlen(entry.name, sizeof entry.name));
}

struct Wad {
    HostFile file;  // locked while open: shared for reading, exclusively for changing
    bool writable = false;
    std::string host_path;
    std::string name;  // the name it was opened by, for messages
    char magic[4];     // "IWAD" or "PWAD"
    uint32_t directory_offset = 0;
    uint64_t file_size = 0;
    WadEntries entries;
    // True when the entries in memory are the directory's bytes as the file holds them:
    // on a little-endian machine, with no name carrying bytes after its NUL.
    bool entries_as_stored = false;
    // Read when opened for changing: what the record after the directory says (nothing
    // without one), the bytes the record takes (both places of a pair), and the space
    // known to be free from it. A paired record's live one lies at record_at, each of
    // the two places record_room bytes long; record_room is 0 for a record alone.
    WadFreeRecord record;
    uint64_t free_record_size = 0;
    uint64_t record_at = 0;
    uint64_t record_room = 0;
    // The checksum of the header's fields and the directory's bytes, which a new
    // directory's record starts from.
    WadHash directory_hash;
    // Read when opened for changing: what another tool's saved information refers to
    // (converter/peer_data.h), live whatever the directory says.
    WadRanges peer_kept;
};

// Opens and checks a WAD named by a DOS name (case-insensitive): only a regular file,
// refused without blocking otherwise. It is locked before its directory is read, waiting
// for a lock that conflicts: shared for reading, so that no converter moves a lump
// meanwhile, and exclusively, read-write, for changing. Returns false with a reason in
// *error for a missing file, a malformed WAD or one of more than WAD_MAX_LUMPS lumps;
// nothing is written. A lock another process holds is waited for HOST_LOCK_WAIT_MS at
// most, then refused naming the holder. The file stays open (and locked) until
// wad->file is closed or the Wad goes; everything goes through `files`.
bool wad_open(const char* name, bool for_changing, Wad* wad, std::string* error,
              HostFiles& files = host_system_files());
// The WAD as messages name it: the name it was opened by with the host path it stands
// for (converter/file_names.h).
std::string wad_shown_name(const Wad& wad);
// True for a PWAD, a file of lumps that engines load over the game's own (-file).
bool wad_is_pwad(const Wad& wad);
// True when host_path names the open WAD itself (the same file, under any name).
bool wad_is_same_file(const Wad& wad, const std::string& host_path);

// A lump name (up to its first NUL, at most WAD_NAME_SIZE characters) in capitals as
// one number: two names are the same, ASCII case aside, when their keys are.
uint64_t wad_name_key(const char* name);
// A name to look for in a directory, compared with an entry's eight name bytes at once
// (an entry's name holds nothing after its NUL). Where the name has a capital letter, the
// entry's byte may be either case: the case bit (0x20) is set in both before they are
// compared, and every other byte must be equal. Two operations an entry, for directories
// of up to a million entries searched on each change.
struct WadNameMatcher {
    uint64_t case_bits;  // 0x20 in each byte where the name has a letter
    uint64_t folded;     // the name's key with those bits set
};
WadNameMatcher wad_name_matcher(const char* name);
inline bool wad_entry_matches(const WadEntry& entry, const WadNameMatcher& matcher) {
    const uint8_t* name = reinterpret_cast<const uint8_t*>(entry.name);
    const uint64_t word = uint64_t(le_get_u32(name)) | uint64_t(le_get_u32(name + 4)) << 32;
    return (word | matcher.case_bits) == matcher.folded;
}
// Lump names compare without regard to ASCII case up to the first NUL (dos_same_name).
// Index of the last entry named so, or -1.
int wad_find_last(const Wad& wad, const char* lump_name);
// Reads one lump's bytes; returns false with a reason on a read error.
bool wad_read_lump(const Wad& wad, int index, std::vector<uint8_t>* data, std::string* error);

// Points every entry named lump_name at new data (appending an entry when none has the
// name), writing the data and a new directory, with the record of free space after it
// (wad_space.h), into space known to be free or at the end of the file, flushing, then
// switching the header over in one write and flushing again. The one entry that holds a
// name, in a WAD whose record is of the pair kind, is switched in place instead: the data
// and a new record (into the pair's other place) are written and flushed, then the
// entry's offset and size in one write, flushed again. Space the change frees is
// reused by later changes, and cut off where it ends the file; bytes that no directory
// of the converter's ever used (another program's gap or trailer) are never written
// over or cut. When every entry of the name holds exactly these bytes already, nothing
// is written. On false the file holds the WAD it held before (free space may keep
// abandoned bytes), or, only when the flush after the switch and the rollback's
// own flush both failed, perhaps the new one; *error names the failed call. The commit
// protocol is set out in wad.cpp.
bool wad_replace_lump(Wad* wad, const char* lump_name, const std::vector<uint8_t>& data,
                      std::string* error);

// Creates host_path as a PWAD without lumps, whole or not at all: written and flushed
// under a name of its own, then linked into place, which never replaces anything that
// stands there (*error then says "already exists; nothing was changed"), and its
// directory flushed. Returns false with "what: reason" in *error.
bool wad_create_empty_pwad(const std::string& host_path, std::string* error,
                           HostFiles& files = host_system_files());
