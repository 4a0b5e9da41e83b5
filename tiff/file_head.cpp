// file_head.cpp - serves the reads of a decision from the file's first bytes where it can.
#include "file_head.h"

#include <cstring>

namespace {

int read_through_head(void* context, uint64_t offset, uint8_t* buf, size_t n, size_t& got) {
    const file_head& head = *static_cast<const file_head*>(context);
    const size_t have = head.bytes.size();
    // A head shorter than file_head_size is the whole file.
    const bool whole_file = have < file_head_size;
    if (offset <= have && (n <= have - offset || whole_file)) {
        got = n <= have - offset ? n : have - size_t(offset);
        if (got > 0) std::memcpy(buf, head.bytes.data() + offset, got);
        return 0;
    }
    if (whole_file) {
        got = 0;
        return 0;
    }
    return head.file.read(head.file.context, offset, buf, n, got);
}

}  // namespace

int read_file_head(const byte_source& file, file_head& head) {
    head.file = file;
    // No more than the file holds: a read that asks past the end takes a second call to
    // find the end.
    head.bytes.assign(file.size < file_head_size ? size_t(file.size) : file_head_size, 0);
    size_t got = 0;
    const int error = file.read(file.context, 0, head.bytes.data(), head.bytes.size(), got);
    // Cut to what the file held, so that no byte past its end is ever used.
    head.bytes.resize(error == 0 ? got : 0);
    return error;
}

byte_source through_head(file_head& head) {
    return {read_through_head, &head, head.file.size};
}
