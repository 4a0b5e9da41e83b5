// little_endian.h - the one place where TIFF's little-endian numbers are decoded and encoded.
#pragma once

#include <cstdint>

// Shifts on widened bytes give the same answer on any host, so nothing here asks the
// host for its byte order.
inline uint16_t load_u16_le(const uint8_t* p) {
    return uint16_t(uint16_t{p[0]} | uint16_t{p[1]} << 8);
}

inline uint32_t load_u32_le(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline uint64_t load_u64_le(const uint8_t* p) {
    return uint64_t{load_u32_le(p)} | uint64_t{load_u32_le(p + 4)} << 32;
}

inline void store_u32_le(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}
