// png_chunks.cpp - the walk from the signature to IEND.
#include "png_chunks.h"

#include <cinttypes>

#include "tiff/little_endian.h"

namespace {

// Steps through a PNG by offset alone: walk_chunks reads eight bytes at a chunk's start, checks
// the length against the format's limit and file.size, gives the header to the visit and adds the
// length to reach the next chunk. It starts at offset 8 without looking at the signature, which
// is_png tests separately. An early return tells its reason through the chunk_walk's fields;
// reaching IEND leaves them at their defaults.
constexpr uint8_t signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint64_t header_size = 8;  // the length and the type
constexpr uint64_t crc_size = 4;
constexpr uint32_t max_length = 0x7FFFFFFFu;
constexpr uint32_t type_idat = chunk_type("IDAT");
constexpr uint32_t type_iend = chunk_type("IEND");

}  // namespace

bool is_png(const uint8_t* head, size_t size) {
    if (size < sizeof signature) return false;
    for (size_t i = 0; i < sizeof signature; ++i)
        if (head[i] != signature[i]) return false;
    return true;
}

std::string type_name(uint32_t type) {
    std::string name;
    // The high byte comes first, as chunk_type packs it: 0x70485973 gives pHYs.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned b = (type >> shift) & 0xFF;
        if (b == '\\')
            name += "\\\\";
        else if (b > 0x20 && b < 0x7F)
            name += char(b);
        else
            name += format_problem("\\x%02X", b);
    }
    return name;
}

chunk_walk walk_chunks(const byte_source& file, chunk_visit visit, void* context) {
    chunk_walk walk;
    bool after_image_data = false;
    for (uint64_t at = sizeof signature;;) {
        uint8_t b[header_size];
        size_t got = 0;
        const int error = file.read(file.context, at, b, sizeof b, got);
        if (error != 0) {
            walk.read_error = error;
            return walk;
        }
        // A file that stops exactly after a complete chunk also lands here, with got at 0.
        if (got < sizeof b) {
            walk.problem = "it ends before its IEND chunk";
            return walk;
        }
        const uint32_t length = load_u32_be(b);
        const uint32_t type = load_u32_be(b + 4);
        if (length > max_length) {
            walk.problem = format_problem("its %s chunk at offset %" PRIu64 " declares a length of %" PRIu32
                                          ", more than PNG allows",
                                          type_name(type).c_str(), at, length);
            return walk;
        }
        const uint64_t data_at = at + header_size;
        // The sum is 64-bit, so a 31-bit length cannot wrap it. An empty chunk at 100 needs a file
        // of at least 112 bytes.
        if (data_at + length + crc_size > file.size) {
            walk.problem = format_problem("its %s chunk at offset %" PRIu64 " runs past the end of the file",
                                          type_name(type).c_str(), at);
            return walk;
        }
        // Tested after the bounds, so an IEND whose CRC is cut off is still a problem; bytes after
        // IEND are not looked at.
        if (type == type_iend) return walk;
        if (!visit(context, {type, at, data_at, length, after_image_data})) {
            walk.stopped = true;
            return walk;
        }
        // Set after the visit, so the first IDAT itself is handed over with false.
        if (type == type_idat) after_image_data = true;
        at = data_at + length + crc_size;
    }
}
