// shared_rational_test.cpp - XResolution and YResolution that name one rational: it holds one
// value, so unequal ones cannot be set there.
#include <gtest/gtest.h>

#include "rewrite_properties.h"
#include "tiff/resolution_walk.h"

namespace {

// X and Y both at 200, 72/1, with an inch unit.
bytes shared_rational_file() {
    // Both rational entries hold offset 200, so the one numerator there and the one denominator at
    // 204 serve X and Y alike.
    bytes b = make_tiff({{282, t_rational, 1, 200}, {283, t_rational, 1, 200}, {296, t_short, 1, 2}}, 256);
    put32(b, 200, 72);
    put32(b, 204, 1);
    return b;
}

TEST(shared_rational_test, unequal_values_are_refused_in_every_scope) {
    const bytes file = shared_rational_file();
    for (const walk_scope& scope : {first_directory_scope, every_copy_scope}) {
        const rewrite_plan plan = decide_rewrite(memory_source(file), scope, {204, 196, density_unit::inch});
        EXPECT_EQ(plan.result, rewrite_result::damaged);
        EXPECT_EQ(plan.problem, "XResolution and YResolution are one rational at offset 200, which cannot read both 204 and 196");
        // A refusal comes with no patches at all, not even for the unit.
        EXPECT_TRUE(plan.patches.empty());
    }
}

TEST(shared_rational_test, equal_values_are_set_there_once_as_always) {
    const bytes file = shared_rational_file();
    for (const walk_scope& scope : {first_directory_scope, every_copy_scope}) {
        const rewrite_plan plan = decide_rewrite(memory_source(file), scope, {204, 204, density_unit::centimetre});
        ASSERT_EQ(plan.result, rewrite_result::ok);
        bytes after = file;
        // Patches overwrite bytes in place, so the length stays the same and comparing whole files
        // also catches a change anywhere else.
        for (const patch& p : plan.patches) std::copy(p.bytes.begin(), p.bytes.end(), after.begin() + long(p.offset));
        bytes expected = file;
        // The shared numerator goes from 72 to 204, and the denominator stays 1.
        put32(expected, 200, 204);
        // Index 2 is the third entry, tag 296, whose value goes from 2 for inch to 3 for
        // centimetre.
        put32(expected, value_field_at(8, 2), 3);
        EXPECT_EQ(after, expected);
    }
}

}  // namespace
