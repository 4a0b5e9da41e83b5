// phys.cpp - sets the two numbers and the unit of a pHYs chunk.
#include "phys.h"

#include <string>
#include <utility>
#include <vector>

#include "tiff/directory.h"
#include "tiff/little_endian.h"

namespace {

constexpr size_t phys_size = 9;
constexpr size_t unit_at = 8;
constexpr uint8_t unit_unknown = 0;
constexpr uint8_t unit_metre = 1;
// The largest input whose result fits in 2^31 - 1, PNG's limit for a four-byte integer: it gives
// 2147483622, and one more would pass it. The centimetre limit follows likewise, with 2147483600.
constexpr int32_t max_per_inch = 54546084;
constexpr int32_t max_per_centimetre = 21474836;

// n dots per inch or per centimetre in pixels per metre: an inch is 0.0254 metres, rounded
// to the nearest; a centimetre exactly a hundredth.
uint32_t per_metre(int32_t n, density_unit unit) {
    if (unit == density_unit::centimetre) return uint32_t(n) * 100;
    // Dividing by 0.0254 is multiplying by 20000/508, and the 254 added is half the divisor. For
    // 300 per inch, 6000254 / 508 gives 11811. The product needs 64 bits near the limit.
    return uint32_t((uint64_t(n) * 20000 + 254) / 508);
}

}  // namespace

embedded_plan plan_phys(const uint8_t* data, size_t size, const target_resolution& resolution) {
    // Comes first, since the reads below rely on all nine bytes being there.
    if (size != phys_size) return refused_part(format_problem("it is %zu bytes, not the %zu of pHYs", size, phys_size), {});
    const uint32_t x = load_u32_be(data);
    const uint32_t y = load_u32_be(data + 4);
    const uint8_t unit = data[unit_at];
    held_values current{std::to_string(x), std::to_string(y), std::to_string(unit)};
    if (unit == unit_unknown && x != y)
        return refused_part(format_problem("it gives the pixels an aspect of %u:%u and no density: equal numbers would "
                                           "change it",
                                           unsigned(x), unsigned(y)),
                            std::move(current));
    const bool per_inch = resolution.unit == density_unit::inch;
    const int32_t most = per_inch ? max_per_inch : max_per_centimetre;
    // Must come before per_metre, whose unsigned casts would turn a negative number into a huge
    // one.
    for (const int32_t value : {resolution.x, resolution.y})
        if (value < 1 || value > most)
            return refused_part(format_problem("pHYs holds 1 to %ld %s, not %ld", long{most},
                                               unit_words(resolution.unit), long{value}),
                                std::move(current));
    const uint32_t x_wanted = per_metre(resolution.x, resolution.unit);
    const uint32_t y_wanted = per_metre(resolution.y, resolution.unit);
    embedded_plan plan{{}, {}, true, std::move(current)};
    // Compared after conversion, so a chunk that already holds 2835 needs no new numbers for 72
    // per inch. If either differs, both are written in one patch.
    if (x != x_wanted || y != y_wanted) {
        std::vector<uint8_t> numbers(8);
        store_u32_be(numbers.data(), x_wanted);
        store_u32_be(numbers.data() + 4, y_wanted);
        plan.patches.push_back({0, std::move(numbers)});
    }
    // Decided apart from the numbers: right numbers with unit 0 need this one byte only, and a
    // chunk that already matches gets no patches.
    if (unit != unit_metre) plan.patches.push_back({unit_at, {unit_metre}});
    return plan;
}
