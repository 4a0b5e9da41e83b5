// inflate.h - the zlib stream of a compressed PNG text chunk, inflated to be read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum class inflate_outcome {
    inflated,
    too_large,  // it inflates to more than limit bytes
    damaged,    // not a whole zlib stream
};

inflate_outcome inflate_stream(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out);
