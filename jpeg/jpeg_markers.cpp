// jpeg_markers.cpp - the walk from the start-of-image marker to the first scan.
#include "jpeg_markers.h"

#include <cinttypes>

#include "tiff/little_endian.h"

namespace {

constexpr uint8_t marker_prefix = 0xFF;
constexpr uint8_t marker_tem = 0x01;
constexpr uint8_t marker_rst0 = 0xD0;
constexpr uint8_t marker_rst7 = 0xD7;
constexpr uint8_t marker_soi = 0xD8;
constexpr uint8_t marker_eoi = 0xD9;
constexpr uint8_t marker_sos = 0xDA;
// The walk starts past these two bytes without looking at them, so the caller needs is_jpeg to
// have held.
constexpr uint64_t soi_size = 2;
constexpr size_t length_size = 2;

bool has_no_length(uint8_t marker) {
    return marker == marker_tem || (marker >= marker_rst0 && marker <= marker_rst7);
}

}  // namespace

bool is_jpeg(const uint8_t* head, size_t size) {
    return size >= 3 && head[0] == marker_prefix && head[1] == marker_soi && head[2] == marker_prefix;
}

std::string marker_name(uint8_t marker) {
    if (marker >= marker_app0 && marker <= marker_app0 + 15) return format_problem("APP%u", unsigned(marker - marker_app0));
    return format_problem("FF%02X", unsigned{marker});
}

segment_walk walk_segments(const byte_source& file, segment_visit visit, void* context) {
    segment_walk walk;
    uint64_t at = soi_size;
    // Counts only the segments handed to visit. Fill bytes and markers without a length leave it
    // alone, so two segments with just those between them still have consecutive numbers.
    uint64_t index = 0;
    for (;;) {
        // The marker, and the length that follows it where it has one.
        uint8_t b[4];
        // Near the end of the file fewer than four bytes may come back. Two are enough for a
        // marker, and the other two are demanded only once the marker is known to have a length.
        size_t got = 0;
        const int error = file.read(file.context, at, b, sizeof b, got);
        if (error != 0) {
            walk.read_error = error;
            return walk;
        }
        if (got < 2) {
            walk.problem = "it ends before its first scan (no start-of-scan marker)";
            return walk;
        }
        if (b[0] != marker_prefix) {
            walk.problem = format_problem("the byte at offset %" PRIu64 " is no marker where one should begin", at);
            return walk;
        }
        const uint8_t marker = b[1];
        // Steps one byte, not two, because the second FF may itself begin the marker: FF FF E0 is
        // read next as FF E0.
        if (marker == marker_prefix) {
            ++at;  // a fill byte
            continue;
        }
        // The one successful end of the walk, with problem empty and stopped false. It comes
        // before the length checks, so the scan's own header is not examined.
        if (marker == marker_sos) return walk;
        if (has_no_length(marker)) {
            at += 2;
            continue;
        }
        if (marker == marker_eoi) {
            walk.problem = format_problem("it reaches its end-of-image marker at offset %" PRIu64 " before any scan", at);
            return walk;
        }
        if (marker == marker_soi || marker == 0) {
            walk.problem = format_problem("it holds FF%02X at offset %" PRIu64 ", where a segment should begin",
                                          unsigned{marker}, at);
            return walk;
        }
        if (got < sizeof b) {
            walk.problem = format_problem("its %s segment at offset %" PRIu64 " runs past the end of the file",
                                          marker_name(marker).c_str(), at);
            return walk;
        }
        const uint16_t length = load_u16_be(b + 2);
        // The length counts its own two bytes, so 2 means no data; a smaller one would wrap around
        // in the subtraction below.
        if (length < length_size) {
            walk.problem = format_problem("its %s segment at offset %" PRIu64
                                          " declares a length of %u, less than "
                                          "the length's own 2 bytes",
                                          marker_name(marker).c_str(), at, unsigned{length});
            return walk;
        }
        const uint64_t data_at = at + 2 + length_size;
        const uint64_t data_size = length - length_size;
        // Comparing data_at first keeps file.size - data_at from wrapping. A segment that ends
        // exactly at the end of the file passes, and the next read then reports the missing scan.
        if (data_at > file.size || data_size > file.size - data_at) {
            walk.problem = format_problem("its %s segment at offset %" PRIu64 " runs past the end of the file",
                                          marker_name(marker).c_str(), at);
            return walk;
        }
        if (!visit(context, {marker, index, at, data_at, data_size})) {
            walk.stopped = true;
            return walk;
        }
        ++index;
        // A segment at offset 2 with length 16 has its data at 6, 14 bytes of it, and the next
        // marker is looked for at 20.
        at = data_at + data_size;
    }
}
