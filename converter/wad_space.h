// Space in a WAD file: byte ranges, and the record of free space the converter writes
// right after each directory of its own. A change frees the space its old lump and old
// directory used; the record says so, so that later changes reuse exactly that space and
// never touch bytes that no directory of the converter's ever used (another program's
// gap or trailer). Game engines and other WAD tools read only the directory and skip it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct WadRange {
    uint64_t begin;
    uint64_t end;  // one past the last byte
};
// Ranges kept sorted, disjoint and not touching, none empty.
using WadRanges = std::vector<WadRange>;

// Any ranges (overlapping, touching, unsorted, empty) as kept ranges.
WadRanges wad_ranges_merged(std::vector<WadRange> ranges);

// Ranges given one at a time, in any order, made into kept ranges while holding little:
// one that overlaps or touches the last joins it (a directory's lumps mostly lie end to
// end in its order), others start a new one, and what is left out of order is merged
// at the end, run by run. The cost grows with the entries and the number of runs, not
// with a sort of every entry.
class WadRangeCollector {
public:
    // Room for `most` ranges up front, so that the ranges are never moved as they grow;
    // memory that is never written costs nothing.
    explicit WadRangeCollector(size_t most = 0) { ranges_.reserve(most); }
    // Inline: it is called for every entry of a directory on each change.
    void add(WadRange range) {
        if (range.end <= range.begin) return;
        if (!ranges_.empty()) {
            WadRange& last = ranges_.back();
            if (range.begin >= last.begin && range.begin <= last.end) {
                if (range.end > last.end) last.end = range.end;
                return;
            }
        }
        ranges_.push_back(range);
    }
    // The kept ranges of everything added; the collector is empty again.
    WadRanges finish();

private:
    std::vector<WadRange> ranges_;
};
// Adds a range, joining it with those it overlaps or touches.
void wad_ranges_add(WadRanges* ranges, WadRange range);
// The parts of `ranges` outside `taken`.
WadRanges wad_ranges_without(const WadRanges& ranges, const WadRanges& taken);
// True when the two share a byte.
bool wad_ranges_overlap(const WadRanges& a, const WadRanges& b);
// The first offset from which `size` bytes lie outside every used range; past the last
// used byte everything is free.
uint64_t wad_ranges_first_fit(const WadRanges& used, uint64_t size);

// The record, written right after a directory of the converter's, in the first of two
// places of its size there, or, by a change switched in place, in the other:
//   an 8-byte mark, the count of range slots, the length of the file it describes (as
//   the change leaves it, after its cut), a checksum, the claim, then each slot as a
//   32-bit offset and size (size 0 for a slot left over).
// The checksum covers the header's lump count and directory offset, every byte of the
// directory before the record and the record's own fields but the claim: a record is
// only taken beside the very directory it was written for. Nothing it lists lies past
// the length it describes.
// The claim names the bytes a later change appends past the file's end before its
// switch, so that after a crash there they are known as this converter's own,
// never confused with another program's trailer appended later. A change writes it into
// the live record, in place; its own check binds it to the record's checksum, so a torn
// or stale claim is simply not believed.
constexpr size_t WAD_FREE_RECORD_HEADER_SIZE = 40;
constexpr size_t WAD_FREE_RECORD_RANGE_SIZE = 8;
constexpr size_t WAD_FREE_RECORD_CLAIM_AT = 24;  // where the claim lies in a record
constexpr size_t WAD_FREE_RECORD_CLAIM_SIZE = 12;
// Ranges listed at most; when more are free, the smallest are left out (their space is
// then not reused, as if the converter had never used it).
constexpr size_t WAD_FREE_RECORD_MAX_RANGES = 4096;

// The checksum is a sum over 8-byte words, each mixed with its place, so that a change
// of a few entries changes it by what those entries change: a new directory that differs
// from the old one in a few entries is summed from the old sum, not read again.
struct WadHash {
    uint64_t sum = 0;
    uint64_t words = 0;  // words taken so far: the place of the next
};
// The checksum's start, from the header's count and directory offset.
WadHash wad_hash_start(uint32_t lump_count, uint32_t directory_offset);
// Takes `count` bytes, a multiple of 8, into the checksum at the next places.
void wad_hash_add(WadHash* hash, const uint8_t* bytes, size_t count);
// The checksum with the 8 bytes at word place `place` changed from `before` to `after`.
void wad_hash_change(WadHash* hash, uint64_t place, const uint8_t* before, const uint8_t* after);
// The checksum with another header's count and directory offset in place of these.
void wad_hash_rehead(WadHash* hash, uint32_t old_count, uint32_t old_offset, uint32_t new_count,
                     uint32_t new_offset);

// What a record says.
struct WadFreeRecord {
    WadRanges free;                 // free space inside the file
    uint64_t described_length = 0;  // the file's length as the record's change left it
    WadRange claim = {0, 0};        // bytes a change that may not have finished appended
    uint64_t checksum = 0;          // binds a claim to this record
};

// A change's record has room for its ranges in whole steps of this many slots, the rest
// left over: the next change's record, a few ranges longer or shorter, then takes the
// same room, and it and its directory fit where this record and directory lie.
constexpr size_t WAD_FREE_RECORD_SLOT_STEP = 32;

// The bytes a record of `ranges` ranges takes (at most the largest).
size_t wad_free_record_size(size_t ranges);
// The bytes of the record a change writes for `ranges` ranges: whole steps of slots.
size_t wad_free_record_room(size_t ranges);
// The slot count a record's first WAD_FREE_RECORD_HEADER_SIZE bytes give, or -1 when
// they are not a record's; the whole record is wad_free_record_size of it.
long wad_free_record_count(const uint8_t* header);
// True when those bytes begin one of a pair: a record written by this version lies in
// the first of two places of its size right after its directory, or in the second (see
// wad.cpp: a change that moves one lump switches its entry in place and writes its
// record into the place the live one does not use). Its count is the same in both, so
// the second is found from the first whichever of them is live.
bool wad_free_record_paired(const uint8_t* header);
// A record of free space, `capacity` bytes long (from wad_free_record_size), for the
// directory whose checksum so far is `directory` (wad_hash_start and the directory's
// bytes), describing a file of described_length bytes. Ranges at or past that length,
// or past 2 GiB, are left out. It claims nothing.
std::vector<uint8_t> wad_free_record_bytes(const WadRanges& free, uint64_t described_length,
                                           WadHash directory, size_t capacity);
// Reads a whole record (header and ranges) written for the directory whose checksum so
// far is `directory`. Returns false, with *record empty, when it is not one: wrong mark,
// count or checksum, ranges unsorted or past the length described. A claim whose check
// fails is left out.
bool wad_free_record_parse(const std::vector<uint8_t>& record, WadHash directory,
                           WadFreeRecord* parsed);
// The claim's WAD_FREE_RECORD_CLAIM_SIZE bytes for a record of that checksum, to be
// written at WAD_FREE_RECORD_CLAIM_AT inside it.
std::vector<uint8_t> wad_free_record_claim(uint64_t checksum, WadRange claim);
// Writes into a record from wad_free_record_bytes the claim of `claim`, bound to the
// record's own checksum.
void wad_free_record_set_claim(std::vector<uint8_t>* record, WadRange claim);
