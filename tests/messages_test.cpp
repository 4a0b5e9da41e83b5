// messages_test.cpp - the lines of a read or a write that failed: the error number the call
// met, or the short read that met none.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "app/messages.h"
#include "platform/message.h"

namespace {

struct io_case {
    const char* name;
    bool write;
    int error;
    std::string reason;
};

TEST(messages_test, io_lines_name_the_error_or_the_short_read) {
    const io_case cases[] = {
        {"short read", false, short_read, "the file ended before its size"},
        {"failed read", false, EIO, error_text(EIO)},
        {"full disk", true, ENOSPC, error_text(ENOSPC)},
    };
    // A control byte in the name shows escaped, as in every message.
    const std::string file = "scan\n1.tif";
    for (const io_case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        if (c.write)
            say_cannot_write(file.c_str(), c.error);
        else
            say_cannot_read(file.c_str(), c.error);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("tamrik: scan\\n1.tif: cannot ") + (c.write ? "write" : "read") + ": " + c.reason + "\n");
    }
}

// A problem is text the decision wrote, which may quote the file: its own escapes (a
// Photoshop signature's \xHH) stay as written, where a name's backslash would be doubled,
// and a control the file put there, C1 included, is escaped as in a name.
TEST(messages_test, a_problem_keeps_its_backslashes_and_loses_its_controls) {
    testing::internal::CaptureStderr();
    say_left_unchanged("a.tif", "signature \"\\x1B\" and unit=\xc2\x9b" "2J\x1b");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tamrik: a.tif: signature \"\\x1B\" and unit=\\u009B2J\\x1b; file left unchanged\n");
}

}  // namespace
