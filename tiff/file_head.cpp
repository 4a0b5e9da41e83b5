// file_head.cpp - serves the reads of a decision from the file's first bytes, and from the
// bytes around the last read past them, where it can.
#include "file_head.h"

#include <algorithm>
#include <cstring>

namespace {

// n bytes at offset out of the window_got bytes at at, when they lie inside them, or when
// they start inside and the window reaches the end of the file: past it there is nothing.
bool serve_from(const uint8_t* window, uint64_t at, size_t window_got, bool to_the_end, uint64_t offset,
                uint8_t* buf, size_t n, size_t& got) {
    if (offset < at || offset - at > window_got) return false;
    const size_t left = window_got - size_t(offset - at);
    if (n > left && !to_the_end) return false;
    got = std::min(n, left);
    if (got > 0) std::memcpy(buf, window + (offset - at), got);
    return true;
}

// A read that lies inside the head, or past the end of a file that the head holds whole.
bool serve_from_head(const file_head& head, uint64_t offset, uint8_t* buf, size_t n, size_t& got) {
    const size_t have = head.size;
    // A head shorter than file_head_size is the whole file.
    const bool whole_file = have < file_head_size;
    if (offset <= have && (n <= have - offset || whole_file)) {
        got = n <= have - offset ? n : have - size_t(offset);
        if (got > 0) std::memcpy(buf, head.bytes + offset, got);
        return true;
    }
    if (whole_file) {
        got = 0;
        return true;
    }
    return false;
}

int read_through_head(void* context, uint64_t offset, uint8_t* buf, size_t n, size_t& got) {
    file_head& head = *static_cast<file_head*>(context);
    if (serve_from_head(head, offset, buf, n, got)) return 0;
    const byte_source& file = head.file;
    const bool near_to_the_end = head.near_got > 0 && head.near_at + head.near_got == file.size;
    if (serve_from(head.near, head.near_at, head.near_got, near_to_the_end, offset, buf, n, got)) return 0;
    if (n <= near_size - near_margin && offset < file.size) {
        const uint64_t from = offset - std::min<uint64_t>(offset, near_margin);
        const size_t wanted = size_t(std::min<uint64_t>(near_size, file.size - from));
        size_t near_got = 0;
        // A margin the file cannot give, as a bad block there, is no reason to fail the read.
        if (file.read(file.context, from, head.near, wanted, near_got) == 0) {
            head.near_at = from;
            head.near_got = near_got;
            const size_t skip = size_t(offset - from);
            got = near_got > skip ? std::min(n, near_got - skip) : 0;
            if (got > 0) std::memcpy(buf, head.near + skip, got);
            return 0;
        }
        head.near_got = 0;
    }
    return file.read(file.context, offset, buf, n, got);
}

int read_head_then_file(void* context, uint64_t offset, uint8_t* buf, size_t n, size_t& got) {
    const file_head& head = *static_cast<const file_head*>(context);
    if (serve_from_head(head, offset, buf, n, got)) return 0;
    return head.file.read(head.file.context, offset, buf, n, got);
}

}  // namespace

int read_file_head(const byte_source& file, file_head& head) {
    head.file = file;
    head.near_at = 0;
    head.near_got = 0;
    // No more than the file holds: a read that asks past the end takes a second call to
    // find the end.
    const size_t asked = file.size < file_head_size ? size_t(file.size) : file_head_size;
    size_t got = 0;
    const int error = file.read(file.context, 0, head.bytes, asked, got);
    // Cut to what the file held, so that no byte past its end is ever used.
    head.size = error == 0 ? got : 0;
    return error;
}

byte_source through_head(file_head& head) {
    return {read_through_head, &head, head.file.size};
}

byte_source through_head_alone(file_head& head) {
    return {read_head_then_file, &head, head.file.size};
}
