// property_test.cpp - thousands of seeded random files, valid and mutated, against the rules
// every rewrite must respect.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "rewrite_properties.h"
#include "test_files.h"
#include "app/rewrite_file.h"

namespace {

// A file that is often a plausible TIFF and then often damaged: tags, types, counts and
// offsets are drawn so that the resolution fields, their boundaries and their overlaps
// come up often.
bytes random_file(std::mt19937& rng) {
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    const bool big = pick(4) == 0;
    const uint32_t header = big ? 16 : 8, count_size = big ? 8 : 2, entry_size = big ? 20 : 12;
    const uint32_t n = pick(10);
    const uint32_t ifd = header + pick(4) * 4 + (pick(4) == 0 ? pick(64) : 0);
    // Values mostly land after the directory, where rationals belong, some on its edges.
    const uint32_t data_start = ifd + count_size + entry_size * n + count_size * 2;
    const uint32_t size = pick(6) == 0 ? 8 + pick(data_start + 32) : data_start + 8 + pick(64);
    std::vector<big_entry_spec> entries;
    const uint32_t tags[] = {256, 282, 283, 296, 296, 282, 283, 273};
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t tag = uint16_t(tags[pick(8)]);
        const uint16_t type = pick(10) == 0 ? uint16_t(pick(13)) : tag == 296 || tag == 256 ? 3 : 5;
        const uint32_t count = pick(10) == 0 ? pick(3) : 1;
        uint64_t value = data_start + pick(size >= data_start + 8 ? size - data_start - 7 : 1);
        switch (pick(9)) {
        case 0: value = pick(4); break;                  // absent, or a unit of 0 to 3
        case 1: value = pick(size + 8); break;           // anywhere, header and directory too
        case 2: value = size - 9 + pick(3); break;       // on the end of the file
        case 3: value = data_start - 1 + pick(3); break; // on the end of the directory
        case 4: value = uint64_t(rng()) << 32 | 2; break; // a unit of 2 with high bytes set
        default: break;
        }
        entries.push_back({tag, type, count, value});
    }
    bytes b;
    if (big) {
        b = make_big_tiff(entries, size, ifd);
    } else {
        std::vector<entry_spec> classic;
        for (const big_entry_spec& e : entries)
            classic.push_back({e.tag, e.type, uint32_t(e.count), uint32_t(e.value)});
        b = make_tiff(classic, size, ifd);
    }
    if (b.size() > size && pick(4) != 0) b.resize(size);
    switch (pick(12)) {
    case 0: put16(b, 2, uint16_t(pick(2) == 0 ? 43 - big : pick(65536))); break;  // version
    case 1: b[pick(2)] = 'M'; break;                                              // byte order
    case 2: b.resize(pick(uint32_t(b.size()) + 1)); break;                        // cut anywhere
    case 3: put16(b, ifd, uint16_t(pick(65536))); break;                          // wild count
    case 4: put16(b, 4 + 2 * pick(2), uint16_t(pick(9))); break;  // BigTIFF's offset size
    default: break;
    }
    for (uint32_t flips = pick(4) == 0 ? pick(6) : 0; flips > 0 && !b.empty(); --flips)
        b[pick(uint32_t(b.size()))] = uint8_t(rng());
    return b;
}

uint32_t base_seed() {
    const char* configured = std::getenv("TAMRIK_PROPERTY_SEED");
    return configured != nullptr ? uint32_t(std::strtoul(configured, nullptr, 10)) : 20261220u;
}

TEST(rewrite_property_test, random_files_respect_every_rule) {
    const scratch_dir dir;
    const std::string path = dir.file("random.tif");
    const uint32_t first = base_seed();
    for (uint32_t seed = first; seed < first + 4000; ++seed) {
        std::mt19937 rng(seed);
        const bytes before = random_file(rng);
        const int32_t resolution = int32_t(rng());
        const rewrite_plan plan = plan_in_memory(before, resolution);
        const std::string breach = rewrite_property_breach(
            before, apply_patches(before, plan.patches), plan.result, resolution);
        ASSERT_EQ(breach, "") << "seed " << seed << " (rerun with TAMRIK_PROPERTY_SEED=" << seed << ")";
        const rewrite_plan every = plan_every_copy_in_memory(before, resolution);
        ASSERT_EQ(every_copy_breach(before, every, resolution), "") << "-a, seed " << seed;
        // In a little-endian file -a reads the first directory as the rewrite without it does.
        if (plan.result == rewrite_result::damaged) {
            ASSERT_EQ(every.result, rewrite_result::damaged) << "-a, seed " << seed;
        }

        // Every eighth file also goes through the real file.
        if (seed % 8 != 0) continue;
        write_file(path, before);
        testing::internal::CaptureStderr();
        rewrite_request request;
        request.file_name = path.c_str();
        request.resolution = resolution;
        request.scope = rewrite_scope::first_directory;
        const rewrite_result result = set_resolution(request);
        testing::internal::GetCapturedStderr();
        const bytes after = read_file(path);
        ASSERT_EQ(result, plan.result) << "seed " << seed;
        ASSERT_EQ(rewrite_property_breach(before, after, result, resolution), "") << "seed " << seed;
        ASSERT_EQ(after, apply_patches(before, plan.patches)) << "seed " << seed;

        write_file(path, before);
        testing::internal::CaptureStderr();
        request.scope = rewrite_scope::every_copy;
        const rewrite_result every_result = set_resolution(request);
        testing::internal::GetCapturedStderr();
        ASSERT_EQ(every_result, every.result) << "-a, seed " << seed;
        ASSERT_EQ(read_file(path), apply_patches(before, every.patches)) << "-a, seed " << seed;
    }
}

}  // namespace
