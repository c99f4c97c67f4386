// Little-endian fields of the game's data files, read from and written to byte buffers
// whatever the host's byte order.
#pragma once

#include <cstdint>

inline uint32_t le_get_u32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
           uint32_t(bytes[3]) << 24;
}

// The WAD format stores counts and offsets as signed 32-bit values.
inline int32_t le_get_i32(const uint8_t* bytes) { return int32_t(le_get_u32(bytes)); }

inline uint16_t le_get_u16(const uint8_t* bytes) { return uint16_t(bytes[0] | bytes[1] << 8); }

inline uint64_t le_get_u64(const uint8_t* bytes) {
    return uint64_t(le_get_u32(bytes)) | uint64_t(le_get_u32(bytes + 4)) << 32;
}

inline void le_put_u32(uint8_t* bytes, uint32_t value) {
    bytes[0] = uint8_t(value);
    bytes[1] = uint8_t(value >> 8);
    bytes[2] = uint8_t(value >> 16);
    bytes[3] = uint8_t(value >> 24);
}

inline void le_put_u64(uint8_t* bytes, uint64_t value) {
    le_put_u32(bytes, uint32_t(value));
    le_put_u32(bytes + 4, uint32_t(value >> 32));
}

inline void le_put_u16(uint8_t* bytes, uint16_t value) {
    bytes[0] = uint8_t(value);
    bytes[1] = uint8_t(value >> 8);
}
