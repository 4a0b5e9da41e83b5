// failing_write_test.cpp - a write that fails is reported, never taken for success.
#include <gtest/gtest.h>

#include <string>

#include "run_program.h"

#ifndef _WIN32

namespace {

// ResolutionUnit centimetre with its value field at 5042, rationals of 72/1 at 9000 and
// 9008. Every write lies past the few hundred bytes that the message on standard error
// takes, since the limit holds for that file too.
bytes centimetre_file() {
    bytes b = make_tiff({{282, t_rational, 1, 9000}, {283, t_rational, 1, 9008}, {296, t_short, 1, 3}},
                        10000, 5008);
    put32(b, 9000, 72);
    put32(b, 9004, 1);
    put32(b, 9008, 72);
    put32(b, 9012, 1);
    return b;
}

struct failing_write_case {
    const char* name;
    int file_size_limit;  // a write at or past this offset fails, as on a full disk
    bool unit_written;    // whether the write before the failing one went through
};

const failing_write_case failing_write_cases[] = {
    {"the first write fails", 4096, false},
    {"a later write fails", 8192, true},
};

// A file-size limit makes the kernel fail each write at or past it with EFBIG. The signal
// that goes with it is ignored, as a program on a full disk gets no signal at all.
TEST(failing_write_test, is_reported_with_status_1) {
    for (const failing_write_case& c : failing_write_cases) {
        SCOPED_TRACE(c.name);
        const scratch_dir dir;
        const std::string path = dir.file("scan.tif");
        write_file(path, centimetre_file());
        const std::string prefix = "sh -c 'trap \"\" XFSZ; exec prlimit --fsize=" +
                                   std::to_string(c.file_size_limit) + " -- \"$@\"' sh";

        const run_result r = run_tamrik({"-f", path}, prefix);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "tamrik: " + path + ": cannot write: File too large\n");
        bytes expected = centimetre_file();
        if (c.unit_written) put32(expected, value_field_at(5008, 2), 2);
        EXPECT_EQ(read_file(path), expected);
    }
}

}  // namespace

#endif
