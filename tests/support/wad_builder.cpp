// Small WAD images for tests, and a reader that shares no WAD code with the converter's,
// so that a fault in one cannot hide the same fault in the other.
#include "tests/support/wad_builder.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/dos_names.h"

static void put32(std::vector<uint8_t>* out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*out)[at + i] = uint8_t(value >> (8 * i));
}

static uint32_t get32(const std::vector<uint8_t>& in, size_t at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= uint32_t(in[at + i]) << (8 * i);
    return value;
}

std::vector<uint8_t> build_wad_image(const std::vector<TestLump>& lumps, const char* magic) {
    std::vector<uint8_t> image(12, 0);
    memcpy(image.data(), magic, 4);
    std::vector<uint32_t> offsets;
    for (const TestLump& lump : lumps) {
        offsets.push_back(uint32_t(image.size()));
        image.insert(image.end(), lump.data.begin(), lump.data.end());
    }
    size_t directory = image.size();
    image.resize(directory + 16 * lumps.size(), 0);
    for (size_t i = 0; i < lumps.size(); ++i) {
        size_t field = directory + 16 * i;
        put32(&image, field, offsets[i]);
        put32(&image, field + 4, uint32_t(lumps[i].data.size()));
        memcpy(image.data() + field + 8, lumps[i].name.data(),
               std::min<size_t>(lumps[i].name.size(), 8));
    }
    put32(&image, 4, uint32_t(lumps.size()));
    put32(&image, 8, uint32_t(directory));
    return image;
}

bool parse_wad_image(const std::vector<uint8_t>& image, std::vector<TestLump>* lumps) {
    lumps->clear();
    if (image.size() < 12) return false;
    if (memcmp(image.data(), "IWAD", 4) != 0 && memcmp(image.data(), "PWAD", 4) != 0)
        return false;
    uint64_t count = get32(image, 4);
    uint64_t directory = get32(image, 8);
    if (count > 0x7fffffff || directory > 0x7fffffff) return false;
    if (directory + count * 16 > image.size()) return false;
    for (uint64_t i = 0; i < count; ++i) {
        size_t field = size_t(directory + 16 * i);
        uint64_t offset = get32(image, field);
        uint64_t size = get32(image, field + 4);
        if (offset > 0x7fffffff || size > 0x7fffffff || offset + size > image.size())
            return false;
        const char* name = reinterpret_cast<const char*>(image.data() + field + 8);
        TestLump lump;
        lump.name.assign(name, strnlen(name, 8));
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
