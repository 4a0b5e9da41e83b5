// failing_write_test.cpp - a write that would fail is refused before the first byte, and one
// that fails all the same is reported, never taken for success.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "run_program.h"

#ifndef _WIN32

namespace {

// ResolutionUnit centimetre with its value field at 5042, rationals of 72/1 at 9000 and
// 9008. Every write lies past the few hundred bytes that the message on standard error
// takes, since a file-size limit holds for that file too.
bytes centimetre_file() {
    bytes b = make_tiff({{282, t_rational, 1, 9000}, {283, t_rational, 1, 9008}, {296, t_short, 1, 3}},
                        10000, 5008);
    put32(b, 9000, 72);
    put32(b, 9004, 1);
    put32(b, 9008, 72);
    put32(b, 9012, 1);
    return b;
}

// centimetre_file as a run leaves it: inch, and 300/1 at 9000 and 9008.
bytes centimetre_file_set() {
    bytes b = centimetre_file();
    put32(b, value_field_at(5008, 2), 2);
    put32(b, 9000, 300);
    put32(b, 9008, 300);
    return b;
}

struct size_limit_case {
    const char* name;
    int file_size_limit;  // a write at or past this offset would fail
    bool signal_ignored;  // by whoever started tamrik; by default the signal ends a process
    bool fits;            // every write ends at or below the limit
};

// The last write, Y's rational, ends at 9016.
const size_limit_case size_limit_cases[] = {
    {"below every write", 4096, false, false},
    {"between the unit and the rationals", 8192, false, false},
    {"one byte short of the last write's end", 9015, false, false},
    {"at the last write's end", 9016, false, true},
    {"below every write, signal ignored", 4096, true, false},
    {"between the unit and the rationals, signal ignored", 8192, true, false},
};

std::string under_file_size_limit(const size_limit_case& c) {
    const std::string limit = "prlimit --fsize=" + std::to_string(c.file_size_limit) + " --";
    return c.signal_ignored ? "sh -c 'trap \"\" XFSZ; exec " + limit + " \"$@\"' sh" : limit;
}

// Under a file-size limit the kernel writes what fits, fails the rest with EFBIG and sends
// SIGXFSZ. tamrik must neither die of the signal nor write the fields below the limit
// without those above it.
TEST(failing_write_test, a_file_size_limit_leaves_the_file_as_it_was) {
    for (const size_limit_case& c : size_limit_cases) {
        SCOPED_TRACE(c.name);
        const scratch_dir dir;
        const std::string path = dir.file("scan.tif");
        write_file(path, centimetre_file());

        const run_result r = run_tamrik({"-f", path}, under_file_size_limit(c));
        EXPECT_EQ(r.status, c.fits ? 0 : 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.fits ? "" : "tamrik: " + path + ": cannot write: File too large\n");
        EXPECT_EQ(read_file(path), c.fits ? centimetre_file_set() : centimetre_file());
    }
}

// The limit is known before the run, so the dry run foresees it: the real run's message and
// status, and not-set.
TEST(failing_write_test, the_dry_run_foresees_the_file_size_limit) {
    for (const size_limit_case& c : size_limit_cases) {
        SCOPED_TRACE(c.name);
        const scratch_dir dir;
        const std::string path = dir.file("scan.tif");
        write_file(path, centimetre_file());

        const run_result r = run_tamrik({"-n", "-f", path}, under_file_size_limit(c));
        EXPECT_EQ(r.status, c.fits ? 0 : 1);
        EXPECT_EQ(r.out, path + (c.fits ? "\twould-set" : "\tnot-set") + "\t72/1\t72/1\t3\tdpi=182.88\n");
        EXPECT_EQ(r.err, c.fits ? "" : "tamrik: " + path + ": cannot write: File too large\n");
        EXPECT_EQ(read_file(path), centimetre_file());
    }
}

// A write that fails all the same, as an I/O error does, stops the run at that write: the
// fields before it stay written, and the failure is no success. strace makes the second
// write fail.
TEST(failing_write_test, a_failing_write_is_reported_with_status_1) {
    ASSERT_EQ(std::system("strace -V >/dev/null 2>&1"), 0) << "strace is needed to fail a write";
    const scratch_dir dir;
    const std::string path = dir.file("scan.tif");
    write_file(path, centimetre_file());
    const run_result r = run_tamrik(
        {"-f", path}, under_strace("-e inject=pwrite64:error=EIO:when=2"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tamrik: " + path + ": cannot write: Input/output error\n");
    bytes expected = centimetre_file();
    put32(expected, value_field_at(5008, 2), 2);
    EXPECT_EQ(read_file(path), expected);
}

}  // namespace

#endif
