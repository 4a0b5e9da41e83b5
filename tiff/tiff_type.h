// tiff_type.h - the field types of TIFF 6.0 and BigTIFF, and the size of one value of each.
#pragma once

#include <cstddef>
#include <cstdint>

// The numbers a directory entry's type field holds.
enum class tiff_type : uint16_t {
    byte = 1,
    ascii = 2,
    short_ = 3,
    long_ = 4,
    rational = 5,
    sbyte = 6,
    undefined = 7,
    sshort = 8,
    slong = 9,
    srational = 10,
    float_ = 11,
    double_ = 12,
    ifd = 13,
    long8 = 16,
    slong8 = 17,
    ifd8 = 18,
};

// The size of one value of a type; 0 for a number that names no type.
constexpr size_t type_size(uint16_t type) {
    switch (tiff_type(type)) {
    case tiff_type::byte:
    case tiff_type::ascii:
    case tiff_type::sbyte:
    case tiff_type::undefined:
        return 1;
    case tiff_type::short_:
    case tiff_type::sshort:
        return 2;
    case tiff_type::long_:
    case tiff_type::slong:
    case tiff_type::float_:
    case tiff_type::ifd:
        return 4;
    case tiff_type::rational:
    case tiff_type::srational:
    case tiff_type::double_:
    case tiff_type::long8:
    case tiff_type::slong8:
    case tiff_type::ifd8:
        return 8;
    }
    return 0;
}

// A type whose values are whole numbers, signed ones and the byte types included.
constexpr bool is_integer_type(uint16_t type) {
    switch (tiff_type(type)) {
    case tiff_type::ascii:
    case tiff_type::rational:
    case tiff_type::srational:
    case tiff_type::float_:
    case tiff_type::double_:
        return false;
    default:
        return type_size(type) != 0;
    }
}
