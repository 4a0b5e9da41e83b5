// list_run_test.cpp - tamrik -l over a folder that mixes every outcome, checked file by file
// against what single runs with -f make of the same files.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "fixtures.h"
#include "run_program.h"

namespace {

struct listed_file {
    std::string name;
    bytes content;  // empty for a name that is not created
    bool folder = false;
    bool read_only = false;
};

std::vector<listed_file> mixed_folder() {
    bytes mm = good_file();
    mm[0] = mm[1] = 'M';
    bytes bad = good_file();
    bad[2] = 41;
    return {
        {"good.tif", good_file()},
        {"no resolution.tif", make_tiff({{256, t_short, 1, 16}})},
        {"mm.tif", mm},
        {"bad.tif", bad},
        {"missing.tif", {}},
        {"folder.tif", {}, true},
        {"read-only.tif", good_file(), false, true},
        {"-dash.tif", good_file()},
#ifdef _WIN32
        {"\xd1\x81\xd0\xba\xd0\xb0\xd0\xbd.tif", good_file()},  // outside code page 1252
#endif
        {"second good.tif", good_file()},
    };
}

// A run with -j goes to its workers after 20 ms of quick turns: the lists that mean to run on
// workers are long enough for that many times over. Under Wine a turn takes milliseconds.
#ifdef _WIN32
constexpr int mixed_rounds = 150;
constexpr int names_of_one_file = 200;
#else
constexpr int mixed_rounds = 600;
constexpr int names_of_one_file = 2000;
#endif

#ifdef _WIN32
const std::string prefix;
void make_read_only(const std::string& path) {
    SetFileAttributesW(std::filesystem::u8path(path).c_str(), FILE_ATTRIBUTE_READONLY);
}
void make_writable(const std::string& path) {
    SetFileAttributesW(std::filesystem::u8path(path).c_str(), FILE_ATTRIBUTE_NORMAL);
}
#else
// Root may write any file: the runs go without root's rights, and the files they may patch
// are writable by everybody.
const std::string prefix = geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups" : "";
void make_read_only(const std::string& path) {
    namespace fs = std::filesystem;
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}
void make_writable(const std::string& path) {
    std::filesystem::permissions(path, std::filesystem::perms::all);
}
#endif

// Lays the files out afresh, also over what an earlier run left.
void lay_out(const scratch_dir& dir, const std::vector<listed_file>& files) {
    for (const listed_file& f : files) {
        const std::string path = dir.file(f.name);
        if (f.folder) std::filesystem::create_directory(std::filesystem::u8path(path));
        if (f.content.empty()) continue;
        if (file_exists(path)) make_writable(path);
        write_file(path, f.content);
        make_writable(path);
        if (f.read_only) make_read_only(path);
    }
}

// A single run's message in the form a list run gives it: after the file's name.
std::string named(const std::string& single, const std::string& path) {
    const std::string eol = as_stderr_text("\n");
    if (single == "Can't open " + path + eol) return "tamrik: " + path + ": Can't open" + eol;
    if (single.empty() || single.rfind("tamrik: ", 0) == 0) return single;
    return "tamrik: " + path + ": " + single;
}

TEST(list_run_test, each_file_as_a_single_run_has_it) {
    const std::vector<listed_file> files = mixed_folder();
    const scratch_dir dir;

    // What single runs make of each file.
    lay_out(dir, files);
    std::vector<std::string> expected_err;
    std::vector<bytes> expected_after;
    int set = 0;
    for (const listed_file& f : files) {
        const run_result r = run_tamrik({"-d", "150", "-f", dir.file(f.name)}, prefix);
        expected_err.push_back(named(r.err, dir.file(f.name)));
        expected_after.push_back(f.content.empty() ? bytes{} : read_file(dir.file(f.name)));
        if (r.status == 0) ++set;
    }
    // The read-only file was refused and the good one patched: the dropped rights reach the
    // folder, and the refusal did not pass quietly.
    ASSERT_EQ(read_file(dir.file("good.tif")), patched(good_file(), 150));
    ASSERT_EQ(read_file(dir.file("read-only.tif")), good_file());

    // The same files through one list, one of its lines with CRLF, and an empty line.
    lay_out(dir, files);
    std::string list;
    for (const listed_file& f : files) list += dir.file(f.name) + (f.name == "mm.tif" ? "\r\n" : "\n");
    list += "\n";
    const std::string list_path = dir.file("list.txt");
    write_file(list_path, bytes(list.begin(), list.end()));
    const run_result r = run_tamrik({"-d", "150", "-l", list_path}, prefix);

    std::string err;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        err += expected_err[i];
        if (!files[i].content.empty()) {
            EXPECT_EQ(read_file(dir.file(files[i].name)), expected_after[i]);
        }
    }
    const int not_set = int(files.size()) - set;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, err + as_stderr_text("tamrik: " + std::to_string(set) + " set, " +
                                          std::to_string(not_set) + " not set\n"));
    for (const listed_file& f : files)
        if (f.read_only) make_writable(dir.file(f.name));
}

// -f comes first, then the list; standard input is read as a list with -l -; every file set
// gives status 0, and a list that cannot be read gives 1 with its own message.
TEST(list_run_test, file_first_then_the_list_and_the_status) {
    const scratch_dir dir;
    for (const char* name : {"a.tif", "b.tif", "c.tif"}) write_file(dir.file(name), good_file());
    const std::string list = dir.file("b.tif") + "\n" + dir.file("c.tif") + "\n";
    write_file(dir.file("list.txt"), bytes(list.begin(), list.end()));

    const run_result both = run_tamrik({"-l", dir.file("list.txt"), "-f", dir.file("a.tif")});
    EXPECT_EQ(both.status, 0);
    EXPECT_EQ(both.err, as_stderr_text("tamrik: 3 set, 0 not set\n"));
    for (const char* name : {"a.tif", "b.tif", "c.tif"})
        EXPECT_EQ(read_file(dir.file(name)), patched(good_file(), 300));

    const run_result missing = run_tamrik({"-l", dir.file("missing.txt")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, as_stderr_text("tamrik: " + dir.file("missing.txt") +
                                          ": cannot read the list: No such file or directory\n"
                                          "tamrik: 0 set, 0 not set\n"));
    // With workers, after the lines of the -f file, as without them.
    const run_result after_file = run_tamrik({"-j", "4", "-f", dir.file("missing.tif"), "-l", dir.file("missing.txt")});
    EXPECT_EQ(after_file.status, 1);
    EXPECT_EQ(after_file.err, as_stderr_text("tamrik: " + dir.file("missing.tif") + ": Can't open\n" + "tamrik: " +
                                             dir.file("missing.txt") +
                                             ": cannot read the list: No such file or directory\n"
                                             "tamrik: 0 set, 1 not set\n"));

#ifndef _WIN32
    // find ... -print | tamrik -l -
    for (const char* name : {"a.tif", "b.tif"}) write_file(dir.file(name), good_file());
    const run_result piped =
        run_tamrik({"-d", "72", "-l", "-"}, "sh -c 'exec \"$@\" <" + dir.file("list.txt") + "' sh");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(read_file(dir.file("b.tif")), patched(good_file(), 72));
    EXPECT_EQ(read_file(dir.file("c.tif")), patched(patched(good_file(), 300), 72));
#endif
}

// The mixed folder over and over, more entries than the workers keep in hand at once: with
// workers, the lines on both streams, the status and the files are what one thread gives.
TEST(list_run_test, workers_give_what_one_thread_gives) {
    const std::vector<listed_file> files = mixed_folder();
    const scratch_dir dir;
    std::string list;
    const int rounds = mixed_rounds;
    for (int i = 0; i < rounds; ++i)
        for (const listed_file& f : files) list += dir.file(f.name) + "\n";
    const std::string list_path = dir.file("list.txt");
    write_file(list_path, bytes(list.begin(), list.end()));

    using args = std::vector<std::string>;
    for (const args& mode : {args{"-d", "150"}, args{"-n", "-d", "150"}, args{"-a", "-d", "150", "-f", dir.file("good.tif")}}) {
        SCOPED_TRACE(mode[0]);
        lay_out(dir, files);
        args serial_args = mode;
        serial_args.insert(serial_args.end(), {"-l", list_path});
        const run_result serial = run_tamrik(serial_args, prefix);
        std::vector<bytes> after;
        for (const listed_file& f : files) after.push_back(f.content.empty() ? bytes{} : read_file(dir.file(f.name)));
        // One Can't open a round for the missing file: the lines to compare are there.
        size_t missing = 0;
        for (size_t at = serial.err.find("missing.tif: Can't open"); at != std::string::npos;
             at = serial.err.find("missing.tif: Can't open", at + 1))
            ++missing;
        ASSERT_EQ(missing, size_t(rounds));

        for (const char* jobs : {"1", "8"}) {
            SCOPED_TRACE(jobs);
            lay_out(dir, files);
            args with_workers = mode;
            with_workers.insert(with_workers.end(), {"-j", jobs, "-l", list_path});
            const run_result r = run_tamrik(with_workers, prefix);
            EXPECT_EQ(r.status, serial.status);
            EXPECT_EQ(r.out, serial.out);
            EXPECT_EQ(r.err, serial.err);
            for (size_t i = 0; i < files.size(); ++i) {
                if (!files[i].content.empty()) {
                    EXPECT_EQ(read_file(dir.file(files[i].name)), after[i]) << files[i].name;
                }
            }
        }
    }
    for (const listed_file& f : files)
        if (f.read_only) make_writable(dir.file(f.name));
}

// One file named many times and through hard links to it: the workers take turns at it, none
// is refused, and it ends as one run leaves it.
TEST(list_run_test, workers_take_turns_at_one_file) {
    const scratch_dir dir;
    write_file(dir.file("scan.tif"), good_file());
    std::string list;
    const int names = names_of_one_file;
    for (int i = 0; i < names; ++i) {
        list += dir.file("scan.tif") + "\n";
        if (i % 100 != 0) continue;
        const std::string link = dir.file("link " + std::to_string(i) + ".tif");
        std::filesystem::create_hard_link(std::filesystem::u8path(dir.file("scan.tif")), std::filesystem::u8path(link));
        list += link + "\n";
    }
    write_file(dir.file("list.txt"), bytes(list.begin(), list.end()));
    for (const char* resolution : {"150", "600"}) {
        SCOPED_TRACE(resolution);
        const run_result r = run_tamrik({"-d", resolution, "-j", "16", "-l", dir.file("list.txt")});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, as_stderr_text("tamrik: " + std::to_string(names + names / 100) + " set, 0 not set\n"));
        EXPECT_EQ(read_file(dir.file("scan.tif")), patched(good_file(), std::stoi(resolution)));
    }
}

#ifndef _WIN32
// A file that is slow to read, as on a network share (strace holds back each read by 300 ms),
// listed eight times under two names: the workers' turns at it add up to more than the wait
// for the lock, which is for other programs only. A run on one thread sets it every time.
TEST(list_run_test, turns_at_a_slow_file_are_not_a_lock_held_too_long) {
    ASSERT_EQ(std::system("strace -V >/dev/null 2>&1"), 0) << "strace is needed to slow the reads";
    const scratch_dir dir;
    write_file(dir.file("scan.tif"), good_file());
    std::filesystem::create_hard_link(dir.file("scan.tif"), dir.file("link.tif"));
    std::string list;
    for (int i = 0; i < 4; ++i) list += dir.file("scan.tif") + "\n" + dir.file("link.tif") + "\n";
    write_file(dir.file("list.txt"), bytes(list.begin(), list.end()));
    const run_result r = run_tamrik({"-d", "150", "-j", "8", "-l", dir.file("list.txt")},
                                    under_strace("-e inject=pread64:delay_exit=300000"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "tamrik: 8 set, 0 not set\n");
    EXPECT_EQ(read_file(dir.file("scan.tif")), patched(good_file(), 150));
}

// Under a limit on the address space (ulimit -v) far above what a run on one thread needs,
// 64 workers start and the run ends as that run does. A build that cannot run under the
// limit at all (the sanitizers reserve far more) has nothing to compare with.
TEST(list_run_test, workers_under_a_limit_on_the_address_space) {
    const scratch_dir dir;
    std::string list;
    for (int i = 0; i < 64; ++i) write_file(dir.file(std::to_string(i) + ".tif"), good_file());
    for (int round = 0; round < 100; ++round)
        for (int i = 0; i < 64; ++i) list += dir.file(std::to_string(i) + ".tif") + "\n";
    write_file(dir.file("list.txt"), bytes(list.begin(), list.end()));
    const std::string limit = "prlimit --as=268435456";
    const run_result serial = run_tamrik({"-d", "150", "-l", dir.file("list.txt")}, limit);
    if (serial.status != 0) GTEST_SKIP() << "the program cannot run under the limit: " << serial.err;
    const run_result r = run_tamrik({"-d", "600", "-j", "64", "-l", dir.file("list.txt")}, limit);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "tamrik: 6400 set, 0 not set\n");
    EXPECT_EQ(read_file(dir.file("63.tif")), patched(good_file(), 600));
}

// 10,200 entries of every kind under ulimit -v of 12 to 50 MB, where threads for 64 workers
// and their heaps would take every byte the run has: the run starts the workers that fit and
// ends as the run on one thread does, line for line and byte for byte.
TEST(list_run_test, workers_under_ulimit_v_of_a_few_tens_of_mb) {
    const std::vector<listed_file> files = mixed_folder();
    const scratch_dir dir;
    std::string list;
    for (size_t entry = 0; entry < 10200; ++entry) list += dir.file(files[entry % files.size()].name) + "\n";
    write_file(dir.file("list.txt"), bytes(list.begin(), list.end()));
    for (const long kib : {12000L, 16000L, 20000L, 32000L, 50000L}) {
        SCOPED_TRACE(std::to_string(kib) + " KiB");
        const std::string limit = "prlimit --as=" + std::to_string(kib * 1024) + " " + prefix;
        lay_out(dir, files);
        const run_result serial = run_tamrik({"-d", "150", "-l", dir.file("list.txt")}, limit);
        if (serial.status != 1) GTEST_SKIP() << "the program cannot run under the limit: " << serial.err.substr(0, 200);
        std::vector<bytes> after;
        for (const listed_file& f : files) after.push_back(f.content.empty() ? bytes{} : read_file(dir.file(f.name)));
        for (const char* jobs : {"8", "64"}) {
            SCOPED_TRACE(jobs);
            lay_out(dir, files);
            const run_result r = run_tamrik({"-d", "150", "-j", jobs, "-l", dir.file("list.txt")}, limit);
            EXPECT_EQ(r.status, serial.status);
            EXPECT_EQ(r.out, serial.out);
            EXPECT_TRUE(r.err == serial.err) << r.err.substr(0, 300);
            for (size_t i = 0; i < files.size(); ++i) {
                if (!files[i].content.empty()) {
                    EXPECT_EQ(read_file(dir.file(files[i].name)), after[i]) << files[i].name;
                }
            }
        }
    }
    for (const listed_file& f : files)
        if (f.read_only) make_writable(dir.file(f.name));
}

// A file whose XMP packet of 8 MiB -a reads whole, and copies once to set it: a run needs
// about 17 MiB for it. Its first directory is good_file's, with the packet at 256.
bytes file_with_a_large_packet() {
    std::string packet =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:XResolution='72/1'/>"
        "</rdf:RDF></x:xmpmeta>";
    const std::string end = "<?xpacket end='w'?>";
    packet += std::string((size_t(8) << 20) - packet.size() - end.size(), ' ') + end;
    bytes b = make_tiff({{282, t_rational, 1, 200}, {283, t_rational, 1, 208}, {296, t_short, 1, 3},
                         {700, 1, uint32_t(packet.size()), 256}});
    put32(b, 200, 72);
    put32(b, 204, 1);
    put32(b, 208, 72);
    put32(b, 212, 1);
    put_bytes(b, 256, bytes(packet.begin(), packet.end()));
    return b;
}

// Under address-space limits from the least a run on one thread needs up to where all 64
// workers start, over a list where files that need most of that memory follow each other:
// workers whose memory runs out hand their files back, and the run ends as the run on one
// thread does. At the very edge of that least, a run with -j may need a few KiB more (the
// turns it holds when its calling thread goes on alone), so the limits start 64 KiB above it.
TEST(list_run_test, workers_under_any_limit_a_serial_run_finishes_under) {
    const scratch_dir dir;
    const bytes large = file_with_a_large_packet();
    for (int i = 0; i < 4; ++i) write_file(dir.file("large " + std::to_string(i) + ".tif"), large);
    for (int i = 0; i < 40; ++i) write_file(dir.file(std::to_string(i) + ".tif"), good_file());
    std::string list;
    for (int round = 0; round < 4; ++round) {
        for (int i = 0; i < 40; ++i) list += dir.file(std::to_string(i) + ".tif") + "\n";
        list += dir.file("large " + std::to_string(round % 4) + ".tif") + "\n";
        list += dir.file("large " + std::to_string((round + 1) % 4) + ".tif") + "\n";
        list += dir.file("missing.tif") + "\n";
    }
    write_file(dir.file("list.txt"), bytes(list.begin(), list.end()));
    const auto under = [&](long kib, const char* jobs) {
        std::vector<std::string> args = {"-a", "-n", "-l", dir.file("list.txt")};
        if (*jobs != '\0') args.insert(args.begin(), {"-j", jobs});
        return run_tamrik(args, "prlimit --as=" + std::to_string(kib * 1024));
    };
    const run_result unlimited = run_tamrik({"-a", "-n", "-l", dir.file("list.txt")});
    ASSERT_EQ(unlimited.status, 1);
    // The least a run on one thread finishes under, to 64 KiB.
    long fails = 4096;
    long passes = 256 * 1024;
    if (under(passes, "").err != unlimited.err) GTEST_SKIP() << "the program cannot run under the limit";
    while (passes - fails > 64) {
        const long mid = (fails + passes) / 2;
        (under(mid, "").err == unlimited.err ? passes : fails) = mid;
    }
    for (const long above : {64L, 1024L, 4096L, 16384L, 65536L, 131072L}) {
        const long kib = passes + above;
        SCOPED_TRACE(std::to_string(kib) + " KiB");
        const run_result serial = under(kib, "");
        ASSERT_EQ(serial.err, unlimited.err);
        for (const char* jobs : {"8", "64"}) {
            SCOPED_TRACE(jobs);
            const run_result r = under(kib, jobs);
            EXPECT_EQ(r.status, serial.status);
            EXPECT_EQ(r.out, serial.out);
            EXPECT_TRUE(r.err == serial.err) << r.err.substr(0, 300);
        }
    }
}

// A writer that waits for each name's line before it writes the next one: names kept back
// for a batch go out before the list is read again, so the line comes every time. The first
// file is slow to read (strace holds back each of its reads by 2 ms, and no other call), so
// that the workers start, and the missing names after it are quick, so that the batches grow.
TEST(list_run_test, workers_answer_a_writer_that_waits_for_each_line) {
    ASSERT_EQ(std::system("strace -V >/dev/null 2>&1"), 0) << "strace is needed to slow the reads";
    const scratch_dir dir;
    write_file(dir.file("scan.tif"), good_file());
    const std::string script =
        "set -e\ncd " + shell_quoted(dir.path) +
        "\nmkfifo names lines\n" + under_strace("--seccomp-bpf -e trace=pread64 -e inject=pread64:delay_exit=2000") + " " + program_under_test() +
        " -j 8 -l - <names 2>lines &\n"
        "run=$!\n"
        "exec 3>names 4<lines\n"
        "echo scan.tif >&3\n"
        "for i in $(seq 1 40); do\n"
        "  echo \"missing $i.tif\" >&3\n"
        "  IFS= read -r -t 10 line <&4 || { echo \"no line for name $i\" >>answers; exit 1; }\n"
        "  echo \"$line\" >>answers\n"
        "done\n"
        "exec 3>&-\n"
        "IFS= read -r -t 10 line <&4 && echo \"$line\" >>answers\n"
        "wait $run\n";
    EXPECT_EQ(run_script(dir, script), 1);
    std::string expected;
    for (int i = 1; i <= 40; ++i) expected += "tamrik: missing " + std::to_string(i) + ".tif: Can't open\n";
    EXPECT_EQ(slurp(dir.file("answers")), expected + "tamrik: 1 set, 40 not set\n");
    EXPECT_EQ(read_file(dir.file("scan.tif")), patched(good_file(), 300));
}

// Under a limit on open descriptors (ulimit -n) that leaves room for few files at once: the
// run opens every file that a run on one thread opens, with as many workers as fit.
TEST(list_run_test, workers_under_a_limit_on_descriptors) {
    const scratch_dir dir;
    std::string list;
    for (int i = 0; i < 8; ++i) write_file(dir.file(std::to_string(i) + ".tif"), good_file());
    for (int round = 0; round < 400; ++round)
        for (int i = 0; i < 8; ++i) list += dir.file(std::to_string(i) + ".tif") + "\n";
    write_file(dir.file("list.txt"), bytes(list.begin(), list.end()));
    // Room for the three standard ones, the list and four files at once: not for 8 workers.
    const std::string limit = "prlimit --nofile=8";
    const run_result serial = run_tamrik({"-d", "150", "-l", dir.file("list.txt")}, limit);
    ASSERT_EQ(serial.err, "tamrik: 3200 set, 0 not set\n");
    const run_result r = run_tamrik({"-d", "600", "-j", "8", "-l", dir.file("list.txt")}, limit);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, serial.err);
    EXPECT_EQ(read_file(dir.file("7.tif")), patched(good_file(), 600));
}
#endif

}  // namespace
