// little_endian.h - the one place where numbers are decoded and encoded: TIFF's in either
// byte order, and the big-endian ones of Photoshop's resource block.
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

// Photoshop's resource block, and every number of a big-endian ("MM") TIFF file.
inline uint16_t load_u16_be(const uint8_t* p) {
    return uint16_t(uint16_t{p[0]} << 8 | uint16_t{p[1]});
}

inline uint32_t load_u32_be(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

inline uint64_t load_u64_be(const uint8_t* p) {
    return uint64_t{load_u32_be(p)} << 32 | uint64_t{load_u32_be(p + 4)};
}

inline void store_u16_be(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

inline void store_u32_be(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// A TIFF file's numbers follow the order its first two bytes name; the order is passed
// along as a value, never asked of the host.
enum class byte_order {
    little,  // "II"
    big,     // "MM"
};

inline uint16_t load_u16(const uint8_t* p, byte_order order) {
    return order == byte_order::little ? load_u16_le(p) : load_u16_be(p);
}

inline uint32_t load_u32(const uint8_t* p, byte_order order) {
    return order == byte_order::little ? load_u32_le(p) : load_u32_be(p);
}

inline uint64_t load_u64(const uint8_t* p, byte_order order) {
    return order == byte_order::little ? load_u64_le(p) : load_u64_be(p);
}

inline void store_u16(uint8_t* p, uint16_t v, byte_order order) {
    if (order == byte_order::little) {
        p[0] = uint8_t(v);
        p[1] = uint8_t(v >> 8);
    } else {
        store_u16_be(p, v);
    }
}

inline void store_u32(uint8_t* p, uint32_t v, byte_order order) {
    if (order == byte_order::little)
        store_u32_le(p, v);
    else
        store_u32_be(p, v);
}

inline void store_u64(uint8_t* p, uint64_t v, byte_order order) {
    const uint32_t low = uint32_t(v);
    const uint32_t high = uint32_t(v >> 32);
    store_u32(p, order == byte_order::little ? low : high, order);
    store_u32(p + 4, order == byte_order::little ? high : low, order);
}
