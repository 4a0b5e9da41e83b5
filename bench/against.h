// against.h - this build of tamrik next to another one, run in turn on the same jobs.
#pragma once

#include "bench_util.h"

// One file, one file under -a and a list of 1,000 files, each with this build and with
// o.against in turn. False when one of the runs failed.
bool run_against_benchmark(const bench_options& o);
