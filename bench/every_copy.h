// every_copy.h - the benchmark of -a: its cost on a plain file, on a file of many strips, on a
// file of many pages and on a file that carries Photoshop's record and an XMP packet, next to
// exiftool.
#pragma once

#include "bench_util.h"

// False when tamrik -a failed.
bool run_every_copy_benchmark(const bench_options& o);
