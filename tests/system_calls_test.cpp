// system_calls_test.cpp - the reads and writes a run makes, counted under strace, with the
// bytes they leave: a directory right after the header comes in the first read, one that lies
// elsewhere with the values next to it in the second, fields side by side go out in one
// write, and the file ends as it would field by field.
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "tiff/file_head.h"

#ifndef _WIN32

namespace {

bytes rational_at(bytes b, size_t at, uint32_t numerator) {
    put32(b, at, numerator);
    put32(b, at + 4, 1);
    return b;
}

// A classic file: fillers entries of another tag, then X and Y of 72/1 where they are put
// and a unit, in the directory at dir_at.
bytes classic(uint32_t dir_at, uint32_t x, uint32_t y, size_t size, uint32_t unit = 2, size_t fillers = 0) {
    std::vector<entry_spec> entries(fillers, {305, t_short, 1, 0});
    entries.push_back({282, t_rational, 1, x});
    entries.push_back({283, t_rational, 1, y});
    entries.push_back({296, t_short, 1, unit});
    return rational_at(rational_at(make_tiff(entries, size, dir_at), x, 72), y, 72);
}

struct call_case {
    const char* name;
    std::vector<std::string> options;  // before -f
    bytes before;
    std::vector<size_t> set;  // where 300/1 lands, in the order of the fields: a later one wins
    size_t unit_at;           // where inch lands, or 0
    int reads;
    int writes;
};

std::vector<call_case> call_cases() {
    const bytes big = make_big_tiff({{282, t_rational, 1, inline_rational(72, 1)},
                                     {283, t_rational, 1, inline_rational(72, 1)}});
    const std::vector<size_t> big_fields = {big_value_field_at(16, 0), big_value_field_at(16, 1)};
    const uint32_t head_end = uint32_t(file_head_size);
    return {
        // The first read is the file's head, or all of a shorter file.
        {"after the header, the values too", {}, classic(8, 200, 208, 6000, 3), {200, 208}, value_field_at(8, 2), 1, 2},
        {"after the header, a file shorter than the first read", {}, classic(8, 200, 208, 512), {200, 208}, 0, 1, 1},
        {"after the header, the values past the first read", {}, classic(8, 5000, 5008, 6000), {5000, 5008}, 0, 2, 1},
        {"after the header, X across the end of the first read", {}, classic(8, head_end - 4, head_end + 4, 6000),
         {head_end - 4, head_end + 4}, 0, 2, 1},
        {"after the header, 400 entries", {}, classic(8, 5000, 5008, 6000, 3, 397), {5000, 5008}, value_field_at(8, 399), 3, 2},
        // Past the head, a read comes with the bytes around it.
        {"the directory last, its values right before it", {}, classic(5100, 5000, 5008, 6000), {5000, 5008}, 0, 2, 1},
        {"the directory last, its values right after it", {}, classic(4000, 4200, 4208, 6000), {4200, 4208}, 0, 2, 1},
        {"the directory last, its values far from it", {}, classic(5100, 2500, 2508, 6000), {2500, 2508}, 0, 3, 1},
        {"-a, after the header", {"-a"}, classic(8, 200, 208, 6000), {200, 208}, 0, 1, 1},
        {"BigTIFF, after the header", {}, big, big_fields, 0, 1, 2},
        {"-a, BigTIFF, after the header", {"-a"}, big, big_fields, 0, 1, 2},

        {"X, then Y right after it", {}, classic(300, 200, 208, 512), {200, 208}, 0, 1, 1},
        {"Y, then X right after it", {}, classic(300, 208, 200, 512), {208, 200}, 0, 1, 1},
        {"side by side, the unit set as well", {}, classic(300, 200, 208, 512, 3), {200, 208}, value_field_at(300, 2), 1, 2},
        {"Y over half of X", {}, classic(300, 200, 204, 512), {200, 204}, 0, 1, 2},
        {"one rational for both", {}, classic(300, 200, 200, 512), {200, 200}, 0, 1, 2},
        {"a byte apart", {}, classic(300, 200, 209, 512), {200, 209}, 0, 1, 2},
    };
}

TEST(system_calls_test, reads_and_writes_of_a_run) {
    ASSERT_EQ(std::system("strace -V >/dev/null 2>&1"), 0) << "strace is needed to count the calls";
    for (const call_case& c : call_cases()) {
        SCOPED_TRACE(c.name);
        const scratch_dir dir;
        const std::string path = dir.file("scan.tif");
        const std::string trace = dir.file("trace");
        write_file(path, c.before);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-f", path});
        // -P keeps the calls on the file alone: a dynamically linked build reads its libraries too.
        const run_result r = run_tamrik(
            args, under_strace("-e trace=pread64,pwrite64 -P " + shell_quoted(path) + " -o " + shell_quoted(trace)));
        EXPECT_EQ(r.status, 0) << r.err;
        bytes after = c.before;
        for (size_t at : c.set) after = rational_at(after, at, 300);
        if (c.unit_at != 0) put32(after, c.unit_at, 2);
        EXPECT_EQ(read_file(path), after);
        // Lines are "PID call(...) = result".
        std::istringstream calls(slurp(trace));
        int reads = 0;
        int writes = 0;
        for (std::string line; std::getline(calls, line);) {
            reads += line.find(" pread64(") != std::string::npos;
            writes += line.find(" pwrite64(") != std::string::npos;
        }
        EXPECT_EQ(reads, c.reads) << slurp(trace);
        EXPECT_EQ(writes, c.writes) << slurp(trace);
    }
}

// A run reads a few KiB of a file: a large one is opened with the hint that keeps the kernel
// from reading ahead 128 KiB for each read from a cold disk; a small one, which the kernel
// reads no further than its end, without it.
TEST(system_calls_test, the_hint_against_reading_ahead_is_for_large_files) {
    ASSERT_EQ(std::system("strace -V >/dev/null 2>&1"), 0) << "strace is needed to count the calls";
    for (const size_t size : {size_t(8192), size_t(65536), size_t(65537), size_t(1) << 20}) {
        SCOPED_TRACE(testing::Message() << size << " bytes");
        const scratch_dir dir;
        const std::string path = dir.file("scan.tif");
        const std::string trace = dir.file("trace");
        write_file(path, classic(8, 200, 208, size));
        const run_result r = run_tamrik({"-f", path}, under_strace("-e trace=fadvise64 -o " + shell_quoted(trace)));
        EXPECT_EQ(r.status, 0) << r.err;
        const bool hinted = slurp(trace).find("POSIX_FADV_RANDOM") != std::string::npos;
        EXPECT_EQ(hinted, size > 65536);
    }
}

// The calls a run over a list makes for what it needs once, counted in one trace.
struct once_counts {
    int size_limit = 0;   // getrlimit or prlimit of RLIMIT_FSIZE
    int dispositions = 0;  // rt_sigaction of the signals tamrik sets, not the C library's own
};

once_counts calls_for_what_a_run_needs_once(const std::vector<std::string>& options, int files) {
    const scratch_dir dir;
    std::string names;
    for (int i = 0; i < files; ++i) {
        const std::string path = dir.file(std::to_string(i) + ".tif");
        write_file(path, classic(8, 200, 208, 512, 3));
        names += path + "\n";
    }
    const std::string list = dir.file("list.txt");
    write_file(list, bytes(names.begin(), names.end()));
    const std::string trace = dir.file("trace");
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-l", list});
    const run_result r =
        run_tamrik(args, under_strace("-e trace=prlimit64,getrlimit,rt_sigaction -o " + shell_quoted(trace)));
    EXPECT_EQ(r.status, 0) << r.err;
    once_counts c;
    std::istringstream calls(slurp(trace));
    for (std::string line; std::getline(calls, line);) {
        c.size_limit += line.find("RLIMIT_FSIZE") != std::string::npos;
        // The C library sets a handler of its own (SIGRT_1) when a run's first thread starts,
        // which under -j depends on how soon the calling thread gets through the list.
        c.dispositions += line.find("rt_sigaction(SIG") != std::string::npos && line.find("rt_sigaction(SIGRT") == std::string::npos;
    }
    return c;
}

// The file-size limit and the signals' dispositions are the process's: asked and set once,
// however many files the list names.
TEST(system_calls_test, what_a_run_needs_once_is_asked_once) {
    ASSERT_EQ(std::system("strace -V >/dev/null 2>&1"), 0) << "strace is needed to count the calls";
    const std::vector<std::vector<std::string>> runs = {{}, {"-n"}, {"-j", "2"}};
    for (const std::vector<std::string>& options : runs) {
        SCOPED_TRACE(options.empty() ? std::string("-l") : options[0] + " -l");
        const once_counts one = calls_for_what_a_run_needs_once(options, 1);
        const once_counts many = calls_for_what_a_run_needs_once(options, 5);
        EXPECT_LE(one.size_limit, 1);
        EXPECT_EQ(many.size_limit, one.size_limit);
        EXPECT_EQ(many.dispositions, one.dispositions);
    }
}

}  // namespace

#endif
