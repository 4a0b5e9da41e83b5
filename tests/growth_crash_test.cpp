// growth_crash_test.cpp - a -g run killed at any of its system calls, or whose write, flush or
// reservation fails, leaves every page as it was or as it is set: the copies are on the disk
// before one pointer names them, and nothing names bytes that are not there.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "chain_builder.h"
#include "run_program.h"
#include "scratch_tmpfs.h"

namespace {

const tiff_form& ii_classic = all_forms[0];
const tiff_form& ii_big = all_forms[2];

constexpr uint16_t t_long = 4;

// ---------------------------------------------------------------------------------------
// The files: pages of 8 by 8 grey pixels in one strip, whole enough for libtiff to read
// without a word, with SampleFormat last so that the entries added go between the image's
// own.

// A resolution entry of 72/1: in the field in BigTIFF, at value_at in a classic file.
page_entry resolution_entry(const tiff_form& form, uint16_t tag, size_t value_at) {
    if (form.big_tiff) return {tag, t_rational, 1, 0, rational_bytes(form, 72)};
    return {tag, t_rational, 1, value_at};
}

std::vector<page_entry> image_entries(size_t strip_at, bool reduced,
                                      const std::vector<page_entry>& resolution) {
    std::vector<page_entry> e;
    if (reduced) e.push_back({254, t_long, 1, 1});
    const std::vector<page_entry> image = {
        {256, t_short, 1, 8},
        {257, t_short, 1, 8},
        {258, t_short, 1, 8},
        {259, t_short, 1, 1},
        {262, t_short, 1, 1},
        {273, t_long, 1, strip_at},
        {277, t_short, 1, 1},
        {278, t_short, 1, 8},
        {279, t_long, 1, 64},
    };
    e.insert(e.end(), image.begin(), image.end());
    e.insert(e.end(), resolution.begin(), resolution.end());
    e.push_back({339, t_short, 1, 1});
    return e;
}

// One page with none of the three entries, at 16, its strip at 400; of an odd size, so that
// the copy lies one byte past the end, at an even offset.
bytes single_page(const tiff_form& form, size_t size = 1001) {
    return make_pages(form, {{16, image_entries(400, false, {})}}, size);
}

constexpr size_t chain_dirs[] = {16, 400, 800, 1200, 1600};

// Five pages: none of the three entries; X alone; all three, centimetre, set in place; X and
// Y without the unit; a reduced-resolution page without any, which is never set. Pages 1
// and 2 grow side by side (one pointer switches both), page 4 alone (page 3's next offset
// switches it).
bytes chain(const tiff_form& form) {
    std::vector<page_spec> pages(5);
    pages[0] = {chain_dirs[0], image_entries(2100, false, {})};
    pages[1] = {chain_dirs[1], image_entries(2164, false, {resolution_entry(form, 282, 2000)})};
    pages[2] = {chain_dirs[2], image_entries(2228, false,
                                             {resolution_entry(form, 282, 2016),
                                              resolution_entry(form, 283, 2032),
                                              {296, t_short, 1, 3}})};
    pages[3] = {chain_dirs[3], image_entries(2292, false,
                                             {resolution_entry(form, 282, 2048),
                                              resolution_entry(form, 283, 2064)})};
    pages[4] = {chain_dirs[4], image_entries(2356, true, {})};
    bytes b = make_pages(form, pages, 2501);
    if (!form.big_tiff)
        for (size_t at : {2000, 2016, 2032, 2048, 2064}) put_bytes(b, at, rational_bytes(form, 72));
    return b;
}

struct grow_case {
    std::string id;  // the test's name
    std::vector<std::string> options;
    bytes before;
    tiff_form form;
    bool is_chain;
};

void PrintTo(const grow_case& c, std::ostream* os) {
    *os << c.id;
}

// A single page as tamrik sets it without -a, in a little-endian file; the chain under -a,
// which reads both byte orders.
std::vector<grow_case> grow_cases() {
    std::vector<grow_case> cases = {
        {"single_page_classic", {"-g"}, single_page(ii_classic), ii_classic, false},
        {"single_page_BigTIFF", {"-g"}, single_page(ii_big), ii_big, false},
    };
    for (const tiff_form& form : all_forms) {
        std::string id = std::string("chain_") + form.name;
        std::replace(id.begin(), id.end(), ' ', '_');
        cases.push_back({id, {"-a", "-g"}, chain(form), form, true});
    }
    return cases;
}

// ---------------------------------------------------------------------------------------
// A small reader of its own: the chain from the header, every directory, and every value
// that an entry names, checked to lie inside the file.

struct page_reading {
    uint64_t directory;
    std::string x = "-";  // as stored, n/d; "-" where the page has no such entry
    std::string y = "-";
    std::string unit = "-";
    bool operator==(const page_reading& o) const {
        return directory == o.directory && x == o.x && y == o.y && unit == o.unit;
    }
};

std::ostream& operator<<(std::ostream& os, const page_reading& p) {
    return os << "directory " << p.directory << ": " << p.x << " " << p.y << " " << p.unit;
}

struct chain_reading {
    std::string problem;  // empty when every pointer names bytes that are there
    std::vector<page_reading> pages;
};

struct reader {
    const bytes& file;
    bool big_endian;

    bool holds(uint64_t at, uint64_t n) const {
        return at <= file.size() && n <= file.size() - at;
    }
    uint64_t number(uint64_t at, size_t n) const {
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v = v << 8 | file[size_t(at + (big_endian ? i : n - 1 - i))];
        return v;
    }
};

size_t type_bytes(uint64_t type) {
    switch (type) {
    case 3:
    case 8:
        return 2;
    case 4:
    case 9:
    case 11:
    case 13:
        return 4;
    case 5:
    case 10:
    case 12:
    case 16:
    case 17:
    case 18:
        return 8;
    default:
        return 1;
    }
}

chain_reading read_chain(const bytes& file) {
    chain_reading out;
    const auto fails = [&out](const std::string& why) {
        out.problem = why;
        return out;
    };
    if (file.size() < 16) return fails("no header");
    const reader f{file, file[0] == 'M'};
    const bool big = f.number(2, 2) == 43;
    const size_t count_bytes = big ? 8 : 2;
    const size_t entry_bytes = big ? 20 : 12;
    const size_t field_bytes = big ? 8 : 4;
    uint64_t at = big ? f.number(8, 8) : f.number(4, 4);
    std::set<uint64_t> seen;
    while (at != 0) {
        const std::string where = "the directory at " + std::to_string(at);
        if (!seen.insert(at).second || seen.size() > 64) return fails("the chain loops at " + where);
        if (!f.holds(at, count_bytes)) return fails(where + " lies past the end");
        const uint64_t n = f.number(at, count_bytes);
        if (n > file.size() || !f.holds(at + count_bytes, n * entry_bytes + field_bytes))
            return fails(where + " runs past the end");
        page_reading page{at};
        for (uint64_t i = 0; i < n; ++i) {
            const uint64_t e = at + count_bytes + i * entry_bytes;
            const uint64_t tag = f.number(e, 2);
            const uint64_t type = f.number(e + 2, 2);
            const uint64_t count = f.number(e + 4, field_bytes);
            const uint64_t field = e + 4 + field_bytes;
            const uint64_t size = count * type_bytes(type);
            const uint64_t value_at = size <= field_bytes ? field : f.number(field, field_bytes);
            if (count > file.size() || !f.holds(value_at, size))
                return fails("tag " + std::to_string(tag) + " of " + where + " names bytes past the end");
            if (tag == 273 && count == 1 && !f.holds(f.number(field, type_bytes(type)), 1))
                return fails("the strip of " + where + " lies past the end");
            const std::string rational =
                std::to_string(f.number(value_at, 4)) + "/" + std::to_string(f.number(value_at + 4, 4));
            if (tag == 282 && type == 5 && count == 1) page.x = rational;
            if (tag == 283 && type == 5 && count == 1) page.y = rational;
            if (tag == 296 && type == 3 && count == 1) page.unit = std::to_string(f.number(value_at, 2));
        }
        out.pages.push_back(page);
        at = f.number(at + count_bytes + n * entry_bytes, field_bytes);
    }
    return out;
}

// ---------------------------------------------------------------------------------------
// libtiff's view: tiffinfo's text of each directory.

struct tiffinfo_reading {
    int status;
    std::string err;
    std::vector<std::string> directories;
};

tiffinfo_reading tiffinfo(const scratch_dir& dir, const std::string& path) {
    const std::string out = dir.file("tiffinfo.out");
    const std::string err = dir.file("tiffinfo.err");
    tiffinfo_reading t;
    t.status = run_script(dir, "tiffinfo " + shell_quoted(path) + " >" + shell_quoted(out) +
                                   " 2>" + shell_quoted(err));
    t.err = slurp(err);
    std::istringstream lines(slurp(out));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("TIFF Directory at offset", 0) == 0) t.directories.emplace_back();
        if (!t.directories.empty()) t.directories.back() += line + "\n";
    }
    return t;
}

void require_tiffinfo() {
    ASSERT_EQ(std::system("command -v tiffinfo >/dev/null 2>&1"), 0)
        << "tiffinfo (libtiff-tools) is needed to read the files back";
}

void require_strace() {
    ASSERT_EQ(std::system("strace -V >/dev/null 2>&1"), 0)
        << "strace is needed to stop or fail the calls";
}

// ---------------------------------------------------------------------------------------
// What a file may be after a run stopped or failed part-way.

// The byte ranges where the two files differ, inside the shorter one.
std::vector<std::pair<size_t, size_t>> differing_runs(const bytes& a, const bytes& b) {
    std::vector<std::pair<size_t, size_t>> runs;
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) continue;
        size_t end = i;
        while (end < n && a[end] != b[end]) ++end;
        runs.emplace_back(i, end);
        i = end;
    }
    return runs;
}

// Every write is whole: the file is the old one's length, or the new one's with all of the
// appended bytes, and each run of bytes that the run changes is all old or all new. Empty
// when it holds, else what does not.
std::string torn_writes(const bytes& before, const bytes& after, const bytes& file) {
    if (file.size() != before.size() && file.size() != after.size())
        return "the file is " + std::to_string(file.size()) + " bytes long, neither " +
               std::to_string(before.size()) + " nor " + std::to_string(after.size());
    const long old_end = long(before.size());
    if (!std::equal(file.begin() + old_end, file.end(), after.begin() + old_end))
        return "the bytes after the old end are not the copies";
    for (const auto& run : differing_runs(before, after)) {
        const auto part = [&run](const bytes& b) {
            return bytes(b.begin() + long(run.first), b.begin() + long(run.second));
        };
        if (part(file) != part(before) && part(file) != part(after))
            return "the bytes " + std::to_string(run.first) + " to " + std::to_string(run.second) +
                   " are neither old nor new";
    }
    return "";
}

// Each page reads as it did or as it is set. A page that grows is switched by one pointer:
// it is its old directory with the old values or its copy with the new ones. A page set in
// place keeps its directory, and its fields are written one call each, as without -g, so
// each field is old or new.
std::string page_problems(const chain_reading& before, const chain_reading& after,
                          const chain_reading& now) {
    if (!now.problem.empty()) return now.problem;
    if (now.pages.size() != before.pages.size())
        return std::to_string(now.pages.size()) + " pages, not " + std::to_string(before.pages.size());
    std::ostringstream problems;
    for (size_t i = 0; i < now.pages.size(); ++i) {
        const page_reading& was = before.pages[i];
        const page_reading& set = after.pages[i];
        const page_reading& is = now.pages[i];
        const auto either = [](const std::string& v, const std::string& old, const std::string& set) {
            return v == old || v == set;
        };
        const bool fine = was.directory != set.directory
                              ? is == was || is == set
                              : is.directory == was.directory && either(is.x, was.x, set.x) &&
                                    either(is.y, was.y, set.y) && either(is.unit, was.unit, set.unit);
        if (!fine)
            problems << "page " << i + 1 << " reads " << is << "; it was " << was << ", set " << set
                     << "\n";
    }
    return problems.str();
}

// libtiff reads every directory without a word, and each page that grows as it was or as it
// is set.
std::string libtiff_problems(const tiffinfo_reading& before, const tiffinfo_reading& after,
                             const tiffinfo_reading& now, const chain_reading& pages_before,
                             const chain_reading& pages_after) {
    if (now.status != 0 || !now.err.empty())
        return "tiffinfo ended " + std::to_string(now.status) + " with: " + now.err;
    if (now.directories.size() != before.directories.size())
        return "tiffinfo reads " + std::to_string(now.directories.size()) + " directories, not " +
               std::to_string(before.directories.size());
    std::string problems;
    for (size_t i = 0; i < now.directories.size(); ++i) {
        const bool grows = pages_before.pages[i].directory != pages_after.pages[i].directory;
        const std::string& is = now.directories[i];
        if (grows && is != before.directories[i] && is != after.directories[i])
            problems += "tiffinfo reads page " + std::to_string(i + 1) + " as\n" + is;
    }
    return problems;
}

// ---------------------------------------------------------------------------------------
// Runs.

// The file as a run that nothing stops leaves it, in dir's reference.tif.
bytes set_whole(const scratch_dir& dir, const grow_case& c) {
    const std::string path = dir.file("reference.tif");
    write_file(path, c.before);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-f", path});
    const run_result r = run_tamrik(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return read_file(path);
}

// The system calls of a run, each with how often it is made, in the order first made.
std::vector<std::pair<std::string, int>> calls_of_a_run(const scratch_dir& dir, const grow_case& c) {
    const std::string path = dir.file("counted.tif");
    const std::string trace = dir.file("trace");
    write_file(path, c.before);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"-f", path});
    const run_result r = run_tamrik(args, under_strace("-o " + shell_quoted(trace)));
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<std::pair<std::string, int>> calls;
    std::map<std::string, size_t> index;
    // Lines are "PID call(...) = result", the PID padded. The first is the execve that
    // starts the program, which strace makes before it can stop a call.
    const std::regex call_line(R"(^\d+ +(\w+)\(.*$)");
    bool started = false;
    std::istringstream lines(slurp(trace));
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, call_line)) continue;
        const std::string name = m[1];
        if (!started) {
            started = name == "execve";
            continue;
        }
        if (index.count(name) == 0) {
            index[name] = calls.size();
            calls.emplace_back(name, 0);
        }
        ++calls[index[name]].second;
    }
    return calls;
}

class growth_kill_test : public testing::TestWithParam<grow_case> {};

// SIGKILL at the entry of each call in turn, the call not made: every state a crash of the
// process can leave, from before the file is opened to the exit. A loss of power is the
// flushes' job, whose order a trace of the writes shows.
TEST_P(growth_kill_test, a_kill_at_any_system_call_leaves_each_page_as_it_was_or_as_it_is_set) {
    require_strace();
    require_tiffinfo();
    const grow_case& c = GetParam();
    const scratch_dir dir;
    const bytes after = set_whole(dir, c);
    ASSERT_GT(after.size(), c.before.size());

    const chain_reading pages_before = read_chain(c.before);
    const chain_reading pages_after = read_chain(after);
    ASSERT_EQ(pages_before.problem, "");
    ASSERT_EQ(pages_after.problem, "");
    ASSERT_EQ(pages_after.pages.size(), pages_before.pages.size());
    for (size_t i = 0; i < pages_after.pages.size(); ++i) {
        const bool reduced = c.is_chain && i == 4;
        const page_reading set{pages_after.pages[i].directory, "300/1", "300/1", "2"};
        EXPECT_EQ(pages_after.pages[i], reduced ? pages_before.pages[i] : set) << "page " << i + 1;
    }
    const std::string before_path = dir.file("before.tif");
    write_file(before_path, c.before);
    const tiffinfo_reading libtiff_before = tiffinfo(dir, before_path);
    const tiffinfo_reading libtiff_after = tiffinfo(dir, dir.file("reference.tif"));
    ASSERT_EQ(libtiff_before.status, 0);
    ASSERT_EQ(libtiff_before.err, "");
    ASSERT_EQ(libtiff_after.status, 0);
    ASSERT_EQ(libtiff_after.err, "");
    EXPECT_NE(libtiff_after.directories.at(0).find("Resolution: 300, 300 pixels/inch"), std::string::npos)
        << libtiff_after.directories.at(0);

    const std::vector<std::pair<std::string, int>> calls = calls_of_a_run(dir, c);
    ASSERT_GT(calls.size(), 5u);
    const std::string path = dir.file("scan.tif");
    std::string command = program_under_test();
    for (const std::string& o : c.options) command += " " + shell_quoted(o);
    command += " -f " + shell_quoted(path);
    int left_as_before = 0;
    int left_set = 0;
    int left_between = 0;
    for (const auto& call : calls)
        for (int k = 1; k <= call.second; ++k) {
            SCOPED_TRACE("killed at " + call.first + " #" + std::to_string(k));
            write_file(path, c.before);
            const std::string kill = "-e inject=" + call.first + ":signal=KILL:when=" + std::to_string(k);
            // The shell's own word of the kill goes with the run's output.
            const int status = run_script(dir, "exec >/dev/null 2>&1\n" + under_strace(kill) + " " + command);
            EXPECT_EQ(status, 128 + 9) << "the run was not killed";
            const bytes now = read_file(path);
            EXPECT_EQ(torn_writes(c.before, after, now), "");
            EXPECT_EQ(page_problems(pages_before, pages_after, read_chain(now)), "");
            // libtiff has read the old file and the new one already; a sanitized build makes
            // a few hundred calls before it opens the file, and each would cost a run.
            if (now != c.before && now != after) {
                const tiffinfo_reading libtiff_now = tiffinfo(dir, path);
                EXPECT_EQ(libtiff_problems(libtiff_before, libtiff_after, libtiff_now, pages_before, pages_after),
                          "");
            }
            const bool as_before =
                now.size() >= c.before.size() && std::equal(c.before.begin(), c.before.end(), now.begin());
            left_as_before += as_before;
            left_set += now == after;
            left_between += !as_before && now != after;
        }
    // The kills reach every stage: before the pointer and after it, and in the chain between
    // the writes in place and the pointers too.
    EXPECT_GT(left_as_before, 0);
    EXPECT_GT(left_set, 0);
    if (c.is_chain) {
        EXPECT_GT(left_between, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(files, growth_kill_test, testing::ValuesIn(grow_cases()),
                         [](const testing::TestParamInfo<grow_case>& info) { return info.param.id; });

// ---------------------------------------------------------------------------------------
// The order of the writes and flushes, as strace sees them on the file.

size_t offset_size(const tiff_form& form) {
    return form.big_tiff ? 8 : 4;
}

// Where the header names the first directory.
size_t header_pointer_at(const tiff_form& form) {
    return form.big_tiff ? 8 : 4;
}

// Where each pointer that a run switches lies, in the order they are written: the header's,
// and in the chain page 3's next offset, after its 13 entries.
std::vector<size_t> pointers_of(const tiff_form& form, bool is_chain) {
    if (!is_chain) return {header_pointer_at(form)};
    const size_t page_3_next = chain_dirs[2] + (form.big_tiff ? 8 + 13 * 20 : 2 + 13 * 12);
    return {header_pointer_at(form), page_3_next};
}

std::string span(size_t at, size_t length) {
    return std::to_string(at) + "+" + std::to_string(length);
}

// strace as a prefix that keeps the writes, flushes, reservations and cuts a run makes to
// the file in trace.
std::string writes_traced(const std::string& path, const std::string& trace) {
    return under_strace("-e trace=pwrite64,fdatasync,fallocate,ftruncate -P " + shell_quoted(path) +
                        " -o " + shell_quoted(trace));
}

// "pwrite AT+LENGTH", "fallocate AT+LENGTH", "ftruncate SIZE" or "fdatasync" for each call.
std::vector<std::string> writes_in(const std::string& trace) {
    // Lines are "PID call(ARGUMENTS) = RESULT", the result aligned with spaces. The numbers
    // are the last arguments: a pwrite's buffer comes before them.
    const std::regex numbers_line(R"(^\d+ +(pwrite64|fallocate)\(.*, (\d+), (\d+)\) += .*$)");
    const std::regex flush_line(R"(^\d+ +fdatasync\(\d+\) += .*$)");
    const std::regex cut_line(R"(^\d+ +ftruncate\(\d+, (\d+)\) += .*$)");
    std::vector<std::string> calls;
    std::istringstream lines(slurp(trace));
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, flush_line))
            calls.push_back("fdatasync");
        else if (std::regex_match(line, m, cut_line))
            calls.push_back("ftruncate " + m[1].str());
        else if (std::regex_match(line, m, numbers_line) && m[1] == "pwrite64")
            calls.push_back("pwrite " + m[3].str() + "+" + m[2].str());
        else if (std::regex_match(line, m, numbers_line))
            calls.push_back("fallocate " + m[2].str() + "+" + m[3].str());
        else
            ADD_FAILURE() << "a line of strace's not read: " << line;
    }
    return calls;
}

std::vector<std::string> writes_of_a_run(const scratch_dir& dir, const std::vector<std::string>& options,
                                         const bytes& before) {
    const std::string path = dir.file("traced.tif");
    const std::string trace = dir.file("writes");
    write_file(path, before);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-f", path});
    const run_result r = run_tamrik(args, writes_traced(path, trace));
    EXPECT_EQ(r.status, 0) << r.err;
    return writes_in(trace);
}

// The fields that a page at dir with X, Y and the unit as entries 9 to 11 has set in place;
// a classic one's rationals at x and y.
std::vector<std::string> writes_in_place(const tiff_form& form, size_t dir, size_t x, size_t y) {
    if (form.big_tiff) {
        x = field_at(form, dir, 9);
        y = field_at(form, dir, 10);
    }
    return {"pwrite " + span(x, 8), "pwrite " + span(y, 8),
            "pwrite " + span(field_at(form, dir, 11), field_size(form))};
}

// The room is set aside, the copies written and on the disk, the pointers written, then the
// fields set in place, and all of it on the disk: no pointer is written before the bytes it
// names are on the disk, no byte of the old file changes before the first pointer, and
// nothing is cut back once one is written.
TEST(growth_crash_test, the_copies_are_on_the_disk_before_a_pointer_names_them) {
    require_strace();
    for (const grow_case& c : grow_cases()) {
        SCOPED_TRACE(c.id);
        const scratch_dir dir;
        const bytes after = set_whole(dir, c);
        const std::string appended = span(c.before.size(), after.size() - c.before.size());
        std::vector<std::string> expected = {"fallocate " + appended, "pwrite " + appended, "fdatasync"};
        const std::vector<size_t> pointers = pointers_of(c.form, c.is_chain);
        for (size_t at : pointers) expected.push_back("pwrite " + span(at, offset_size(c.form)));
        if (c.is_chain) {
            const std::vector<std::string> in_place = writes_in_place(c.form, chain_dirs[2], 2016, 2032);
            expected.insert(expected.end(), in_place.begin(), in_place.end());
        }
        expected.push_back("fdatasync");
        std::vector<std::string> calls = writes_of_a_run(dir, c.options, c.before);
        // The fields set in place go out in the walk's order, which safety does not depend
        // on, as long as they all come after the last pointer and before the last flush.
        if (c.is_chain && calls.size() == expected.size()) {
            const long from = long(3 + pointers.size());
            std::sort(calls.begin() + from, calls.begin() + from + 3);
            std::sort(expected.begin() + from, expected.begin() + from + 3);
        }
        EXPECT_EQ(calls, expected);
    }
}

// A page that has all three entries is set in place as without -g: no room set aside, no
// flush, the length kept.
TEST(growth_crash_test, a_page_that_needs_no_entry_is_set_in_place_without_a_flush) {
    require_strace();
    for (const tiff_form& form : {ii_classic, ii_big}) {
        SCOPED_TRACE(form.name);
        const scratch_dir dir;
        const std::vector<page_entry> resolution = {
            resolution_entry(form, 282, 600),
            resolution_entry(form, 283, 616),
            {296, t_short, 1, 3},
        };
        bytes before = make_pages(form, {{16, image_entries(400, false, resolution)}}, 1001);
        if (!form.big_tiff)
            for (size_t at : {600, 616}) put_bytes(before, at, rational_bytes(form, 72));
        std::vector<std::string> expected = writes_in_place(form, 16, 600, 616);
        std::vector<std::string> calls = writes_of_a_run(dir, {"-g"}, before);
        std::sort(calls.begin(), calls.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(calls, expected);
        EXPECT_EQ(read_file(dir.file("traced.tif")).size(), before.size());
    }
}

// ---------------------------------------------------------------------------------------
// A write, flush or reservation that fails.

// What a failure leaves.
enum class leaves {
    old_file,  // byte for byte, its length too: the copies are cut off again
    copies,    // the copies stay after the old end, and the pointers written before the failure;
               // the fields in place once every pointer is
    switched,  // every pointer too, and of the fields set in place those before the failure
};

struct failure_case {
    const char* name;
    bool is_chain;
    std::string inject;  // strace's options
    const char* reason;  // the error as the message tells it
    leaves left;
    size_t pointers_written = 0;  // with leaves::copies
};

const char* const io_error = "Input/output error";
const char* const no_space = "No space left on device";

// The chain's writes: the append, its two pointers, then page 3's three fields in place.
const failure_case failure_cases[] = {
    {"the room", false, "fallocate:error=ENOSPC", no_space, leaves::old_file},
    {"the append", false, "pwrite64:error=EIO:when=1", io_error, leaves::old_file},
    {"the first flush", false, "fdatasync:error=EIO:when=1", io_error, leaves::old_file},
    // A pointer write that fails may have reached the disk all the same: nothing is cut.
    {"the pointer", false, "pwrite64:error=EIO:when=2", io_error, leaves::copies, 0},
    {"the last flush", false, "fdatasync:error=EIO:when=2", io_error, leaves::copies, 1},
    // The first failure is the one told; the copies stay after the end, named by nothing.
    {"the first flush, and the cut after it", false,
     "fdatasync:error=EIO:when=1 -e inject=ftruncate:error=EIO", io_error, leaves::copies, 0},
    {"-a, the room", true, "fallocate:error=ENOSPC", no_space, leaves::old_file},
    {"-a, the append", true, "pwrite64:error=EIO:when=1", io_error, leaves::old_file},
    {"-a, the first flush", true, "fdatasync:error=EIO:when=1", io_error, leaves::old_file},
    {"-a, the first pointer", true, "pwrite64:error=EIO:when=2", io_error, leaves::copies, 0},
    {"-a, the second pointer", true, "pwrite64:error=EIO:when=3", io_error, leaves::copies, 1},
    {"-a, the first write in place", true, "pwrite64:error=EIO:when=4", io_error, leaves::switched},
    {"-a, the last write in place", true, "pwrite64:error=EIO:when=6", io_error, leaves::switched},
    {"-a, the last flush", true, "fdatasync:error=EIO:when=2", io_error, leaves::copies, 2},
};

// Before the first pointer, a failure leaves the old file, its length too; after it, the
// pointers written stay, and each page reads as it was or as it is set. The status is 1
// either way, with the message.
TEST(growth_crash_test, a_failed_write_or_flush_leaves_the_old_file_before_the_pointer_and_the_new_one_after) {
    require_strace();
    for (const failure_case& f : failure_cases)
        for (const grow_case& c : grow_cases()) {
            if (c.is_chain != f.is_chain) continue;
            SCOPED_TRACE(std::string(f.name) + ", " + c.id);
            const scratch_dir dir;
            const bytes after = set_whole(dir, c);
            const std::string path = dir.file("scan.tif");
            write_file(path, c.before);
            std::vector<std::string> args = c.options;
            args.insert(args.end(), {"-f", path});
            const run_result r = run_tamrik(args, under_strace("-e inject=" + f.inject));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, "tamrik: " + path + ": cannot write: " + f.reason + "\n");
            const bytes now = read_file(path);
            const chain_reading pages_before = read_chain(c.before);
            const chain_reading pages_after = read_chain(after);
            const chain_reading pages_now = read_chain(now);
            EXPECT_EQ(page_problems(pages_before, pages_after, pages_now), "");
            switch (f.left) {
            case leaves::old_file:
                EXPECT_EQ(now, c.before);
                break;
            case leaves::switched:
                EXPECT_EQ(now.size(), after.size());
                EXPECT_EQ(torn_writes(c.before, after, now), "");
                ASSERT_EQ(pages_now.pages.size(), pages_after.pages.size());
                for (size_t i = 0; i < pages_after.pages.size(); ++i) {
                    const bool grows = pages_before.pages[i].directory != pages_after.pages[i].directory;
                    EXPECT_TRUE(!grows || pages_now.pages[i] == pages_after.pages[i]) << "page " << i + 1;
                }
                break;
            case leaves::copies: {
                // The fields in place come after the last pointer: where one was not
                // written, neither were they.
                bytes expected = after;
                const std::vector<size_t> pointers = pointers_of(c.form, c.is_chain);
                if (f.pointers_written < pointers.size()) {
                    std::copy(c.before.begin(), c.before.end(), expected.begin());
                    for (size_t i = 0; i < f.pointers_written; ++i)
                        std::copy_n(after.begin() + long(pointers[i]), offset_size(c.form),
                                    expected.begin() + long(pointers[i]));
                }
                EXPECT_EQ(now, expected);
                break;
            }
            }
        }
}

// ---------------------------------------------------------------------------------------
// The room: a file-size limit and a full disk are found before the first write.

struct size_limit_case {
    const char* name;
    bool from_grown_end;  // else from the old end
    long delta;           // the limit, from that end
};

// Above a few hundred bytes, which the message on standard error takes, since the limit
// holds for that file too.
const size_limit_case size_limit_cases[] = {
    {"below the old end", false, -101},
    {"at the old end", false, 0},
    {"one byte short of the grown end", true, -1},
    {"at the grown end", true, 0},
};

// Under the limit the kernel would write what fits and send SIGXFSZ: tamrik neither dies of
// it nor writes a part of the copy. The dry run foresees it as it does for writes in place:
// the real run's message and status, and not-set.
TEST(growth_crash_test, a_file_size_limit_below_the_grown_end_leaves_the_file_as_it_was) {
    require_strace();
    for (const tiff_form& form : {ii_classic, ii_big}) {
        const grow_case c{"", {"-g"}, single_page(form), form, false};
        const scratch_dir reference;
        const bytes after = set_whole(reference, c);
        for (const size_limit_case& l : size_limit_cases) {
            SCOPED_TRACE(std::string(form.name) + ", " + l.name);
            const long limit = long(l.from_grown_end ? after.size() : c.before.size()) + l.delta;
            const bool fits = size_t(limit) >= after.size();
            const std::string prefix = "prlimit --fsize=" + std::to_string(limit) + " --";
            for (const bool dry : {false, true}) {
                SCOPED_TRACE(dry ? "-n" : "the run");
                const scratch_dir dir;
                const std::string path = dir.file("scan.tif");
                const std::string trace = dir.file("writes");
                write_file(path, c.before);
                std::vector<std::string> args = {"-g", "-f", path};
                if (dry) args.insert(args.begin(), "-n");
                const run_result r = run_tamrik(args, prefix + " " + writes_traced(path, trace));
                EXPECT_EQ(r.status, fits ? 0 : 1);
                EXPECT_EQ(r.err, fits ? "" : "tamrik: " + path + ": cannot write: File too large\n");
                const std::string verdict = fits ? "\twould-set" : "\tnot-set";
                EXPECT_EQ(r.out, dry ? path + verdict + "\t-\t-\t-\tdpi=-\n" : "");
                EXPECT_EQ(read_file(path), fits && !dry ? after : c.before);
                // Refused before the first write, not cut back after one.
                if (!fits || dry) {
                    EXPECT_EQ(writes_in(trace), std::vector<std::string>{});
                }
            }
        }
    }
}

struct full_disk_case {
    const char* name;
    size_t size;  // the file's, before
    bool fits;    // the copy ends inside the file's last page, which the disk holds already
};

const full_disk_case full_disk_cases[] = {
    {"the copy needs a page of its own", 4001, false},
    {"the copy fits in the file's last page", 1001, true},
};

// The room for the copy is set aside before the first write: on a full disk, where the copy
// needs room the disk has not, the file is left as it was, its length too.
TEST(growth_crash_test, on_a_full_disk_the_file_is_left_as_it_was) {
    require_strace();
    for (const full_disk_case& d : full_disk_cases)
        for (const tiff_form& form : {ii_classic, ii_big}) {
            SCOPED_TRACE(std::string(d.name) + ", " + form.name);
            const grow_case c{"", {"-g"}, single_page(form, d.size), form, false};
            const scratch_dir reference;
            const bytes after = set_whole(reference, c);
            ASSERT_EQ((after.size() - 1) / 4096 == (d.size - 1) / 4096, d.fits);
            const scratch_dir dir;
            const scratch_tmpfs fs(dir.path);
            ASSERT_TRUE(fs.mounted) << "cannot mount a tmpfs on " << dir.path << ": " << std::strerror(errno)
                                    << " (this test needs root)";
            const std::string path = fs.path + "/scan.tif";
            write_file(path, c.before);
            ASSERT_TRUE(fs.fill());
            const std::string trace = reference.file("writes");
            const run_result r = run_tamrik({"-g", "-f", path}, writes_traced(path, trace));
            EXPECT_EQ(r.status, d.fits ? 0 : 1);
            EXPECT_EQ(r.err, d.fits ? "" : "tamrik: " + path + ": cannot write: " + no_space + "\n");
            EXPECT_EQ(read_file(path), d.fits ? after : c.before);
            // Refused at the reservation, before the first write.
            if (!d.fits) {
                const std::string appended = span(c.before.size(), after.size() - c.before.size());
                EXPECT_EQ(writes_in(trace), std::vector<std::string>{"fallocate " + appended});
            }
        }
}

}  // namespace

#endif
