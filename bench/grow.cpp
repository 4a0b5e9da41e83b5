// grow.cpp - the benchmark of -g: tamrik -g on a page of 10,000 strips that holds no
// resolution, in a file of about 100 MB and in one of about 1 MB with the same strips, next to
// tiffset and exiftool giving the same page one, each run on a fresh copy.
#include "grow.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct contender {
    std::string file;  // as the tables name it
    std::string tool;
    std::vector<command> commands;  // run one after the other; "@" stands for the file
    bool peer;                      // runs in o.peer_runs rounds, spread over them
    bool timed;                     // else only its first run, for what it does to the file
    bool writes;                    // else it runs on the source itself, which it leaves as it was
    bool traced;                    // its calls counted by strace
    std::string source;
};

struct first_run {
    int status = -1;  // the first command that failed, or 0
    uint64_t length_before = 0;
    uint64_t length_after = 0;
    std::string exiftool_reads;
    std::string libtiff_reads;
};

// A copy of from, on the disk before it is used: a run of -g flushes the file it grows, and
// on a copy still in the cache that flush would write the whole copy.
bool fresh_copy(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool ok = out >= 0;
    struct stat st;
    ok = ok && fstat(in, &st) == 0;
    for (off_t left = ok ? st.st_size : 0; ok && left > 0;) {
        const ssize_t n = copy_file_range(in, nullptr, out, nullptr, size_t(left), 0);
        ok = n > 0;
        left -= n;
    }
    ok = ok && fsync(out) == 0;
    if (out >= 0) close(out);
    close(in);
    return ok;
}

// Everything the file system holds dirty written back and its journal committed, so that a
// run pays neither for the run before it (exiftool leaves its whole new file to write back)
// nor for the copies made for the round.
void settle(const std::string& dir) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    syncfs(fd);
    close(fd);
}

// One run of all the contender's commands on file: the time of all of them, both figures -1
// when one failed.
run_time timed_run(const contender& c, const std::string& file) {
    run_time all{0, 0};
    for (const command& argv : c.commands) {
        const run_time one = timed_run_of(with_resolution(with_file(argv, file), new_resolution));
        if (one.wall < 0) return {};
        all.wall += one.wall;
        all.cpu += one.cpu;
    }
    return all;
}

// The exit status of the first command that did not end in 0, or 0.
int status_of(const contender& c, const std::string& file) {
    for (const command& argv : c.commands) {
        const int status = run(with_resolution(with_file(argv, file), new_resolution));
        if (status != 0) return status;
    }
    return 0;
}

// System calls and bytes on the file over all the commands, each traced.
io_counts traced(const contender& c, const std::string& file, const std::string& scratch) {
    io_counts all = {0, 0, 0};
    for (const command& argv : c.commands) {
        const io_counts one = traced_io(with_resolution(with_file(argv, file), new_resolution), file, scratch);
        if (one.syscalls < 0) return one;
        all.syscalls += one.syscalls;
        all.read += one.read;
        all.written += one.written;
    }
    return all;
}

// "X x Y unit" of the first directory as exiftool reads it, "-" for an entry it finds none of.
std::string seen_by_exiftool(const std::string& file) {
    if (!on_path("exiftool")) return "";
    const std::vector<std::string> v = lines_of(
        output_of({"exiftool", "-s3", "-f", "-IFD0:XResolution", "-IFD0:YResolution", "-IFD0:ResolutionUnit", file}));
    if (v.size() != 3) return "?";
    if (v[0] == "-" && v[1] == "-" && v[2] == "-") return "none";
    return v[0] + " x " + v[1] + " " + v[2];
}

// What tiffinfo says after "Resolution: ", "none" where it says nothing.
std::string seen_by_libtiff(const std::string& file) {
    if (!on_path("tiffinfo")) return "";
    for (const std::string& line : lines_of(output_of({"tiffinfo", file}))) {
        const size_t at = line.find("Resolution: ");
        if (at != std::string::npos) return line.substr(at + 12);
    }
    return "none";
}

// The median over the rounds of (a - b) in each, in seconds.
double paired_difference(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> d;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] >= 0 && b[i] >= 0) d.push_back(a[i] - b[i]);
    return d.empty() ? -1 : median(d);
}

std::string megabytes(uint64_t n) {
    char text[32];
    std::snprintf(text, sizeof text, n >= 10000000 ? "%.0f MB" : "%.1f MB", double(n) / 1e6);
    return text;
}

std::string text_or_dash(const std::string& s) {
    return s.empty() ? "-" : s;
}

}  // namespace

bool run_grow_benchmark(const bench_options& o) {
    // 8-bit grey, a row a strip as libtiff cuts rows of this width, the directory after the
    // pixels as libtiff writes it: the two files differ in their pixels only. The quick run's
    // large file is a tenth of the full run's, so that CI runs all of it in seconds.
    const uint32_t rows = 10000, large_width = o.quick ? 1000 : 10000, small_width = 100;
    test_file large_file{"large", "", large_width, rows, 1, false};
    test_file small_file{"small", "", small_width, rows, 1, false};
    large_file.resolution = small_file.resolution = false;
    const std::string large = o.work + "/grow-large.tif", small = o.work + "/grow-small.tif";
    write_tiff(large, large_file);
    write_tiff(small, small_file);
    settle(o.work);
    const std::string large_name = "10,000 strips, " + megabytes(file_size_of(large));
    const std::string small_name = "10,000 strips, " + megabytes(file_size_of(small));
    std::printf("### -g: a page of 10,000 strips without XResolution, YResolution or ResolutionUnit\n\n");

    const std::string n = resolution_slot;
    const command tamrik_g = {TAMRIK_PROGRAM, "-g", "-d", n, "-f", "@"};
    std::vector<contender> contenders = {
        {large_name, "tamrik -g", {tamrik_g}, false, true, true, true, large},
        {small_name, "tamrik -g", {tamrik_g}, false, true, true, true, small},
        // The same reads and decisions without the append, the flushes and the pointer write.
        {large_name, "tamrik -g -n (a dry run)", {{TAMRIK_PROGRAM, "-g", "-n", "-d", n, "-f", "@"}}, false, true,
         false, true, large},
    };
    const size_t large_at = 0, small_at = 1, dry_at = 2;
    const bool with_tiffset = peer_found(o, "tiffset");
    const bool with_exiftool = peer_found(o, "exiftool");
    // Timed with the unit tamrik -g writes, so that every tool ends with the same three
    // entries; the forms without it are run once, for what they do to the file. tiffset sets
    // one tag a call: libtiff 4.5's refuses a second -s. exiftool is not traced: it makes
    // about five calls a strip, and under strace each cost about 0.4 ms on the machine of the
    // README, 20 seconds a run.
    if (with_tiffset) {
        contenders.push_back({large_name,
                              "tiffset, 282, 283 and 296 (three calls)",
                              {{"tiffset", "-s", "282", n, "@"}, {"tiffset", "-s", "283", n, "@"},
                               {"tiffset", "-s", "296", "2", "@"}},
                              true, true, true, true, large});
        contenders.push_back({large_name, "tiffset -s 282 N -s 283 N (one call)",
                              {{"tiffset", "-s", "282", n, "-s", "283", n, "@"}}, true, false, true, false, large});
        contenders.push_back({large_name,
                              "tiffset, 282 and 283 (two calls)",
                              {{"tiffset", "-s", "282", n, "@"}, {"tiffset", "-s", "283", n, "@"}},
                              true, false, true, false, large});
    }
    if (with_exiftool) {
        contenders.push_back({large_name,
                              "exiftool, X, Y and the unit",
                              {{"exiftool", "-XResolution=" + n, "-YResolution=" + n, "-ResolutionUnit=inches",
                                "-overwrite_original", "@"}},
                              true, true, true, false, large});
        contenders.push_back({large_name,
                              "exiftool, X and Y",
                              {{"exiftool", "-XResolution=" + n, "-YResolution=" + n, "-overwrite_original", "@"}},
                              true, false, true, false, large});
    }

    // What each does to a fresh copy, and its calls and bytes on another.
    const std::string scratch = o.work + "/grow-measure.txt";
    std::vector<std::string> copies;
    const auto clean_up = [&] {
        for (size_t i = 0; i < copies.size(); ++i)
            if (contenders[i].writes) unlink(copies[i].c_str());
        for (const std::string& file : {large, small, scratch}) unlink(file.c_str());
    };
    const auto copies_failed = [&] {
        std::printf("The copies were not made.\n\n");
        clean_up();
        return false;
    };
    std::vector<first_run> first(contenders.size());
    std::vector<io_counts> io(contenders.size(), io_counts{});
    bool ok = true;
    for (size_t i = 0; i < contenders.size(); ++i) {
        const contender& c = contenders[i];
        copies.push_back(c.writes ? o.work + "/grow-" + std::to_string(i) + ".tif" : c.source);
        const std::string& copy = copies.back();
        first_run& f = first[i];
        if (c.writes && !fresh_copy(c.source, copy)) return copies_failed();
        settle(o.work);
        f.length_before = file_size_of(copy);
        f.status = status_of(c, copy);
        f.length_after = file_size_of(copy);
        f.exiftool_reads = seen_by_exiftool(copy);
        f.libtiff_reads = seen_by_libtiff(copy);
        if (!c.peer && f.status != 0) ok = false;
        if (!c.traced) continue;
        if (c.writes && !fresh_copy(c.source, copy)) return copies_failed();
        settle(o.work);
        io[i] = traced(c, copy, scratch);
    }
    // The copy tamrik -g grew must read at the new resolution, in inches.
    const std::string set = std::to_string(new_resolution) + " x " + std::to_string(new_resolution) + " inches";
    for (size_t i : {large_at, small_at})
        if (!first[i].exiftool_reads.empty() && first[i].exiftool_reads != set) ok = false;

    // Every timed contender once a round, every other round in the other order, a peer in
    // fewer rounds spread over them; each on a fresh copy made before the round, each run
    // starting once everything before it is on the disk.
    std::vector<size_t> timed;
    for (size_t i = 0; i < contenders.size(); ++i)
        if (contenders[i].timed) timed.push_back(i);
    std::vector<run_series> times(contenders.size());
    std::vector<int> failed_runs(contenders.size(), 0);
    for (int round = 0; round < o.runs; ++round) {
        std::vector<size_t> order;
        for (size_t k = 0; k < timed.size(); ++k) {
            const size_t i = timed[round % 2 == 0 ? k : timed.size() - 1 - k];
            if (contenders[i].peer && !peer_runs_in(round, o.runs, o.peer_runs)) {
                add_run(times[i], {});
                continue;
            }
            if (contenders[i].writes && !fresh_copy(contenders[i].source, copies[i])) return copies_failed();
            order.push_back(i);
        }
        for (size_t i : order) {
            settle(o.work);
            const run_time t = timed_run(contenders[i], copies[i]);
            if (t.wall < 0) ++failed_runs[i];
            add_run(times[i], t);
        }
    }

    std::printf("%d rounds, the peers in %d of them, each run on a fresh copy written back before it.\n\n", o.runs,
                std::min(o.runs, o.peer_runs));
    std::printf("| file | tool | median ms | CPU ms | x tamrik -g on the %s file | syscalls | bytes read | bytes "
                "written |\n|---|---|---|---|---|---|---|---|\n",
                megabytes(file_size_of(large)).c_str());
    for (size_t i : timed)
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s |\n", contenders[i].file.c_str(),
                    contenders[i].tool.c_str(), ms(median_of_runs(times[i].wall)).c_str(),
                    ms(median_of_runs(times[i].cpu)).c_str(),
                    ratio_text(paired_ratio(times[i].wall, times[large_at].wall)).c_str(),
                    figure(io[i].syscalls).c_str(), read_text(io[i]).c_str(), figure(io[i].written).c_str());
    std::printf("\n");
    for (size_t i : timed)
        if (failed_runs[i] > 0)
            std::printf("%s on the %s file failed %d of its timed runs.\n\n", contenders[i].tool.c_str(),
                        contenders[i].file.c_str(), failed_runs[i]);

    std::printf("After one run at %d on a fresh copy:\n\n| file | tool | status | growth in bytes | exiftool reads | "
                "tiffinfo reads |\n|---|---|---|---|---|---|\n",
                new_resolution);
    std::printf("| %s | (before) | - | - | %s | %s |\n", large_name.c_str(), text_or_dash(seen_by_exiftool(large)).c_str(),
                text_or_dash(seen_by_libtiff(large)).c_str());
    for (size_t i = 0; i < contenders.size(); ++i) {
        const first_run& f = first[i];
        std::printf("| %s | %s | %d | %s | %s | %s |\n", contenders[i].file.c_str(), contenders[i].tool.c_str(),
                    f.status, length_change(f.length_before, f.length_after).c_str(),
                    text_or_dash(f.exiftool_reads).c_str(), text_or_dash(f.libtiff_reads).c_str());
    }
    std::printf("\n");

    std::printf("- tamrik -g, %s / %s: %s (target 0.90 to 1.10: the cost does not grow with the image data)\n",
                megabytes(file_size_of(large)).c_str(), megabytes(file_size_of(small)).c_str(),
                wall_and_cpu_ratio(times[large_at], times[small_at]).c_str());
    const double added = paired_difference(times[large_at].wall, times[dry_at].wall);
    const double added_cpu = paired_difference(times[large_at].cpu, times[dry_at].cpu);
    if (added > -1)
        std::printf("- the append, the two flushes and the pointer write, tamrik -g less its dry run: %.3f ms (CPU "
                    "%.3f)\n",
                    added * 1e3, added_cpu * 1e3);
    for (size_t i : timed)
        if (contenders[i].peer)
            std::printf("- %s / tamrik -g: %s\n", contenders[i].tool.c_str(),
                        wall_and_cpu_ratio(times[i], times[large_at]).c_str());
    if (!with_tiffset) std::printf("- tiffset: not installed, or --no-peers; left out\n");
    if (!with_exiftool) std::printf("- exiftool: not installed, or --no-peers; left out\n");
    std::printf("\n");

    clean_up();
    for (size_t i : {large_at, small_at, dry_at})
        if (failed_runs[i] > 0) ok = false;
    return ok;
}
