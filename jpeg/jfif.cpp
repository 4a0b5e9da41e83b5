// jfif.cpp - sets the units and the two densities of a JFIF header.
#include "jfif.h"

#include <string>
#include <utility>
#include <vector>

#include "tiff/directory.h"
#include "tiff/little_endian.h"

namespace {

// After the identifier: the version (2 bytes), the units, Xdensity and Ydensity, then the
// thumbnail's width and height, which the header holds even without a thumbnail.
constexpr size_t units_at = 7;
constexpr size_t densities_at = 8;
// Five bytes of identifier, two of version, one of units, four of densities and two of thumbnail
// size make 14, so the one size check in plan_jfif covers each read after it.
constexpr size_t header_size = 14;
constexpr uint8_t units_aspect = 0;
constexpr uint8_t units_per_inch = 1;
constexpr uint8_t units_per_centimetre = 2;
constexpr int32_t max_density = 65535;

}  // namespace

// The patches' offsets count from data, not from the start of the file; add_patches in
// jpeg_rewrite.cpp adds the segment's position.
embedded_plan plan_jfif(const uint8_t* data, size_t size, const target_resolution& resolution) {
    if (size < header_size)
        return refused_part(format_problem("it is %zu bytes, shorter than the %zu of a JFIF header", size,
                                           header_size),
                            {});
    const uint8_t units = data[units_at];
    const uint16_t x = load_u16_be(data + densities_at);
    const uint16_t y = load_u16_be(data + densities_at + 2);
    // Taken before the checks below so that a refusal still reports what the header holds.
    held_values current{std::to_string(x), std::to_string(y), std::to_string(units)};
    // Units 0 with 1:1 goes on and gains a unit, while 2:1 is refused.
    if (units == units_aspect && x != y)
        return refused_part(format_problem("it gives the pixels an aspect of %u:%u and no density: equal densities "
                                           "would change it",
                                           unsigned{x}, unsigned{y}),
                            std::move(current));
    const bool per_inch = resolution.unit == density_unit::inch;
    // Both values must pass before the casts to uint16_t below, where 65536 would become 0.
    for (const int32_t value : {resolution.x, resolution.y})
        if (value < 1 || value > max_density)
            return refused_part(format_problem("a JFIF density holds 1 to %d %s, not %ld", max_density,
                                               unit_words(resolution.unit), long{value}),
                                std::move(current));
    embedded_plan plan{{}, {}, true, std::move(current)};
    const uint8_t wanted_units = per_inch ? units_per_inch : units_per_centimetre;
    // A field that already holds the wanted value gets no patch, so a header that needs no change
    // succeeds with an empty list.
    if (units != wanted_units) plan.patches.push_back({units_at, {wanted_units}});
    // Both densities go into one patch even when one differs: 300 by 300 is stored as 01 2C 01 2C.
    if (x != resolution.x || y != resolution.y) {
        std::vector<uint8_t> densities(4);
        store_u16_be(densities.data(), uint16_t(resolution.x));
        store_u16_be(densities.data() + 2, uint16_t(resolution.y));
        plan.patches.push_back({densities_at, std::move(densities)});
    }
    return plan;
}
