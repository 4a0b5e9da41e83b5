// jobs.cpp - the benchmark of -j: a list's files on worker threads next to the same list on one
// thread and next to eight processes that share it out.
#include "jobs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "page_cache.h"

namespace {

constexpr int split_ways = 8;

struct contender {
    std::string name;
    command argv;       // resolution_slot for the value
    std::string input;  // standard input
};

struct paired_times {
    std::vector<double> serial;  // per pair; -1 when the run failed
    std::vector<double> serial_cpu;
    std::vector<double> wall;
    std::vector<double> cpu;
};

// What the runs over one set of files share.
struct run_state {
    const std::vector<std::string>* cold = nullptr;  // dropped from the cache before every run
    long runs = 0;                                    // so far on these files: the value alternates
    long long most_left = 0;                          // the most pages a drop left in the cache
    int expected_status = 0;                          // 1 where every name fails
    bool ok = true;
};

void write_list(const std::string& path, const std::vector<std::string>& names) {
    std::ofstream out(path);
    for (const std::string& n : names) out << n << '\n';
}

// One run, its cache dropped first where the files are cold; seconds, or -1 when it failed.
double timed(const contender& c, run_state& s, double& cpu) {
    if (s.cold != nullptr) {
        drop_pages(*s.cold);
        s.most_left = std::max(s.most_left, resident_pages(*s.cold));
    }
    const double cpu_before = children_cpu();
    const double start = now();
    const int status = run(with_resolution(c.argv, alternating_resolution(s.runs++)), c.input);
    const double wall = now() - start;
    const bool ran = status == s.expected_status;
    cpu = ran ? children_cpu() - cpu_before : -1;
    if (!ran) s.ok = false;
    return ran ? wall : -1;
}

// The serial run, then a contender, pair after pair; a round gives every contender one pair.
// Each contender has a serial run of its own just before it, so that its ratio is taken over
// seconds, not over the minute a round lasts.
std::vector<paired_times> run_pairs(const contender& serial, const std::vector<contender>& others, int rounds,
                                    run_state& s) {
    std::vector<paired_times> times(others.size());
    double cpu = 0;
    for (int round = 0; round < rounds; ++round)
        for (size_t i = 0; i < others.size(); ++i) {
            times[i].serial.push_back(timed(serial, s, cpu));
            times[i].serial_cpu.push_back(cpu);
            times[i].wall.push_back(timed(others[i], s, cpu));
            times[i].cpu.push_back(cpu);
        }
    return times;
}

// Eight lists of an eighth of the names each, cut in the list's order as `split -n l/8` cuts
// it, and the list of those lists that xargs reads.
std::string write_split(const std::string& dir, const std::vector<std::string>& names) {
    std::vector<std::string> eighths;
    const size_t each = (names.size() + split_ways - 1) / split_ways;
    for (int p = 0; p < split_ways; ++p) {
        const size_t from = std::min(names.size(), size_t(p) * each);
        const size_t to = std::min(names.size(), from + each);
        eighths.push_back(dir + "/eighth-" + std::to_string(p) + ".txt");
        write_list(eighths.back(), std::vector<std::string>(names.begin() + long(from), names.begin() + long(to)));
    }
    const std::string of_eighths = dir + "/eighths.txt";
    write_list(of_eighths, eighths);
    return of_eighths;
}

// -j 1, 8 and 64, with extra options (-n) before the list, and 8 processes over eighths.
std::vector<contender> contenders_for(const std::string& list, const std::string& eighths,
                                      const command& extra = {}) {
    const std::string n = resolution_slot;
    std::vector<contender> c;
    for (const char* jobs : {"1", "8", "64"}) {
        command argv = {TAMRIK_PROGRAM, "-j", jobs, "-d", n};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.insert(argv.end(), {"-l", list});
        c.push_back({std::string("tamrik -j ") + jobs + " -l", argv, "/dev/null"});
    }
    if (!eighths.empty()) {
        command argv = {"xargs", "-d", "\\n", "-P" + std::to_string(split_ways), "-n1", TAMRIK_PROGRAM, "-d", n};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back("-l");
        c.push_back({"8 x tamrik -l over an eighth each (xargs -P8)", argv, eighths});
    }
    return c;
}

struct table_figures {
    double j8 = -1;     // -j 8 / serial
    double worst = -1;  // the highest of -j 1, 8 and 64 / serial
};

// The table of one set of files.
table_figures report(const char* title, const std::vector<contender>& c, const std::vector<paired_times>& t,
                     int rounds) {
    std::printf("### %s\n\n", title);
    std::printf("| run | median ms | CPU ms | x serial | pairs |\n|---|---|---|---|---|\n");
    std::vector<double> serial_all, serial_cpu;
    for (const paired_times& p : t)
        for (size_t r = 0; r < p.serial.size(); ++r)
            if (p.serial[r] > 0) serial_all.push_back(p.serial[r]), serial_cpu.push_back(p.serial_cpu[r]);
    std::printf("| tamrik -l (serial) | %s | %s | 1.00 | %zu runs |\n", ms(median(serial_all)).c_str(),
                ms(median(serial_cpu)).c_str(), serial_all.size());
    table_figures f;
    for (size_t i = 0; i < c.size(); ++i) {
        std::vector<double> wall, cpu;
        for (size_t r = 0; r < t[i].wall.size(); ++r)
            if (t[i].wall[r] > 0) wall.push_back(t[i].wall[r]), cpu.push_back(t[i].cpu[r]);
        const double ratio = paired_ratio(t[i].wall, t[i].serial);
        if (c[i].name == "tamrik -j 8 -l") f.j8 = ratio;
        if (c[i].name.rfind("tamrik -j ", 0) == 0) f.worst = std::max(f.worst, ratio);
        std::printf("| %s | %s | %s | %s | %d |\n", c[i].name.c_str(), ms(median(wall)).c_str(),
                    ms(median(cpu)).c_str(), ratio_text(ratio).c_str(), rounds);
    }
    std::printf("\n");
    return f;
}

struct memory_figures {
    int many;
    int few;
    int rounds;
    double flat;  // -j 8 over many names / over few
};

struct memory_run {
    std::string name;
    int names;
    command argv;
    std::vector<double> kib;  // per round
    std::vector<double> wall;
};

// Peak memory over lists of names that do not exist, so that a run is all list and no file;
// each name still has a message to hold until its turn to be written. 1,000 names do not
// fill the window of turns; 10,000 do.
memory_figures run_memory(const std::string& dir, bool quick) {
    const int many = quick ? 10000 : 1000000;
    const int full_window = quick ? 2000 : 10000;
    const int few = quick ? 100 : 1000;
    const int rounds = quick ? 1 : 5;
    std::vector<std::string> missing;
    for (int i = 0; i < many; ++i) missing.push_back(dir + "/missing-" + std::to_string(i) + ".tif");
    std::vector<std::string> lists;
    for (const int count : {many, full_window, few}) {
        missing.resize(size_t(count));
        lists.push_back(dir + "/names-" + std::to_string(count) + ".txt");
        write_list(lists.back(), missing);
    }
    std::vector<memory_run> runs = {
        {"tamrik -l", many, {TAMRIK_PROGRAM, "-l", lists[0]}, {}, {}},
        {"tamrik -j 8 -l", many, {TAMRIK_PROGRAM, "-j", "8", "-l", lists[0]}, {}, {}},
        {"tamrik -j 8 -l", full_window, {TAMRIK_PROGRAM, "-j", "8", "-l", lists[1]}, {}, {}},
        {"tamrik -j 8 -l", few, {TAMRIK_PROGRAM, "-j", "8", "-l", lists[2]}, {}, {}},
    };
    const std::string scratch = dir + "/measure.txt";
    for (int r = 0; r < rounds; ++r)
        for (memory_run& m : runs) {
            const double start = now();
            m.kib.push_back(double(peak_kib_of(m.argv, scratch)));
            m.wall.push_back(now() - start);
        }
    std::printf("### Memory: peak KiB (GNU time %%M) over names that do not exist, %d rounds\n\n", rounds);
    std::printf("| run | names | peak KiB | x serial | median ms | time x serial |\n|---|---|---|---|---|---|\n");
    for (const memory_run& m : runs)
        std::printf("| %s | %d | %.0f | %s | %s | %s |\n", m.name.c_str(), m.names, median(m.kib),
                    ratio_text(paired_ratio(m.kib, runs[0].kib)).c_str(), ms(median(m.wall)).c_str(),
                    m.names == many ? ratio_text(paired_ratio(m.wall, runs[0].wall)).c_str() : "-");
    std::printf("\n");
    for (const std::string& f : lists) unlink(f.c_str());
    unlink(scratch.c_str());
    return {many, few, rounds, paired_ratio(runs[1].kib, runs[3].kib)};
}

// A list whose every name is missing: each turn is a look at the name and a message, less
// than handing a name to a worker takes. Paired with the serial run as the files are.
table_figures run_missing(const std::string& dir, bool quick, int rounds) {
    const int count = quick ? 10000 : 1000000;
    std::vector<std::string> missing;
    for (int i = 0; i < count; ++i) missing.push_back(dir + "/missing-" + std::to_string(i) + ".tif");
    const std::string list = dir + "/missing.txt";
    write_list(list, missing);
    const std::string n = resolution_slot;
    const contender serial{"tamrik -l", {TAMRIK_PROGRAM, "-d", n, "-l", list}, "/dev/null"};
    const std::vector<contender> c = contenders_for(list, "");
    run_state state;
    state.expected_status = 1;
    const std::vector<paired_times> times = run_pairs(serial, c, rounds, state);
    char title[128];
    std::snprintf(title, sizeof title, "Missing: %d names that do not exist", count);
    const table_figures f = report(title, c, times, rounds);
    unlink(list.c_str());
    return f;
}

void remove_all(const std::vector<std::string>& files) {
    for (const std::string& f : files) unlink(f.c_str());
}

}  // namespace

bool run_jobs_benchmark(const bench_options& o) {
    // A scanned page in 8-bit grey is a few MiB; one at 200 dpi on A4 is about 4 MiB.
    const int cold_count = o.quick ? 16 : 2000;
    const uint32_t cold_side = o.quick ? 1024 : 2048;
    const int cached_count = o.quick ? 200 : 10000;
    const int rounds = o.quick ? 1 : o.job_rounds;
    const std::string dir = o.work + "/jobs";
    const std::string cold_dir = dir + "/cold";
    const std::string cached_dir = dir + "/cached";
    const std::string cold_split = dir + "/split-cold";
    const std::string cached_split = dir + "/split-cached";
    for (const std::string& d : {dir, cold_dir, cached_dir, cold_split, cached_split}) mkdir(d.c_str(), 0755);

    // An archive of scans holds both layouts: the pages as the scanner wrote them, the
    // directory first, and those saved again by software built on libtiff, the directory
    // after the pixels, which costs a second read far into the file. Real pixels, not a hole:
    // the files lie as far from each other on the disk as an archive's do.
    std::vector<std::string> cold;
    for (int i = 0; i < cold_count; ++i) {
        cold.push_back(cold_dir + "/" + std::to_string(i) + ".tif");
        write_tiff(cold.back(), {"scan", "", cold_side, cold_side, 64, false, i % 2 == 0});
    }
    std::vector<std::string> cached;
    for (int i = 0; i < cached_count; ++i) {
        cached.push_back(cached_dir + "/" + std::to_string(i) + ".tif");
        write_tiff(cached.back(), {"small", "", 64, 128, 128, false});
    }
    const std::string cold_list = dir + "/cold.txt";
    const std::string cached_list = dir + "/cached.txt";
    write_list(cold_list, cold);
    write_list(cached_list, cached);
    const std::string cold_eighths = write_split(cold_split, cold);
    const std::string cached_eighths = write_split(cached_split, cached);

    std::printf("## -j: %d rounds; every ratio is the median of the ratios of pairs taken in turn, the "
                "serial run and then the other, each pair on the same files\n\n",
                rounds);
    const std::string n = resolution_slot;
    const contender cold_serial{"tamrik -l", {TAMRIK_PROGRAM, "-d", n, "-l", cold_list}, "/dev/null"};
    const std::vector<contender> cold_contenders = contenders_for(cold_list, cold_eighths);
    run_state cold_state;
    cold_state.cold = &cold;
    const std::vector<paired_times> cold_times = run_pairs(cold_serial, cold_contenders, rounds, cold_state);
    char title[256];
    std::snprintf(title, sizeof title,
                  "Cold: %d files of %u MiB, half with the directory first, their pages dropped before every run",
                  cold_count, cold_side * cold_side >> 20);
    const table_figures cold_f = report(title, cold_contenders, cold_times, rounds);
    std::printf("- pages left in the cache after a drop: at most %lld of %lld (%d files)\n\n", cold_state.most_left,
                static_cast<long long>(cold_count) * cold_side * cold_side / sysconf(_SC_PAGESIZE), cold_count);
    remove_all(cold);

    const contender cached_serial{"tamrik -l", {TAMRIK_PROGRAM, "-d", n, "-l", cached_list}, "/dev/null"};
    const std::vector<contender> cached_contenders = contenders_for(cached_list, cached_eighths);
    run_state cached_state;
    double unused_cpu = 0;
    // Every page in the cache, and the value not yet held, before the first pair.
    timed(cached_serial, cached_state, unused_cpu);
    const std::vector<paired_times> cached_times = run_pairs(cached_serial, cached_contenders, rounds, cached_state);
    std::snprintf(title, sizeof title, "Cached: %d files of 8 KiB, in the cache", cached_count);
    const table_figures cached_f = report(title, cached_contenders, cached_times, rounds);

    // -n reads the same files and writes none: the turn is a little shorter.
    const contender dry_serial{"tamrik -n -l", {TAMRIK_PROGRAM, "-d", n, "-n", "-l", cached_list}, "/dev/null"};
    const std::vector<contender> dry_contenders = contenders_for(cached_list, cached_eighths, {"-n"});
    run_state dry_state;
    const std::vector<paired_times> dry_times = run_pairs(dry_serial, dry_contenders, rounds, dry_state);
    std::snprintf(title, sizeof title, "Cached, -n: the same %d files, read and reported", cached_count);
    const table_figures dry_f = report(title, dry_contenders, dry_times, rounds);
    remove_all(cached);

    const table_figures missing_f = run_missing(dir, o.quick, rounds);

    const memory_figures m = run_memory(dir, o.quick);
    std::printf("### Targets of -j\n\n");
    std::printf("- cold, tamrik -j 8 -l / tamrik -l: %s, %d pairs (target at most 0.30)\n",
                ratio_text(cold_f.j8).c_str(), rounds);
    std::printf("- cached, tamrik -j 8 -l / tamrik -l: %s, %d pairs (target at most 1.00)\n",
                ratio_text(cached_f.j8).c_str(), rounds);
    std::printf("- -j 1, 8 and 64 / serial, the highest: cold %s, cached %s, cached -n %s, missing %s, %d pairs "
                "(target at most 1.15)\n",
                ratio_text(cold_f.worst).c_str(), ratio_text(cached_f.worst).c_str(), ratio_text(dry_f.worst).c_str(),
                ratio_text(missing_f.worst).c_str(), rounds);
    std::printf("- memory of -j 8, %d names / %d names: %s, %d pairs (target: flat, 1.00)\n\n", m.many, m.few,
                ratio_text(m.flat).c_str(), m.rounds);

    for (const std::string& f : {cold_list, cached_list}) unlink(f.c_str());
    for (const std::string& d : {cold_split, cached_split}) {
        for (int p = 0; p < split_ways; ++p) unlink((d + "/eighth-" + std::to_string(p) + ".txt").c_str());
        unlink((d + "/eighths.txt").c_str());
        rmdir(d.c_str());
    }
    for (const std::string& d : {cold_dir, cached_dir, dir}) rmdir(d.c_str());
    return cold_state.ok && cached_state.ok && dry_state.ok;
}
