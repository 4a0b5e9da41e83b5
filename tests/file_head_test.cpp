// file_head_test.cpp - reads through the file's head answer as reads of the file do, and
// call the file only for what lies outside the head and the bytes near the last read past it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "tiff_builder.h"
#include "tiff/file_head.h"

namespace {

struct counted_file {
    bytes content;
    int calls = 0;
    // A read that touches [bad_from, bad_to) fails, as a bad block does, after it filled
    // the buffer with what the blocks before it held: here, with garbage.
    uint64_t bad_from = 0;
    uint64_t bad_to = 0;
};

int read_counted(void* context, uint64_t offset, uint8_t* buf, size_t n, size_t& got) {
    counted_file& f = *static_cast<counted_file*>(context);
    ++f.calls;
    got = 0;
    if (offset < f.bad_to && offset + n > f.bad_from) {
        std::memset(buf, 0xBD, n);
        return EIO;
    }
    got = offset >= f.content.size() ? 0 : size_t(std::min<uint64_t>(n, f.content.size() - offset));
    if (got > 0) std::memcpy(buf, f.content.data() + offset, got);
    return 0;
}

counted_file file_of_size(size_t size) {
    counted_file f;
    for (size_t i = 0; i < size; ++i) f.content.push_back(uint8_t(i * 7 + i / 251));
    return f;
}

struct read_case {
    uint64_t offset;
    size_t n;
};

// One read through the head and the same read of the file give the same bytes; the calls the
// first made.
int read_both(counted_file& f, const byte_source& through, const read_case& r) {
    const byte_source file{read_counted, &f, f.content.size()};
    bytes direct(r.n, 0xEE), via_head(r.n, 0xEE);
    size_t direct_got = 99, through_got = 99;
    f.calls = 0;
    EXPECT_EQ(through.read(through.context, r.offset, via_head.data(), via_head.size(), through_got), 0);
    const int calls = f.calls;
    EXPECT_EQ(file.read(file.context, r.offset, direct.data(), direct.size(), direct_got), 0);
    EXPECT_EQ(through_got, direct_got);
    EXPECT_EQ(via_head, direct);
    return calls;
}

TEST(file_head_test, reads_answer_as_the_file_does) {
    const size_t sizes[] = {0, 100, file_head_size - 1, file_head_size, file_head_size + 1, 3 * file_head_size};
    for (const size_t size : sizes) {
        const std::vector<read_case> reads = {
            {0, 16}, {8, 770}, {file_head_size - 16, 16}, {file_head_size - 8, 16}, {file_head_size - 1, 1},
            {file_head_size, 8}, {0, file_head_size}, {0, file_head_size + 1}, {size - std::min<size_t>(size, 8), 8},
            {size, 8}, {size + 10, 8}, {uint64_t(-1) - 3, 8}, {0, 0}, {size / 2, near_size}, {size / 3, 5000},
        };
        for (const read_case& r : reads) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", " << r.n << " bytes at " << r.offset);
            // A head of its own for each read, so that no earlier read's bytes serve it.
            counted_file f = file_of_size(size);
            const byte_source file{read_counted, &f, size};
            file_head head;
            ASSERT_EQ(read_file_head(file, head), 0);
            const int calls = read_both(f, through_head(head), r);
            // A head shorter than a page is the whole file; a read inside a full page stays in it.
            const bool inside = size < file_head_size || (r.offset <= file_head_size && r.n <= file_head_size - r.offset);
            EXPECT_EQ(calls, inside ? 0 : 1);
        }
    }
}

// The bytes a read past the head brought, from near_margin before it, serve the reads that
// follow inside them, as a directory's values right before or after it; what lies outside,
// or a read too large for them, goes to the file.
TEST(file_head_test, reads_near_the_last_one_come_from_it) {
    const size_t size = 40000;
    const uint64_t dir = 30000;
    struct step {
        read_case read;
        int calls;
    };
    const std::vector<step> steps = {
        {{dir, 146}, 1},
        {{dir - 16, 16}, 0},                            // values right before the directory
        {{dir + 146, 64}, 0},                           // and right after it
        {{dir - near_margin, near_size}, 0},            // all of what the read brought
        {{dir - near_margin + 1, near_size}, 1},        // one byte more: from the file
        {{dir - near_margin - 1, 8}, 1},                // past its start: brought anew
        {{dir - near_margin - 1 - near_margin, 16}, 0},  // served by that read
        {{dir, near_size}, 1},                          // too large to widen: from the file as asked
        {{dir - near_margin - 1, 8}, 0},                // the widened bytes stay
        {{size - 10, 8}, 1},                            // near the end, cut to the file
        {{size - 100, 200}, 0},                         // past the end, answered as the file does
        {{dir, 8}, 1},
    };
    counted_file f = file_of_size(size);
    const byte_source file{read_counted, &f, size};
    file_head head;
    ASSERT_EQ(read_file_head(file, head), 0);
    const byte_source through = through_head(head);
    for (const step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.read.n << " bytes at " << s.read.offset);
        EXPECT_EQ(read_both(f, through, s.read), s.calls);
    }
}

// A margin the file cannot give is no reason to fail a read that it can.
TEST(file_head_test, a_margin_that_cannot_be_read_leaves_the_read_as_asked) {
    counted_file f = file_of_size(40000);
    f.bad_from = 29900;
    f.bad_to = 29901;
    const byte_source file{read_counted, &f, f.content.size()};
    file_head head;
    ASSERT_EQ(read_file_head(file, head), 0);
    const byte_source through = through_head(head);
    EXPECT_EQ(read_both(f, through, {20000, 146}), 1);
    EXPECT_EQ(read_both(f, through, {30000, 146}), 2);
    // Nothing of the failed read serves the next one, nor what it wrote over.
    EXPECT_EQ(read_both(f, through, {20000, 16}), 1);
    EXPECT_EQ(read_both(f, through, {29990, 8}), 2);
    // Where the read itself cannot be made, it fails as the file's read does.
    bytes buf(8);
    size_t got = 99;
    EXPECT_EQ(through.read(through.context, 29899, buf.data(), buf.size(), got), EIO);
}

}  // namespace
