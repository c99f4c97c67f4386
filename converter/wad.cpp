// DOOM.WAD's header and directory read and checked, single lumps read, and the
// crash-safe replacement of lumps in place.
#include "converter/wad.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

#include "converter/file_names.h"
#include "converter/le_bytes.h"
#include "converter/peer_data.h"
#include "converter/wad_space.h"
#include "platform/dos_names.h"

namespace {

// Offsets and sizes are signed 32-bit fields, so nothing may lie past this.
constexpr uint64_t WAD_MAX_OFFSET = INT32_MAX;
constexpr int COUNT_FIELD_OFFSET = 4;  // count and directory offset follow magic
constexpr int HEADER_SWITCH_SIZE = 8;
// A record is written into one of two places of its size right after its directory.
constexpr size_t RECORD_PLACES = 2;
// The unit a drive writes whole even when the power fails during the write; an entry's
// offset and size are switched in place only when they lie inside one.
constexpr uint64_t SECTOR_SIZE = 512;
// Directory entries read at a time (64 KiB).
constexpr int32_t DIRECTORY_READ_ENTRIES = 4096;
constexpr char PWAD_MAGIC[] = "PWAD";
constexpr uintptr_t LARGE_PAGE = uintptr_t(2) << 20;
constexpr bool MACHINE_IS_LITTLE_ENDIAN = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// "10 s", or "0.2 s" for a wait of less than whole seconds.
std::string seconds_text(int milliseconds) {
    if (milliseconds % 1000 == 0) return std::to_string(milliseconds / 1000) + " s";
    return std::to_string(milliseconds / 1000) + "." + std::to_string(milliseconds % 1000 / 100) +
           " s";
}

// "DOOM.WAD (/home/player/doom/doom.wad): write: No space left on device": the file,
// the call, the reason.
std::string system_failure(const char* call, const Wad& wad, int error_number) {
    return wad_shown_name(wad) + ": " + call + ": " + strerror(error_number);
}

// Up to a million entries are read into fresh memory, each page of it a fault to take
// as the read reaches it. Where the system has large pages, that memory is asked for in
// them; and its pages are made present in one call before the read, which costs less
// than their faults one by one. A kernel without the call (before Linux 5.14) refuses
// it, and the pages then fault as before.
void prepare_entry_memory(void* data, size_t bytes) {
    const uintptr_t from = reinterpret_cast<uintptr_t>(data), to = from + bytes;
    const uintptr_t large_begin = (from + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1);
    const uintptr_t large_end = to & ~(LARGE_PAGE - 1);
    if (large_end > large_begin)
        madvise(reinterpret_cast<void*>(large_begin), large_end - large_begin, MADV_HUGEPAGE);
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (from + page - 1) & ~(page - 1), end = to & ~(page - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

// A name's eight bytes as stored, cleared from the first NUL on: the name itself, and
// nothing after it, so that its key can be read from all eight bytes at once. Of a
// word's bytes, those that are zero are the ones whose top bit survives
// (word - ONES) & ~word; a borrow can mark bytes past the first zero too, never before.
uint64_t name_up_to_nul(const uint8_t* name) {
    constexpr uint64_t ONES = 0x0101010101010101u, TOPS = 0x8080808080808080u;
    const uint64_t word = le_get_u64(name);
    const uint64_t zeros = (word - ONES) & ~word & TOPS;
    if (zeros == 0) return word;
    const uint64_t first_zero_top = zeros & (~zeros + 1);
    return word & ((first_zero_top >> 7) - 1);
}

bool read_exactly(const Wad& wad, uint64_t offset, void* buffer, size_t count, std::string* error) {
    const long got = host_read_fully(wad.file.files(), wad.file.get(), buffer, count, offset);
    if (got < 0) {
        *error = system_failure("read", wad, errno);
        return false;
    }
    if (size_t(got) < count) {
        *error = wad_shown_name(wad) + ": read: unexpected end of file";
        return false;
    }
    return true;
}

// Reads and checks the header and directory of an open regular file into *wad. The
// directory is read a block of entries at a time into the entries themselves, each block
// checked while it is in the cache; when `hash` is given, its bytes go into that
// checksum as they are read.
bool load_directory(Wad* wad, WadHash* hash, std::string* error) {
    HostFileStatus status;
    if (wad->file.files().status_of(wad->file.get(), &status) != 0) {
        *error = system_failure("stat", *wad, errno);
        return false;
    }
    wad->file_size = status.size;
    if (wad->file_size < uint64_t(WAD_HEADER_SIZE)) {
        *error = wad_shown_name(*wad) + ": not a WAD file (too short for a header)";
        return false;
    }
    uint8_t header[WAD_HEADER_SIZE];
    if (!read_exactly(*wad, 0, header, sizeof header, error)) return false;
    if (memcmp(header, "IWAD", 4) != 0 && memcmp(header, "PWAD", 4) != 0) {
        *error = wad_shown_name(*wad) + ": not a WAD file (bad magic)";
        return false;
    }
    memcpy(wad->magic, header, 4);
    int32_t count = le_get_i32(header + 4);
    int32_t directory_offset = le_get_i32(header + 8);
    if (count < 0 || uint64_t(count) * WAD_ENTRY_SIZE > wad->file_size) {
        *error = wad_shown_name(*wad) + ": lump count " + std::to_string(count) +
                 " does not fit the file";
        return false;
    }
    if (count > WAD_MAX_LUMPS) {
        *error = wad_shown_name(*wad) + ": " + std::to_string(count) + " lumps, more than the " +
                 std::to_string(WAD_MAX_LUMPS) + " a WAD may have here";
        return false;
    }
    uint64_t directory_size = uint64_t(count) * WAD_ENTRY_SIZE;
    if (directory_offset < 0 || uint64_t(directory_offset) + directory_size > wad->file_size) {
        *error = wad_shown_name(*wad) + ": directory lies outside the file";
        return false;
    }
    if (count > 0 && directory_offset < WAD_HEADER_SIZE) {
        *error = wad_shown_name(*wad) + ": directory overlaps the header";
        return false;
    }

    if (hash != nullptr) *hash = wad_hash_start(uint32_t(count), uint32_t(directory_offset));
    WadEntries entries;
    entries.reserve(size_t(count));
    prepare_entry_memory(entries.data(), size_t(count) * sizeof(WadEntry));
    // Each block is read straight into the entries it becomes, then each entry set in
    // place: its fields in the machine's order, its name cleared past the first NUL.
    bool as_stored = MACHINE_IS_LITTLE_ENDIAN;
    for (int32_t first = 0; first < count; first += DIRECTORY_READ_ENTRIES) {
        const int32_t in_block = std::min(DIRECTORY_READ_ENTRIES, count - first);
        entries.resize(size_t(first + in_block));
        uint8_t* block = reinterpret_cast<uint8_t*>(entries.data() + first);
        const size_t block_size = size_t(in_block) * WAD_ENTRY_SIZE;
        if (!read_exactly(*wad, uint64_t(directory_offset) + uint64_t(first) * WAD_ENTRY_SIZE,
                          block, block_size, error))
            return false;
        if (hash != nullptr) wad_hash_add(hash, block, block_size);
        for (int32_t i = first; i < first + in_block; ++i) {
            uint8_t* field = block + size_t(i - first) * WAD_ENTRY_SIZE;
            WadEntry& entry = entries[size_t(i)];
            const int32_t offset = le_get_i32(field);
            const int32_t lump_size = le_get_i32(field + 4);
            const uint64_t name = name_up_to_nul(field + 8);
            as_stored = as_stored && name == le_get_u64(field + 8);
            le_put_u64(field + 8, name);
            // An empty lump (a marker) is never read, so it may point anywhere: the engines
            // load a WAD whose markers point past its end, and so does this converter.
            if (offset < 0 || lump_size < 0 ||
                (lump_size > 0 && uint64_t(offset) + uint64_t(lump_size) > wad->file_size)) {
                *error = wad_shown_name(*wad) + ": lump " + std::to_string(i) + " (" +
                         dos_printable(wad_entry_name(entry).c_str()) + ") lies outside the file";
                return false;
            }
            // A change that moves the directory rewrites the header, so no lump may share its
            // bytes.
            if (lump_size > 0 && offset < WAD_HEADER_SIZE) {
                *error = wad_shown_name(*wad) + ": lump " + std::to_string(i) + " (" +
                         dos_printable(wad_entry_name(entry).c_str()) + ") overlaps the header";
                return false;
            }
            entry.offset = uint32_t(offset);
            entry.size = uint32_t(lump_size);
        }
    }
    wad->directory_offset = uint32_t(directory_offset);
    wad->entries = std::move(entries);
    wad->entries_as_stored = as_stored;
    return true;
}

// Reads `bytes` record bytes at `at` when they lie in the file; false otherwise.
bool read_record_bytes(const Wad& wad, uint64_t at, size_t bytes, std::vector<uint8_t>* record) {
    std::string ignored;
    record->resize(bytes);
    return at + bytes <= wad.file_size && read_exactly(wad, at, record->data(), bytes, &ignored);
}

// Reads the record of free space after the directory, when there is one written for
// it (`directory` is the directory's checksum); a file without one, or with anything
// else there, has no space known to be free. Of a pair, the one written for this
// directory is taken, in the first place or the second.
void read_free_record(Wad* wad, WadHash directory) {
    const uint64_t at = wad->directory_offset + wad->entries.size() * uint64_t(WAD_ENTRY_SIZE);
    std::vector<uint8_t> record;
    if (!read_record_bytes(*wad, at, WAD_FREE_RECORD_HEADER_SIZE, &record)) return;
    const long count = wad_free_record_count(record.data());
    if (count < 0) return;
    const bool paired = wad_free_record_paired(record.data());
    const size_t room = wad_free_record_size(size_t(count));
    // A change writes both places of a pair and never cuts into them. A file that ends
    // inside the second (cut short by another program) is not believed: a change would
    // append its lump past the end, where it then writes its record.
    if (paired && at + 2 * room > wad->file_size) return;
    for (uint64_t place = at; place < at + (paired ? 2 * room : room); place += room) {
        if (!read_record_bytes(*wad, place, room, &record)) return;
        if (wad_free_record_count(record.data()) != count ||
            wad_free_record_paired(record.data()) != paired ||
            !wad_free_record_parse(record, directory, &wad->record))
            continue;
        wad->free_record_size = paired ? 2 * room : room;
        wad->record_at = place;
        wad->record_room = paired ? room : 0;
        return;
    }
}

// Refuses a change while another program holds the file open: game engines take no
// lock, keep the directory they read at their start and read lumps from it long after,
// so a lump moved or cut meanwhile would be lost to them. Another run of this converter
// that waits for the lock holds it open too, and waits its turn.
bool refuse_while_in_use(const Wad& wad, HostFiles& files, std::string* error) {
    std::vector<HostOpener> others;
    for (const HostOpener& opener : files.other_openers(wad.file.get()))
        if (!opener.same_program) others.push_back(opener);
    if (others.empty()) return true;
    const HostOpener& first = others.front();
    *error = wad_shown_name(wad) + ": in use by " +
             (first.program.empty() ? "a program" : first.program) + " (process " +
             std::to_string(first.pid) + ")" +
             (others.size() > 1 ? " and " + std::to_string(others.size() - 1) + " more" : "") +
             "; close the game first, then try again";
    return false;
}

}  // namespace

bool wad_open(const char* name, bool for_changing, Wad* wad, std::string* error, HostFiles& files) {
    *wad = Wad();
    wad->name = name;
    if (!dos_host_path(name, &wad->host_path)) {
        *error = wad_shown_name(*wad) + ": no such drive or name";
        return false;
    }
    // The owner's write bit is the read-only attribute, for every user, root included:
    // root may open such a file for writing, anyone else is refused the open, and both
    // are told the same.
    const std::string read_only =
        wad_shown_name(*wad) + ": read-only (its owner may not write it); nothing was changed";
    HostFileStatus status;
    const int handle = files.open(wad->host_path, for_changing ? HOST_READ_WRITE : HOST_READ);
    if (handle < 0) {
        const int reason = errno;
        if (host_not_regular_file_error(reason))
            *error = wad_shown_name(*wad) + ": not a regular file";
        else if (for_changing && reason == EACCES && files.status(wad->host_path, &status) == 0 &&
                 status.regular && !status.owner_writable)
            *error = read_only;
        else
            *error = system_failure("open", *wad, reason);
        return false;
    }
    wad->file = HostFile(files, handle);
    wad->writable = for_changing;
    if (for_changing && files.status_of(handle, &status) == 0 && !status.owner_writable) {
        *error = read_only;
        wad->file.close();
        return false;
    }
    // The directory is read only once the lock is held: a converter that held it before
    // us may have moved the directory, and while we read, none may move a lump.
    std::string holder;
    if (host_lock(files, handle, for_changing ? HOST_LOCK_EXCLUSIVE : HOST_LOCK_SHARED, &holder) !=
        0) {
        *error = errno != EWOULDBLOCK ? system_failure("lock", *wad, errno)
                                      : wad_shown_name(*wad) + ": lock: still in use after " +
                                            seconds_text(files.lock_wait_ms()) +
                                            (holder.empty() ? "" : " by " + holder) +
                                            "; let it finish or end it, then try again";
        wad->file.close();
        return false;
    }
    WadHash directory;
    if (!load_directory(wad, for_changing ? &directory : nullptr, error) ||
        (for_changing && !refuse_while_in_use(*wad, files, error))) {
        wad->file.close();
        return false;
    }
    if (for_changing) {
        wad->directory_hash = directory;
        read_free_record(wad, directory);
        if (!peer_kept_ranges(*wad, &wad->peer_kept, error)) {
            wad->file.close();
            return false;
        }
    }
    return true;
}

std::string wad_shown_name(const Wad& wad) { return file_name_shown(wad.name.c_str()); }

bool wad_is_pwad(const Wad& wad) { return std::memcmp(wad.magic, PWAD_MAGIC, 4) == 0; }

bool wad_is_same_file(const Wad& wad, const std::string& host_path) {
    HostFileStatus open_file, named;
    if (!wad.file.is_open() || wad.file.files().status_of(wad.file.get(), &open_file) != 0)
        return false;
    if (wad.file.files().status(host_path, &named) != 0) return false;
    return open_file.device == named.device && open_file.inode == named.inode;
}

uint64_t wad_name_key(const char* name) {
    uint64_t key = 0;
    for (int i = 0; i < WAD_NAME_SIZE && name[i] != '\0'; ++i)
        key |= uint64_t(uint8_t(dos_ascii_upper(name[i]))) << (8 * i);
    return key;
}

WadNameMatcher wad_name_matcher(const char* name) {
    const uint64_t key = wad_name_key(name);
    uint64_t case_bits = 0;
    for (int i = 0; i < WAD_NAME_SIZE; ++i) {
        const uint8_t byte = uint8_t(key >> (8 * i));
        if (byte >= 'A' && byte <= 'Z') case_bits |= uint64_t(0x20) << (8 * i);
    }
    return {case_bits, key | case_bits};
}

int wad_find_last(const Wad& wad, const char* lump_name) {
    if (strnlen(lump_name, WAD_NAME_SIZE + 1) > size_t(WAD_NAME_SIZE)) return -1;
    const WadNameMatcher matcher = wad_name_matcher(lump_name);
    for (size_t i = wad.entries.size(); i-- > 0;)
        if (wad_entry_matches(wad.entries[i], matcher)) return int(i);
    return -1;
}

bool wad_read_lump(const Wad& wad, int index, std::vector<uint8_t>* data, std::string* error) {
    if (index < 0 || size_t(index) >= wad.entries.size()) {
        *error = wad_shown_name(wad) + ": no lump " + std::to_string(index);
        return false;
    }
    const WadEntry& entry = wad.entries[size_t(index)];
    data->assign(entry.size, 0);
    if (!read_exactly(wad, entry.offset, data->data(), data->size(), error)) {
        data->clear();
        return false;
    }
    return true;
}

// The writer: a replacement is planned from the directory alone, committed to the file
// in the one safe order, and the file then trimmed.

namespace {

// What a replacement needs of the old directory, found in one walk of it: the entries of
// the name, and what every other entry keeps alive whatever the replacement writes.
struct NameScan {
    std::vector<size_t> named;  // by index, ascending
    WadRanges kept;             // the header and every other entry's bytes
    uint64_t kept_reach = 0;    // how far the other entries reach, empty ones inside too
};

NameScan scan_for_name(const WadEntries& entries, uint64_t file_size, const char* lump_name) {
    const WadNameMatcher matcher = wad_name_matcher(lump_name);
    NameScan scan;
    WadRangeCollector ranges(entries.size() + 1);
    ranges.add({0, uint64_t(WAD_HEADER_SIZE)});
    uint64_t reach = WAD_HEADER_SIZE;
    for (size_t i = 0; i < entries.size(); ++i) {
        const WadEntry& entry = entries[i];
        if (wad_entry_matches(entry, matcher)) {
            scan.named.push_back(i);
            continue;
        }
        const uint64_t end = uint64_t(entry.offset) + entry.size;
        ranges.add({entry.offset, end});
        // An empty lump that already points past the end holds no cut back.
        if (end <= file_size) reach = std::max(reach, end);
    }
    scan.kept = ranges.finish();
    scan.kept_reach = reach;
    return scan;
}

// What a replacement lets go of, unless a kept lump shares it: the old directory and the
// named entries' lumps.
WadRanges released_ranges(const WadEntries& entries, const std::vector<size_t>& named,
                          WadRange directory) {
    std::vector<WadRange> ranges = {directory};
    for (size_t i : named)
        ranges.push_back({entries[i].offset, uint64_t(entries[i].offset) + entries[i].size});
    return wad_ranges_merged(std::move(ranges));
}

// The new directory: the old entries with every named one pointed at the new data, or
// with one entry appended (its name in upper case) when none has the name. It is only
// ever walked, never copied: the old directory of a big WAD is tens of kilobytes, each
// page of them fresh memory to fault in.
struct Repointing {
    const WadEntries& entries;
    const std::vector<size_t>& named;
    WadEntry data;  // the new data's offset and size, and the name an appended entry gets

    size_t count() const { return entries.size() + (named.empty() ? 1 : 0); }
    // Calls visit(entry) for each entry of the new directory, in order.
    template <typename Visit>
    void each(Visit visit) const {
        auto next_named = named.begin();
        for (size_t i = 0; i < entries.size(); ++i) {
            if (next_named != named.end() && *next_named == i) {
                ++next_named;
                WadEntry entry = entries[i];
                entry.offset = data.offset;
                entry.size = data.size;
                visit(entry);
            } else {
                visit(entries[i]);
            }
        }
        if (named.empty()) visit(data);
    }
};

Repointing repointing(const WadEntries& entries, const std::vector<size_t>& named,
                      const char* lump_name, uint64_t offset, size_t size) {
    WadEntry data = {uint32_t(offset), uint32_t(size), {}};
    for (size_t i = 0; i < strnlen(lump_name, WAD_NAME_SIZE); ++i)
        data.name[i] = dos_ascii_upper(lump_name[i]);
    return {entries, named, data};
}

// Points the open WAD's entries the way the change did.
void repoint(const Repointing& change, WadEntries* entries) {
    for (size_t i : change.named) {
        (*entries)[i].offset = change.data.offset;
        (*entries)[i].size = change.data.size;
    }
    if (change.named.empty()) entries->push_back(change.data);
}

// A replacement worked out before anything is written.
struct ReplacePlan {
    uint64_t data_offset = 0;
    size_t entry_count = 0;  // in the new directory
    uint64_t directory_offset = 0;
    // The new directory is the old one copied, the named entries' offset and size
    // written over with `repointed`, then `tail`: an entry appended for a new name, and
    // the free-space record.
    const std::vector<size_t>* named = nullptr;
    uint8_t repointed[HEADER_SWITCH_SIZE];
    std::vector<uint8_t> tail;
    WadHash directory_hash;  // of the new header's fields and directory
    // The switch: the header's count and directory offset, or for a change switched in
    // place the one named entry's offset and size; as they are now, and once switched.
    uint64_t switch_at = COUNT_FIELD_OFFSET;
    uint8_t old_switch[HEADER_SWITCH_SIZE];
    uint8_t new_switch[HEADER_SWITCH_SIZE];
    // Switched in place: the directory stays, and `tail` is the new record alone, for
    // the place of the pair that the live record does not use, at record_at.
    bool in_place = false;
    uint64_t record_at = 0;
    WadRanges free_after;       // what the new record says is free
    uint64_t written_size = 0;  // the file's size once everything is written
    uint64_t cut_size = 0;      // what to cut it to afterwards
    // The claim written into the live record first, when the change grows the file,
    // and the claim it replaces, put back when the change fails.
    std::vector<uint8_t> claim;
    std::vector<uint8_t> old_claim;
    uint64_t claim_offset = 0;
};

// Space known to be free from the live record, when it agrees with the directory: the
// space it lists, the record itself, and what its claim names that the file still
// holds (the appended bytes of a change a crash cut short). None of it may be in use,
// kept or released by the change; otherwise none of it is believed, as after another
// program's change. Nothing past the length the record describes is free unless
// claimed: bytes appended since by another program are theirs. A claim the file now
// goes on past is not believed either: another program appended after a change that did
// not finish, and what lies in the claimed part may be theirs too.
struct KnownFree {
    WadRanges free;    // listed or claimed
    WadRanges record;  // the record's own bytes
    WadRange claim;    // the claimed part still in the file; empty when none
};

KnownFree known_free(const Wad& wad, const WadRanges& kept, const WadRanges& released,
                     WadRange directory) {
    KnownFree known = {};
    if (wad.free_record_size == 0) return known;
    known.record = wad_ranges_merged({{directory.end, directory.end + wad.free_record_size}});
    known.claim = {wad.record.claim.begin, std::min(wad.record.claim.end, wad.file_size)};
    if (known.claim.end <= known.claim.begin || wad.file_size > wad.record.claim.end)
        known.claim = {0, 0};
    std::vector<WadRange> free = wad.record.free;
    free.push_back(known.claim);
    known.free =
        wad_ranges_without(wad_ranges_merged(std::move(free)), {{wad.file_size, UINT64_MAX}});
    for (const WadRanges* live : {&kept, &released}) {
        if (wad_ranges_overlap(known.free, *live) || wad_ranges_overlap(known.record, *live))
            known = {};
    }
    return known;
}

// The claim a change that grows the file writes first: from the end of the file (or
// from the start of a claim that still reaches it) to the end of what it writes.
void plan_claim(const Wad& wad, const KnownFree& known, ReplacePlan* plan) {
    if (plan->written_size <= wad.file_size || known.record.empty()) return;
    const uint64_t from = known.claim.end >= wad.file_size && known.claim.end > known.claim.begin
                              ? known.claim.begin
                              : wad.file_size;
    plan->claim = wad_free_record_claim(wad.record.checksum, {from, plan->written_size});
    plan->old_claim = wad_free_record_claim(wad.record.checksum, wad.record.claim);
    plan->claim_offset = wad.record_at + WAD_FREE_RECORD_CLAIM_AT;
}

// Where the trim cuts the file once plan->free_after and plan->written_size are set: at a
// free stretch that ends the file, never below `needed` (what the file must still hold),
// and with `room` bytes of it kept, room for another directory and record like the
// change's: the next change puts its own there, into blocks the file already has, and
// its flush writes bytes alone, with no block to allocate and no new length to journal.
// The file then keeps its length from change to change. The record describes the file
// as the cut leaves it, so what lies past the cut is taken out of the free list.
void plan_cut(uint64_t needed, uint64_t room, ReplacePlan* plan) {
    plan->cut_size = plan->written_size;
    if (!plan->free_after.empty() && plan->free_after.back().end >= plan->written_size) {
        const uint64_t cut = std::max(plan->free_after.back().begin, needed);
        plan->cut_size = cut < plan->written_size ? std::min(plan->written_size, cut + room)
                                                  : plan->written_size;
    }
    plan->free_after = wad_ranges_without(plan->free_after, {{plan->cut_size, UINT64_MAX}});
}

// The record a change writes for the file as its cut leaves it, claiming the tail the
// cut is to take off: a kill or power cut before the cut is durable leaves that tail,
// which the record, describing the shorter file, would otherwise never let a later
// change reuse or cut, so that every such crash grew the file for good.
std::vector<uint8_t> record_for_cut(const ReplacePlan& plan, WadHash directory, size_t room) {
    std::vector<uint8_t> record =
        wad_free_record_bytes(plan.free_after, plan.cut_size, directory, room);
    if (plan.cut_size < plan.written_size)
        wad_free_record_set_claim(&record, {plan.cut_size, plan.written_size});
    return record;
}

// Plans the replacement from the open WAD's directory and free-space record alone. Only
// space known to be free is written to, or the end of the file: everything else there is
// the old WAD's or belongs to no lump of this converter's (another program's gap or
// trailer) and is kept. The data and then the new directory with its record go into the
// first stretches that hold them. What the change frees (the old lump, the old directory
// and record) joins the free space; a free stretch at the end is cut off, but never so
// far that an empty lump would point past the end. Returns false past the format's
// limits.
// The scan's kept ranges are taken over.
bool plan_replacement(const Wad& wad, const char* lump_name, NameScan* scan, size_t data_size,
                      ReplacePlan* plan, std::string* error) {
    const std::vector<size_t>& named = scan->named;
    const WadRange old_directory = {wad.directory_offset,
                                    wad.directory_offset + wad.entries.size() * WAD_ENTRY_SIZE};
    // The old directory keeps alive exactly what is kept and what is released; another
    // tool's saved information keeps its own ranges alive as well.
    const uint64_t kept_reach = scan->kept_reach;
    WadRanges kept = std::move(scan->kept);
    for (const WadRange& range : wad.peer_kept) wad_ranges_add(&kept, range);
    const WadRanges released = released_ranges(wad.entries, named, old_directory);
    const KnownFree known = known_free(wad, kept, released, old_directory);
    WadRanges used = wad_ranges_without({{0, wad.file_size}}, known.free);
    plan->data_offset = wad_ranges_first_fit(used, data_size);
    const WadRange data = {plan->data_offset, plan->data_offset + data_size};
    wad_ranges_add(&used, data);
    const Repointing directory_change =
        repointing(wad.entries, named, lump_name, plan->data_offset, data_size);
    plan->entry_count = directory_change.count();
    if (plan->entry_count > size_t(WAD_MAX_LUMPS)) {
        *error = wad_shown_name(wad) + ": the WAD would have more than the " +
                 std::to_string(WAD_MAX_LUMPS) + " lumps a WAD may have here";
        return false;
    }

    // Freed by the change: what the old directory used and the new one does not, which
    // keeps the kept ranges and the new data alive.
    WadRanges freed = wad_ranges_without(released, kept);
    freed.insert(freed.end(), known.record.begin(), known.record.end());
    freed.insert(freed.end(), known.free.begin(), known.free.end());
    freed = wad_ranges_without(wad_ranges_merged(std::move(freed)), {data});
    // The directory and its record go in one piece; placing it splits one range at most.
    const uint64_t directory_size = plan->entry_count * uint64_t(WAD_ENTRY_SIZE);
    const size_t record_room = wad_free_record_room(freed.size() + 1);
    const size_t record_size = RECORD_PLACES * record_room;
    plan->directory_offset = wad_ranges_first_fit(used, directory_size + record_size);
    const WadRange directory = {plan->directory_offset,
                                plan->directory_offset + directory_size + record_size};
    if (data.end > WAD_MAX_OFFSET || directory.end > WAD_MAX_OFFSET) {
        *error = wad_shown_name(wad) + ": the WAD would grow past the format's 2 GiB limit";
        return false;
    }
    plan->free_after = wad_ranges_without(freed, {directory});
    plan->written_size = std::max({wad.file_size, data.end, directory.end});
    plan_cut(std::max({kept_reach, data.end, plan->directory_offset + directory_size}),
             directory_size + record_size, plan);

    // The new directory's checksum from the old one's: the header's fields, each named
    // entry's offset and size, and an entry appended for a new name.
    plan->named = &named;
    le_put_u32(plan->repointed, uint32_t(plan->data_offset));
    le_put_u32(plan->repointed + 4, uint32_t(data_size));
    WadHash hash = wad.directory_hash;
    wad_hash_rehead(&hash, uint32_t(wad.entries.size()), wad.directory_offset,
                    uint32_t(plan->entry_count), uint32_t(plan->directory_offset));
    for (size_t i : named) {
        uint8_t before[HEADER_SWITCH_SIZE];
        le_put_u32(before, wad.entries[i].offset);
        le_put_u32(before + 4, wad.entries[i].size);
        wad_hash_change(&hash, i * (WAD_ENTRY_SIZE / HEADER_SWITCH_SIZE), before, plan->repointed);
    }
    if (named.empty()) {
        plan->tail.resize(WAD_ENTRY_SIZE);
        std::memcpy(plan->tail.data(), plan->repointed, HEADER_SWITCH_SIZE);
        std::memcpy(plan->tail.data() + HEADER_SWITCH_SIZE, directory_change.data.name,
                    strnlen(directory_change.data.name, WAD_NAME_SIZE));
        wad_hash_add(&hash, plan->tail.data(), plan->tail.size());
    }
    plan->directory_hash = hash;
    const std::vector<uint8_t> record = record_for_cut(*plan, hash, record_room);
    plan->tail.insert(plan->tail.end(), record.begin(), record.end());
    plan->tail.resize(plan->tail.size() + record_size - record_room);  // the second place
    le_put_u32(plan->old_switch, uint32_t(wad.entries.size()));
    le_put_u32(plan->old_switch + 4, wad.directory_offset);
    le_put_u32(plan->new_switch, uint32_t(plan->entry_count));
    le_put_u32(plan->new_switch + 4, uint32_t(plan->directory_offset));
    plan_claim(wad, known, plan);
    return true;
}

// A change of the one entry that holds a name, in a WAD whose record is one of a pair,
// switched by that entry alone: the new data goes into free space, the new record into
// the place of the pair that the live record does not use, and the entry's offset and
// size, 8 bytes inside one sector, are the switch, as the header's are otherwise. The
// directory stays where it is and is not written again. False, with nothing planned,
// when the change does not qualify (a name held more than once or not at all, a record
// alone or none, an entry across a sector's edge or inside a lump or another tool's
// saved information, more free ranges than a record's place holds, a file past the
// format's limits): the whole directory is then written anew.
bool plan_in_place(const Wad& wad, const NameScan& scan, size_t data_size, ReplacePlan* plan) {
    if (scan.named.size() != 1 || wad.record_room == 0) return false;
    const size_t index = scan.named.front();
    const WadEntry& entry = wad.entries[index];
    const uint64_t field = wad.directory_offset + index * uint64_t(WAD_ENTRY_SIZE);
    if (field % SECTOR_SIZE + HEADER_SWITCH_SIZE > SECTOR_SIZE) return false;
    const uint64_t directory_size = wad.entries.size() * uint64_t(WAD_ENTRY_SIZE);
    const WadRange old_directory = {wad.directory_offset, wad.directory_offset + directory_size};
    WadRanges kept = scan.kept;
    for (const WadRange& range : wad.peer_kept) wad_ranges_add(&kept, range);
    // A lump of the file, or another tool's saved data, that takes in those 8 bytes
    // would change with them: such a directory is left as it is.
    if (wad_ranges_overlap(kept, {{field, field + HEADER_SWITCH_SIZE}})) return false;
    const WadRanges released = {{entry.offset, uint64_t(entry.offset) + entry.size}};
    const KnownFree known =
        known_free(wad, kept, entry.size > 0 ? released : WadRanges(), old_directory);
    if (known.record.empty()) return false;
    const WadRanges used = wad_ranges_without({{0, wad.file_size}}, known.free);
    const uint64_t data_offset = wad_ranges_first_fit(used, data_size);
    const WadRange data = {data_offset, data_offset + data_size};
    if (data.end > WAD_MAX_OFFSET) return false;
    // Freed by the change: the old lump, unless a kept one shares it.
    WadRanges freed = entry.size > 0 ? wad_ranges_without(released, kept) : WadRanges();
    freed.insert(freed.end(), known.free.begin(), known.free.end());
    freed = wad_ranges_without(wad_ranges_merged(std::move(freed)), {data});
    if (wad_free_record_size(freed.size()) > wad.record_room) return false;

    plan->data_offset = data_offset;
    plan->entry_count = wad.entries.size();
    plan->directory_offset = wad.directory_offset;
    plan->written_size = std::max(wad.file_size, data.end);
    plan->free_after = std::move(freed);
    plan_cut(std::max({scan.kept_reach, data.end, known.record.back().end}),
             directory_size + wad.free_record_size, plan);

    plan->named = &scan.named;
    le_put_u32(plan->repointed, uint32_t(data_offset));
    le_put_u32(plan->repointed + 4, uint32_t(data_size));
    le_put_u32(plan->old_switch, entry.offset);
    le_put_u32(plan->old_switch + 4, entry.size);
    std::memcpy(plan->new_switch, plan->repointed, HEADER_SWITCH_SIZE);
    plan->switch_at = field;
    WadHash hash = wad.directory_hash;
    wad_hash_change(&hash, index * (WAD_ENTRY_SIZE / HEADER_SWITCH_SIZE), plan->old_switch,
                    plan->repointed);
    plan->directory_hash = hash;
    plan->in_place = true;
    plan->record_at = wad.record_at == old_directory.end ? old_directory.end + wad.record_room
                                                         : old_directory.end;
    plan->tail = record_for_cut(*plan, hash, wad.record_room);
    plan_claim(wad, known, plan);
    return true;
}

// Each returns 0 or the errno of the failure.
int write_at(const Wad& wad, uint64_t offset, const uint8_t* bytes, size_t count) {
    return host_write_fully(wad.file.files(), wad.file.get(), bytes, count, offset);
}

// Writes the new directory where the plan put it: the old one (from memory when the
// entries there are its very bytes, which the system writes and flushes faster than a
// copy within the file; copied within the file when a name carries bytes after its NUL
// that the entries dropped), the named entries written over, then the tail.
int write_directory(const Wad& wad, const ReplacePlan& plan) {
    const uint64_t old_size = wad.entries.size() * uint64_t(WAD_ENTRY_SIZE);
    int failure =
        wad.entries_as_stored
            ? write_at(wad, plan.directory_offset,
                       reinterpret_cast<const uint8_t*>(wad.entries.data()), size_t(old_size))
            : host_copy_fully(wad.file.files(), wad.file.get(), wad.directory_offset,
                              plan.directory_offset, size_t(old_size));
    for (size_t i : *plan.named) {
        if (failure != 0) break;
        failure = write_at(wad, plan.directory_offset + i * WAD_ENTRY_SIZE, plan.repointed,
                           HEADER_SWITCH_SIZE);
    }
    if (failure != 0) return failure;
    return write_at(wad, plan.directory_offset + old_size, plan.tail.data(), plan.tail.size());
}

int flush(const Wad& wad) { return wad.file.files().flush(wad.file.get()) == 0 ? 0 : errno; }

int truncate_to(const Wad& wad, uint64_t size) {
    return wad.file.files().truncate(wad.file.get(), size) == 0 ? 0 : errno;
}

// After a failed change whose switch on disk is the old one: cuts off what it appended.
// Its claim goes first, the old one put back and flushed, so that no claim outlives the
// bytes it names: another program may append there later. When that fails, the bytes
// stay, still claimed, for the next change to reuse. Failures are not reported over the
// change's own.
void cut_appended(const Wad& wad, const ReplacePlan& plan) {
    if (plan.written_size <= wad.file_size) return;
    if (!plan.claim.empty() &&
        (write_at(wad, plan.claim_offset, plan.old_claim.data(), plan.old_claim.size()) != 0 ||
         flush(wad) != 0))
        return;
    truncate_to(wad, wad.file_size);
}

// The commit, in the order that keeps the file valid whenever the power goes. Each
// step, what is durable once it is done, and what a power cut during it leaves:
//
//   step                               durable after it        a cut during it leaves
//   1 claim: into the live record,     -                       the old WAD; the claim
//     when the change grows the file                           may or may not be there
//   2 new data into free space         -                       the old WAD
//   3 new directory (the old one       -                       the old WAD
//     copied, the changed entries
//     written over) and record after
//     it, into free space; switched
//     in place, the new record alone
//     into the pair's other place
//   4 flush                            1-3                     the old WAD; what 1-3
//                                                              wrote lies in space the
//                                                              old record lists, claims
//                                                              or that ends the file,
//                                                              or in the other place
//   5 the switch, one 8-byte write:    -                       the old WAD or the new
//     the header's count and
//     directory offset, or switched
//     in place the entry's offset
//     and size
//   6 flush                            5: the new WAD          the old WAD or the new
//   7 cut the freed tail               - (needs no flush)      the new WAD, with or
//                                                              without the freed tail
//
// Nothing the old directory refers to is written before step 5, and step 5 touches only
// the 8 bytes of the switch, so before it the old WAD is whole, and after it every byte
// the new header or entry points at is already durable. A record is believed only beside
// the very directory it was written for: before the switch the old record, after it the
// new one; the other place of a pair is never believed for the directory it lies by. A
// failed flush ends the change: the kernel may have dropped pages it could not write, so
// a later flush proves nothing of them. After a failed step 4 the switch is still the old
// one, durable since before the change, and what was appended is cut off. After a failed
// step 5 or 6 the old switch is written back and flushed, and only once that flush
// succeeds is what was appended cut off: until then the switch on disk may be the new
// one, which points there. Either cut comes after the old claim is back and flushed. A
// record that a cut or a crash left listing space past the file's end does not matter:
// the next change believes nothing past the end.
//
// What this asks of the hardware and the system: that a flush (fdatasync) returns only
// once the bytes are on stable storage, which drives with a volatile write cache give
// when they honour the cache flush the kernel sends (all current SATA, SAS and NVMe
// drives do, unless the cache is set to ignore flushes); and that the switch's 8 bytes,
// which lie inside one 512-byte sector (the header's first, or the entry's, which
// plan_in_place checks), land whole or not at all. Drives write a sector atomically,
// with or without a volatile cache, as their power-loss design promises for the sector
// they report; the rest of the file may tear at any sector.
bool commit(const Wad& wad, const ReplacePlan& plan, const std::vector<uint8_t>& data,
            std::string* error) {
    const char* call = "write";
    int failure = 0;
    if (!plan.claim.empty())
        failure = write_at(wad, plan.claim_offset, plan.claim.data(), plan.claim.size());
    if (failure == 0) failure = write_at(wad, plan.data_offset, data.data(), data.size());
    if (failure == 0)
        failure = plan.in_place ? write_at(wad, plan.record_at, plan.tail.data(), plan.tail.size())
                                : write_directory(wad, plan);
    if (failure == 0) {
        call = "flush";
        failure = flush(wad);
    }
    if (failure != 0) {
        // The switch was never touched: the old one is durable, so what was appended can go.
        *error = system_failure(call, wad, failure);
        cut_appended(wad, plan);
        return false;
    }
    call = "write";
    failure = write_at(wad, plan.switch_at, plan.new_switch, HEADER_SWITCH_SIZE);
    if (failure == 0) {
        call = "flush";
        failure = flush(wad);
    }
    if (failure == 0) return true;
    *error = system_failure(call, wad, failure);
    // The switch on disk may be either; put the old one back, and cut nothing until it
    // is known durable. These calls' own failures are not reported over the first one.
    if (write_at(wad, plan.switch_at, plan.old_switch, HEADER_SWITCH_SIZE) == 0 && flush(wad) == 0)
        cut_appended(wad, plan);
    return false;
}

// Cuts off a tail that nothing refers to any more, which the live record claims; when
// that fails the tail stays claimed, for the next change to reuse. Once it is cut the
// claim goes (unflushed: a power cut may keep it, as it may keep the tail), so that it
// never names bytes another program appends afterwards.
void trim(Wad* wad, uint64_t needed) {
    if (needed >= wad->file_size || truncate_to(*wad, needed) != 0) return;
    wad->file_size = needed;
    const WadRange no_claim = {0, 0};
    const std::vector<uint8_t> cleared = wad_free_record_claim(wad->record.checksum, no_claim);
    if (write_at(*wad, wad->record_at + WAD_FREE_RECORD_CLAIM_AT, cleared.data(), cleared.size()) ==
        0)
        wad->record.claim = no_claim;
}

// True in *unchanged when every entry of the name already holds exactly these bytes.
// Installing the same sound again then leaves the file alone, which also keeps
// repeated installs of one sound set from growing it.
bool holds_already(const Wad& wad, const std::vector<size_t>& named,
                   const std::vector<uint8_t>& data, bool* unchanged, std::string* error) {
    *unchanged = false;
    std::vector<uint8_t> stored;
    for (size_t i : named) {
        if (wad.entries[i].size != data.size()) return true;
        if (!wad_read_lump(wad, int(i), &stored, error)) return false;
        if (stored != data) return true;
    }
    *unchanged = !named.empty();
    return true;
}

}  // namespace

bool wad_replace_lump(Wad* wad, const char* lump_name, const std::vector<uint8_t>& data,
                      std::string* error) {
    if (!wad->file.is_open() || !wad->writable) {
        *error = wad_shown_name(*wad) + ": not open for changing";
        return false;
    }
    size_t name_length = strnlen(lump_name, WAD_NAME_SIZE + 1);
    if (name_length == 0 || name_length > size_t(WAD_NAME_SIZE)) {
        *error = wad_shown_name(*wad) + ": bad lump name \"" + dos_printable(lump_name) + "\"";
        return false;
    }
    NameScan scan = scan_for_name(wad->entries, wad->file_size, lump_name);
    const std::vector<size_t>& named = scan.named;
    bool unchanged;
    if (!holds_already(*wad, named, data, &unchanged, error)) return false;
    if (unchanged) return true;

    ReplacePlan plan;
    if (!plan_in_place(*wad, scan, data.size(), &plan) &&
        !plan_replacement(*wad, lump_name, &scan, data.size(), &plan, error))
        return false;
    if (!commit(*wad, plan, data, error)) return false;
    // The change is on disk; the open WAD follows it.
    repoint(repointing(wad->entries, named, lump_name, plan.data_offset, data.size()),
            &wad->entries);
    wad->directory_offset = uint32_t(plan.directory_offset);
    wad->file_size = plan.written_size;
    wad->directory_hash = plan.directory_hash;
    if (plan.in_place) {
        wad_free_record_parse(plan.tail, plan.directory_hash, &wad->record);
        wad->record_at = plan.record_at;
    } else {
        // The tail: an entry appended for a new name, then the pair's two places.
        const size_t record_at = named.empty() ? size_t(WAD_ENTRY_SIZE) : 0;
        const std::vector<uint8_t> record(plan.tail.begin() + long(record_at), plan.tail.end());
        wad_free_record_parse(record, plan.directory_hash, &wad->record);
        wad->free_record_size = record.size();
        wad->record_room = record.size() / RECORD_PLACES;
        wad->record_at = plan.directory_offset + plan.entry_count * uint64_t(WAD_ENTRY_SIZE);
    }
    trim(wad, plan.cut_size);
    return true;
}

bool wad_create_empty_pwad(const std::string& host_path, std::string* error, HostFiles& files) {
    // The header of a WAD of no lumps: its directory, empty, starts right after it.
    uint8_t header[WAD_HEADER_SIZE];
    std::memcpy(header, PWAD_MAGIC, 4);
    le_put_u32(header + 4, 0);
    le_put_u32(header + 8, uint32_t(WAD_HEADER_SIZE));
    auto failed = [error](const char* call, int error_number) {
        *error = std::string(call) + ": " + strerror(error_number);
        return false;
    };
    HostNewFile file;
    if (!file.create(files, host_path)) return failed("create", errno);
    const int failure = host_write_fully(files, file.get(), header, sizeof header, 0);
    if (failure != 0) return failed("write", failure);
    if (file.commit(HostNewFile::NEVER_REPLACING) == 0) return true;
    if (errno != EEXIST) return failed("finish", errno);
    *error = "already exists; nothing was changed";
    return false;
}
