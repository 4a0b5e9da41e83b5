// bench.cpp - measures tamrik next to the floor and the tools people would use instead, on
// files it makes itself: wall time, peak memory, system calls, bytes read and written, and
// what each tool did to the file.
#include <sys/stat.h>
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

#include "against.h"
#include "batch.h"
#include "bench_util.h"
#include "every_copy.h"
#include "grow.h"
#include "jobs.h"
#include "jpeg.h"
#include "page_cache.h"
#include "png.h"

namespace {

const test_file test_files[] = {
    {"8 KiB", "small.tif", 64, 128, 128, false},
    {"256 MiB", "real-256m.tif", 16384, 16384, 64, false},
    {"4 GiB sparse", "sparse-4g.tif", 65536, 65535, 64, true},
};

struct tool {
    std::string name;
    std::vector<command> commands;  // "@" stands for the file
    bool on_sparse;                 // whether it runs on the 4 GiB file
};

// One run of a tool: all its commands, one after the other; both figures -1 when a command
// failed.
run_time timed_run(const tool& t, const std::string& file, int resolution = new_resolution) {
    run_time all{0, 0};
    for (const command& c : t.commands) {
        const run_time one = timed_run_of(with_resolution(with_file(c, file), resolution));
        if (one.wall < 0) return {};
        all.wall += one.wall;
        all.cpu += one.cpu;
    }
    return all;
}

// Peak resident memory in KiB as GNU time reports it (%M), the largest over the commands.
long peak_kib(const tool& t, const std::string& file, const std::string& scratch) {
    long peak = -1;
    for (const command& c : t.commands)
        peak = std::max(peak, peak_kib_of(with_resolution(with_file(c, file), new_resolution), scratch));
    return peak;
}

// System calls, and the bytes read and written on the file, over all the tool's commands.
io_counts trace(const tool& t, const std::string& file, const std::string& scratch) {
    io_counts io = {0, 0, 0};
    for (const command& c : t.commands) {
        const io_counts one = traced_io(with_resolution(with_file(c, file), new_resolution), file, scratch);
        if (one.syscalls < 0) return one;
        io.syscalls += one.syscalls;
        io.read += one.read;
        io.written += one.written;
    }
    return io;
}

struct result {
    std::string tool;
    double median = -1;
    double median_cpu = -1;
    long peak = -1;
    io_counts io;
    uint64_t length_before = 0;
    uint64_t length_after = 0;
    long long differing = -1;
    bool failed = false;  // the first run, on a fresh copy
    int failed_runs = 0;  // of the timed runs, which go on on the same copy
    int runs = 0;
};



// tamrik on the 8 KiB file and on the 4 GiB one in turn, and the floor likewise: a run must
// cost the same whatever the size of the file.
void size_independence(const bench_options& o) {
    const std::string small = o.work + "/pair-small.tif";
    const std::string large = o.work + "/pair-sparse-4g.tif";
    write_tiff(small, test_files[0]);
    write_tiff(large, test_files[2]);
    std::printf("### Size\n\n");
    for (const auto& [name, program] : {std::pair<const char*, const char*>{"tamrik", TAMRIK_PROGRAM},
                                        {"floor", TAMRIK_FLOOR}}) {
        std::vector<double> on_small, on_large;
        for (int round = 0; round < o.runs; ++round) {
            const bool is_tamrik = std::string(name) == "tamrik";
            for (const auto& [file, times] : {std::pair<const std::string&, std::vector<double>&>{small, on_small},
                                              {large, on_large}}) {
                const std::string n = std::to_string(alternating_resolution(round));
                const command c = is_tamrik ? command{program, "-d", n, "-f", file} : command{program, n, file};
                const double start = now();
                const bool ok = run(c) == 0;
                times.push_back(ok ? now() - start : -1);
            }
        }
        std::printf("- %s, 4 GiB / 8 KiB, median of %d paired runs: %s (target 0.90 to 1.10)\n", name,
                    o.runs, ratio_text(paired_ratio(on_large, on_small)).c_str());
    }
    std::printf("\n");
    unlink(small.c_str());
    unlink(large.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const bench_options o = read_args(argc, argv);
    mkdir(o.work.c_str(), 0755);
    if (!o.against.empty()) return run_against_benchmark(o) ? 0 : 1;
    cache_alike({TAMRIK_PROGRAM, TAMRIK_FLOOR, TAMRIK_FLOOR_GUARDED, TAMRIK_BATCH_FLOOR, TAMRIK_MINIMAL});
    if (o.every_copy_only) return run_every_copy_benchmark(o) ? 0 : 1;
    if (o.jobs_only) return run_jobs_benchmark(o) ? 0 : 1;
    if (o.jpeg_only) return run_jpeg_benchmark(o) ? 0 : 1;
    if (o.png_only) return run_png_benchmark(o) ? 0 : 1;
    if (o.grow_only) return run_grow_benchmark(o) ? 0 : 1;
    if (o.directories_only) {
        run_directory_curve(o);
        return 0;
    }
    const std::string scratch = o.work + "/measure.txt";
    const std::string n = resolution_slot;

    std::vector<tool> tools = {
        {"floor", {{TAMRIK_FLOOR, n, "@"}}, true},
        {"floor+guards", {{TAMRIK_FLOOR_GUARDED, n, "@"}}, true},
        {"tamrik", {{TAMRIK_PROGRAM, "-d", n, "-f", "@"}}, true},
    };
    if (peer_found(o, "tiffset"))
        tools.push_back({"tiffset",
                         {{"tiffset", "-s", "282", n, "@"}, {"tiffset", "-s", "283", n, "@"},
                          {"tiffset", "-s", "296", "2", "@"}},
                         true});
    if (peer_found(o, "exiftool"))
        tools.push_back({"exiftool",
                         {{"exiftool", "-overwrite_original", "-XResolution=" + n,
                           "-YResolution=" + n, "-ResolutionUnit=inches", "@"}},
                         false});
    const tool minimal{"minimal C++", {{TAMRIK_MINIMAL}}, true};

    std::printf("tamrik benchmark on %ld cores: %d runs of the floors and tamrik, %d of the others spread over "
                "them, in turn; every ratio is the median of the ratios of runs taken in turn\n",
                sysconf(_SC_NPROCESSORS_ONLN), o.runs, o.peer_runs);
    std::printf("peers found: tiffset %s, exiftool %s\n\n", peer_found(o, "tiffset") ? "yes" : "no",
                peer_found(o, "exiftool") ? "yes" : "no");
    const long minimal_peak = peak_kib(minimal, "", scratch);

    std::map<std::string, result> tamrik_result;
    std::map<std::string, std::map<std::string, run_series>> times_of;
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
            r.failed = timed_run(t, copy).wall < 0;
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
        // One round runs every tool once, in turn, every other round in the other order, so
        // that no tool gains from its place. A peer runs in fewer rounds, spread over them,
        // and its ratio is to the tamrik run of each of its rounds.
        std::vector<run_series> times(running.size());
        for (int round = 0; round < o.runs; ++round)
            for (size_t k = 0; k < running.size(); ++k) {
                const size_t i = round % 2 == 0 ? k : running.size() - 1 - k;
                const bool peer = running[i]->name != "floor" && running[i]->name != "floor+guards" &&
                                  running[i]->name != "tamrik";
                if (peer && !peer_runs_in(round, o.runs, o.peer_runs)) {
                    add_run(times[i], {});
                    continue;
                }
                // Each tool's copy is set afresh by every round: the value alternates.
                const run_time t = timed_run(*running[i], copies[i], alternating_resolution(round + 1));
                ++results[i].runs;
                if (t.wall < 0) ++results[i].failed_runs;
                add_run(times[i], t);
            }
        size_t tamrik_at = 0;
        for (size_t i = 0; i < running.size(); ++i) {
            results[i].median = median_of_runs(times[i].wall);
            results[i].median_cpu = median_of_runs(times[i].cpu);
            times_of[f.name][results[i].tool] = times[i];
            if (results[i].tool == "tamrik") {
                tamrik_at = i;
                tamrik_result[f.name] = results[i];
            }
        }

        std::printf("### %s (%s)\n\n", f.name.c_str(), f.file_name.c_str());
        std::printf("| tool | median ms | CPU ms | x tamrik | peak KiB | syscalls | bytes read | bytes written | length before -> after | bytes differing |\n");
        std::printf("|---|---|---|---|---|---|---|---|---|---|\n");
        for (size_t i = 0; i < results.size(); ++i) {
            const result& r = results[i];
            std::printf("| %s%s | %s | %s | %s | %s | %s | %s | %s | %llu -> %llu | %s |\n", r.tool.c_str(),
                        r.failed ? " (failed)" : "", ms(r.median).c_str(), ms(r.median_cpu).c_str(),
                        ratio_text(paired_ratio(times[i].wall, times[tamrik_at].wall)).c_str(), figure(r.peak).c_str(),
                        figure(r.io.syscalls).c_str(), figure(r.io.read).c_str(),
                        figure(r.io.written).c_str(), static_cast<unsigned long long>(r.length_before),
                        static_cast<unsigned long long>(r.length_after), figure(r.differing).c_str());
        }
        for (const result& r : results)
            if (r.failed_runs > 0)
                std::printf("\n%s failed %d of its %d timed runs on the same copy.\n", r.tool.c_str(),
                            r.failed_runs, r.runs);
        if (f.sparse) std::printf("\nexiftool rewrites the whole file on every run; it is left out here.\n");
        std::printf("\n");
        for (const std::string& copy : copies) unlink(copy.c_str());
        unlink(master.c_str());
    }

    if (!o.quick) size_independence(o);

    std::printf("### Targets\n\n");
    const result& small = tamrik_result["8 KiB"];
    auto& small_times = times_of["8 KiB"];
    std::printf("- tamrik / floor, 8 KiB: %s (target at most 1.05)%s\n",
                wall_and_cpu_ratio(small_times["tamrik"], small_times["floor"]).c_str(),
                floor_waited(small_times["floor"], small_times["tamrik"], 1).c_str());
    std::printf("- the lock, the re-check and the reservation, floor+guards / floor, 8 KiB: %s\n",
                wall_and_cpu_ratio(small_times["floor+guards"], small_times["floor"]).c_str());
    // The file's first 2 KiB, which hold the header, then (the directory lies last here) the
    // count and 12 entries of 12 bytes, read with the 256 bytes before them, which hold the
    // two rationals: what holds the value already is left alone.
    std::printf("- bytes read by tamrik: %s (the first 2 KiB, then from 256 bytes before the directory to the end: "
                "2048 + 406 = 2454)\n",
                figure(small.io.read).c_str());
    std::printf("- bytes written by tamrik: %s (ResolutionUnit 4 + two rationals 16 = 20)\n",
                figure(small.io.written).c_str());
    std::printf("- peak memory: tamrik %s KiB, a C++ program that does nothing %s KiB\n",
                figure(small.peak).c_str(), figure(minimal_peak).c_str());
    if (times_of.count("256 MiB")) {
        auto& large_times = times_of["256 MiB"];
        std::printf("- tiffset / tamrik, 256 MiB: %s (target above 1)\n",
                    ratio_text(paired_ratio(large_times["tiffset"].wall, large_times["tamrik"].wall)).c_str());
        std::printf("- exiftool / tamrik, 256 MiB: %s (target about 100)\n",
                    ratio_text(paired_ratio(large_times["exiftool"].wall, large_times["tamrik"].wall)).c_str());
    }
    std::printf("\n");

    bool batch_ok = run_batch_benchmark(o);
    batch_ok = run_every_copy_benchmark(o) && batch_ok;
    batch_ok = run_jpeg_benchmark(o) && batch_ok;
    batch_ok = run_png_benchmark(o) && batch_ok;
    batch_ok = run_grow_benchmark(o) && batch_ok;
    batch_ok = run_jobs_benchmark(o) && batch_ok;
    if (!o.quick) run_directory_curve(o);

    // The figures are for reading; only a tamrik that failed makes the run fail.
    int status = batch_ok ? 0 : 1;
    for (const auto& [name, r] : tamrik_result)
        if (r.failed || r.failed_runs > 0) {
            std::fprintf(stderr, "bench: tamrik failed on the %s file\n", name.c_str());
            status = 1;
        }
    return status;
}
