// DeuTex's restore information, read as DeuTex writes it: a lump of five directory
// entries (16 bytes each: offset, size, name). The first is a mark (offset 0x24061968,
// size 666, name IZNOGOOD); then the original directory (offset, count), the original
// file (start 0, length), the merged PWAD's copy (offset, size, its name) and the
// original time. Read from DeuTex 5.2's merge and restore; -restore puts the original
// header back and cuts the file to the original length, so every byte below that length
// and the PWAD's copy must be where the merge left them.
#include "converter/peer_data.h"

#include <cstring>

#include "converter/le_bytes.h"
#include "platform/dos_names.h"

namespace {

constexpr size_t DEUTEX_ENTRY_SIZE = 16;
constexpr size_t DEUTEX_ENTRIES = 5;
constexpr size_t DEUTEX_INFO_SIZE = DEUTEX_ENTRY_SIZE * DEUTEX_ENTRIES;
constexpr uint32_t DEUTEX_MARK_OFFSET = 0x24061968u;
constexpr uint32_t DEUTEX_MARK_SIZE = 666;
constexpr char DEUTEX_MARK_NAME[] = "IZNOGOOD";
constexpr size_t ORIGINAL_FILE_ENTRY = 2;
constexpr size_t MERGED_COPY_ENTRY = 3;

}  // namespace

bool peer_kept_ranges(const Wad& wad, WadRanges* kept, std::string* error) {
    kept->clear();
    const int index = wad_find_last(wad, PEER_DEUTEX_LUMP);
    if (index < 0 || wad.entries[size_t(index)].size < DEUTEX_INFO_SIZE) return true;
    std::vector<uint8_t> info;
    if (!wad_read_lump(wad, index, &info, error)) return false;
    if (le_get_u32(info.data()) != DEUTEX_MARK_OFFSET ||
        le_get_u32(info.data() + 4) != DEUTEX_MARK_SIZE ||
        std::memcmp(info.data() + 8, DEUTEX_MARK_NAME, 8) != 0)
        return true;
    std::vector<WadRange> ranges;
    for (size_t entry : {ORIGINAL_FILE_ENTRY, MERGED_COPY_ENTRY}) {
        const uint8_t* field = info.data() + entry * DEUTEX_ENTRY_SIZE;
        const int32_t start = le_get_i32(field);
        const int32_t size = le_get_i32(field + 4);
        // A merge that kept no PWAD copy says so with -1.
        if (start < 0 || size <= 0) continue;
        ranges.push_back({uint64_t(start), uint64_t(start) + uint64_t(size)});
    }
    *kept = wad_ranges_merged(std::move(ranges));
    return true;
}
