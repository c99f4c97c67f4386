// WAD images built from named lumps, written with helpers of its own so that the
// converter's reader is checked against a writer that shares nothing with it.
#include "tools/support/wad_image.h"

#include <algorithm>
#include <cstring>

namespace {

void put32(std::vector<uint8_t>* out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) (*out)[at + i] = uint8_t(value >> (8 * i));
}

}  // namespace

std::vector<uint8_t> build_wad_image(const std::vector<WadImageLump>& lumps, const char* magic) {
    std::vector<uint8_t> image(12, 0);
    memcpy(image.data(), magic, 4);
    std::vector<uint32_t> offsets;
    for (const WadImageLump& lump : lumps) {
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
