// jpeg.h - the benchmark of JPEG files under -a: a camera's 20-megapixel JPEG next to a TIFF
// of the same metadata, and next to exiftool and ImageMagick setting its resolution.
#pragma once

#include "bench_util.h"

// False when tamrik -a failed on the JPEG or the TIFF; a peer or encoder that is not
// installed is left out and fails nothing.
bool run_jpeg_benchmark(const bench_options& o);
