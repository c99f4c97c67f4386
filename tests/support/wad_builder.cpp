// A reader of WAD images for tests that shares no WAD code with the converter's, so that
// a fault in one cannot hide the same fault in the other; filler bytes and whole files.
#include "tests/support/wad_builder.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/dos_names.h"

namespace {

uint32_t get32(const std::vector<uint8_t>& in, size_t at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t(in[at + i]) << (8 * i);
    return value;
}

}  // namespace

bool parse_wad_image(const std::vector<uint8_t>& image, std::vector<TestLump>* lumps) {
    lumps->clear();
    if (image.size() < 12) return false;
    if (memcmp(image.data(), "IWAD", 4) != 0 && memcmp(image.data(), "PWAD", 4) != 0) return false;
    uint64_t count = get32(image, 4);
    uint64_t directory = get32(image, 8);
    if (count > 0x7fffffff || directory > 0x7fffffff) return false;
    if (directory + count * 16 > image.size()) return false;
    for (uint64_t i = 0; i < count; ++i) {
        size_t field = size_t(directory + 16 * i);
        uint64_t offset = get32(image, field);
        uint64_t size = get32(image, field + 4);
        // An empty lump is never read, by the engines either, wherever it points.
        if (offset > 0x7fffffff || size > 0x7fffffff) return false;
        if (size > 0 && offset + size > image.size()) return false;
        const char* name = reinterpret_cast<const char*>(image.data() + field + 8);
        TestLump lump;
        lump.name.assign(name, strnlen(name, 8));
        if (size > 0)
            lump.data.assign(image.begin() + long(offset), image.begin() + long(offset + size));
        lumps->push_back(lump);
    }
    return true;
}

std::vector<uint8_t> test_bytes(size_t size, uint32_t seed) {
    std::vector<uint8_t> bytes(size);
    uint32_t state = seed * 2654435761u + 12345u;
    for (uint8_t& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = uint8_t(state >> 16);
    }
    return bytes;
}

bool write_host_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    return bool(out);
}

std::vector<uint8_t> read_host_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

bool same_lump_name(const std::string& a, const std::string& b) {
    return dos_same_name(a.c_str(), b.c_str());
}
