// file_head_test.cpp - reads through the file's head answer as reads of the file do, and
// call the file only for what lies outside the head.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "tiff_builder.h"
#include "tiff/file_head.h"

namespace {

struct counted_file {
    bytes content;
    int calls = 0;
};

int read_counted(void* context, uint64_t offset, uint8_t* buf, size_t n, size_t& got) {
    counted_file& f = *static_cast<counted_file*>(context);
    ++f.calls;
    got = offset >= f.content.size() ? 0 : size_t(std::min<uint64_t>(n, f.content.size() - offset));
    if (got > 0) std::memcpy(buf, f.content.data() + offset, got);
    return 0;
}

struct read_case {
    uint64_t offset;
    size_t n;
};

TEST(file_head_test, reads_answer_as_the_file_does) {
    const size_t sizes[] = {0, 100, file_head_size - 1, file_head_size, file_head_size + 1, 3 * file_head_size};
    for (const size_t size : sizes) {
        counted_file f;
        for (size_t i = 0; i < size; ++i) f.content.push_back(uint8_t(i * 7 + i / 251));
        const byte_source file{read_counted, &f, size};
        file_head head;
        ASSERT_EQ(read_file_head(file, head), 0);
        const std::vector<read_case> reads = {
            {0, 16}, {8, 770}, {file_head_size - 16, 16}, {file_head_size - 8, 16}, {file_head_size - 1, 1},
            {file_head_size, 8}, {0, file_head_size}, {0, file_head_size + 1}, {size - std::min<size_t>(size, 8), 8},
            {size, 8}, {size + 10, 8}, {uint64_t(-1) - 3, 8}, {0, 0},
        };
        for (const read_case& r : reads) {
            SCOPED_TRACE(testing::Message() << "size " << size << ", " << r.n << " bytes at " << r.offset);
            bytes direct(r.n, 0xEE), through(r.n, 0xEE);
            size_t direct_got = 99, through_got = 99;
            f.calls = 0;
            const byte_source source = through_head(head);
            ASSERT_EQ(source.read(source.context, r.offset, through.data(), through.size(), through_got), 0);
            const int calls = f.calls;
            ASSERT_EQ(file.read(file.context, r.offset, direct.data(), direct.size(), direct_got), 0);
            EXPECT_EQ(through_got, direct_got);
            EXPECT_EQ(through, direct);
            // A head shorter than a page is the whole file; a read inside a full page stays in it.
            const bool inside = size < file_head_size || (r.offset <= file_head_size && r.n <= file_head_size - r.offset);
            EXPECT_EQ(calls, inside ? 0 : 1);
        }
    }
}

}  // namespace
