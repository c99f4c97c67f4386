// Byte ranges of a WAD file, and the free-space record written after a directory.
#include "converter/wad_space.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "converter/le_bytes.h"

namespace {

// 8 bytes each, no NUL stored: a record alone after its directory (as earlier versions
// wrote them), and one of the pair that every record is now written into.
constexpr char RECORD_MARK[] = "WWSFREE2";
constexpr char PAIRED_RECORD_MARK[] = "WWSFREE3";
constexpr size_t MARK_SIZE = 8;
constexpr size_t COUNT_AT = 8;
constexpr size_t LENGTH_AT = 12;
constexpr size_t CHECKSUM_AT = 16;
constexpr size_t CLAIM_END_AT = WAD_FREE_RECORD_CLAIM_AT + 4;
constexpr size_t CLAIM_CHECK_AT = WAD_FREE_RECORD_CLAIM_AT + 8;
constexpr uint64_t LARGEST_OFFSET = INT32_MAX;  // the format's signed 32-bit fields
constexpr uint64_t HASH_SEED = 0x5753465245453200u;
constexpr uint64_t PLACE_MULTIPLIER = 0x9E3779B97F4A7C15u;
constexpr uint64_t MIX_MULTIPLIER = 0xFF51AFD7ED558CCDu;
constexpr int MIX_SHIFT = 29;
// The header's fields take a place no directory word has.
constexpr uint64_t HEADER_PLACE = UINT64_MAX;
constexpr size_t WORD_SIZE = 8;

// A function object rather than a function, so that the sorts of a directory's few
// thousand ranges call no function per comparison.
struct ByBegin {
    bool operator()(const WadRange& a, const WadRange& b) const { return a.begin < b.begin; }
};
constexpr ByBegin by_begin;

// Sorts by start, in place, merging the runs that are in order already, pairwise: a
// directory's ranges come in a few such runs (the lumps where the game file put them,
// and those changes moved to the end or into freed space).
void sort_by_begin(std::vector<WadRange>* ranges) {
    std::vector<size_t> run_starts = {0};
    for (size_t i = 1; i < ranges->size(); ++i)
        if (by_begin((*ranges)[i], (*ranges)[i - 1])) run_starts.push_back(i);
    while (run_starts.size() > 1) {
        std::vector<size_t> merged_starts;
        for (size_t run = 0; run < run_starts.size(); run += 2) {
            merged_starts.push_back(run_starts[run]);
            if (run + 1 == run_starts.size()) break;
            const size_t end = run + 2 < run_starts.size() ? run_starts[run + 2] : ranges->size();
            std::inplace_merge(ranges->begin() + long(run_starts[run]),
                               ranges->begin() + long(run_starts[run + 1]),
                               ranges->begin() + long(end), by_begin);
        }
        run_starts = std::move(merged_starts);
    }
}

}  // namespace

WadRanges WadRangeCollector::finish() { return wad_ranges_merged(std::move(ranges_)); }

WadRanges wad_ranges_merged(std::vector<WadRange> ranges) {
    sort_by_begin(&ranges);
    // Merged in place: the result is never longer than what it is made from.
    size_t merged = 0;
    for (const WadRange& range : ranges) {
        if (range.end <= range.begin) continue;
        if (merged > 0 && range.begin <= ranges[merged - 1].end)
            ranges[merged - 1].end = std::max(ranges[merged - 1].end, range.end);
        else
            ranges[merged++] = range;
    }
    ranges.resize(merged);
    // A directory's lumps mostly lie end to end and merge into a few ranges: the room
    // for thousands goes back to be reused, rather than fresh memory, by what follows.
    if (merged < ranges.capacity() / 2) ranges.shrink_to_fit();
    return ranges;
}

void wad_ranges_add(WadRanges* ranges, WadRange range) {
    if (range.end <= range.begin) return;
    auto at = std::lower_bound(ranges->begin(), ranges->end(), range, by_begin);
    if (at != ranges->begin() && std::prev(at)->end >= range.begin) {
        --at;
        at->end = std::max(at->end, range.end);
    } else {
        at = ranges->insert(at, range);
    }
    auto next = std::next(at);
    while (next != ranges->end() && next->begin <= at->end) {
        at->end = std::max(at->end, next->end);
        next = ranges->erase(next);
        at = std::prev(next);
    }
}

WadRanges wad_ranges_without(const WadRanges& ranges, const WadRanges& taken) {
    WadRanges result;
    auto cut = taken.begin();
    for (WadRange rest : ranges) {
        while (cut != taken.end() && cut->end <= rest.begin) ++cut;
        for (auto inside = cut; inside != taken.end() && inside->begin < rest.end; ++inside) {
            if (inside->begin > rest.begin) result.push_back({rest.begin, inside->begin});
            rest.begin = std::max(rest.begin, inside->end);
        }
        if (rest.end > rest.begin) result.push_back(rest);
    }
    return result;
}

bool wad_ranges_overlap(const WadRanges& a, const WadRanges& b) {
    auto x = a.begin();
    auto y = b.begin();
    while (x != a.end() && y != b.end()) {
        if (x->begin < y->end && y->begin < x->end) return true;
        if (x->end <= y->end)
            ++x;
        else
            ++y;
    }
    return false;
}

uint64_t wad_ranges_first_fit(const WadRanges& used, uint64_t size) {
    uint64_t cursor = 0;
    for (const WadRange& range : used) {
        if (range.begin - cursor >= size) return cursor;
        cursor = range.end;
    }
    return cursor;
}

namespace {

// A word mixed with its place, given as the place times PLACE_MULTIPLIER: one multiply
// and shift, enough to tell a record from stale or torn bytes beside another directory,
// run over every word of a directory of up to a million entries.
uint64_t mixed_at(uint64_t word, uint64_t placed) {
    const uint64_t value = (word ^ HASH_SEED ^ placed) * MIX_MULTIPLIER;
    return value ^ (value >> MIX_SHIFT);
}

uint64_t mixed(uint64_t word, uint64_t place) { return mixed_at(word, place * PLACE_MULTIPLIER); }

uint64_t header_word(uint32_t lump_count, uint32_t directory_offset) {
    return uint64_t(lump_count) | uint64_t(directory_offset) << 32;
}

}  // namespace

WadHash wad_hash_start(uint32_t lump_count, uint32_t directory_offset) {
    return {mixed(header_word(lump_count, directory_offset), HEADER_PLACE), 0};
}

void wad_hash_add(WadHash* hash, const uint8_t* bytes, size_t count) {
    // mixed() for each word, with the place's product carried from word to word rather
    // than multiplied out; words that do not depend on each other run side by side.
    uint64_t sum = hash->sum, placed = hash->words * PLACE_MULTIPLIER;
    for (size_t at = 0; at + WORD_SIZE <= count; at += WORD_SIZE) {
        sum += mixed_at(le_get_u64(bytes + at), placed);
        placed += PLACE_MULTIPLIER;
    }
    hash->sum = sum;
    hash->words += count / WORD_SIZE;
}

void wad_hash_change(WadHash* hash, uint64_t place, const uint8_t* before, const uint8_t* after) {
    hash->sum += mixed(le_get_u64(after), place) - mixed(le_get_u64(before), place);
}

void wad_hash_rehead(WadHash* hash, uint32_t old_count, uint32_t old_offset, uint32_t new_count,
                     uint32_t new_offset) {
    hash->sum += mixed(header_word(new_count, new_offset), HEADER_PLACE) -
                 mixed(header_word(old_count, old_offset), HEADER_PLACE);
}

size_t wad_free_record_size(size_t ranges) {
    return WAD_FREE_RECORD_HEADER_SIZE +
           std::min(ranges, WAD_FREE_RECORD_MAX_RANGES) * WAD_FREE_RECORD_RANGE_SIZE;
}

size_t wad_free_record_room(size_t ranges) {
    const size_t steps = (ranges + WAD_FREE_RECORD_SLOT_STEP - 1) / WAD_FREE_RECORD_SLOT_STEP;
    return wad_free_record_size(std::max<size_t>(steps, 1) * WAD_FREE_RECORD_SLOT_STEP);
}

bool wad_free_record_paired(const uint8_t* header) {
    return memcmp(header, PAIRED_RECORD_MARK, MARK_SIZE) == 0;
}

long wad_free_record_count(const uint8_t* header) {
    if (memcmp(header, RECORD_MARK, MARK_SIZE) != 0 && !wad_free_record_paired(header)) return -1;
    const uint32_t count = le_get_u32(header + COUNT_AT);
    return count <= WAD_FREE_RECORD_MAX_RANGES ? long(count) : -1;
}

namespace {

// The record's checksum: the directory's, then the count and length, then the ranges.
uint64_t record_checksum(WadHash directory, const uint8_t* record, size_t ranges_bytes) {
    wad_hash_add(&directory, record + COUNT_AT, CHECKSUM_AT - COUNT_AT);
    wad_hash_add(&directory, record + WAD_FREE_RECORD_HEADER_SIZE, ranges_bytes);
    return mixed(directory.sum, directory.words);
}

uint32_t claim_check(uint64_t checksum, WadRange claim) {
    uint8_t fields[2 * WORD_SIZE];
    le_put_u64(fields, checksum);
    le_put_u32(fields + WORD_SIZE, uint32_t(claim.begin));
    le_put_u32(fields + WORD_SIZE + 4, uint32_t(claim.end));
    WadHash hash = {};
    wad_hash_add(&hash, fields, sizeof fields);
    const uint64_t value = mixed(hash.sum, hash.words);
    return uint32_t(value ^ (value >> 32));
}

}  // namespace

std::vector<uint8_t> wad_free_record_bytes(const WadRanges& free, uint64_t described_length,
                                           WadHash directory, size_t capacity) {
    const size_t room = (capacity - WAD_FREE_RECORD_HEADER_SIZE) / WAD_FREE_RECORD_RANGE_SIZE;
    WadRanges listed;
    for (const WadRange& range : free)
        if (range.end <= std::min(LARGEST_OFFSET, described_length)) listed.push_back(range);
    if (listed.size() > room) {
        std::sort(listed.begin(), listed.end(), [](const WadRange& a, const WadRange& b) {
            return a.end - a.begin > b.end - b.begin;
        });
        listed.resize(room);
        std::sort(listed.begin(), listed.end(), by_begin);
    }
    // Every slot is counted, the ones left over as empty ranges, so that the record's
    // whole size is known when a later change frees it.
    std::vector<uint8_t> record(capacity, 0);
    memcpy(record.data(), PAIRED_RECORD_MARK, MARK_SIZE);
    le_put_u32(record.data() + COUNT_AT, uint32_t(room));
    le_put_u32(record.data() + LENGTH_AT, uint32_t(std::min(described_length, LARGEST_OFFSET)));
    uint8_t* field = record.data() + WAD_FREE_RECORD_HEADER_SIZE;
    for (const WadRange& range : listed) {
        le_put_u32(field, uint32_t(range.begin));
        le_put_u32(field + 4, uint32_t(range.end - range.begin));
        field += WAD_FREE_RECORD_RANGE_SIZE;
    }
    const uint64_t checksum =
        record_checksum(directory, record.data(), room * WAD_FREE_RECORD_RANGE_SIZE);
    le_put_u64(record.data() + CHECKSUM_AT, checksum);
    const std::vector<uint8_t> no_claim = wad_free_record_claim(checksum, {0, 0});
    std::copy(no_claim.begin(), no_claim.end(), record.begin() + WAD_FREE_RECORD_CLAIM_AT);
    return record;
}

bool wad_free_record_parse(const std::vector<uint8_t>& record, WadHash directory,
                           WadFreeRecord* parsed) {
    *parsed = WadFreeRecord();
    if (record.size() < WAD_FREE_RECORD_HEADER_SIZE) return false;
    const long count = wad_free_record_count(record.data());
    if (count < 0 || record.size() < wad_free_record_size(size_t(count))) return false;
    const size_t ranges_bytes = size_t(count) * WAD_FREE_RECORD_RANGE_SIZE;
    const uint64_t checksum = record_checksum(directory, record.data(), ranges_bytes);
    if (le_get_u64(record.data() + CHECKSUM_AT) != checksum) return false;
    const uint64_t length = le_get_u32(record.data() + LENGTH_AT);
    WadRanges ranges;
    const uint8_t* field = record.data() + WAD_FREE_RECORD_HEADER_SIZE;
    for (long i = 0; i < count; ++i, field += WAD_FREE_RECORD_RANGE_SIZE) {
        const uint64_t begin = le_get_u32(field);
        const uint64_t end = begin + le_get_u32(field + 4);
        if (end == begin) continue;  // a slot left over
        if (end > length || (!ranges.empty() && begin <= ranges.back().end)) return false;
        ranges.push_back({begin, end});
    }
    parsed->free = std::move(ranges);
    parsed->described_length = length;
    parsed->checksum = checksum;
    const WadRange claim = {le_get_u32(record.data() + WAD_FREE_RECORD_CLAIM_AT),
                            le_get_u32(record.data() + CLAIM_END_AT)};
    if (claim.end > claim.begin && claim.end <= LARGEST_OFFSET &&
        le_get_u32(record.data() + CLAIM_CHECK_AT) == claim_check(checksum, claim))
        parsed->claim = claim;
    return true;
}

std::vector<uint8_t> wad_free_record_claim(uint64_t checksum, WadRange claim) {
    std::vector<uint8_t> bytes(WAD_FREE_RECORD_CLAIM_SIZE);
    le_put_u32(bytes.data(), uint32_t(claim.begin));
    le_put_u32(bytes.data() + 4, uint32_t(claim.end));
    le_put_u32(bytes.data() + 8, claim_check(checksum, claim));
    return bytes;
}

void wad_free_record_set_claim(std::vector<uint8_t>* record, WadRange claim) {
    const std::vector<uint8_t> bytes =
        wad_free_record_claim(le_get_u64(record->data() + CHECKSUM_AT), claim);
    std::copy(bytes.begin(), bytes.end(), record->begin() + WAD_FREE_RECORD_CLAIM_AT);
}
