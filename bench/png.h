// png.h - the benchmark of PNG files under -a: a photo of about 100 MB next to one of 10 KB
// with the same metadata and to a TIFF of it, and next to exiftool and ImageMagick setting
// its density.
#pragma once

#include "bench_util.h"

// False when tamrik -a failed on a PNG or the TIFF; a peer or writer that is not installed
// is left out and fails nothing.
bool run_png_benchmark(const bench_options& o);
