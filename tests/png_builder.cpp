// png_builder.cpp - PNG fixtures, big-endian by hand, CRCs and deflate by zlib.
#include "png_builder.h"

#include <zlib.h>

namespace {

// Shifts run from 24 down to 0, so the highest byte goes first whatever the host's byte order:
// 0x01020304 is appended as 01 02 03 04.
void append_be32(bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}

void append(bytes& b, const bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
}

bytes deflated(const bytes& data) {
    // compressBound gives the worst-case size, so the buffer cannot be too small; compress then
    // writes the real length back into size, and the resize trims the rest.
    uLongf size = compressBound(uLong(data.size()));
    bytes out(size);
    compress(out.data(), &size, data.data(), uLong(data.size()));
    out.resize(size);
    return out;
}

}  // namespace

bytes png_chunk_of(const std::string& type, const bytes& data) {
    bytes b;
    append_be32(b, uint32_t(data.size()));
    // Type and data are joined first because the CRC covers both but not the length before them.
    const bytes typed = [&] {
        bytes t(type.begin(), type.end());
        append(t, data);
        return t;
    }();
    append(b, typed);
    append_be32(b, uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
    return b;
}

bytes phys_data(uint32_t x, uint32_t y, uint8_t unit) {
    bytes b;
    append_be32(b, x);
    append_be32(b, y);
    b.push_back(unit);
    return b;
}

bytes itxt_data(const std::string& keyword, const std::string& packet, bool compressed) {
    bytes b(keyword.begin(), keyword.end());
    // The keyword's NUL, the flag and the method, an empty language tag and translated keyword.
    append(b, {0, uint8_t(compressed ? 1 : 0), 0, 0, 0});
    const bytes text(packet.begin(), packet.end());
    append(b, compressed ? deflated(text) : text);
    return b;
}

bytes make_png(const std::vector<bytes>& chunks, const std::vector<bytes>& after_image_data) {
    bytes b{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    bytes ihdr;
    append_be32(ihdr, 1);
    append_be32(ihdr, 1);
    // Bit depth 8 and colour type 0 (grey), then compression, filter and interlace methods of 0.
    // IHDR ends at 8 + 25 = 33, where the first chunk passed in begins.
    append(ihdr, {8, 0, 0, 0, 0});
    append(b, png_chunk_of("IHDR", ihdr));
    for (const bytes& c : chunks) append(b, c);
    // One row of the 1 x 1 image: filter byte 0, then a single grey sample.
    append(b, png_chunk_of("IDAT", deflated({0, 0x80})));
    for (const bytes& c : after_image_data) append(b, c);
    append(b, png_chunk_of("IEND", {}));
    return b;
}
