// message_posix.cpp - a line to standard error or output as its bytes, in one write call.
#include "message.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "message_system.h"

namespace {

// strerror_r comes in two forms, told apart by what they return.
[[maybe_unused]] const char* text_of_strerror_r(const char* gnu_text, const char*) {
    return gnu_text;
}
[[maybe_unused]] const char* text_of_strerror_r(int, const char* filled) {
    return filled;
}

}  // namespace

int write_line(int which, const std::string& text) {
    for (size_t done = 0; done < text.size();) {
        const ssize_t r = write(which, text.data() + done, text.size() - done);
        if (r < 0 && errno == EINTR) continue;
        // A log that another program made non-blocking is full for now, not gone.
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd writable{which, POLLOUT, 0};
            if (poll(&writable, 1, -1) >= 0 || errno == EINTR) continue;
        }
        if (r < 0) return errno;
        // A write that takes nothing of a line and says no error would be tried forever.
        if (r == 0) return EIO;
        done += size_t(r);
    }
    return 0;
}

bool is_terminal(int which) {
    return isatty(which) == 1;
}

int terminal_columns(int which) {
    winsize size{};
    return ioctl(which, TIOCGWINSZ, &size) == 0 ? int(size.ws_col) : 0;
}

std::string error_text(int error) {
    char buf[256];
    // The GNU form returns the text, which may or may not be in buf; the XSI form fills buf.
    return text_of_strerror_r(strerror_r(error, buf, sizeof buf), buf);
}
