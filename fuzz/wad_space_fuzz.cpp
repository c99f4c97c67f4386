// Fuzz target for the free-space layer (converter/wad_space.h) on its own: the byte
// ranges set against a byte-by-byte model of them, the record of free space read from
// arbitrary bytes, and a record made from arbitrary ranges read back as made, a torn one
// never believed. A wrong answer aborts.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "converter/wad_space.h"

namespace {

// The ranges the model works in lie in the first MODEL_SIZE bytes.
constexpr size_t MODEL_SIZE = 512;
constexpr uint64_t LARGEST_OFFSET = INT32_MAX;

// Reads the input front to back; past its end every value is 0.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint32_t u32() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= uint32_t(byte()) << (8 * i);
        return value;
    }
    bool done() const { return at >= size; }
};

using Bits = std::vector<bool>;

bool same(const WadRanges& a, const WadRanges& b) {
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(),
        [](const WadRange& x, const WadRange& y) { return x.begin == y.begin && x.end == y.end; });
}

Bits bits_of(const std::vector<WadRange>& ranges) {
    Bits bits(MODEL_SIZE, false);
    for (const WadRange& range : ranges)
        for (uint64_t at = range.begin; at < range.end && at < MODEL_SIZE; ++at) bits[at] = true;
    return bits;
}

// Sorted, disjoint, not touching, none empty.
bool kept(const WadRanges& ranges) {
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (ranges[i].end <= ranges[i].begin) return false;
        if (i > 0 && ranges[i].begin <= ranges[i - 1].end) return false;
    }
    return true;
}

// Up to `most` ranges inside the model, in any order, empty and overlapping ones too.
std::vector<WadRange> small_ranges(Input* input, size_t most) {
    std::vector<WadRange> ranges;
    const size_t count = input->byte() % (most + 1);
    for (size_t i = 0; i < count; ++i) {
        const uint64_t begin = uint64_t(input->byte()) * 2 % MODEL_SIZE;
        const uint64_t length = input->byte() % 64;
        ranges.push_back({begin, std::min<uint64_t>(begin + length, MODEL_SIZE)});
    }
    return ranges;
}

void check_ranges(Input* input) {
    const std::vector<WadRange> a_raw = small_ranges(input, 40);
    const std::vector<WadRange> b_raw = small_ranges(input, 40);
    const Bits a_bits = bits_of(a_raw), b_bits = bits_of(b_raw);

    const WadRanges a = wad_ranges_merged(a_raw);
    if (!kept(a) || bits_of(a) != a_bits) abort();
    WadRangeCollector collector(a_raw.size());
    for (const WadRange& range : a_raw) collector.add(range);
    if (!same(collector.finish(), a)) abort();
    WadRanges added;
    for (const WadRange& range : a_raw) wad_ranges_add(&added, range);
    if (!same(added, a)) abort();

    const WadRanges b = wad_ranges_merged(b_raw);
    const WadRanges without = wad_ranges_without(a, b);
    Bits expected(MODEL_SIZE, false);
    bool shared = false;
    for (size_t at = 0; at < MODEL_SIZE; ++at) {
        expected[at] = a_bits[at] && !b_bits[at];
        shared = shared || (a_bits[at] && b_bits[at]);
    }
    if (!kept(without) || bits_of(without) != expected) abort();
    if (wad_ranges_overlap(a, b) != shared || wad_ranges_overlap(b, a) != shared) abort();

    // The first fit: `size` free bytes from there, and none earlier.
    const uint64_t size = input->byte() % 80;
    const uint64_t fit = wad_ranges_first_fit(a, size);
    auto free_at = [&](uint64_t from) {
        for (uint64_t at = from; at < from + size; ++at)
            if (at < MODEL_SIZE && a_bits[at]) return false;
        return true;
    };
    if (!free_at(fit)) abort();
    for (uint64_t from = 0; from < fit; ++from)
        if (free_at(from)) abort();
}

// A record read from any bytes is one only as the header says: what it lists is kept
// ranges inside the length it describes, and its claim is a range.
void check_parse_any(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    WadFreeRecord parsed;
    if (!wad_free_record_parse(bytes, wad_hash_start(0, 12), &parsed)) {
        if (!parsed.free.empty() || parsed.described_length != 0) abort();
        return;
    }
    if (!kept(parsed.free)) abort();
    if (!parsed.free.empty() && parsed.free.back().end > parsed.described_length) abort();
    if (parsed.claim.end != 0 &&
        (parsed.claim.end <= parsed.claim.begin || parsed.claim.end > LARGEST_OFFSET))
        abort();
}

// A record made from arbitrary ranges for an arbitrary directory is read back as made
// beside that directory; with any byte of it but the claim changed, it is not believed.
void check_record(Input* input) {
    std::vector<uint8_t> directory(size_t(input->byte() % 4) * 16);
    for (uint8_t& byte : directory) byte = input->byte();
    const uint32_t count = uint32_t(directory.size() / 16);
    const uint32_t directory_offset = input->u32();
    WadHash hash = wad_hash_start(count, directory_offset);
    wad_hash_add(&hash, directory.data(), directory.size());

    // The checksum summed anew agrees with the one changed word by word.
    if (!directory.empty()) {
        const size_t place = input->byte() % (directory.size() / 8);
        std::vector<uint8_t> other = directory;
        for (size_t i = 0; i < 8; ++i) other[place * 8 + i] = input->byte();
        const uint32_t other_offset = input->u32();
        WadHash changed = hash;
        wad_hash_change(&changed, place, directory.data() + place * 8, other.data() + place * 8);
        wad_hash_rehead(&changed, count, directory_offset, count, other_offset);
        WadHash fresh = wad_hash_start(count, other_offset);
        wad_hash_add(&fresh, other.data(), other.size());
        if (changed.sum != fresh.sum || changed.words != fresh.words) abort();
    }

    const uint64_t length = input->u32();
    std::vector<WadRange> raw;
    const size_t ranges = input->byte() % 48;
    for (size_t i = 0; i < ranges; ++i) {
        const uint64_t begin = input->u32();
        raw.push_back({begin, begin + input->u32() % 4096});
    }
    const WadRanges free = wad_ranges_merged(raw);
    const size_t slots = input->byte() % 40;
    const size_t capacity = wad_free_record_size(slots);
    std::vector<uint8_t> record = wad_free_record_bytes(free, length, hash, capacity);
    if (record.size() != capacity) abort();
    const WadRange claim = {input->u32(), input->u32()};
    wad_free_record_set_claim(&record, claim);

    WadFreeRecord parsed;
    if (!wad_free_record_parse(record, hash, &parsed)) abort();
    if (wad_free_record_count(record.data()) != long(slots)) abort();
    if (parsed.described_length != std::min(length, LARGEST_OFFSET)) abort();
    // What is listed: the ranges inside the length, and of more than the slots hold the
    // largest, in order.
    WadRanges inside;
    for (const WadRange& range : free)
        if (range.end <= std::min(length, LARGEST_OFFSET)) inside.push_back(range);
    if (!kept(parsed.free) || parsed.free.size() != std::min(inside.size(), slots)) abort();
    if (wad_ranges_without(parsed.free, inside).size() != 0) abort();
    if (parsed.free.size() < inside.size()) {
        uint64_t smallest_listed = UINT64_MAX;
        for (const WadRange& range : parsed.free)
            smallest_listed = std::min(smallest_listed, range.end - range.begin);
        for (const WadRange& range : wad_ranges_without(inside, parsed.free))
            if (range.end - range.begin > smallest_listed) abort();
    }
    const bool claim_kept = claim.end > claim.begin && claim.end <= LARGEST_OFFSET;
    const WadRange no_claim = {0, 0};
    const WadRange expected_claim = claim_kept ? claim : no_claim;
    if (parsed.claim.begin != expected_claim.begin || parsed.claim.end != expected_claim.end)
        abort();

    // Beside another directory, it is not believed.
    WadHash other = hash;
    const uint8_t zero_word[8] = {}, one_word[8] = {1};
    wad_hash_change(&other, input->byte() % 8, zero_word, one_word);
    if (wad_free_record_parse(record, other, &parsed)) abort();

    // Torn: one byte of its count, length, checksum or slots changed.
    const size_t checked = record.size() - WAD_FREE_RECORD_HEADER_SIZE + 16;
    size_t at = (input->u32() % checked) + 8;
    if (at >= 24) at += WAD_FREE_RECORD_HEADER_SIZE - 24;
    const uint8_t flip = uint8_t(input->byte() | 1);
    record[at] ^= flip;
    if (wad_free_record_parse(record, hash, &parsed)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check_parse_any(data, size);
    Input input = {data, size};
    check_ranges(&input);
    check_record(&input);
    return 0;
}
