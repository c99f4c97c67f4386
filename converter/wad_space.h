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
// Adds a range, joining it with those it overlaps or touches.
void wad_ranges_add(WadRanges* ranges, WadRange range);
// The parts of `ranges` outside `taken`.
WadRanges wad_ranges_without(const WadRanges& ranges, const WadRanges& taken);
// True when the two share a byte.
bool wad_ranges_overlap(const WadRanges& a, const WadRanges& b);
// The first offset from which `size` bytes lie outside every used range; past the last
// used byte everything is free.
uint64_t wad_ranges_first_fit(const WadRanges& used, uint64_t size);

// The record: an 8-byte mark, the count of range slots, a checksum that also covers the
// header's lump count and directory offset (so a record is only taken after the
// directory it was written for), then each slot as a 32-bit offset and size (size 0
// for a slot left over).
constexpr size_t WAD_FREE_RECORD_HEADER_SIZE = 16;
constexpr size_t WAD_FREE_RECORD_RANGE_SIZE = 8;
// Ranges listed at most; when more are free, the smallest are left out (their space is
// then not reused, as if the converter had never used it).
constexpr size_t WAD_FREE_RECORD_MAX_RANGES = 4096;
// The bytes a record of `ranges` ranges takes (at most the largest).
size_t wad_free_record_size(size_t ranges);
// The slot count a record's first WAD_FREE_RECORD_HEADER_SIZE bytes give, or -1 when
// they are not a record's; the whole record is wad_free_record_size of it.
long wad_free_record_count(const uint8_t* header);
// A record of free space, `capacity` bytes long (from wad_free_record_size), for the
// directory of `lump_count` lumps at `directory_offset`. Ranges past 2 GiB are left out.
std::vector<uint8_t> wad_free_record_bytes(const WadRanges& free, uint32_t lump_count,
                                           uint32_t directory_offset, size_t capacity);
// Reads a whole record (header and ranges) written for that directory. Returns false,
// with *free empty, when it is not one: wrong mark, count or checksum, ranges unsorted.
bool wad_free_record_parse(const std::vector<uint8_t>& record, uint32_t lump_count,
                           uint32_t directory_offset, WadRanges* free);
