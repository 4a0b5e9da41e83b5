// progress_test.cpp - the status line of a list run: when it is due, what it says, drawn and
// erased around every other line on a terminal, and never written to a file or a pipe.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "app/messages.h"
#include "app/tally.h"

#ifndef _WIN32
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <regex>
#include <thread>

#include "fixtures.h"
#include "run_program.h"
#endif

namespace {

constexpr int64_t ms = 1000000;

TEST(progress_test, is_due_after_a_quarter_second_and_then_at_most_once_in_one) {
    progress_clock clock = start_progress_clock(1000 * ms);
    struct step {
        int64_t at_ms;
        bool due;
    };
    // A short run shows nothing; a long turn is followed by one line, and the next one a
    // quarter second after it, not at once to catch up.
    const std::vector<step> steps = {
        {1000, false}, {1249, false}, {1250, true},  {1251, false}, {1499, false},
        {1500, true},  {3000, true},  {3001, false}, {3249, false}, {3250, true},
    };
    for (const step& s : steps) EXPECT_EQ(progress_due(clock, s.at_ms * ms), s.due) << s.at_ms;
}

TEST(progress_test, tells_files_done_not_set_and_the_rate) {
    struct text_case {
        unsigned long long set;
        unsigned long long not_set;
        int64_t elapsed_ms;
        std::string text;
    };
    const std::vector<text_case> cases = {
        {0, 0, 250, "tamrik: 0 done, 0 not set, 0.0 files/s"},
        {1200, 3, 3000, "tamrik: 1203 done, 3 not set, 401 files/s"},
        // A slow share shows tenths rather than 0; from 9.95 on, whole files.
        {2, 0, 5000, "tamrik: 2 done, 0 not set, 0.4 files/s"},
        {99, 0, 10000, "tamrik: 99 done, 0 not set, 9.9 files/s"},
        {0, 996, 100000, "tamrik: 996 done, 996 not set, 10 files/s"},
        {10000000000ULL, 1, 1000, "tamrik: 10000000001 done, 1 not set, 10000000001 files/s"},
    };
    for (const text_case& c : cases) {
        tally t;
        t.set = c.set;
        t.not_set = c.not_set;
        EXPECT_EQ(progress_text(t, c.elapsed_ms * ms), c.text);
    }
}

#ifndef _WIN32

enum class stderr_to { terminal, file, pipe };

struct fed_run {
    int status = -1;
    std::string err;  // standard error, and with the report on it, standard output too
    std::string out;
};

void write_all(int fd, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t r = write(fd, text.data() + done, text.size() - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return;
        done += size_t(r);
    }
}

std::string read_to_end(int fd) {
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t r = read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        // A terminal's other side answers EIO once the program and all it started are gone.
        if (r <= 0) return text;
        text.append(buf, size_t(r));
    }
}

// Runs the program with the list fed on standard input a batch at a time, a pause after each
// but the last: a list that comes as slowly as find's over a share. report_with_messages puts
// standard output where standard error goes (the same terminal, or the same file).
// columns: the terminal's width, 0 for a terminal that tells none.
fed_run run_fed(const scratch_dir& dir, const std::string& args, stderr_to where, bool report_with_messages,
                const std::vector<std::string>& batches, int pause_ms, unsigned short columns = 0) {
    fed_run result;
    int list[2];
    if (pipe(list) != 0) return result;
    int master = -1;
    int err_side = -1;
    int reader = -1;
    const std::string err_file = dir.file("stderr");
    const std::string out_file = dir.file("stdout");
    switch (where) {
    case stderr_to::terminal: {
        int slave = -1;
        winsize size{};
        size.ws_row = 24;
        size.ws_col = columns;
        if (openpty(&master, &slave, nullptr, nullptr, columns > 0 ? &size : nullptr) != 0) return result;
        // As the bytes are written: no LF turned into CR LF on the way.
        termios raw{};
        tcgetattr(slave, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        err_side = slave;
        reader = master;
        break;
    }
    case stderr_to::file:
        err_side = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        break;
    case stderr_to::pipe: {
        int p[2];
        if (pipe(p) != 0) return result;
        reader = p[0];
        err_side = p[1];
        break;
    }
    }
    const int out_side = report_with_messages ? dup(err_side) : open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::string command = program_under_test() + " " + args + " -l -";
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGPIPE, SIG_DFL);
        dup2(list[0], 0);
        dup2(out_side, 1);
        dup2(err_side, 2);
        for (int fd : {list[0], list[1], out_side, err_side, master, reader})
            if (fd > 2) close(fd);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(list[0]);
    close(out_side);
    close(err_side);
    // Read while the list is fed: a report on the terminal outgrows what it holds unread.
    std::thread drain;
    if (reader >= 0) drain = std::thread([&result, reader] { result.err = read_to_end(reader); });
    // A program that ended early leaves the list unread, which is its failure, not the test's.
    signal(SIGPIPE, SIG_IGN);
    for (size_t i = 0; i < batches.size(); ++i) {
        write_all(list[1], batches[i]);
        if (i + 1 < batches.size()) usleep(useconds_t(pause_ms) * 1000);
    }
    close(list[1]);
    if (reader >= 0) {
        drain.join();
        close(reader);
    }
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    signal(SIGPIPE, SIG_DFL);
    if (where == stderr_to::file) result.err = slurp(err_file);
    if (!report_with_messages) result.out = slurp(out_file);
    return result;
}

// Two thousand names of one file and a missing one in each batch: enough quick turns for -j's
// workers to start, and a message while the status line is up.
struct fed_list {
    std::vector<std::string> batches;
    std::string expected_messages;  // as a run writes them to a file
};

constexpr int names_in_batch = 2000;

fed_list lay_out(const scratch_dir& dir) {
    write_file(dir.file("scan.tif"), good_file());
    fed_list fed;
    for (const char* missing : {"missing one.tif", "missing two.tif"}) {
        std::string batch;
        for (int i = 0; i < names_in_batch; ++i) batch += dir.file("scan.tif") + "\n";
        batch += dir.file(missing) + "\n";
        fed.batches.push_back(batch);
        fed.expected_messages += "tamrik: " + dir.file(missing) + ": Can't open\n";
    }
    fed.batches.push_back(dir.file("scan.tif") + "\n");
    fed.expected_messages += "tamrik: " + std::to_string(2 * names_in_batch + 1) + " set, 2 not set\n";
    return fed;
}

// The pause is longer than the first line's quarter second by far: a line is due when the
// first name after it comes.
constexpr int pause_ms = 600;

struct drawn {
    std::string rest;  // the output with every status line and its erase taken out
    std::vector<unsigned long long> done;
    bool well_formed = true;
};

// Every status line must be followed by its erase, a carriage return, as many spaces as it
// has characters and another carriage return, before any other byte.
drawn take_out_status_lines(const std::string& err) {
    static const std::regex status("tamrik: ([0-9]+) done, ([0-9]+) not set, [0-9]+(\\.[0-9])? files/s\r( *)\r");
    drawn d;
    std::string::const_iterator from = err.begin();
    std::smatch m;
    while (std::regex_search(from, err.end(), m, status)) {
        d.rest.append(from, m[0].first);
        const size_t shown = size_t(m.length(0)) - size_t(m.length(4)) - 2;
        if (size_t(m.length(4)) != shown) d.well_formed = false;
        const unsigned long long done = std::stoull(m[1].str());
        if (std::stoull(m[2].str()) > done) d.well_formed = false;
        d.done.push_back(done);
        from = m[0].second;
    }
    d.rest.append(from, err.end());
    return d;
}

struct terminal_case {
    const char* args;
    bool report_with_messages;
};

TEST(progress_test, a_terminal_shows_the_line_below_every_other_line_and_loses_it_before_the_summary) {
    const std::vector<terminal_case> cases = {
        {"-d 301", false},
        {"-d 301 -j 4", false},
        // The report on the same terminal goes between an erase and a redraw.
        {"-n -d 301", true},
        {"-n -d 301 -j 4", true},
    };
    for (const terminal_case& c : cases) {
        SCOPED_TRACE(c.args);
        scratch_dir dir;
        const fed_list fed = lay_out(dir);
        const fed_run shown = run_fed(dir, c.args, stderr_to::terminal, c.report_with_messages, fed.batches, pause_ms);
        const bytes after_terminal = read_file(dir.file("scan.tif"));
        lay_out(dir);
        const fed_run logged = run_fed(dir, c.args, stderr_to::file, c.report_with_messages, fed.batches, pause_ms);
        EXPECT_EQ(shown.status, 1);
        EXPECT_EQ(logged.status, 1);
        if (!c.report_with_messages) {
            EXPECT_EQ(logged.err, fed.expected_messages);
        }
        // Without its status lines, the terminal got what the file got, byte for byte.
        const drawn d = take_out_status_lines(shown.err);
        EXPECT_EQ(d.rest, logged.err);
        EXPECT_EQ(shown.out, logged.out);
        EXPECT_TRUE(d.well_formed) << shown.err;
        ASSERT_GE(d.done.size(), 1u) << shown.err;
        for (size_t i = 1; i < d.done.size(); ++i) EXPECT_LE(d.done[i - 1], d.done[i]);
        EXPECT_LE(d.done.back(), 2u * names_in_batch + 3);
        EXPECT_EQ(after_terminal, read_file(dir.file("scan.tif")));
        EXPECT_EQ(after_terminal, c.report_with_messages ? good_file() : patched(good_file(), 301));
    }
}

// A line as wide as the terminal or wider wraps, and its erase, which goes back to the start
// of the last row only, would leave the rows above it at every redraw: on a narrow terminal
// the line is cut to fit one row, and erased as it was drawn.
TEST(progress_test, a_narrow_terminal_gets_the_line_cut_to_one_row) {
    for (const char* args : {"-d 301", "-d 301 -j 4"}) {
        SCOPED_TRACE(args);
        scratch_dir dir;
        const fed_list fed = lay_out(dir);
        const unsigned short columns = 30;
        const fed_run shown = run_fed(dir, args, stderr_to::terminal, false, fed.batches, pause_ms, columns);
        EXPECT_EQ(shown.status, 1);
        size_t drawn = 0;
        std::string rest;
        size_t from = 0;
        while (from < shown.err.size()) {
            const size_t end = shown.err.find_first_of("\r\n", from);
            const std::string piece = shown.err.substr(from, end == std::string::npos ? std::string::npos : end - from);
            const bool status = std::regex_match(piece, std::regex("tamrik: [0-9]+ done,.*"));
            const bool erase = !piece.empty() && piece.find_first_not_of(' ') == std::string::npos;
            if (status || erase) {
                EXPECT_LT(piece.size(), columns) << piece;
                if (status) ++drawn;
            }
            if (end == std::string::npos) break;
            if (!status && !erase) rest += piece + shown.err[end];
            from = end + 1;
        }
        EXPECT_GE(drawn, 1u) << shown.err;
        // Without the status lines and their carriage returns, the messages as a file gets them.
        EXPECT_EQ(rest, fed.expected_messages);
    }
}

TEST(progress_test, a_file_or_a_pipe_gets_no_status_line) {
    for (const stderr_to where : {stderr_to::file, stderr_to::pipe}) {
        for (const char* args : {"-d 301", "-d 301 -j 4"}) {
            SCOPED_TRACE(std::string(args) + (where == stderr_to::file ? " to a file" : " to a pipe"));
            scratch_dir dir;
            const fed_list fed = lay_out(dir);
            const fed_run r = run_fed(dir, args, where, false, fed.batches, pause_ms);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, fed.expected_messages);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(read_file(dir.file("scan.tif")), patched(good_file(), 301));
        }
    }
}

#endif

}  // namespace
