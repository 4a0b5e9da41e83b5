// environment_test.cpp - the file stays sound whatever runs around it: closed standard
// descriptors, other runs and other programs on the same file, a full disk; and a run that
// writes nothing leaves the file's times, its access time too.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "fixtures.h"
#include "run_program.h"
#include "scratch_tmpfs.h"
#include "tiff/little_endian.h"

namespace {

const std::string not_found = "Not found  Resolusion TAG\n";

bytes big_endian_file() {
    bytes b = good_file();
    b[0] = b[1] = 'M';
    return b;
}

bytes damaged_file() {
    bytes b = good_file();
    b[2] = 41;
    return b;
}

struct file_case {
    const char* name;
    bytes before;
    int status;
    std::string err;  // "@" stands for the file's path
    bytes after;
};

std::vector<file_case> file_cases() {
    const bytes nores = make_tiff({{256, t_short, 1, 16}});
    return {
        {"good", good_file(), 0, "", patched(good_file(), 300)},
        {"no resolution entries", nores, 1, not_found, nores},
        {"big-endian", big_endian_file(), 1, "Unsupported MM format TIFF\n", big_endian_file()},
        {"damaged", damaged_file(), 1, "tamrik: @: unknown TIFF version 41; file left unchanged\n",
         damaged_file()},
    };
}

std::string with_path(const std::string& text, const std::string& path) {
    const size_t at = text.find('@');
    return at == std::string::npos ? text : text.substr(0, at) + path + text.substr(at + 1);
}

struct closing {
    const char* name;
    const char* redirections;  // as the shell that starts tamrik applies them
    bool stderr_open;
};

const closing closings[] = {
    {"standard input closed", "<&-", true},
    {"standard output closed", ">&-", true},
    {"standard error closed", "2>&-", false},
    {"all three closed", "<&- >&- 2>&-", false},
};

// A program started with a standard descriptor closed would hand that number to the file;
// its messages must never land in it.
TEST(environment_test, closed_standard_descriptors_never_reach_the_file) {
    for (const closing& c : closings) {
        for (const file_case& f : file_cases()) {
            SCOPED_TRACE(std::string(c.name) + ", " + f.name);
            const scratch_dir dir;
            const std::string path = dir.file("scan.tif");
            write_file(path, f.before);
            const std::string prefix = std::string("sh -c 'exec \"$@\" ") + c.redirections + "' sh";
            const run_result r = run_tamrik({"-f", path}, prefix);
            EXPECT_EQ(r.status, f.status);
            EXPECT_EQ(r.err, c.stderr_open ? with_path(f.err, path) : "");
            EXPECT_EQ(read_file(path), f.after);
        }
    }
}

// Forty runs of different resolutions at once, as xargs -P starts them when a name repeats,
// every second one with each of its writes held back 3 ms. Without one run at a time per
// file, X and Y end up from different runs.
TEST(environment_test, runs_at_once_on_one_file_take_turns) {
    ASSERT_EQ(std::system("strace -V >/dev/null 2>&1"), 0) << "strace is needed to slow the writes";
    constexpr int runs = 40;
    constexpr int rounds = 10;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const scratch_dir dir;
        const std::string path = dir.file("scan.tif");
        write_file(path, good_file());
        std::string script;
        for (int i = 0; i < runs; ++i) {
            const std::string slow =
                i % 2 ? under_strace("-e inject=write,pwrite64:delay_enter=3000") + " " : "";
            script += "(" + slow + program_under_test() + " -d " + std::to_string(1000 + i) + " -f '" +
                      path + "' 2>" + dir.file("err" + std::to_string(i)) + "; echo $? >" +
                      dir.file("status" + std::to_string(i)) + ") &\n";
        }
        script += "wait\n";
        ASSERT_EQ(run_script(dir, script), 0);

        for (int i = 0; i < runs; ++i) {
            EXPECT_EQ(slurp(dir.file("status" + std::to_string(i))), "0\n") << "run " << i;
            EXPECT_EQ(slurp(dir.file("err" + std::to_string(i))), "") << "run " << i;
        }
        const bytes after = read_file(path);
        const int32_t x = int32_t(load_u32_le(&after[200]));
        EXPECT_GE(x, 1000);
        EXPECT_LT(x, 1000 + runs);
        EXPECT_EQ(after, patched(good_file(), x));
    }
}

// A run that waits longer than a run takes is stuck behind something else: past the bound it
// refuses the file untouched and says so, instead of hanging a batch.
TEST(environment_test, a_file_locked_too_long_is_refused_untouched) {
    const scratch_dir dir;
    const std::string path = dir.file("scan.tif");
    write_file(path, good_file());
    const int held = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const run_result r = run_tamrik({"-f", path});
    close(held);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tamrik: " + path +
                         ": still locked by another program after 5 seconds; file left unchanged\n");
    EXPECT_EQ(read_file(path), good_file());
}

// What the holder of a read lease does when the kernel tells it that another open wants the
// file, as Samba with kernel oplocks and an NFS server with read delegations hold them.
enum class lease_holding {
    lets_go_a_second_after_the_break,
    holds_on,  // until the test ends it, past the wait and before the kernel breaks the lease
};

// A child process that takes a lease on the file (F_RDLCK or F_WRLCK) and keeps it as told.
// The child only makes plain system calls, as a child of a process with threads must.
struct lease {
    pid_t child = -1;
    int error = 0;  // why the lease could not be taken, or 0
    lease(const std::string& path, int type, lease_holding holding) {
        int told[2];
        if (pipe(told) != 0) {
            error = errno;
            return;
        }
        child = fork();
        if (child == 0) {
            // The break comes as SIGIO, which would end the child: it is waited for instead.
            sigset_t io;
            sigemptyset(&io);
            sigaddset(&io, SIGIO);
            sigprocmask(SIG_BLOCK, &io, nullptr);
            const int fd = open(path.c_str(), O_RDONLY);
            int taken = fd >= 0 && fcntl(fd, F_SETLEASE, type) == 0 ? 0 : errno;
            if (write(told[1], &taken, sizeof taken) != ssize_t(sizeof taken) || taken != 0) _exit(1);
            const timespec ten_seconds{10, 0};
            if (holding == lease_holding::holds_on) {
                nanosleep(&ten_seconds, nullptr);
            } else if (sigtimedwait(&io, nullptr, &ten_seconds) == SIGIO) {
                const timespec a_second{1, 0};
                nanosleep(&a_second, nullptr);
                fcntl(fd, F_SETLEASE, F_UNLCK);
            }
            _exit(0);
        }
        close(told[1]);
        if (child < 0 || read(told[0], &error, sizeof error) != ssize_t(sizeof error)) error = child < 0 ? errno : EIO;
        close(told[0]);
    }
    ~lease() {
        if (child <= 0) return;
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
};

struct lease_case {
    const char* name;
    int type;
    lease_holding holding;
    int status;
    std::string err;  // "@" stands for the file's path
    bool set;
};

const lease_case lease_cases[] = {
    {"read lease, let go a second after the break", F_RDLCK, lease_holding::lets_go_a_second_after_the_break,
     0, "", true},
    {"read lease, held on", F_RDLCK, lease_holding::holds_on, 1,
     "tamrik: @: still under another program's lease after 5 seconds; file left unchanged\n", false},
    // Broken by the dry run's open already, which then waits too.
    {"write lease, let go a second after the break", F_WRLCK, lease_holding::lets_go_a_second_after_the_break,
     0, "", true},
};

// The opens never block, so a lease refuses them at once, where the holder lets go once the
// kernel tells it: it is waited for as a lock is, and refused untouched past the bound. An
// open for reading does not break a read lease, so the dry run cannot see that one.
TEST(environment_test, a_file_under_another_programs_lease_is_waited_for) {
    int break_seconds = 0;
    std::ifstream("/proc/sys/fs/lease-break-time") >> break_seconds;
    ASSERT_GT(break_seconds, 6) << "the kernel would break a held lease before tamrik gives up";
    for (const lease_case& c : lease_cases) {
        SCOPED_TRACE(c.name);
        const scratch_dir dir;
        const std::string path = dir.file("scan.tif");
        write_file(path, good_file());
        const lease held(path, c.type, c.holding);
        ASSERT_EQ(held.error, 0) << "cannot take a lease: " << std::strerror(held.error)
                                 << " (it needs root or the file's owner)";
        const run_result dry = run_tamrik({"-n", "-f", path});
        EXPECT_EQ(dry.status, 0);
        EXPECT_EQ(dry.out, path + "\twould-set\t72/1\t72/1\t3\tdpi=182.88\n");
        const run_result r = run_tamrik({"-f", path});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, with_path(c.err, path));
        EXPECT_EQ(read_file(path), c.set ? patched(good_file(), 300) : good_file());
    }
}

// The file is changed by another program after tamrik read it and before it writes. The gap
// is widened from outside: strace holds back the return of each of tamrik's reads by 300 ms,
// and the change is made as soon as inotify shows the last read, so that it falls between the
// decision and the check before the first write.
struct change_case {
    const char* name;
    bytes changed_to;
};

// The header, the directory and the two rationals all lie in the first read, the file's head.
constexpr int reads_of_a_run = 1;

// Waits for n reads of the file that watch is on; false when they do not come in time.
bool await_reads(int watch, int n) {
    alignas(inotify_event) char events[64 * sizeof(inotify_event)];
    for (int seen = 0; seen < n;) {
        pollfd ready{watch, POLLIN, 0};
        if (poll(&ready, 1, 10000) != 1) return false;
        const ssize_t got = read(watch, events, sizeof events);
        if (got <= 0) return false;
        for (ssize_t at = 0; at < got; ++seen)
            at += ssize_t(sizeof(inotify_event) + reinterpret_cast<inotify_event*>(events + at)->len);
    }
    return true;
}

TEST(environment_test, a_file_changed_after_the_decision_is_refused_untouched) {
    ASSERT_EQ(std::system("strace -V >/dev/null 2>&1"), 0) << "strace is needed to widen the gap";
    const bytes good = good_file();
    bytes rewritten = good;
    put32(rewritten, 100, 0xDEADBEEF);
    const change_case cases[] = {
        {"truncated", bytes(good.begin(), good.begin() + 150)},
        {"rewritten in place", rewritten},
    };
    for (const change_case& c : cases) {
        SCOPED_TRACE(c.name);
        const scratch_dir dir;
        const std::string path = dir.file("scan.tif");
        write_file(path, good_file());
        const int watch = inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, path.c_str(), IN_ACCESS), 0);

        const std::string command = under_strace("-e inject=pread64:delay_exit=300000") + " " +
                                    program_under_test() + " -f '" + path + "' 2>" +
                                    dir.file("err") + "; echo $?";
        FILE* run = popen(command.c_str(), "r");
        ASSERT_NE(run, nullptr);
        const bool read_seen = await_reads(watch, reads_of_a_run);
        write_file(path, c.changed_to);
        char status[16] = {};
        const bool got_status = std::fgets(status, sizeof status, run) != nullptr;
        pclose(run);
        close(watch);

        ASSERT_TRUE(read_seen) << "tamrik did not read the file " << reads_of_a_run << " times";
        ASSERT_TRUE(got_status);
        EXPECT_STREQ(status, "1\n");
        EXPECT_EQ(slurp(dir.file("err")),
                  "tamrik: " + path + ": changed while being read; file left unchanged\n");
        EXPECT_EQ(read_file(path), c.changed_to);
    }
}

// Writes content, leaving as holes the 4 KiB pages given; the holes read as zeros.
void write_sparse(const std::string& path, bytes content, const std::set<size_t>& hole_pages) {
    for (size_t page : hole_pages)
        std::fill(content.begin() + long(page * 4096), content.begin() + long(page * 4096 + 4096), 0);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    for (size_t page = 0; page * 4096 < content.size(); ++page) {
        if (hole_pages.count(page)) continue;
        std::fseek(f, long(page * 4096), SEEK_SET);
        std::fwrite(&content[page * 4096], 1, 4096, f);
    }
    std::fclose(f);
    ASSERT_EQ(truncate(path.c_str(), off_t(content.size())), 0);
}

struct full_disk_case {
    const char* name;
    uint32_t x_at;  // the page at 4096 and the one at 8192 are holes
};

const full_disk_case full_disk_cases[] = {
    {"X in a hole", 8192},
    {"X across an allocated page and a hole", 4092},
};

// Writing into a hole needs a new page, which a full file system does not have: the run must
// fail before the first byte, not part-way through a field. Mounting needs root, as CI is.
TEST(environment_test, a_full_disk_leaves_the_file_as_it_was) {
    for (const full_disk_case& c : full_disk_cases)
        for (const bool listed : {false, true}) {
            SCOPED_TRACE(c.name + std::string(listed ? ", on a worker of a list run" : ""));
            const scratch_dir dir;
            const scratch_tmpfs fs(dir.path);
            ASSERT_TRUE(fs.mounted) << "cannot mount a tmpfs on " << dir.path << ": " << std::strerror(errno)
                                    << " (this test needs root)";
            bytes b = make_tiff({{282, t_rational, 1, c.x_at}, {283, t_rational, 1, 12288}, {296, t_short, 1, 3}},
                                16384);
            const std::string path = fs.path + "/scan.tif";
            write_sparse(path, b, {1, 2});
            const bytes before = read_file(path);
            // Long enough for the workers to start, as a run with -j starts on its own thread,
            // and kept off the small file system.
            const scratch_dir list_dir;
            const std::string list = list_dir.file("list.txt");
            std::string names;
            for (int i = 0; i < 10000; ++i) names += path + "\n";
            write_file(list, bytes(names.begin(), names.end()));
            ASSERT_TRUE(fs.fill());

            const std::string failed = "tamrik: " + path + ": cannot write: No space left on device\n";
            const run_result r = listed ? run_tamrik({"-j", "4", "-l", list}) : run_tamrik({"-f", path});
            std::string all_failed;
            for (int i = 0; i < 10000; ++i) all_failed += failed;
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, listed ? all_failed + "tamrik: 0 set, 10000 not set\n" : failed);
            EXPECT_EQ(read_file(path), before);
        }
}

struct access_case {
    const char* name;
    std::vector<std::string> options;  // before -f
    bool set_already;
    bool owned_by_nobody;  // the file's owner is 65534, not root
    const char* user;      // a command prefix that runs tamrik as another user, or ""
    bool atime_kept;       // O_NOATIME is allowed: to the owner, and to root with CAP_FOWNER
};

const char* const as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";
const char* const as_root_without_fowner = "setpriv --inh-caps=-fowner --bounding-set=-fowner";

const access_case access_cases[] = {
    {"-n", {"-n"}, false, false, "", true},
    {"-n, already set", {"-n"}, true, false, "", true},
    {"a run over a file already set", {}, true, false, "", true},
    {"-n -a", {"-n", "-a"}, false, false, "", true},
    {"-n by the file's owner", {"-n"}, false, true, as_nobody, true},
    {"a run over a file already set, by its owner", {}, true, true, as_nobody, true},
    // Where the system refuses O_NOATIME, the run goes on without it.
    {"-n by another user", {"-n"}, false, false, as_nobody, false},
    {"a run over a file already set, by another user", {}, true, false, as_nobody, false},
    {"-n by root without CAP_FOWNER", {"-n"}, false, true, as_root_without_fowner, false},
    {"a run over a file already set, by root without CAP_FOWNER", {}, true, true, as_root_without_fowner, false},
};

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// A run that writes nothing reads the file all the same, which under strictatime moves its
// access time; opened with O_NOATIME, all three times stay where the system allows it. A
// tmpfs of the test's own has strictatime whatever the system's mounts have.
TEST(environment_test, a_run_that_writes_nothing_keeps_the_access_time) {
    for (const access_case& c : access_cases) {
        SCOPED_TRACE(c.name);
        const scratch_dir dir;
        const scratch_tmpfs fs(dir.path, MS_STRICTATIME);
        ASSERT_TRUE(fs.mounted) << "cannot mount a tmpfs on " << dir.path << ": " << std::strerror(errno)
                                << " (this test needs root)";
        ASSERT_EQ(chmod(fs.path.c_str(), 0777), 0);
        const std::string path = fs.path + "/scan.tif";
        const bytes content = c.set_already ? patched(good_file(), 300) : good_file();
        write_file(path, content);
        ASSERT_EQ(chmod(path.c_str(), 0666), 0);
        ASSERT_EQ(chown(path.c_str(), c.owned_by_nobody ? 65534 : 0, c.owned_by_nobody ? 65534 : 0), 0);
        // Long ago, so that any read moves it.
        const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        struct stat before {};
        ASSERT_EQ(stat(path.c_str(), &before), 0);

        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-f", path});
        const run_result r = run_tamrik(args, c.user);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(same_time(after.st_atim, before.st_atim), c.atime_kept);
        EXPECT_TRUE(same_time(after.st_mtim, before.st_mtim));
        EXPECT_TRUE(same_time(after.st_ctim, before.st_ctim));
        // The mount does move the access time of a read.
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        EXPECT_EQ(read_file(path), content);
        struct stat read_since {};
        ASSERT_EQ(stat(path.c_str(), &read_since), 0);
        EXPECT_FALSE(same_time(read_since.st_atim, before.st_atim)) << "the tmpfs keeps access times of reads";
    }
}

}  // namespace

#endif
