// batch.h - the benchmark of whole folders, and of directories of every size.
#pragma once

#include "bench_util.h"

// 10,000 small files and 200 large ones (directory first and directory last), patched by
// tamrik -l, by tamrik in a shell loop and in 15 parallel shell loops, by a C floor that does
// the same reads and writes in one process, and by the peers' batch modes; the memory of a
// list of 1,000,000 names against one of 10. False when tamrik -l failed.
bool run_batch_benchmark(const bench_options& o);

// tamrik and the floor on files whose first directory holds 1, 100, 10,000 and 65,535 entries;
// tamrik -l and the batch floor on lists of files of 65,535 entries, and of small files with
// the directory last and with it right after the header.
void run_directory_curve(const bench_options& o);
