// bench.cpp - measures tamrik next to the floor and the tools people would use instead, on
// files it makes itself: wall time, peak memory, system calls, bytes read and written, and
// what each tool did to the file.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tiff_builder.h"

extern char** environ;

namespace {

struct test_file {
    std::string name;
    std::string file_name;
    uint32_t width;
    uint32_t height;
    uint32_t rows_per_strip;
    bool sparse;  // the pixel data is left as a hole
};

const test_file test_files[] = {
    {"8 KiB", "small.tif", 64, 128, 128, false},
    {"256 MiB", "real-256m.tif", 16384, 16384, 64, false},
    {"4 GiB sparse", "sparse-4g.tif", 65536, 65535, 64, true},
};

constexpr uint32_t old_resolution = 72;
constexpr int new_resolution = 300;

// An uncompressed 8-bit grey TIFF laid out as common writers lay it out: the header, the
// pixel strips, then the strip tables, the two rationals and the directory at the very end.
// ResolutionUnit is centimetre, so that a rewrite changes it too.
void write_tiff(const std::string& path, const test_file& f) {
    const uint64_t pixels = uint64_t(f.width) * f.height;
    const uint32_t strips = (f.height + f.rows_per_strip - 1) / f.rows_per_strip;
    const uint64_t tail = 8 + pixels;
    const uint32_t offsets_at = uint32_t(tail);
    const uint32_t counts_at = offsets_at + 4 * strips;
    const uint32_t x_at = counts_at + 4 * strips;
    const uint32_t y_at = x_at + 8;
    const uint32_t dir_at = y_at + 8;

    bytes t;
    for (uint32_t s = 0; s < strips; ++s) {
        const uint32_t rows = std::min(f.rows_per_strip, f.height - s * f.rows_per_strip);
        put32(t, 4 * s, uint32_t(8 + uint64_t(s) * f.rows_per_strip * f.width));
        put32(t, 4 * (strips + s), rows * f.width);
    }
    put32(t, x_at - offsets_at, old_resolution);
    put32(t, x_at - offsets_at + 4, 1);
    put32(t, y_at - offsets_at, old_resolution);
    put32(t, y_at - offsets_at + 4, 1);
    const bool one_strip = strips == 1;
    put_directory(t, dir_at - offsets_at,
                  {{256, 4, 1, f.width},
                   {257, 4, 1, f.height},
                   {258, 3, 1, 8},
                   {259, 3, 1, 1},
                   {262, 3, 1, 1},
                   {273, 4, strips, one_strip ? 8 : offsets_at},
                   {277, 3, 1, 1},
                   {278, 4, 1, f.rows_per_strip},
                   {279, 4, strips, one_strip ? uint32_t(pixels) : counts_at},
                   {282, 5, 1, x_at},
                   {283, 5, 1, y_at},
                   {296, 3, 1, 3}});

    bytes head = {'I', 'I'};
    put16(head, 2, 42);
    put32(head, 4, dir_at);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
    if (f.sparse) {
        out.seekp(std::streamoff(tail));
    } else {
        std::vector<char> chunk(1 << 20);
        for (uint64_t done = 0; done < pixels; done += chunk.size()) {
            const size_t n = size_t(std::min<uint64_t>(chunk.size(), pixels - done));
            for (size_t i = 0; i < n; ++i) chunk[i] = char((done + i) * 131 / 997);
            out.write(chunk.data(), std::streamsize(n));
        }
    }
    out.write(reinterpret_cast<const char*>(t.data()), std::streamsize(t.size()));
    if (!out) {
        std::fprintf(stderr, "bench: cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

uint64_t file_size_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

using command = std::vector<std::string>;

struct tool {
    std::string name;
    std::vector<command> commands;  // "@" stands for the file
    bool on_sparse;                 // whether it runs on the 4 GiB file
};

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');)
        if (access((dir + "/" + program).c_str(), X_OK) == 0) return true;
    return false;
}

command with_file(const command& c, const std::string& file) {
    command out;
    for (const std::string& a : c) out.push_back(a == "@" ? file : a);
    return out;
}

// Runs argv with standard input, output and error on /dev/null; returns the exit status.
int run(const command& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double now() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// One run of a tool: all its commands, one after the other. Returns seconds, or -1 when a
// command failed.
double timed_run(const tool& t, const std::string& file) {
    const double start = now();
    for (const command& c : t.commands)
        if (run(with_file(c, file)) != 0) return -1;
    return now() - start;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Peak resident memory in KiB as GNU time reports it (%M), the largest over the commands.
long peak_kib(const tool& t, const std::string& file, const std::string& scratch) {
    if (access("/usr/bin/time", X_OK) != 0) return -1;
    long peak = 0;
    for (const command& c : t.commands) {
        command timed = {"/usr/bin/time", "-f", "%M", "-o", scratch};
        const command inner = with_file(c, file);
        timed.insert(timed.end(), inner.begin(), inner.end());
        run(timed);
        peak = std::max(peak, std::atol(slurp(scratch).c_str()));
    }
    return peak;
}

struct io_counts {
    long syscalls = -1;
    long long read = -1;
    long long written = -1;
};

// System calls, and the bytes read and written on the file itself (a temporary file beside
// it, as exiftool writes, included), from one strace -y run over all the tool's commands and
// their children.
io_counts trace(const tool& t, const std::string& file, const std::string& scratch) {
    io_counts io;
    if (!on_path("strace")) return io;
    io = {0, 0, 0};
    char real[4096];
    const std::string on_file = "<" + std::string(realpath(file.c_str(), real) != nullptr ? real : file.c_str());
    for (const command& c : t.commands) {
        command traced = {"strace", "-f", "-qq", "-y", "-e", "signal=none", "-o", scratch};
        const command inner = with_file(c, file);
        traced.insert(traced.end(), inner.begin(), inner.end());
        run(traced);
        std::stringstream calls(slurp(scratch));
        for (std::string line; std::getline(calls, line);) {
            // A call split across processes shows as "unfinished" and "resumed": count it once.
            if (line.find("resumed>") != std::string::npos) continue;
            ++io.syscalls;
            // "PID read(3</path/to/file>, ..., 8) = 8": the call, its descriptor's path, its result.
            const size_t name = line.find_first_not_of("0123456789 ");
            const size_t open = line.find('(');
            const size_t eq = line.rfind(" = ");
            if (name == std::string::npos || open == std::string::npos || eq == std::string::npos)
                continue;
            const size_t path_at = line.find_first_not_of("0123456789", open + 1);
            if (path_at == std::string::npos || line.compare(path_at, on_file.size(), on_file) != 0)
                continue;
            const std::string call = line.substr(name, open - name);
            const long long n = std::atoll(line.c_str() + eq + 3);
            if (n <= 0) continue;
            if (call.find("read") != std::string::npos) io.read += n;
            else if (call.find("write") != std::string::npos) io.written += n;
        }
    }
    return io;
}

long long bytes_differing(const std::string& a, const std::string& b) {
    const std::string cmd = "cmp -l '" + a + "' '" + b + "' 2>/dev/null | wc -l";
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return -1;
    long long n = -1;
    if (std::fscanf(p, "%lld", &n) != 1) n = -1;
    pclose(p);
    return n;
}

struct result {
    std::string tool;
    double median = -1;
    long peak = -1;
    io_counts io;
    uint64_t length_before = 0;
    uint64_t length_after = 0;
    long long differing = -1;
    bool failed = false;  // the first run, on a fresh copy
    int failed_runs = 0;  // of the timed runs, which go on on the same copy
    int runs = 0;
};

double median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

std::string figure(long long n) {
    return n < 0 ? "-" : std::to_string(n);
}

std::string ms(double seconds) {
    if (seconds < 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", seconds * 1000);
    return text;
}

std::string ratio(double a, double b) {
    if (a <= 0 || b <= 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", a / b);
    return text;
}

struct options {
    std::string work = "bench-work";
    int runs = 101;
    int peer_runs = 11;
    bool quick = false;
};

options read_args(int argc, char** argv) {
    options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quick") {
            o.quick = true;
            o.runs = 11;
            o.peer_runs = 3;
        } else if (a == "--runs" && i + 1 < argc) {
            o.runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--peer-runs" && i + 1 < argc) {
            o.peer_runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--work" && i + 1 < argc) {
            o.work = argv[++i];
        } else {
            std::fputs("usage: tamrik_bench [--quick] [--runs N] [--peer-runs N] [--work DIR]\n"
                       "  --quick  the 8 KiB file only, few runs (what CI checks)\n",
                       stderr);
            std::exit(2);
        }
    }
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    const options o = read_args(argc, argv);
    mkdir(o.work.c_str(), 0755);
    const std::string scratch = o.work + "/measure.txt";
    const std::string n = std::to_string(new_resolution);

    std::vector<tool> tools = {
        {"floor", {{TAMRIK_FLOOR, n, "@"}}, true},
        {"floor+guards", {{TAMRIK_FLOOR_GUARDED, n, "@"}}, true},
        {"tamrik", {{TAMRIK_PROGRAM, "-d", n, "-f", "@"}}, true},
    };
    if (on_path("tiffset"))
        tools.push_back({"tiffset",
                         {{"tiffset", "-s", "282", n, "@"}, {"tiffset", "-s", "283", n, "@"},
                          {"tiffset", "-s", "296", "2", "@"}},
                         true});
    if (on_path("exiftool"))
        tools.push_back({"exiftool",
                         {{"exiftool", "-overwrite_original", "-XResolution=" + n,
                           "-YResolution=" + n, "-ResolutionUnit=inches", "@"}},
                         false});
    const tool minimal{"minimal C++", {{TAMRIK_MINIMAL}}, true};

    std::printf("tamrik benchmark: %d runs of the floors and tamrik, %d of the others, alternating\n",
                o.runs, o.peer_runs);
    std::printf("peers found: tiffset %s, exiftool %s\n\n", on_path("tiffset") ? "yes" : "no",
                on_path("exiftool") ? "yes" : "no");
    const long minimal_peak = peak_kib(minimal, "", scratch);

    std::map<std::string, double> tamrik_median;
    std::map<std::string, result> tamrik_result;
    std::map<std::string, std::map<std::string, double>> medians;
    for (const test_file& f : test_files) {
        if (o.quick && !(f.name == "8 KiB")) continue;
        const std::string master = o.work + "/" + f.file_name;
        write_tiff(master, f);

        std::vector<result> results;
        std::vector<const tool*> running;
        std::vector<std::string> copies;
        for (const tool& t : tools) {
            if (f.sparse && !t.on_sparse) continue;
            // Each measurement starts from a fresh copy, so that every one of them sees the
            // rewrite a user's first run does.
            const std::string copy = o.work + "/" + t.name + "-" + f.file_name;
            result r;
            r.tool = t.name;
            write_tiff(copy, f);
            r.length_before = file_size_of(copy);
            r.failed = timed_run(t, copy) < 0;
            r.length_after = file_size_of(copy);
            r.differing = bytes_differing(master, copy);
            write_tiff(copy, f);
            r.peak = peak_kib(t, copy, scratch);
            write_tiff(copy, f);
            r.io = trace(t, copy, scratch);
            write_tiff(copy, f);
            results.push_back(r);
            running.push_back(&t);
            copies.push_back(copy);
        }
        std::vector<std::vector<double>> times(running.size());
        for (int round = 0; round < o.runs; ++round)
            for (size_t i = 0; i < running.size(); ++i) {
                const bool peer = running[i]->name != "floor" && running[i]->name != "floor+guards" &&
                                  running[i]->name != "tamrik";
                if (peer && round >= o.peer_runs) continue;
                const double s = timed_run(*running[i], copies[i]);
                ++results[i].runs;
                if (s < 0) ++results[i].failed_runs;
                else times[i].push_back(s);
            }
        for (size_t i = 0; i < running.size(); ++i) {
            results[i].median = median(times[i]);
            medians[f.name][results[i].tool] = results[i].median;
            if (results[i].tool == "tamrik") {
                tamrik_median[f.name] = results[i].median;
                tamrik_result[f.name] = results[i];
            }
        }

        std::printf("### %s (%s)\n\n", f.name.c_str(), f.file_name.c_str());
        std::printf("| tool | median ms | x tamrik | peak KiB | syscalls | bytes read | bytes written | length before -> after | bytes differing |\n");
        std::printf("|---|---|---|---|---|---|---|---|---|\n");
        for (const result& r : results)
            std::printf("| %s%s | %s | %s | %s | %s | %s | %s | %llu -> %llu | %s |\n", r.tool.c_str(),
                        r.failed ? " (failed)" : "", ms(r.median).c_str(),
                        ratio(r.median, tamrik_median[f.name]).c_str(), figure(r.peak).c_str(),
                        figure(r.io.syscalls).c_str(), figure(r.io.read).c_str(),
                        figure(r.io.written).c_str(), static_cast<unsigned long long>(r.length_before),
                        static_cast<unsigned long long>(r.length_after), figure(r.differing).c_str());
        for (const result& r : results)
            if (r.failed_runs > 0)
                std::printf("\n%s failed %d of its %d timed runs on the same copy.\n", r.tool.c_str(),
                            r.failed_runs, r.runs);
        if (f.sparse) std::printf("\nexiftool rewrites the whole file on every run; it is left out here.\n");
        std::printf("\n");
        for (const std::string& copy : copies) unlink(copy.c_str());
        unlink(master.c_str());
    }

    std::printf("### Targets\n\n");
    const result& small = tamrik_result["8 KiB"];
    std::printf("- tamrik / floor, 8 KiB: %s (target at most 1.20)\n",
                ratio(tamrik_median["8 KiB"], medians["8 KiB"]["floor"]).c_str());
    std::printf("- the lock, the re-check and the reservation, floor+guards / floor, 8 KiB: %s\n",
                ratio(medians["8 KiB"]["floor+guards"], medians["8 KiB"]["floor"]).c_str());
    if (tamrik_median.count("4 GiB sparse"))
        std::printf("- tamrik 4 GiB / 8 KiB: %s (target 0.90 to 1.10)\n",
                    ratio(tamrik_median["4 GiB sparse"], tamrik_median["8 KiB"]).c_str());
    // Classic header 8 (tamrik reads 16 to tell BigTIFF), count 2, 12 entries of 12 bytes.
    std::printf("- bytes read by tamrik: %s (the header, the count and 12 entries: 16 + 2 + 144 = 162)\n",
                figure(small.io.read).c_str());
    std::printf("- bytes written by tamrik: %s (ResolutionUnit 4 + two rationals 16 = 20)\n",
                figure(small.io.written).c_str());
    std::printf("- peak memory: tamrik %s KiB, a C++ program that does nothing %s KiB\n",
                figure(small.peak).c_str(), figure(minimal_peak).c_str());
    if (medians.count("256 MiB")) {
        std::printf("- tiffset / tamrik, 256 MiB: %s (target above 1)\n",
                    ratio(medians["256 MiB"]["tiffset"], tamrik_median["256 MiB"]).c_str());
        std::printf("- exiftool / tamrik, 256 MiB: %s (target about 100)\n",
                    ratio(medians["256 MiB"]["exiftool"], tamrik_median["256 MiB"]).c_str());
    }
    // The figures are for reading; only a tamrik that failed makes the run fail.
    int status = 0;
    for (const auto& [name, r] : tamrik_result)
        if (r.failed || r.failed_runs > 0) {
            std::fprintf(stderr, "bench: tamrik failed on the %s file\n", name.c_str());
            status = 1;
        }
    return status;
}
