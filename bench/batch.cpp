// batch.cpp - the benchmark of whole folders, and of directories of every size.
#include "batch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tiff_builder.h"

namespace {

struct job {
    std::string name;
    command argv;
    std::string input;  // standard input
    bool peer;          // runs in one round, the middle one
    size_t files;       // how many files it patches: all, or the small ones
    bool writes = true;  // a job that only reads leaves the files at the last job's value
};

// Bytes read and written on the .tif files, from one strace run of the command.
std::pair<long long, long long> traced_bytes(const command& c, const std::string& input,
                                             const std::string& scratch) {
    if (!on_path("strace")) return {-1, -1};
    command traced = {"strace", "-f", "-qq", "-y", "-e", "trace=read,pread64,write,pwrite64", "-e",
                      "signal=none", "-o", scratch};
    traced.insert(traced.end(), c.begin(), c.end());
    run(traced, input);
    std::stringstream calls(slurp(scratch));
    long long read = 0, written = 0;
    for (std::string line; std::getline(calls, line);) {
        const size_t tif = line.find(".tif>");
        const size_t eq = line.rfind(" = ");
        if (tif == std::string::npos || eq == std::string::npos) continue;
        const long long n = std::atoll(line.c_str() + eq + 3);
        if (n <= 0) continue;
        (line.find("write") != std::string::npos ? written : read) += n;
    }
    return {read, written};
}

void write_list(const std::string& path, const std::vector<std::string>& names) {
    std::ofstream out(path);
    for (const std::string& n : names) out << n << '\n';
}

// The Python that has tifffile (Debian's python3-tifffile is for the system's Python, which
// need not be the first python3 on the PATH), or "" when none has it.
std::string python_with_tifffile() {
    for (const char* python : {"python3", "/usr/bin/python3"})
        if (std::system((std::string(python) + " -c 'import tifffile' >/dev/null 2>&1").c_str()) == 0)
            return python;
    return "";
}

// tifffile's own batch: every file in one Python process, each tag rewritten in place.
const char tifffile_script[] =
    "import sys, tifffile\n"
    "n = int(sys.argv[1])\n"
    "for name in open(sys.argv[2]).read().splitlines():\n"
    "    with tifffile.TiffFile(name, mode='r+b') as t:\n"
    "        tags = t.pages[0].tags\n"
    "        tags['XResolution'].overwrite((n, 1))\n"
    "        tags['YResolution'].overwrite((n, 1))\n"
    "        tags['ResolutionUnit'].overwrite(2)\n";

}  // namespace

bool run_batch_benchmark(const bench_options& o) {
    const int small_count = o.quick ? 100 : 10000;
    const int large_count = o.quick ? 2 : 200;
    const int rounds = o.quick ? 1 : 5;
    const std::string dir = o.work + "/batch";
    const std::string small_dir = dir + "/small";
    mkdir(dir.c_str(), 0755);
    mkdir(small_dir.c_str(), 0755);
    const std::string n = resolution_slot;

    std::vector<std::string> small, all;
    const test_file small_file{"small", "", 64, 128, 128, false};
    for (int i = 0; i < small_count; ++i) {
        small.push_back(small_dir + "/" + std::to_string(i) + ".tif");
        write_tiff(small.back(), small_file);
    }
    all = small;
    for (int i = 0; i < large_count; ++i) {
        // 32 MiB of pixels as a hole, half with the directory first, half with it last.
        test_file large{"large", "", 8192, 4096, 64, true, i % 2 == 0};
        all.push_back(dir + "/large-" + std::to_string(i) + ".tif");
        write_tiff(all.back(), large);
    }
    const std::string all_list = dir + "/all.txt";
    const std::string small_list = dir + "/small.txt";
    write_list(all_list, all);
    write_list(small_list, small);

    // The shells find tamrik in $TAMRIK, so that no path needs quoting inside their scripts.
    const std::string tamrik = std::string("TAMRIK=") + TAMRIK_PROGRAM;
    std::vector<job> jobs = {
        {"floor (one process)", {TAMRIK_BATCH_FLOOR, n, all_list}, "/dev/null", false, all.size()},
        {"tamrik -l", {TAMRIK_PROGRAM, "-d", n, "-l", "-"}, all_list, false, all.size()},
        {"tamrik -n -l (a dry run, read only)", {TAMRIK_PROGRAM, "-n", "-d", n, "-l", "-"}, all_list, false,
         all.size(), false},
        {"tamrik in a shell loop",
         {"env", tamrik, "sh", "-c", "while IFS= read -r f; do \"$TAMRIK\" -d " + n + " -f \"$f\"; done"},
         all_list, false, all.size()},
        {"15 parallel shell loops of tamrik",
         {"env", tamrik, "sh", "-c",
          "xargs -d '\\n' -P15 -n" + std::to_string((all.size() + 14) / 15) + " sh -c 'for f; do \"$TAMRIK\" -d " + n +
              " -f \"$f\"; done' sh"},
         all_list, false, all.size()},
    };
    if (peer_found(o, "tiffset"))
        // tiffset sets one tag a call.
        jobs.push_back({"tiffset in a shell loop, three calls a file",
                        {"sh", "-c", "while IFS= read -r f; do tiffset -s 282 " + n + " \"$f\" && tiffset -s 283 " +
                                         n + " \"$f\" && tiffset -s 296 2 \"$f\" || exit 1; done"},
                        all_list, true, all.size()});
    if (peer_found(o, "exiftool"))
        jobs.push_back({"exiftool over the folder (small files)",
                        {"exiftool", "-q", "-overwrite_original", "-XResolution=" + n,
                         "-YResolution=" + n, "-ResolutionUnit=inches", small_dir},
                        "/dev/null", true, small.size()});
    if (peer_found(o, "exiftool"))
        jobs.push_back({"exiftool reading the three tags (small files)",
                        {"exiftool", "-q", "-a", "-G1", "-XResolution", "-YResolution", "-ResolutionUnit", small_dir},
                        "/dev/null", true, small.size(), false});
    const std::string python = o.no_peers ? "" : python_with_tifffile();
    if (!python.empty())
        jobs.push_back({"tifffile in one process (small files)",
                        {python, "-c", tifffile_script, n, small_list}, "/dev/null", true, small.size()});

    std::printf("### Batch: %d small files and %d large ones (%d rounds in turn; peers in the middle one)\n\n",
                small_count, large_count, rounds);
    bool tamrik_ok = true;
    long runs_so_far = 0;
    std::vector<run_series> times(jobs.size());
    // Every other round runs the jobs in the other order (A B ... / ... B A), and each run
    // starts once what the run before it left to write back is on the disk: a run that
    // follows one that left thousands of files dirty waits for the disk, and in a fixed
    // order that was the floor, every round (28.3 µs wall against 17.7 µs CPU a file); with
    // the order alone alternating, the floor still waited more than tamrik did.
    for (int round = 0; round < rounds; ++round)
        for (size_t k = 0; k < jobs.size(); ++k) {
            const size_t j = round % 2 == 0 ? k : jobs.size() - 1 - k;
            if (jobs[j].peer && !peer_runs_in(round, rounds, 1)) {
                add_run(times[j], {});
                continue;
            }
            sync();
            // Every job works on the same files: each run gets the other value than the files
            // hold, which the last job that writes left, so that every run writes.
            const run_time t =
                timed_run_of(with_resolution(jobs[j].argv, alternating_resolution(runs_so_far)), jobs[j].input);
            if (jobs[j].writes) ++runs_so_far;
            if (t.wall < 0 && jobs[j].name == "tamrik -l") tamrik_ok = false;
            add_run(times[j], t);
        }

    // The bytes each file costs, from a traced run over the small files made afresh, so that
    // the unit field is written as on a first run.
    for (const std::string& f : small) write_tiff(f, small_file);
    const std::string scratch = o.work + "/batch-measure.txt";
    const auto tamrik_io = traced_bytes(with_resolution({TAMRIK_PROGRAM, "-d", n, "-l", small_list}, new_resolution), "/dev/null", scratch);
    for (const std::string& f : small) write_tiff(f, small_file);
    const auto floor_io = traced_bytes(with_resolution({TAMRIK_BATCH_FLOOR, n, small_list}, new_resolution), "/dev/null", scratch);

    const double files = double(all.size());
    const size_t l_at = 1;
    std::printf("| job | files | wall µs per file | CPU µs per file | x tamrik -l |\n|---|---|---|---|---|\n");
    for (size_t j = 0; j < jobs.size(); ++j) {
        const double count = double(jobs[j].files);
        char wall_text[32] = "-", cpu_text[32] = "-";
        if (median_of_runs(times[j].wall) > 0) {
            std::snprintf(wall_text, sizeof wall_text, "%.1f", median_of_runs(times[j].wall) / count * 1e6);
            std::snprintf(cpu_text, sizeof cpu_text, "%.1f", median_of_runs(times[j].cpu) / count * 1e6);
        }
        // Jobs over the small files only are compared per file.
        std::vector<double> per_file = times[j].wall, tamrik_per_file = times[l_at].wall;
        for (double& t : per_file)
            if (t > 0) t /= count;
        for (double& t : tamrik_per_file)
            if (t > 0) t /= files;
        std::printf("| %s | %.0f | %s | %s | %s |\n", jobs[j].name.c_str(), count, wall_text, cpu_text,
                    ratio_text(paired_ratio(per_file, tamrik_per_file)).c_str());
    }
    std::printf("\n- bytes per small file, tamrik -l: %.0f read, %.0f written; the floor: %.0f read, %.0f written\n",
                double(tamrik_io.first) / double(small.size()), double(tamrik_io.second) / double(small.size()),
                double(floor_io.first) / double(small.size()), double(floor_io.second) / double(small.size()));
    std::printf("- tamrik -l / floor: %s (target at most 1.2)%s\n", wall_and_cpu_ratio(times[1], times[0]).c_str(),
                floor_waited(times[0], times[1], files).c_str());
    std::printf("- shell loop / tamrik -l: %s (target at least 50)\n",
                ratio_text(paired_ratio(times[3].wall, times[1].wall)).c_str());
    std::printf("- tamrik -n -l / tamrik -l: %s (target at most 1)\n", wall_and_cpu_ratio(times[2], times[1]).c_str());

    // Memory: a list of names that do not exist, so that the run is all list and no file.
    const int many = o.quick ? 100000 : 1000000;
    std::vector<std::string> missing_names;
    for (int i = 0; i < many; ++i) missing_names.push_back(dir + "/missing-" + std::to_string(i) + ".tif");
    const std::string many_list = dir + "/many.txt";
    write_list(many_list, missing_names);
    missing_names.resize(10);
    const std::string few_list = dir + "/few.txt";
    write_list(few_list, missing_names);
    const long many_kib = peak_kib_of({TAMRIK_PROGRAM, "-l", many_list}, scratch);
    const long few_kib = peak_kib_of({TAMRIK_PROGRAM, "-l", few_list}, scratch);
    std::printf("- peak memory of tamrik -l: %ld KiB for %d names, %ld KiB for 10 (target: the same)\n\n",
                many_kib, many, few_kib);

    for (const std::string& f : all) unlink(f.c_str());
    for (const std::string& f : {all_list, small_list, many_list, few_list, scratch}) unlink(f.c_str());
    rmdir(small_dir.c_str());
    rmdir(dir.c_str());
    return tamrik_ok;
}

namespace {

// A file whose first directory, at 8 as scanners put it, holds entries entries: the two
// rationals first, the unit, then filler tags; the rationals follow the directory.
void write_curve_file(const std::string& path, uint32_t entries) {
    std::vector<entry_spec> e = {{282, 5, 1, 0}};
    if (entries > 1) e.push_back({283, 5, 1, 0});
    if (entries > 2) e.push_back({296, 3, 1, 3});
    while (e.size() < entries) e.push_back({305, 3, 1, 0});
    const uint32_t dir_size = 2 + 12 * entries + 4;
    const uint32_t x_at = 8 + dir_size;
    e[0].value = x_at;
    if (entries > 1) e[1].value = x_at + 8;
    bytes b = {'I', 'I'};
    put16(b, 2, 42);
    put32(b, 4, 8);
    put_directory(b, 8, e);
    put32(b, x_at, old_resolution);
    put32(b, x_at + 4, 1);
    put32(b, x_at + 8, old_resolution);
    put32(b, x_at + 12, 1);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// The floor and tamrik in turn, rounds times, each run with the other value than the last;
// the floor goes first every other round, so that neither gains from its place.
void floor_and_tamrik(const command& floor, const command& tamrik, int rounds, run_series& floor_times,
                      run_series& tamrik_times) {
    const std::string n = resolution_slot;
    for (int r = 0; r < rounds; ++r)
        for (int turn = 0; turn < 2; ++turn) {
            const bool floor_now = (r + turn) % 2 == 0;
            const command& c = floor_now ? floor : tamrik;
            add_run(floor_now ? floor_times : tamrik_times,
                    timed_run_of(with_resolution(c, alternating_resolution(2 * r + turn))));
        }
}

// One row of a table of tamrik against a floor, the times per file.
void print_against_floor(const std::string& what, const run_series& floor, const run_series& tamrik, double files) {
    std::printf("| %s | %.1f | %.1f | %.1f | %.1f | %s |%s\n", what.c_str(), median_of_runs(floor.wall) / files * 1e6,
                median_of_runs(floor.cpu) / files * 1e6, median_of_runs(tamrik.wall) / files * 1e6,
                median_of_runs(tamrik.cpu) / files * 1e6, wall_and_cpu_ratio(tamrik, floor).c_str(),
                floor_waited(floor, tamrik, files).c_str());
}

// files files made by make, in one list: tamrik -l and the batch floor in turn, one table row.
void list_against_floor(const bench_options& o, const char* kind, int files, int rounds,
                        const std::function<void(const std::string&)>& make) {
    std::vector<std::string> names;
    for (int i = 0; i < files; ++i) {
        names.push_back(o.work + "/list-" + std::to_string(i) + ".tif");
        make(names.back());
    }
    const std::string list = o.work + "/list.txt";
    write_list(list, names);
    sync();
    const std::string n = resolution_slot;
    run_series floor_times, tamrik_times;
    floor_and_tamrik({TAMRIK_BATCH_FLOOR, n, list}, {TAMRIK_PROGRAM, "-d", n, "-l", list}, rounds, floor_times,
                     tamrik_times);
    print_against_floor(std::to_string(files) + " of " + kind, floor_times, tamrik_times, files);
    for (const std::string& f : names) unlink(f.c_str());
    unlink(list.c_str());
}

}  // namespace

void run_directory_curve(const bench_options& o) {
    const int rounds = o.directories_only ? o.runs : 51;
    std::printf("### Directory size: tamrik and the floor in turn, %d rounds (target for 65,535 entries: at most "
                "1.1)\n\n",
                rounds);
    std::printf("| entries | floor µs | floor CPU µs | tamrik µs | tamrik CPU µs | tamrik / floor |\n"
                "|---|---|---|---|---|---|\n");
    const std::string path = o.work + "/curve.tif";
    const std::string n = resolution_slot;
    for (const uint32_t entries : {1u, 100u, 10000u, 65535u}) {
        write_curve_file(path, entries);
        run_series floor_times, tamrik_times;
        floor_and_tamrik({TAMRIK_FLOOR, n, path}, {TAMRIK_PROGRAM, "-d", n, "-f", path}, rounds, floor_times,
                         tamrik_times);
        print_against_floor(std::to_string(entries), floor_times, tamrik_times, 1);
    }
    unlink(path.c_str());


    // Lists of one kind of file each, where starting the process is not in the figure: the
    // largest directory, whose walk is most of the work, and small files with the directory
    // last, as most writers put it, or right after the header, as scanners do.
    const int rounds_of_lists = o.directories_only ? o.runs : 11;
    std::printf("\nLists of one kind of file, the batch floor and tamrik -l in turn, %d rounds (target for 65,535 "
                "entries: at most 1.1):\n\n",
                rounds_of_lists);
    std::printf("| files | floor µs per file | floor CPU µs | tamrik -l µs per file | tamrik -l CPU µs | tamrik -l / "
                "floor |\n|---|---|---|---|---|---|\n");
    const test_file small_last{"small", "", 64, 128, 128, false, false};
    const test_file small_first{"small", "", 64, 128, 128, false, true};
    const int small_files = o.quick ? 100 : 1000;
    list_against_floor(o, "65,535 entries", o.quick ? 10 : 100, rounds_of_lists,
                       [](const std::string& p) { write_curve_file(p, 65535); });
    list_against_floor(o, "8 KiB, the directory last", small_files, rounds_of_lists,
                       [&](const std::string& p) { write_tiff(p, small_last); });
    list_against_floor(o, "8 KiB, the directory right after the header", small_files, rounds_of_lists,
                       [&](const std::string& p) { write_tiff(p, small_first); });
    std::printf("\n");
}
