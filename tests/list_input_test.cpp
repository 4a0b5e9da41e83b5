// list_input_test.cpp - lists and names as other tools, careless scripts and hostile users
// hand them over: NUL bytes, -0, endless lines, FIFOs and devices, readers that go away,
// closed or non-blocking input, logs shared by runs at once.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "fixtures.h"
#include "run_program.h"

namespace {

using namespace std::string_literals;

void write_text(const std::string& path, const std::string& text) {
    write_file(path, bytes(text.begin(), text.end()));
}

std::string summary(int set, int not_set) {
    return "tamrik: " + std::to_string(set) + " set, " + std::to_string(not_set) + " not set\n";
}

std::string escaped_nuls(const std::string& s) {
    std::string e;
    for (char c : s) e += c == '\0' ? std::string("\\x00") : std::string(1, c);
    return e;
}

// A line that holds a NUL byte names no file: cut at the NUL it would name b.tif, and a
// -print0 list read as lines would name only its first file.
TEST(list_input_test, a_line_with_a_nul_byte_opens_nothing) {
    const scratch_dir dir;
    for (const char* name : {"a.tif", "b.tif", "c.tif"}) write_file(dir.file(name), good_file());
    const std::string list = dir.file("list.txt");
    // The third line, as find -print0 writes, is longer than a message shows of it, whatever
    // the scratch folder's name.
    write_text(list, dir.file("b.tif") + "\0rest\n"s + dir.file("c.tif") + "\n" + dir.file("a.tif") +
                         "\0"s + dir.file("b.tif") + "\0"s + std::string(64, 'z') + "\0"s);

    const run_result r = run_tamrik({"-l", list});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, as_stderr_text(
                         "tamrik: " + list + ": line 1 holds a NUL byte, which no file name can; "
                                             "nothing opened: " +
                         dir.file("b.tif") + "\\x00rest\n" +
                         "tamrik: " + list + ": line 3 holds a NUL byte, which no file name can; "
                                             "nothing opened: " +
                         escaped_nuls((dir.file("a.tif") + '\0' + dir.file("b.tif") + '\0' + std::string(64, 'z')).substr(0, 64)) +
                         "...\n" + summary(1, 2)));
    EXPECT_EQ(read_file(dir.file("a.tif")), good_file());
    EXPECT_EQ(read_file(dir.file("b.tif")), good_file());
    EXPECT_EQ(read_file(dir.file("c.tif")), patched(good_file(), 300));
}

TEST(list_input_test, nul_separated_list) {
    const scratch_dir dir;
    std::vector<std::string> names = {"a.tif", "b c.tif", "-d.tif"};
#ifndef _WIN32
    // What a line list cannot hold.
    names.push_back("line\nfeed.tif");
    names.push_back("carriage\r.tif");
    names.push_back("\n");
#endif
    std::string list;
    for (const std::string& n : names) {
        write_file(dir.file(n), good_file());
        list += dir.file(n) + '\0';
    }
    list += '\0';  // an empty name is skipped
    write_text(dir.file("list0"), list);

    const run_result r = run_tamrik({"-d", "150", "-0", "-l", dir.file("list0")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, as_stderr_text(summary(int(names.size()), 0)));
    for (const std::string& n : names) EXPECT_EQ(read_file(dir.file(n)), patched(good_file(), 150)) << n;

    // Without -0 the same list is one line that holds NUL bytes.
    const run_result lines = run_tamrik({"-l", dir.file("list0")});
    EXPECT_EQ(lines.status, 1);
    for (const std::string& n : names) EXPECT_EQ(read_file(dir.file(n)), patched(good_file(), 150)) << n;
}

// No name is longer than the longest path; a longer line is refused with its first bytes
// shown and nothing of the rest kept.
TEST(list_input_test, a_line_longer_than_any_path) {
    const scratch_dir dir;
    write_file(dir.file("b.tif"), good_file());
    const std::string list = dir.file("list.txt");
    std::string content = std::string(200000, 'x') + "\n" + dir.file("b.tif") + "\n";
    std::string expected = "tamrik: " + list + ": line 1 is longer than any path; nothing opened: " +
                           std::string(64, 'x') + "...\n";
#ifndef _WIN32
    // Bytes that are not UTF-8 are shown cut where they are, not where a letter would end.
    // (Windows reads them in the code page, where they are a name of 5000 letters.)
    content += std::string(5000, '\x80') + "\n";
    expected += "tamrik: " + list + ": line 3 is longer than any path; nothing opened: " +
                std::string(64, '\x80') + "...\n";
    const int refused = 2;
#else
    const int refused = 1;
#endif
    write_text(list, content);
    const run_result r = run_tamrik({"-l", list});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, as_stderr_text(expected + summary(1, refused)));
    EXPECT_EQ(read_file(dir.file("b.tif")), patched(good_file(), 300));
}

#ifndef _WIN32

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

// 50 MB of one line, and of NUL bytes: the run refuses the line with a short message and
// patches the file after it. Under a limit on its address space it must not run out of
// memory (the sanitizers need a far larger space of their own, so they run without it).
TEST(list_input_test, an_endless_line_keeps_memory_flat) {
    const scratch_dir dir;
    write_file(dir.file("b.tif"), good_file());
    write_text(dir.file("tail"), dir.file("b.tif") + "\n");
    const std::string limit = sanitized() ? "" : "prlimit --as=67108864 ";
    for (const char* source : {"/dev/zero", "/dev/urandom"}) {
        SCOPED_TRACE(source);
        write_file(dir.file("b.tif"), good_file());
        const int status = run_script(
            dir, "{ head -c 50000000 " + std::string(source) + " | tr -d '\\n'; echo; cat " +
                     shell_quoted(dir.file("tail")) + "; } | " + limit + program_under_test() + " -l - 2>" +
                     shell_quoted(dir.file("err")));
        EXPECT_EQ(status, 1);
        const std::string err = slurp(dir.file("err"));
        EXPECT_LT(err.size(), 400u) << err.substr(0, 400);
        EXPECT_NE(err.find(": line 1 "), std::string::npos) << err.substr(0, 400);
        EXPECT_NE(err.find(summary(1, 1)), std::string::npos) << err.substr(0, 400);
        EXPECT_EQ(read_file(dir.file("b.tif")), patched(good_file(), 300));
    }
}

// Opening a FIFO for writing lets a writer that waits on it through, whose reader then
// never gets the data; a device may start something. Neither is opened, by -f or by -l.
TEST(list_input_test, a_fifo_or_a_device_is_never_opened) {
    const scratch_dir dir;
    const std::string fifo = dir.file("pipe.tif");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    // The writer says when its open went through.
    const std::string opened = dir.file("writer-opened");
    ASSERT_EQ(run_script(dir, "(exec 3>" + shell_quoted(fifo) + "; touch " + shell_quoted(opened) + ") & echo $! >" +
                                  shell_quoted(dir.file("writer"))),
              0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    write_text(dir.file("list.txt"), fifo + "\n/dev/null\n");

    const run_result single = run_tamrik({"-f", fifo});
    EXPECT_EQ(single.status, 1);
    EXPECT_EQ(single.err, "Can't open " + fifo + "\n");
    const run_result listed = run_tamrik({"-l", dir.file("list.txt")});
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.err, "tamrik: " + fifo + ": Can't open\ntamrik: /dev/null: Can't open\n" + summary(0, 2));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(file_exists(opened)) << "tamrik opened the FIFO";

    // Let the writer go, if it still waits; opened for both, the FIFO never blocks this end.
    run_script(dir, "exec 3<>" + shell_quoted(fifo) + "; sleep 0.1; kill $(cat " + shell_quoted(dir.file("writer")) +
                        ") 2>/dev/null; true");
}

// The name is looked at, then opened; a FIFO put in its place in between is opened (without
// blocking) but refused, since it is not the file that was looked at. strace holds the open
// back while the swap is made: the look must come before the swap, so the swap waits long
// enough for a loaded machine (a sanitized build under a parallel suite) to start tamrik.
TEST(list_input_test, a_fifo_swapped_in_after_the_look_is_refused) {
    ASSERT_EQ(std::system("strace -V >/dev/null 2>&1"), 0) << "strace is needed to hold the open";
    const scratch_dir dir;
    const std::string path = dir.file("scan.tif");
    write_file(path, good_file());
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0666), 0);
    const int status = run_script(
        dir, "(sleep 1; mv " + shell_quoted(dir.file("fifo")) + " " + shell_quoted(path) + ") &\n" +
                 under_strace("-e trace=openat -P " + shell_quoted(path) + " -e inject=openat:delay_enter=2500000") +
                 " " + program_under_test() +
                 " -f " + shell_quoted(path) + " 2>" + shell_quoted(dir.file("err")) + "\nstatus=$?\nwait\nexit $status\n");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(slurp(dir.file("err")), "tamrik: " + path + ": changed while being read; file left unchanged\n");
}

// tamrik -l list 2>&1 | head -1: the reader goes away after one line; the files after it
// are still patched and the status still tells.
TEST(list_input_test, a_reader_of_messages_that_goes_away) {
    const scratch_dir dir;
    std::string list;
    for (int i = 0; i < 3000; ++i) list += dir.file("missing" + std::to_string(i) + ".tif") + "\n";
    list += dir.file("last.tif") + "\n";
    write_text(dir.file("list.txt"), list);
    write_file(dir.file("last.tif"), good_file());
    for (const char* flags : {"-l", "-f /dev/null -l", "-j 8 -l"}) {
        SCOPED_TRACE(flags);
        write_file(dir.file("last.tif"), good_file());
        const int status = run_script(dir, program_under_test() + " " + flags + " " + shell_quoted(dir.file("list.txt")) +
                                               " 2>&1 | head -1 >/dev/null; exit ${PIPESTATUS[0]}");
        EXPECT_EQ(status, 1);
        EXPECT_EQ(read_file(dir.file("last.tif")), patched(good_file(), 300));
    }
}

// The producer of a pipeline that never ran leaves standard input closed; that is a list
// that cannot be read, not an empty one.
TEST(list_input_test, standard_input_closed) {
    const run_result r = run_tamrik({"-l", "-"}, "sh -c 'exec \"$@\" <&-' sh");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tamrik: -: cannot read the list: Bad file descriptor\n" + summary(0, 0));
    // An empty list is a list: nothing to set, status 0.
    const run_result empty = run_tamrik({"-l", "-"});
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.err, summary(0, 0));
}

// A standard input that another program made non-blocking says EAGAIN whenever it is empty
// for now; the list goes on when more arrives.
TEST(list_input_test, a_non_blocking_standard_input_is_waited_for) {
    const scratch_dir dir;
    write_file(dir.file("a.tif"), good_file());
    write_file(dir.file("b.tif"), good_file());
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
    const std::string err = dir.file("err");
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[0], 0);
        close(fds[0]);
        close(fds[1]);
        execl("/bin/sh", "sh", "-c", (program_under_test() + " -l - 2>" + shell_quoted(err)).c_str(), nullptr);
        _exit(127);
    }
    close(fds[0]);
    const std::string first = dir.file("a.tif") + "\n";
    const std::string second = dir.file("b.tif") + "\n";
    ASSERT_EQ(write(fds[1], first.data(), first.size()), ssize_t(first.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // A run that gave up on the list has closed it; that must fail this test, not end it.
    const auto old_handler = signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(write(fds[1], second.data(), second.size()), ssize_t(second.size()));
    signal(SIGPIPE, old_handler);
    close(fds[1]);
    int raw = 0;
    waitpid(child, &raw, 0);
    EXPECT_EQ(WEXITSTATUS(raw), 0);
    EXPECT_EQ(slurp(err), summary(2, 0));
    EXPECT_EQ(read_file(dir.file("b.tif")), patched(good_file(), 300));
}

// A list that arrives slowly (a producer still looking, a folder being watched): with -j a
// file's lines come out once it is done, as in a run on one thread, and not only when the
// list's next name comes. The next name is sent once the line is in, or after 10 seconds.
TEST(list_input_test, a_file_s_lines_do_not_wait_for_the_next_name) {
    const scratch_dir dir;
    write_file(dir.file("b.tif"), good_file());
    int list[2];
    int messages[2];
    ASSERT_EQ(pipe(list), 0);
    ASSERT_EQ(pipe(messages), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(list[0], 0);
        dup2(messages[1], 2);
        for (const int fd : {list[0], list[1], messages[0], messages[1]}) close(fd);
        execl("/bin/sh", "sh", "-c", (program_under_test() + " -j 2 -l -").c_str(), nullptr);
        _exit(127);
    }
    close(list[0]);
    close(messages[1]);
    const auto old_handler = signal(SIGPIPE, SIG_IGN);
    const std::string first = dir.file("missing.tif") + "\n";
    const std::string second = dir.file("b.tif") + "\n";
    EXPECT_EQ(write(list[1], first.data(), first.size()), ssize_t(first.size()));
    pollfd line_in{messages[0], POLLIN, 0};
    std::string early;
    char buf[4096];
    if (poll(&line_in, 1, 10000) == 1) {
        const ssize_t got = read(messages[0], buf, sizeof buf);
        if (got > 0) early.assign(buf, size_t(got));
    }
    EXPECT_EQ(early, "tamrik: " + dir.file("missing.tif") + ": Can't open\n");
    EXPECT_EQ(write(list[1], second.data(), second.size()), ssize_t(second.size()));
    close(list[1]);
    signal(SIGPIPE, old_handler);
    std::string rest;
    for (ssize_t got; (got = read(messages[0], buf, sizeof buf)) > 0;) rest.append(buf, size_t(got));
    close(messages[0]);
    int raw = 0;
    waitpid(child, &raw, 0);
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    EXPECT_EQ(early + rest, "tamrik: " + dir.file("missing.tif") + ": Can't open\n" + summary(1, 1));
    EXPECT_EQ(read_file(dir.file("b.tif")), patched(good_file(), 300));
}

// A log that another program made non-blocking and that is full for now: the lines wait
// for room instead of being dropped.
TEST(list_input_test, a_full_non_blocking_log_loses_no_line) {
    const scratch_dir dir;
    std::string list;
    for (int i = 0; i < 50; ++i) list += dir.file("missing" + std::to_string(i) + ".tif") + "\n";
    write_text(dir.file("list.txt"), list);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
    // Fill the pipe to the brim.
    const std::string filler(4096, 'f');
    size_t filled = 0;
    for (ssize_t w; (w = write(fds[1], filler.data(), filler.size())) > 0;) filled += size_t(w);
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        execl("/bin/sh", "sh", "-c", (program_under_test() + " -l " + shell_quoted(dir.file("list.txt"))).c_str(), nullptr);
        _exit(127);
    }
    close(fds[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string got;
    char buf[65536];
    for (ssize_t r; (r = read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(r));
    close(fds[0]);
    int raw = 0;
    waitpid(child, &raw, 0);
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    ASSERT_GE(got.size(), filled);
    const std::string err = got.substr(filled);
    std::string expected;
    for (int i = 0; i < 50; ++i) expected += "tamrik: " + dir.file("missing" + std::to_string(i) + ".tif") + ": Can't open\n";
    EXPECT_EQ(err, expected + summary(0, 50));
}

// find -print0 | tamrik -0 -l -, as the README shows it: every name, whatever it holds.
TEST(list_input_test, find_print0_into_the_list) {
    const scratch_dir dir;
    const std::vector<std::string> names = {"a.tif", "b\nc.tif", "d.TIFF", "skip.txt"};
    for (const std::string& n : names) write_file(dir.file(n), good_file());
    const int status = run_script(dir, "find " + shell_quoted(dir.path) +
                                           " -type f \\( -iname '*.tif' -o -iname '*.tiff' \\) -print0 | " +
                                           program_under_test() + " -d 300 -0 -l - 2>" + shell_quoted(dir.file("err")));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(slurp(dir.file("err")), summary(3, 0));
    for (const std::string& n : names)
        EXPECT_EQ(read_file(dir.file(n)), n == "skip.txt" ? good_file() : patched(good_file(), 300)) << n;
}

// Each message line, the summary too, goes out in a single write call, so that runs sharing
// a log never interleave inside a line.
TEST(list_input_test, each_message_line_is_one_write) {
    ASSERT_EQ(std::system("strace -V >/dev/null 2>&1"), 0) << "strace is needed to see the writes";
    const scratch_dir dir;
    // Longer than the buffer that formatted output to an unbuffered stream goes through.
    const std::string long_name = dir.file(std::string(10000, 'n') + "%s.tif");
    bytes mm = good_file();
    mm[0] = mm[1] = 'M';
    write_file(dir.file("mm.tif"), mm);
    write_file(dir.file("nores.tif"), make_tiff({{256, t_short, 1, 16}}));
    write_text(dir.file("list.txt"), long_name + "\n" + dir.file("mm.tif") + "\n" + dir.file("nores.tif") +
                                         "\nnul\0line\n"s + std::string(5000, 'x') + "\n");
    for (const std::string& args : {"-f " + shell_quoted(long_name), "-f " + shell_quoted(dir.file("mm.tif")),
                                    "-f " + shell_quoted(long_name) + " -l " + shell_quoted(dir.file("list.txt"))}) {
        SCOPED_TRACE(args);
        const std::string trace = dir.file("trace");
        run_script(dir, "env ASAN_OPTIONS=detect_leaks=0 strace -qq -e trace=write -e signal=none -o " + shell_quoted(trace) +
                            " " + program_under_test() + " " + args + " 2>" + shell_quoted(dir.file("err")));
        const std::string err = slurp(dir.file("err"));
        size_t lines = 0;
        for (char c : err) lines += c == '\n';
        ASSERT_GT(lines, 0u);
        std::ifstream in(trace);
        size_t writes = 0;
        for (std::string line; std::getline(in, line);)
            if (line.rfind("write(2,", 0) == 0) ++writes;
        EXPECT_EQ(writes, lines) << err;
    }
}

#endif

}  // namespace
