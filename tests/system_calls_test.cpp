// system_calls_test.cpp - the writes a run makes, counted under strace, with the bytes they
// leave: fields side by side go out in one write, and the file ends as it would field by field.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"

#ifndef _WIN32

namespace {

bytes rational_at(bytes b, size_t at, uint32_t numerator) {
    put32(b, at, numerator);
    put32(b, at + 4, 1);
    return b;
}

// A classic file of 512 bytes, directory at 300, X and Y 72/1 where they are put, the unit
// inch unless told.
bytes with_rationals(uint32_t x, uint32_t y, uint32_t unit = 2) {
    bytes b = make_tiff({{282, t_rational, 1, x}, {283, t_rational, 1, y}, {296, t_short, 1, unit}}, 512, 300);
    return rational_at(rational_at(b, x, 72), y, 72);
}

struct write_case {
    const char* name;
    bytes before;
    std::vector<size_t> set;  // where 300/1 lands, in the order of the fields: a later one wins
    size_t unit_at;           // where inch lands, or 0
    int writes;
};

std::vector<write_case> write_cases() {
    const bytes big = make_big_tiff({{282, t_rational, 1, inline_rational(72, 1)},
                                     {283, t_rational, 1, inline_rational(72, 1)}});
    return {
        {"X, then Y right after it", with_rationals(200, 208), {200, 208}, 0, 1},
        {"Y, then X right after it", with_rationals(208, 200), {208, 200}, 0, 1},
        {"side by side, the unit set as well", with_rationals(200, 208, 3), {200, 208}, value_field_at(300, 2), 2},
        {"Y over half of X", with_rationals(200, 204), {200, 204}, 0, 2},
        {"one rational for both", with_rationals(200, 200), {200, 200}, 0, 2},
        {"a byte apart", with_rationals(200, 209), {200, 209}, 0, 2},
        {"BigTIFF, in their entries", big, {big_value_field_at(16, 0), big_value_field_at(16, 1)}, 0, 2},
    };
}

TEST(system_calls_test, fields_side_by_side_are_one_write) {
    ASSERT_EQ(std::system("strace -V >/dev/null 2>&1"), 0) << "strace is needed to count the writes";
    for (const write_case& c : write_cases()) {
        SCOPED_TRACE(c.name);
        const scratch_dir dir;
        const std::string path = dir.file("scan.tif");
        const std::string trace = dir.file("trace");
        write_file(path, c.before);
        const run_result r = run_tamrik({"-f", path}, under_strace("-e trace=pwrite64 -o " + shell_quoted(trace)));
        EXPECT_EQ(r.status, 0) << r.err;
        bytes after = c.before;
        for (size_t at : c.set) after = rational_at(after, at, 300);
        if (c.unit_at != 0) put32(after, c.unit_at, 2);
        EXPECT_EQ(read_file(path), after);
        std::istringstream calls(slurp(trace));
        int writes = 0;
        for (std::string line; std::getline(calls, line);) writes += line.find(" pwrite64(") != std::string::npos;
        EXPECT_EQ(writes, c.writes) << slurp(trace);
    }
}

}  // namespace

#endif
