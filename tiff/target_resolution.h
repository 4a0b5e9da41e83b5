// target_resolution.h - what a run sets: a resolution across and one down, in dots per inch
// or per centimetre.
#pragma once

#include <cstdint>

enum class density_unit {
    inch,        // ResolutionUnit 2
    centimetre,  // ResolutionUnit 3
};

struct target_resolution {
    // As the 32-bit pattern of -d's reading: a TIFF rational's numerator takes any of them.
    int32_t x;
    int32_t y;
    density_unit unit;
};

// The same number across and down, per inch: what -d alone sets.
constexpr target_resolution per_inch(int32_t n) {
    return {n, n, density_unit::inch};
}

// TIFF's ResolutionUnit, which XMP's tiff:ResolutionUnit and EXIF's share.
constexpr uint32_t tiff_unit_of(density_unit unit) {
    return unit == density_unit::inch ? 2 : 3;
}

// How a line names the unit of a count: "300 dpi", "118 dots per centimetre".
constexpr const char* unit_words(density_unit unit) {
    return unit == density_unit::inch ? "dpi" : "dots per centimetre";
}
