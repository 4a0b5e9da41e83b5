// dry_run_test.cpp - -n predicts the real run of every kind of file and touches nothing; a
// file that holds the value already is not written again.
#include <gtest/gtest.h>

#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "chain_builder.h"
#include "fixtures.h"
#include "run_program.h"
#include "platform/message.h"

namespace {

struct dry_case {
    const char* name;
    bytes content;  // empty: no such file
    bool folder = false;
    std::string line;  // the report line after the name
};

std::vector<dry_case> dry_cases() {
    bytes mm = good_file();
    mm[0] = mm[1] = 'M';
    bytes bad = good_file();
    bad[2] = 41;
    bytes odd = good_file();
    put32(odd, 200, 720000);
    put32(odd, 204, 10000);
    return {
        {"good.tif", good_file(), false, "would-set\t72/1\t72/1\t3\tdpi=182.88"},
        {"set.tif", patched(good_file(), 150), false, "already-set\t150/1\t150/1\t2\tdpi=150"},
        {"not reduced.tif", odd, false, "would-set\t720000/10000\t72/1\t3\tdpi=182.88"},
        {"no resolution.tif", make_tiff({{256, t_short, 1, 16}, {296, t_short, 1, 3}}), false, "not-set\t-\t-\t3\tdpi=-"},
        {"mm.tif", mm, false, "not-set\t-\t-\t-\tdpi=?"},
        {"bad.tif", bad, false, "not-set\t-\t-\t-\tdpi=?"},
        {"missing.tif", {}, false, "not-set\t-\t-\t-\tdpi=?"},
        {"folder.tif", {}, true, "not-set\t-\t-\t-\tdpi=?"},
    };
}

void lay_out(const scratch_dir& dir, const std::vector<dry_case>& cases) {
    for (const dry_case& c : cases) {
        if (c.folder) std::filesystem::create_directory(std::filesystem::u8path(dir.file(c.name)));
        if (!c.content.empty()) write_file(dir.file(c.name), c.content);
    }
}

// The dry run's messages and status are the real run's, on a copy of the same files; its
// report names each file with what it holds; and it leaves every byte as it was.
TEST(dry_run_test, predicts_the_real_run_and_touches_nothing) {
    const std::vector<dry_case> cases = dry_cases();
    for (const char* form : {"-f", "-l"}) {
        SCOPED_TRACE(form);
        const scratch_dir dry;
        const scratch_dir real;
        lay_out(dry, cases);
        lay_out(real, cases);
        std::string dry_list, real_list, report;
        for (const dry_case& c : cases) {
            dry_list += dry.file(c.name) + "\n";
            real_list += real.file(c.name) + "\n";
            report += dry.file(c.name) + "\t" + c.line + "\n";
        }
        if (std::string(form) == "-f") {
            for (const dry_case& c : cases) {
                SCOPED_TRACE(c.name);
                const run_result d = run_tamrik({"-n", "-d", "150", "-f", dry.file(c.name)});
                const run_result r = run_tamrik({"-d", "150", "-f", real.file(c.name)});
                EXPECT_EQ(d.status, r.status);
                std::string expected_err = r.err;
                for (size_t at; (at = expected_err.find(real.path)) != std::string::npos;)
                    expected_err.replace(at, real.path.size(), dry.path);
                EXPECT_EQ(d.err, expected_err);
                EXPECT_EQ(d.out, as_stderr_text(dry.file(c.name) + "\t" + c.line + "\n"));
            }
        } else {
            write_file(dry.file("list.txt"), bytes(dry_list.begin(), dry_list.end()));
            write_file(real.file("list.txt"), bytes(real_list.begin(), real_list.end()));
            const run_result d = run_tamrik({"-n", "-d", "150", "-l", dry.file("list.txt")});
            const run_result r = run_tamrik({"-d", "150", "-l", real.file("list.txt")});
            EXPECT_EQ(d.status, r.status);
            std::string expected_err = r.err;
            for (size_t at; (at = expected_err.find(real.path)) != std::string::npos;)
                expected_err.replace(at, real.path.size(), dry.path);
            EXPECT_EQ(d.err, expected_err);
            EXPECT_EQ(d.out, as_stderr_text(report));
        }
        for (const dry_case& c : cases)
            if (!c.content.empty()) {
                EXPECT_EQ(read_file(dry.file(c.name)), c.content) << c.name;
            }
    }
}

// With -a, the other pages and copies follow, each naming its place.
TEST(dry_run_test, every_copy_is_reported) {
    const tiff_form& f = all_forms[1];  // MM, which only -a reads
    const bytes record = {'8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 16,
                          0, 72, 0x80, 0, 0, 2, 0, 2, 0, 96, 0, 0, 0, 2, 0, 2};
    const std::string xmp =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:Description xmlns:tiff='http://ns.adobe.com/tiff/1.0/' "
        "tiff:XResolution='720000/10000'/></x:xmpmeta>    <?xpacket end='w'?>";
    const std::vector<page_spec> pages = {
        {16,
         {{282, t_rational, 1, 600},
          {283, t_rational, 1, 608},
          {296, t_short, 1, 3},
          {700, 1, xmp.size(), 700},
          {34377, 7, record.size(), 900}}},
        {200, {{282, t_rational, 1, 616}, {283, t_rational, 1, 624}}}};
    bytes b = make_pages(f, pages, 1024);
    put_bytes(b, 600, rational_bytes(f, 72));
    put_bytes(b, 608, rational_bytes(f, 72));
    put_bytes(b, 616, rational_bytes(f, 300));
    put_bytes(b, 624, rational_bytes(f, 96));
    put_bytes(b, 700, bytes(xmp.begin(), xmp.end()));
    put_bytes(b, 900, record);
    const scratch_dir dir;
    write_file(dir.file("mm.tif"), b);
    const run_result r = run_tamrik({"-n", "-a", "-f", dir.file("mm.tif")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, as_stderr_text(dir.file("mm.tif") +
                                    "\twould-set\t72/1\t72/1\t3\tdpi=182.88\tphotoshop=72.5:96\txmp=720000/10000:-:-"
                                    "\tpage=2:300/1:96/1:-\n"));
    EXPECT_EQ(read_file(dir.file("mm.tif")), b);
}

// A first directory with its rationals at 600 and 608, as numerator and denominator.
bytes with_rationals(const tiff_form& f, std::vector<page_entry> entries, uint32_t xn, uint32_t xd, uint32_t yn,
                     uint32_t yd) {
    bytes b = make_pages(f, {{16, std::move(entries)}}, 1024);
    put_n32(b, 600, xn, f);
    put_n32(b, 604, xd, f);
    put_n32(b, 608, yn, f);
    put_n32(b, 612, yd, f);
    return b;
}

struct dpi_report_case {
    const char* name;
    bytes content;
    std::string line;            // the report line after the name
    std::string line_without_a;  // where the run without -a differs
};

// The dpi= field, end to end, over what files store: it follows the five fields with or
// without -a, reads the first directory in either byte order, and tells a resolution that is
// absent from one that cannot be read.
TEST(dry_run_test, the_report_shows_the_first_directory_in_dots_per_inch) {
    const tiff_form& ii = all_forms[0];
    const tiff_form& mm = all_forms[1];
    const page_entry x{282, t_rational, 1, 600};
    const page_entry y{283, t_rational, 1, 608};
    auto unit = [](uint16_t u) { return page_entry{296, t_short, 1, u}; };
    const std::string hello = "hello, not a TIFF file at all";
    const dpi_report_case cases[] = {
        {"72 per inch", with_rationals(ii, {x, y, unit(2)}, 72, 1, 72, 1), "would-set\t72/1\t72/1\t2\tdpi=72", ""},
        {"72 not reduced", with_rationals(ii, {x, y, unit(2)}, 720000, 10000, 720000, 10000),
         "would-set\t720000/10000\t720000/10000\t2\tdpi=72", ""},
        {"no unit entry", with_rationals(ii, {x, y}, 96012, 1000, 96012, 1000),
         "would-set\t96012/1000\t96012/1000\t-\tdpi=96.01", ""},
        {"per centimetre", with_rationals(ii, {x, y, unit(3)}, 11811, 100, 11811, 100),
         "would-set\t11811/100\t11811/100\t3\tdpi=300", ""},
        {"no absolute unit", with_rationals(ii, {x, y, unit(1)}, 72, 1, 72, 1), "would-set\t72/1\t72/1\t1\tdpi=-",
         ""},
        {"x and y differ", with_rationals(ii, {x, y, unit(2)}, 204, 1, 196, 1),
         "would-set\t204/1\t196/1\t2\tdpi=204x196", ""},
        {"big-endian", with_rationals(mm, {x, y, unit(3)}, 4294967295u, 36364128, 4294967295u, 36364128),
         "would-set\t4294967295/36364128\t4294967295/36364128\t3\tdpi=300", "not-set\t-\t-\t-\tdpi=?"},
        // BigTIFF holds the rationals in their entries.
        {"BigTIFF",
         make_pages(all_forms[2],
                    {{16,
                      {{282, t_rational, 1, inline_rational(300, 1)},
                       {283, t_rational, 1, inline_rational(600, 1)},
                       unit(3)}}}),
         "would-set\t300/1\t600/1\t3\tdpi=762x1524", ""},
        {"no resolution", with_rationals(ii, {unit(2)}, 72, 1, 72, 1), "not-set\t-\t-\t2\tdpi=-", ""},
        {"zero denominator", with_rationals(ii, {x, y, unit(2)}, 72, 0, 72, 1), "would-set\t72/0\t72/1\t2\tdpi=?",
         ""},
        {"another unit", with_rationals(ii, {x, y, unit(5)}, 72, 1, 72, 1), "would-set\t72/1\t72/1\t5\tdpi=?", ""},
        // libtiff passes over a unit entry of another count than one, and exiftool shows it as
        // unknown: its first value says nothing a reader takes.
        {"two unit values", with_rationals(ii, {x, y, {296, t_short, 2, 3 | 3u << 16}}, 72, 1, 72, 1),
         "would-set\t72/1\t72/1\t3\tdpi=?", ""},
        {"no unit value", with_rationals(ii, {x, y, {296, t_short, 0, 3}}, 72, 1, 72, 1),
         "would-set\t72/1\t72/1\t3\tdpi=?", ""},
        {"value past the end", with_rationals(ii, {{282, t_rational, 1, 4000}, y, unit(2)}, 72, 1, 72, 1),
         "not-set\t-\t72/1\t2\tdpi=?", ""},
        {"x not a rational", with_rationals(ii, {{282, t_short, 1, 300}, y, unit(2)}, 72, 1, 72, 1),
         "not-set\t-\t72/1\t2\tdpi=?", ""},
        {"not a TIFF", bytes(hello.begin(), hello.end()), "not-set\t-\t-\t-\tdpi=?", ""},
    };
    const scratch_dir dir;
    std::string list;
    for (const dpi_report_case& c : cases) {
        write_file(dir.file(std::string(c.name) + ".tif"), c.content);
        list += dir.file(std::string(c.name) + ".tif") + "\n";
    }
    list += dir.file("missing.tif") + "\n";
    write_file(dir.file("list.txt"), bytes(list.begin(), list.end()));
    for (const bool every_copy : {false, true}) {
        SCOPED_TRACE(every_copy ? "-a" : "without -a");
        std::string report;
        for (const dpi_report_case& c : cases)
            report += dir.file(std::string(c.name) + ".tif") + "\t" +
                      (every_copy || c.line_without_a.empty() ? c.line : c.line_without_a) + "\n";
        report += dir.file("missing.tif") + "\tnot-set\t-\t-\t-\tdpi=?\n";
        std::vector<std::string> args = {"-n", "-d", "150", "-l", dir.file("list.txt")};
        if (every_copy) args.insert(args.begin(), "-a");
        EXPECT_EQ(run_tamrik(args).out, as_stderr_text(report));
    }
    for (const dpi_report_case& c : cases) EXPECT_EQ(read_file(dir.file(std::string(c.name) + ".tif")), c.content);
}

#ifndef _WIN32

// Under strace: the dry run opens the file for reading only and writes nothing; a second
// real run over a file that was set makes no write either, and keeps its times.
TEST(dry_run_test, no_write_and_the_times_kept) {
    ASSERT_EQ(std::system("strace -V >/dev/null 2>&1"), 0) << "strace is needed to see the calls";
    const scratch_dir dir;
    const std::string path = dir.file("scan.tif");
    const std::string trace = dir.file("trace");
    struct stat before{};
    auto calls = [&](const std::string& args) {
        run_script(dir, "env ASAN_OPTIONS=detect_leaks=0 strace -qq -e trace=openat,open,pwrite64,write,fallocate -o " +
                            shell_quoted(trace) + " " + program_under_test() + " " + args + " " +
                            shell_quoted(path) + " 2>/dev/null >/dev/null");
        return slurp(trace);
    };
    for (const char* kind : {"good", "set"}) {
        SCOPED_TRACE(kind);
        write_file(path, std::string(kind) == "good" ? good_file() : patched(good_file(), 300));
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        usleep(20000);  // past the file system's clock tick, so that a write would show
        const std::string dry = calls("-n -f");
        EXPECT_NE(dry.find("O_RDONLY"), std::string::npos) << dry;
        EXPECT_EQ(dry.find("O_RDWR"), std::string::npos) << dry;
        EXPECT_EQ(dry.find("pwrite64("), std::string::npos) << dry;
        EXPECT_EQ(dry.find("fallocate("), std::string::npos) << dry;
        struct stat after{};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    }
    // The file holds 300/1 and inch now: the real run writes nothing and reserves nothing.
    write_file(path, patched(good_file(), 300));
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    usleep(20000);
    const std::string again = calls("-f");
    EXPECT_EQ(again.find("pwrite64("), std::string::npos) << again;
    EXPECT_EQ(again.find("fallocate("), std::string::npos) << again;
    struct stat after{};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
    EXPECT_EQ(read_file(path), patched(good_file(), 300));
    // Where only some fields differ, only those are written: the unit here.
    bytes unit_only = patched(good_file(), 300);
    put32(unit_only, value_field_at(8, 2), 3);
    write_file(path, unit_only);
    const std::string some = calls("-f");
    size_t writes = 0;
    for (size_t at = 0; (at = some.find("pwrite64(", at)) != std::string::npos; ++at) ++writes;
    EXPECT_EQ(writes, 1u) << some;
    EXPECT_EQ(read_file(path), patched(good_file(), 300));
}

// A user who may only read a file: the real run cannot open it for writing, and the dry run
// says so from the rights alone.
TEST(dry_run_test, a_read_only_file_is_predicted_as_the_real_run_meets_it) {
    const scratch_dir dir;
    const std::string path = dir.file("read-only.tif");
    write_file(path, good_file());
    chmod(path.c_str(), 0444);
    const std::string user = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
    const run_result dry = run_tamrik({"-n", "-f", path}, user);
    const run_result real = run_tamrik({"-f", path}, user);
    EXPECT_EQ(real.status, 1);
    EXPECT_EQ(real.err, "Can't open " + path + "\n");
    EXPECT_EQ(dry.status, real.status);
    EXPECT_EQ(dry.err, real.err);
    EXPECT_EQ(dry.out, path + "\tnot-set\t-\t-\t-\tdpi=?\n");
    // The dropped run reached the folder: a writable file is predicted as set.
    const std::string writable = dir.file("writable.tif");
    write_file(writable, good_file());
    chmod(writable.c_str(), 0666);
    EXPECT_EQ(run_tamrik({"-n", "-f", writable}, user).out, writable + "\twould-set\t72/1\t72/1\t3\tdpi=182.88\n");
    EXPECT_EQ(read_file(path), good_file());
}

// The awk reader that the manual gives for the report, as it stands there between .EX and
// .EE after its marker, with the roff escapes for a backslash and a minus undone.
std::string manual_reader() {
    const std::string manual = slurp(TAMRIK_MANUAL);
    const size_t marker = manual.find("tests/dry_run_test.cpp runs the reader below");
    const size_t begin = manual.find(".EX\n", marker);
    const size_t end = manual.find(".EE\n", begin);
    if (marker == std::string::npos || begin == std::string::npos || end == std::string::npos) return "";
    const std::string roff = manual.substr(begin + 4, end - begin - 4);
    std::string awk;
    for (size_t i = 0; i < roff.size(); ++i) {
        const bool escape = roff[i] == '\\' && i + 1 < roff.size() && (roff[i + 1] == 'e' || roff[i + 1] == '-');
        awk += escape ? (roff[++i] == 'e' ? '\\' : '-') : roff[i];
    }
    return awk;
}

// Names that printed alike before (a backslash and n, a newline), and every kind of byte a
// name or a value is escaped for, in one report: the manual's reader gives back each name
// and each XMP value exactly, and tells an absent value from one that is a lone "-".
TEST(dry_run_test, every_report_line_reads_back_to_its_names_and_values) {
    const std::string reader = manual_reader();
    ASSERT_NE(reader.find("function unescape("), std::string::npos) << "the manual's reader was not found";
    const std::vector<std::string> names = {
        "a\\nb.tif",
        "a\nb.tif",
        "tab\tand CR\r and ESC\x1b.tif",
        "C1 \xc2\x85 \xc2\x9b" "2J and not C1 \xc2\xa0.tif",
        "as escaped: \\\\ \\x41 \\u0085 \\t \\:.tif",
        "colon: and - and \xe2\x82\xac.tif",
        "\\",
    };
    const std::string xmp =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:Description xmlns:tiff='http://ns.adobe.com/tiff/1.0/' "
        "tiff:XResolution='72:1\\' tiff:YResolution='-' tiff:ResolutionUnit='\t\\x2D\xc2\x85'/></x:xmpmeta>"
        "    <?xpacket end='w'?>";
    const tiff_form& f = all_forms[0];
    const std::vector<page_spec> pages = {
        {16, {{282, t_rational, 1, 600}, {283, t_rational, 1, 608}, {700, 1, xmp.size(), 700}}}};
    bytes b = make_pages(f, pages, 1024);
    put_bytes(b, 600, rational_bytes(f, 72));
    put_bytes(b, 608, rational_bytes(f, 72));
    put_bytes(b, 700, bytes(xmp.begin(), xmp.end()));
    const scratch_dir dir;
    std::string list, expected;
    for (const std::string& name : names) {
        write_file(dir.file(name), b);
        list += dir.file(name) + '\0';
        expected += dir.file(name) + '\0' + "72:1\\" + '\0' + "-" + '\0' + "\t\\x2D\xc2\x85" + '\0';
    }
    // A packet that lacks the unit: its third value is absent, not "-".
    const std::string no_unit = "no unit.tif";
    std::string packet = xmp;
    const size_t unit = packet.find(" tiff:ResolutionUnit=");
    packet.replace(unit, packet.find("'/>") + 1 - unit, std::string(packet.find("'/>") + 1 - unit, ' '));
    bytes without = b;
    put_bytes(without, 700, bytes(packet.begin(), packet.end()));
    write_file(dir.file(no_unit), without);
    list += dir.file(no_unit) + '\0';
    expected += dir.file(no_unit) + '\0' + "72:1\\" + '\0' + "-" + '\0' + "(absent)" + '\0';
    write_file(dir.file("list"), bytes(list.begin(), list.end()));
    write_file(dir.file("reader.awk"), bytes(reader.begin(), reader.end()));
    const std::string mine =
        "{ printf \"%s%c\", unescape($1), 0\n"
        "  for (k = 6; k <= NF; k++) if (substr($k, 1, 4) == \"xmp=\") {\n"
        "    n = split_values(substr($k, 5), v)\n"
        "    for (j = 1; j <= n; j++) printf \"%s%c\", v[j] == \"-\" ? \"(absent)\" : unescape(v[j]), 0 } }\n";
    write_file(dir.file("mine.awk"), bytes(mine.begin(), mine.end()));
    ASSERT_EQ(run_script(dir, "cd " + shell_quoted(dir.path) + "\n" + program_under_test() +
                                  " -n -a -0 -l list >report 2>err && LC_ALL=C awk -F'\\t' -f reader.awk -f mine.awk "
                                  "report >read\n"),
              0)
        << slurp(dir.file("err"));
    EXPECT_EQ(slurp(dir.file("read")), expected) << slurp(dir.file("report"));
    // One line a name, and each line six fields and the XMP one: no escape let a tab or a
    // newline through.
    const std::string report = slurp(dir.file("report"));
    size_t lines = 0, tabs = 0;
    for (const char c : report) {
        lines += c == '\n';
        tabs += c == '\t';
    }
    EXPECT_EQ(lines, names.size() + 1);
    EXPECT_EQ(tabs, 6 * (names.size() + 1));
}

struct lost_report_case {
    const char* name;
    std::string args;  // after the program; the files are good.tif (would-set) and missing.tif
    std::string err;   // standard error before the line that says the report was lost
};

// A report that cannot be written (a full disk, a reader that went away) ends the run at the
// line that was lost, with one message and status 1 even where every file would be set: a
// script must not take an empty or cut plan for one that says "nothing to do". Whatever the
// files' outcomes, nothing is printed after it, the summary included.
TEST(dry_run_test, a_report_that_cannot_be_written_ends_the_run) {
    const scratch_dir dir;
    const std::string good = dir.file("good.tif");
    const std::string missing = dir.file("missing.tif");
    const std::string list = dir.file("list.txt");
    const std::string missing_first = dir.file("missing first.txt");
    write_file(good, good_file());
    const std::string names = good + "\n" + missing + "\n";
    write_file(list, bytes(names.begin(), names.end()));
    const std::string reversed = missing + "\n" + good + "\n";
    write_file(missing_first, bytes(reversed.begin(), reversed.end()));
    const lost_report_case cases[] = {
        {"one file", "-n -f " + shell_quoted(good), ""},
        {"one file that does not open", "-n -f " + shell_quoted(missing), "Can't open " + missing + "\n"},
        {"a list", "-n -l " + shell_quoted(list), ""},
        {"a list whose first file does not open", "-n -l " + shell_quoted(missing_first),
         "tamrik: " + missing + ": Can't open\n"},
        {"a list under -j", "-n -j 4 -l " + shell_quoted(list), ""},
        {"a list under -j whose first file does not open", "-n -j 4 -l " + shell_quoted(missing_first),
         "tamrik: " + missing + ": Can't open\n"},
    };
    // /dev/full fails every write with ENOSPC; a FIFO whose reader has closed it with EPIPE,
    // SIGPIPE being ignored.
    const struct {
        const char* name;
        std::string setup;
        std::string redirect;
        int error;
    } outputs[] = {
        {"a full disk", "", ">/dev/full", ENOSPC},
        {"a reader that went away", "rm -f fifo; mkfifo fifo; exec 4<>fifo 3>fifo 4<&-", ">&3", EPIPE},
    };
    for (const auto& output : outputs) {
        SCOPED_TRACE(output.name);
        for (const lost_report_case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string script = "cd " + shell_quoted(dir.path) + "\n" + output.setup + "\n" +
                                       program_under_test() + " " + c.args + " 2>err " + output.redirect + "\n";
            EXPECT_EQ(run_script(dir, script), 1);
            EXPECT_EQ(slurp(dir.file("err")), c.err + "tamrik: cannot write the report: " + error_text(output.error) + "\n");
        }
    }
    EXPECT_EQ(read_file(good), good_file());
    // Without -n there is no report: standard output is not written, and a full one is no
    // failure.
    EXPECT_EQ(run_script(dir, program_under_test() + " -f " + shell_quoted(good) + " >/dev/full"), 0);
    EXPECT_EQ(read_file(good), patched(good_file(), 300));
}

#endif

}  // namespace
