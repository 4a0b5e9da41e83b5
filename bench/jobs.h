// jobs.h - the benchmark of -j: a list's files on worker threads next to the same list on one
// thread and next to eight processes that share it out.
#pragma once

#include "bench_util.h"

// 2,000 scans of 4 MiB read from the disk, their pages dropped before every run; 10,000 small
// files in the cache; and the peak memory of -j 8 over 1,000,000 names against 1,000. Every
// figure is a ratio to the serial run. False when a run of tamrik on real files failed.
bool run_jobs_benchmark(const bench_options& o);
