// against.cpp - compares two builds of tamrik, so that a change shows what it costs: each job
// runs with this build and with the other in turn, round after round, each on its own files.
#include "against.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "page_cache.h"

namespace {

const test_file small_file{"8 KiB", "", 64, 128, 128, false};

struct build {
    std::string program;
    std::string dir;  // its own files
    std::vector<std::string> files;
    std::vector<double> times;
    long peak = -1;
    io_counts io;
};

// The files of one job for both builds, one or many in a list, written by turns, file by
// file: the set written first ran a list 2 to 3 per cent slower, the same program against
// itself. The file itself, or the list, is what "@" stands for.
void make_files(build (&builds)[2], int count, std::string (&target)[2]) {
    for (build& b : builds) {
        mkdir(b.dir.c_str(), 0755);
        b.files.clear();
    }
    for (int i = 0; i < count; ++i)
        for (build& b : builds) {
            b.files.push_back(b.dir + "/" + std::to_string(i) + ".tif");
            write_tiff(b.files.back(), small_file);
        }
    for (int k = 0; k < 2; ++k) {
        target[k] = builds[k].files[0];
        if (count == 1) continue;
        target[k] = builds[k].dir + "/list.txt";
        std::ofstream out(target[k]);
        for (const std::string& f : builds[k].files) out << f << '\n';
    }
}

std::string pair_text(long long a, long long b) {
    return (a < 0 ? std::string("-") : std::to_string(a)) + " / " + (b < 0 ? std::string("-") : std::to_string(b));
}

// The job's command with a build's program, its files and the resolution filled in.
command job_command(const build& b, const command& args, const std::string& target, int resolution) {
    command c = {b.program};
    c.insert(c.end(), args.begin(), args.end());
    return with_resolution(with_file(c, target), resolution);
}

// One row: the medians, the ratio of this build to the other, and of one run each on fresh
// files the peak memory and, for a single file, the system calls and the bytes read.
bool compare_job(const bench_options& o, const char* name, const command& args, int files, build (&builds)[2]) {
    const std::string scratch = o.work + "/against-measure.txt";
    std::string target[2];
    for (int k = 0; k < 2; ++k) builds[k].times.clear();
    make_files(builds, files, target);
    for (int k = 0; k < 2; ++k) {
        const command first = job_command(builds[k], args, target[k], new_resolution);
        builds[k].io = files == 1 ? traced_io(first, target[k], scratch) : io_counts{};
    }
    make_files(builds, files, target);
    for (int k = 0; k < 2; ++k)
        builds[k].peak = peak_kib_of(job_command(builds[k], args, target[k], new_resolution), scratch);
    make_files(builds, files, target);
    bool ok = true;
    // Each build goes first every other round, so that neither gains from its place.
    for (int round = 0; round < o.runs; ++round)
        for (int turn = 0; turn < 2; ++turn) {
            const int k = (round + turn) % 2;
            const command c = job_command(builds[k], args, target[k], alternating_resolution(round));
            const double start = now();
            const bool ran = run(c) == 0;
            builds[k].times.push_back(ran ? now() - start : -1);
            ok = ok && ran;
        }
    std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", name, ms(median(builds[0].times)).c_str(),
                ms(median(builds[1].times)).c_str(), ratio_text(paired_ratio(builds[0].times, builds[1].times)).c_str(),
                pair_text(builds[0].peak, builds[1].peak).c_str(),
                pair_text(builds[0].io.syscalls, builds[1].io.syscalls).c_str(),
                pair_text(builds[0].io.read, builds[1].io.read).c_str());
    for (build& b : builds) {
        for (const std::string& f : b.files) unlink(f.c_str());
        unlink((b.dir + "/list.txt").c_str());
        rmdir(b.dir.c_str());
    }
    unlink(scratch.c_str());
    return ok;
}

}  // namespace

bool run_against_benchmark(const bench_options& o) {
    cache_alike({TAMRIK_PROGRAM, o.against});
    build builds[2];
    builds[0].program = TAMRIK_PROGRAM;
    builds[0].dir = o.work + "/against-this";
    builds[1].program = o.against;
    builds[1].dir = o.work + "/against-other";
    const std::string n = resolution_slot;
    std::printf("### This build against %s, %d rounds in turn\n\n", o.against.c_str(), o.runs);
    std::printf("| job | this ms | other ms | this / other | peak KiB, this / other | syscalls, this / other "
                "| bytes read, this / other |\n|---|---|---|---|---|---|---|\n");
    bool ok = compare_job(o, "8 KiB, tamrik", {"-d", n, "-f", "@"}, 1, builds);
    ok = compare_job(o, "8 KiB, tamrik -a", {"-a", "-d", n, "-f", "@"}, 1, builds) && ok;
    ok = compare_job(o, "1,000 files of 8 KiB, tamrik -l", {"-d", n, "-l", "@"}, 1000, builds) && ok;
    std::printf("\n");
    return ok;
}
