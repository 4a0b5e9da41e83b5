// bench_util.h - what the benchmark's parts share: the test files, running and timing
// programs, and the figures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct test_file {
    std::string name;
    std::string file_name;
    uint32_t width;
    uint32_t height;
    uint32_t rows_per_strip;
    bool sparse;                   // the pixel data is left as a hole
    bool directory_first = false;  // as scanners write them; else after the pixels
    uint32_t strip_gap = 0;        // bytes between one strip's end and the next one's start
    bool resolution = true;        // XResolution, YResolution and ResolutionUnit; else none of them
};

constexpr uint32_t old_resolution = 72;
constexpr int new_resolution = 300;

// An uncompressed 8-bit grey TIFF laid out as writers lay it out: the header, the pixel
// strips, then the strip tables, the two rationals and the directory at the very end; or,
// as scanners write it, the directory and the tables first and the pixels after them.
// ResolutionUnit is centimetre, so that a rewrite changes it too. Without resolution the
// directory holds none of the three entries and the file no rationals, as writers that record
// no resolution leave it.
void write_tiff(const std::string& path, const test_file& f);

using command = std::vector<std::string>;

// Where a command takes the resolution. tamrik writes nothing to a file that holds the value
// already, so each run is given the other of two values than the run before it on the same
// file: every run then writes, as a first run over an archive does.
constexpr const char* resolution_slot = "@N@";

// c with the slot filled, in whole arguments and inside shell scripts alike.
command with_resolution(const command& c, int resolution);

// c with "@" replaced by file, where a whole argument is "@".
command with_file(const command& c, const std::string& file);

// The resolution for the k-th run on one file: 300, 301, 300, ...
inline int alternating_resolution(long k) {
    return new_resolution + int(k % 2);
}

bool on_path(const std::string& program);

// The file's length, 0 when it has none.
uint64_t file_size_of(const std::string& path);

// How many bytes differ between a and b, as cmp -l counts them (up to the shorter one's
// end), or -1 without cmp.
long long bytes_differing(const std::string& a, const std::string& b);

// to, made a byte-for-byte copy of from; false when it could not be.
bool copy_file(const std::string& from, const std::string& to);

// Runs argv with standard input from input and output and error on /dev/null; returns the
// exit status, or -1 when it did not run or was killed.
int run(const command& argv, const std::string& input = "/dev/null");

// Wall and CPU seconds (user and system, its own children's included) of one run.
struct run_time {
    double wall = -1;
    double cpu = -1;
};

// One run of argv as run() makes it, timed; both figures -1 when it failed.
run_time timed_run_of(const command& argv, const std::string& input = "/dev/null");

// A job's runs, round by round: -1 where it failed or sat the round out.
struct run_series {
    std::vector<double> wall;
    std::vector<double> cpu;
};

void add_run(run_series& s, const run_time& t);

// Whether a peer with peer_runs runs runs in this round of rounds. Its runs are spread over
// the rounds, each paired with the runs of the same round: the first rounds, right after the
// files were written, are no sample of the others.
bool peer_runs_in(int round, int rounds, int peer_runs);

// "" when the floor spent no more of its time off the CPU than tamrik did, in the same
// rounds; else a note that says so, with both figures as per_unit (per file: the run's
// seconds over the files, in µs) shows them: its wall ratio is then tamrik's against a floor
// that waited, for the disk or the journal, and the CPU ratio is the one to read.
std::string floor_waited(const run_series& floor, const run_series& tamrik, double files);

// Peak resident memory of one run in KiB, as GNU time reports it (%M), or -1 without it;
// scratch receives time's report.
long peak_kib_of(const command& argv, const std::string& scratch);

struct io_counts {
    long syscalls = -1;  // -1 without strace
    long long read = -1;
    long long written = -1;
    long long mapped = 0;  // bytes of the file mapped (mmap), which a reader need not read
};

// System calls, and the bytes read and written on file itself (a temporary file beside it,
// as exiftool writes, included) and mapped from it, from one strace -y run of argv and its
// children; scratch receives the trace.
io_counts traced_io(const command& argv, const std::string& file, const std::string& scratch);

// What the tables print: a count, "-" where it could not be taken; how a tool changed a
// file's length, "same" or the difference with its sign; the bytes read, and those mapped
// where the tool maps the file.
std::string figure(long long n);
std::string length_change(uint64_t before, uint64_t after);
std::string read_text(const io_counts& io);

// The standard output of argv, its error to /dev/null; no argument may hold a single quote.
std::string output_of(const command& argv);
// The lines of out, each without its newline; a last one without a newline is left out.
std::vector<std::string> lines_of(const std::string& out);

double now();
// User and system seconds of every child waited for so far, their own children included.
double children_cpu();
std::string slurp(const std::string& path);
double median(std::vector<double> v);
std::string ms(double seconds);

// The median of a[i] / b[i] over the rounds where both ran: runs taken in turn, so that a
// change in the machine's load between minutes does not enter the ratio.
double paired_ratio(const std::vector<double>& a, const std::vector<double>& b);
std::string ratio_text(double r);

// "wall R, CPU R" of a's runs to b's, each paired.
std::string wall_and_cpu_ratio(const run_series& a, const run_series& b);

// The median of the runs that ran.
double median_of_runs(const std::vector<double>& runs);

struct bench_options {
    std::string work = "bench-work";
    int runs = 101;
    int peer_runs = 11;
    bool quick = false;
    bool every_copy_only = false;  // --every-copy: only the runs of -a
    bool jobs_only = false;        // --jobs: only the runs of -j
    bool jpeg_only = false;        // --jpeg: only the JPEG under -a
    bool png_only = false;         // --png: only the PNG under -a
    bool grow_only = false;        // --grow: only the runs of -g
    int job_rounds = 15;           // pairs of each run of -j with the serial run
    bool directories_only = false;  // --directories: the directory sizes and the lists, --runs rounds
    bool no_peers = false;          // --no-peers: tamrik and the floors alone
    std::string against;            // --against PROGRAM: this build next to another tamrik
};

// Whether a peer tool is installed and the run includes the peers.
bool peer_found(const bench_options& o, const std::string& program);

bench_options read_args(int argc, char** argv);
