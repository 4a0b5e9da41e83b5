// grow.h - the benchmark of -g: a page of 10,000 strips without a resolution given one by
// appending a copy of its directory, on a file of about 100 MB and on one of about 1 MB with
// the same strips, next to tiffset and exiftool giving it one.
#pragma once

#include "bench_util.h"

// False when tamrik -g failed or its copy does not read at the new resolution; a peer that
// is not installed is left out and fails nothing.
bool run_grow_benchmark(const bench_options& o);
