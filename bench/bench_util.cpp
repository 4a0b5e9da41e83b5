// bench_util.cpp - what the benchmark's parts share: the test files, running and timing
// programs, and the figures.
#include "bench_util.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/tiff_builder.h"

// Writes test TIFFs, starts programs on them, and turns their times, memory use and system calls
// into table text. A timed job goes through spawn() and wait4() into a run_time, add_run() appends
// that to a series, and the ratio functions compare two series index by index, so both must gain
// one entry per round. A failed measurement travels as -1 and is filtered out before a median is
// taken; the formatting functions show it as "-". Commands whose output is wanted go through a
// shell instead, which limits the quotes their arguments may hold.
extern char** environ;

// All positions are worked out before a byte is written, since the header and directory point
// forward. For 100 x 100 pixels in strips of 64 rows, with resolution, no gap and the directory
// last: pixels at 8, strip offsets at 10008, counts at 10016, rationals at 10024 and 10032,
// directory at 10040.
void write_tiff(const std::string& path, const test_file& f) {
    // Rounds up, so a short last strip counts: 100 rows in strips of 64 give 163 / 64 = 2. Height
    // and rows_per_strip must both be above zero, as the gap sum below takes strips - 1.
    const uint32_t strips = (f.height + f.rows_per_strip - 1) / f.rows_per_strip;
    // The strips with the gaps between them.
    const uint64_t pixels = uint64_t(f.width) * f.height + uint64_t(f.strip_gap) * (strips - 1);
    // Must equal the number of entries put in the directory below, because dir_size and every
    // position after the directory depend on it.
    const uint32_t entries = f.resolution ? 12 : 9;
    // A 2-byte entry count, 12 bytes an entry and a 4-byte link to the next directory: 114 bytes
    // for 9 entries, 150 for 12.
    const uint32_t dir_size = 2 + 12 * entries + 4;
    const uint32_t rationals_size = f.resolution ? 16 : 0;
    // Each strip takes 4 bytes in the offset table and 4 in the count table; the two rationals
    // take 8 bytes each.
    const uint32_t tables_size = 8 * strips + rationals_size;
    // Scanners put the directory first; most other writers put it after the pixels.
    const uint64_t pixels_at = f.directory_first ? 8 + dir_size + tables_size : 8;
    // Offsets in this TIFF form are 32 bits wide, so the whole layout has to stay below 4 GiB.
    const uint32_t offsets_at = uint32_t(f.directory_first ? 8 + dir_size : 8 + pixels);
    const uint32_t counts_at = offsets_at + 4 * strips;
    const uint32_t x_at = counts_at + 4 * strips;
    const uint32_t y_at = x_at + 8;
    const uint32_t dir_at = f.directory_first ? 8 : x_at + rationals_size;

    // The directory and the tables, as they lie from the first of them on.
    const uint32_t meta_at = std::min(dir_at, offsets_at);
    // Positions in t are relative to meta_at, while the values stored in it are absolute file
    // offsets; hence the subtraction in each put call.
    bytes t;
    for (uint32_t s = 0; s < strips; ++s) {
        // The last strip holds what is left: with 100 rows in strips of 64, the second gets
        // min(64, 36) = 36 rows.
        const uint32_t rows = std::min(f.rows_per_strip, f.height - s * f.rows_per_strip);
        put32(t, offsets_at - meta_at + 4 * s,
              uint32_t(pixels_at + uint64_t(s) * (uint64_t(f.rows_per_strip) * f.width + f.strip_gap)));
        put32(t, counts_at - meta_at + 4 * s, rows * f.width);
    }
    // TIFF stores a value that fits in 4 bytes in the entry itself, so a single strip's offset and
    // length go there directly instead of the position of a table. With one strip there is no gap,
    // and pixels is exactly that strip's length.
    const bool one_strip = strips == 1;
    // Each entry is tag, type, count, then value or offset. Tags must ascend, as TIFF requires.
    std::vector<entry_spec> directory = {{256, 4, 1, f.width},
                                         {257, 4, 1, f.height},
                                         {258, 3, 1, 8},
                                         {259, 3, 1, 1},
                                         {262, 3, 1, 1},
                                         {273, 4, strips, one_strip ? uint32_t(pixels_at) : offsets_at},
                                         {277, 3, 1, 1},
                                         {278, 4, 1, f.rows_per_strip},
                                         {279, 4, strips, one_strip ? uint32_t(pixels) : counts_at}};
    if (f.resolution) {
        // A rational is a numerator followed by a denominator, here 72 over 1.
        put32(t, x_at - meta_at, old_resolution);
        put32(t, x_at - meta_at + 4, 1);
        put32(t, y_at - meta_at, old_resolution);
        put32(t, y_at - meta_at + 4, 1);
        // These tags are higher than those already present, so appending keeps the order.
        directory.insert(directory.end(), {{282, 5, 1, x_at}, {283, 5, 1, y_at}, {296, 3, 1, 3}});
    }
    put_directory(t, dir_at - meta_at, directory);

    // The 8-byte header: little-endian mark, the TIFF number 42 and the directory's offset. The 8
    // in the positions above is this length.
    bytes head = {'I', 'I'};
    put16(head, 2, 42);
    put32(head, 4, dir_at);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
    const auto write_meta = [&] { out.write(reinterpret_cast<const char*>(t.data()), std::streamsize(t.size())); };
    if (f.directory_first) write_meta();
    if (f.sparse) {
        // Seeking past the end writes nothing; with the directory last, the metadata written next
        // fixes the length and leaves the hole behind it.
        out.seekp(std::streamoff(pixels_at + pixels));
    } else {
        std::vector<char> chunk(1 << 20);
        // Fills the gaps between strips too, as pixels includes them. The step is a full chunk
        // even after a short last write, which just ends the loop.
        for (uint64_t done = 0; done < pixels; done += chunk.size()) {
            const size_t n = size_t(std::min<uint64_t>(chunk.size(), pixels - done));
            // The value depends on the position in the pixel data, not in the chunk, so the
            // pattern runs on across chunks and is the same in every run.
            for (size_t i = 0; i < n; ++i) chunk[i] = char((done + i) * 131 / 997);
            out.write(chunk.data(), std::streamsize(n));
        }
    }
    if (!f.directory_first) write_meta();
    // A sparse file with its directory first ends in a hole; the last byte gives it its length.
    if (f.sparse && f.directory_first) {
        out.seekp(std::streamoff(pixels_at + pixels - 1));
        out.put('\0');
    }
    // A stream stays failed once an operation fails, so this one test also catches a failed open.
    if (!out) {
        std::fprintf(stderr, "bench: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

bool on_path(const std::string& program) {
    // getenv gives null when PATH is unset; the empty string then yields no directories and the
    // answer is false.
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

// A sparse file reports its full length, holes included. An empty file and one that cannot be
// examined both give 0.
uint64_t file_size_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

long long bytes_differing(const std::string& a, const std::string& b) {
    // cmp -l prints one line per differing byte, so the line count is the answer. Neither path may
    // hold a single quote, which would end the shell's quoting.
    const std::string cmd = "cmp -l '" + a + "' '" + b + "' 2>/dev/null | wc -l";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return -1;
    long long n = -1;
    if (std::fscanf(p, "%lld", &n) != 1) n = -1;
    pclose(p);
    return n;
}

bool copy_file(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    // Inserting no characters sets the stream's fail bit, so copying an empty file returns false
    // although to has been created.
    out << in.rdbuf();
    return in && out;
}

namespace {

// Starts argv as run() describes; 0 when it started.
int spawn(const command& argv, const std::string& input, pid_t& pid) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These opens happen in the child, so this process keeps its own standard streams.
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The pointers refer to argv's own strings, which outlive the call. The list must end in null,
    // and argv needs at least the program's name.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Looks the program up on PATH, and returns an error number rather than setting errno.
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned;
}

double seconds_of(const timeval& t) {
    return double(t.tv_sec) + double(t.tv_usec) * 1e-6;
}

}  // namespace

int run(const command& argv, const std::string& input) {
    pid_t pid = 0;
    if (spawn(argv, input, pid) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal has no exit status, so it becomes -1, the same as one that never
    // started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

run_time timed_run_of(const command& argv, const std::string& input) {
    // Taken before the spawn, so the wall time includes creating the process.
    const double start = now();
    pid_t pid = 0;
    if (spawn(argv, input, pid) != 0) return {};
    int status = 0;
    rusage usage{};
    // The child's own usage, its children's included, whatever else this process waits for.
    if (wait4(pid, &status, 0, &usage) != pid) return {};
    const double wall = now() - start;
    // A program that fails early would look fast, so its time is thrown away; {} carries the -1
    // defaults.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    return {wall, seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime)};
}

// Both vectors grow together, so one index means the same round in each. A round sat out still
// needs an entry, a default run_time, or later pairs would shift.
void add_run(run_series& s, const run_time& t) {
    s.wall.push_back(t.wall);
    s.cpu.push_back(t.cpu);
}

bool peer_runs_in(int round, int rounds, int peer_runs) {
    // Capped at rounds so that no two runs fall in one round. With 11 rounds and 3 peer runs, the
    // test below picks 11 / 6 = 1, 33 / 6 = 5 and 55 / 6 = 9; with as many runs as rounds it picks
    // each round.
    const int runs = std::min(peer_runs, rounds);
    // The k-th run lies in the middle of the k-th of runs equal stretches of rounds.
    for (int k = 0; k < runs; ++k)
        if ((2 * k + 1) * rounds / (2 * runs) == round) return true;
    return false;
}

// Drops the -1 entries first, which would otherwise pull the median down; when none remain,
// median() gives -1.
double median_of_runs(const std::vector<double>& runs) {
    std::vector<double> ran;
    for (double t : runs)
        if (t > 0) ran.push_back(t);
    return median(ran);
}

std::string floor_waited(const run_series& floor, const run_series& tamrik, double files) {
    // Off the CPU as a share of the run: the wall time over the CPU time, round by round.
    const double floor_off = paired_ratio(floor.wall, floor.cpu);
    const double tamrik_off = paired_ratio(tamrik.wall, tamrik.cpu);
    // A ratio of -1 means no usable pair, so nothing is said. The floor must exceed tamrik by over
    // a tenth: at 1.20 for tamrik, the limit is 1.32, so 1.30 stays silent and 1.50 gives the
    // note.
    if (floor_off <= 0 || tamrik_off <= 0 || floor_off <= 1.10 * tamrik_off) return "";
    char text[200];
    std::snprintf(text, sizeof text,
                  "; the floor waited: %.1f µs wall against %.1f µs CPU a file, tamrik %.1f against %.1f, "
                  "so read the CPU ratio",
                  median_of_runs(floor.wall) / files * 1e6, median_of_runs(floor.cpu) / files * 1e6,
                  median_of_runs(tamrik.wall) / files * 1e6, median_of_runs(tamrik.cpu) / files * 1e6);
    return text;
}

long peak_kib_of(const command& argv, const std::string& scratch) {
    if (access("/usr/bin/time", X_OK) != 0) return -1;
    command timed = {"/usr/bin/time", "-f", "%M", "-o", scratch};
    timed.insert(timed.end(), argv.begin(), argv.end());
    // The exit status is ignored, because time reports a figure for a failed command too.
    run(timed);
    // GNU time puts "Command exited with non-zero status" before the figure when it did.
    const std::string out = slurp(scratch);
    // Takes the last group of digits. From "status 1", a newline and "5312", last is the 2, first
    // is the newline before the 5, and 5312 is returned.
    const size_t last = out.find_last_of("0123456789");
    if (last == std::string::npos) return -1;
    const size_t first = out.find_last_not_of("0123456789", last);
    return std::atol(out.c_str() + (first == std::string::npos ? 0 : first + 1));
}

io_counts traced_io(const command& argv, const std::string& file, const std::string& scratch) {
    io_counts io;
    if (!on_path("strace")) return io;
    // From here on the counts are real, so they start at zero instead of the -1 that stands for no
    // strace.
    io = {0, 0, 0};
    char real[4096];
    // strace -y prints resolved paths, so the name is resolved as well. The closing ">" is left
    // off on purpose: a temporary file whose name starts with this path then matches too.
    const std::string on_file = "<" + std::string(realpath(file.c_str(), real) != nullptr ? real : file.c_str());
    // -f follows child processes; -qq and signal=none keep exit and signal messages out, so that
    // lines can be counted as calls.
    command traced = {"strace", "-f", "-qq", "-y", "-e", "signal=none", "-o", scratch};
    traced.insert(traced.end(), argv.begin(), argv.end());
    run(traced);
    std::stringstream calls(slurp(scratch));
    for (std::string line; std::getline(calls, line);) {
        // A call split across processes shows as "unfinished" and "resumed": count it once.
        if (line.find("resumed>") != std::string::npos) continue;
        // Counted before any filtering, so calls on other files and calls without a printed result
        // are included.
        ++io.syscalls;
        // "PID read(3</path/to/file>, ..., 8) = 8": the call, its descriptor's path, its result.
        const size_t name = line.find_first_not_of("0123456789 ");
        const size_t open = line.find('(');
        // Searched from the right, since the data shown in the arguments may itself contain " = ".
        const size_t eq = line.rfind(" = ");
        if (name == std::string::npos || open == std::string::npos || eq == std::string::npos) continue;
        const std::string call = line.substr(name, open - name);
        // "mmap(NULL, LENGTH, PROT_READ, MAP_PRIVATE, 3</path/to/file>, 0)": ImageMagick maps
        // the file it decodes.
        if (call == "mmap" && line.find(on_file + ">", open) != std::string::npos) {
            // The length is the second argument, just after the first comma: "mmap(NULL, 8192,
            // ..." adds 8192. The match above requires the closing ">", so a temporary file's
            // mappings are not added.
            io.mapped += std::atoll(line.c_str() + line.find(", ", open) + 2);
            continue;
        }
        // Skips the descriptor's digits, so the path must belong to the first argument; a path
        // elsewhere in the line does not count.
        const size_t path_at = line.find_first_not_of("0123456789", open + 1);
        if (path_at == std::string::npos || line.compare(path_at, on_file.size(), on_file) != 0) continue;
        const long long n = std::atoll(line.c_str() + eq + 3);
        // Zero is end of file and a negative result an error; neither moved any bytes.
        if (n <= 0) continue;
        // Matching part of the name takes in variants such as pread64 and readv, and likewise
        // pwrite64 and writev below.
        if (call.find("read") != std::string::npos) io.read += n;
        else if (call.find("write") != std::string::npos) io.written += n;
    }
    return io;
}

// The monotonic clock does not jump when the system time is set. Its origin is arbitrary, so use
// differences between two calls.
double now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A running total, so the cost of one piece of work is the difference between a reading before and
// one after its children were waited for.
double children_cpu() {
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Takes a copy, so sorting leaves the caller's rounds in order for pairing. An even count gives
// the upper middle value, not a mean: 1, 2, 3, 4 gives 3.
double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string ms(double seconds) {
    if (seconds < 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds * 1000);
    return text;
}

// Pairs where either side is not positive are skipped, and a longer series' tail is ignored. For a
// = 2, -1, 3 and b = 1, 1, 2, the ratios are 2 and 1.5, and median() returns 2. No pairs give -1.
double paired_ratio(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> ratios;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] > 0 && b[i] > 0) ratios.push_back(a[i] / b[i]);
    return median(ratios);
}

std::string ratio_text(double r) {
    if (r <= 0) return "-";
    char text[32];
    // Large ratios lose their decimals: 4.567 prints as 4.57, 123.4 as 123.
    std::snprintf(text, sizeof text, r >= 100 ? "%.0f" : "%.2f", r);
    return text;
}

std::string wall_and_cpu_ratio(const run_series& a, const run_series& b) {
    return "wall " + ratio_text(paired_ratio(a.wall, b.wall)) + ", CPU " + ratio_text(paired_ratio(a.cpu, b.cpu));
}


command with_file(const command& c, const std::string& file) {
    command out;
    for (const std::string& a : c) out.push_back(a == "@" ? file : a);
    return out;
}

command with_resolution(const command& c, int resolution) {
    const std::string slot = resolution_slot;
    const std::string value = std::to_string(resolution);
    command out;
    for (std::string a : c) {
        // Repeats until no slot is left, so an argument may hold several. It ends because the
        // number put in cannot contain the slot's text.
        for (size_t at; (at = a.find(slot)) != std::string::npos;) a.replace(at, slot.size(), value);
        out.push_back(a);
    }
    return out;
}

bool peer_found(const bench_options& o, const std::string& program) {
    return !o.no_peers && on_path(program);
}

// Options apply from left to right and a later one wins. One that needs a value but stands last
// matches no branch and ends in the usage text with exit status 2.
bench_options read_args(int argc, char** argv) {
    bench_options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick") {
            o.quick = true;
            // Overwrites an earlier --runs; to combine the two, --runs has to follow --quick.
            o.runs = 11;
            o.peer_runs = 3;
        } else if (a == "--runs" && i + 1 < argc) {
            // atoi gives 0 for text that is not a number, which is raised to 1, so at least one
            // round runs.
            o.runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--peer-runs" && i + 1 < argc) {
            o.peer_runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--work" && i + 1 < argc) {
            o.work = argv[++i];
        } else if (a == "--every-copy") {
            o.every_copy_only = true;
        } else if (a == "--jobs") {
            o.jobs_only = true;
        } else if (a == "--jpeg") {
            o.jpeg_only = true;
        } else if (a == "--png") {
            o.png_only = true;
        } else if (a == "--grow") {
            o.grow_only = true;
        } else if (a == "--job-rounds" && i + 1 < argc) {
            o.job_rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--directories") {
            o.directories_only = true;
        } else if (a == "--no-peers") {
            o.no_peers = true;
        } else if (a == "--against" && i + 1 < argc) {
            o.against = argv[++i];
        } else {
            std::fputs("usage: tamrik_bench [--quick] [--every-copy] [--jobs] [--jpeg] [--png] [--grow]\n"
                       "                    [--directories] [--no-peers] [--runs N] [--peer-runs N]\n"
                       "                    [--job-rounds N] [--against PROGRAM] [--work DIR]\n"
                       "  --quick        the 8 KiB file only, few runs (what CI checks)\n"
                       "  --every-copy   only the runs of -a\n"
                       "  --jobs         only the runs of -j: 2,000 files of 4 MiB (8 GiB in the work folder\n"
                       "                 while it runs), 10,000 of 8 KiB, a list of 1,000,000 names\n"
                       "  --job-rounds   pairs of each run of -j with the serial run (15)\n"
                       "  --jpeg         only -a on a 20-megapixel JPEG, next to a TIFF of the same metadata,\n"
                       "                 exiftool and mogrify; --runs rounds, the peers in --peer-runs\n"
                       "  --png          only -a on a PNG of about 100 MB, as Pillow and ImageMagick cut it,\n"
                       "                 next to one of 10 KB, a TIFF of the same metadata, exiftool and\n"
                       "                 mogrify; --runs rounds, the peers in --peer-runs\n"
                       "  --grow         only -g on a page of 10,000 strips without a resolution, in a file\n"
                       "                 of about 100 MB and one of about 1 MB, next to tiffset and exiftool;\n"
                       "                 --runs rounds, the peers in --peer-runs, each run on a fresh copy\n"
                       "  --directories  only the directory sizes and the lists of one kind of file,\n"
                       "                 --runs rounds of each\n"
                       "  --no-peers     tamrik and the floors alone, to compare two builds of tamrik\n"
                       "  --against      only this build next to another tamrik, in turn: one file, one file\n"
                       "                 under -a and a list of 1,000 files, --runs rounds of each\n",
                       stderr);
            std::exit(2);
        }
    }
    return o;
}


std::string figure(long long n) {
    return n < 0 ? "-" : std::to_string(n);
}

std::string length_change(uint64_t before, uint64_t after) {
    if (after == before) return "same";
    // Made signed before subtracting, as an unsigned difference would wrap when the file shrank.
    // From 1000 to 1012 gives "+12"; the other way, to_string supplies the minus.
    const long long d = static_cast<long long>(after) - static_cast<long long>(before);
    return (d > 0 ? "+" : "") + std::to_string(d);
}

std::string read_text(const io_counts& io) {
    if (io.mapped <= 0) return figure(io.read);
    return figure(io.read) + " (and " + std::to_string(io.mapped) + " mapped)";
}

std::string output_of(const command& argv) {
    std::string line;
    // Single quotes keep the shell from expanding or splitting an argument.
    for (const std::string& a : argv) line += "'" + a + "' ";
    FILE* p = popen((line + "2>/dev/null").c_str(), "r");
    if (p == nullptr) return "";
    std::string out;
    char buffer[4096];
    // Appends by length, so zero bytes in the output survive. The exit status is not passed on: a
    // failed command gives whatever it printed.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
    return out;
}

// Empty lines are kept, so positions match the output's lines: "a", newline, newline, "b" gives
// "a" and "".
std::vector<std::string> lines_of(const std::string& out) {
    std::vector<std::string> v;
    size_t from = 0;
    for (size_t at; (at = out.find('\n', from)) != std::string::npos; from = at + 1)
        v.push_back(out.substr(from, at - from));
    return v;
}
