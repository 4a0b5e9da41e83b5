// list_file_posix.cpp - reads a list file or standard input, and reads a line as a name: its
// bytes.
#include "list_file.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int open_list_file(const char* name) {
    if (std::strcmp(name, "-") == 0) return 0;
    return open(name, O_RDONLY | O_CLOEXEC);
}

long read_list_file(void* context, char* buf, size_t n) {
    const int fd = *static_cast<int*>(context);
    for (;;) {
        const ssize_t got = read(fd, buf, n);
        if (got >= 0) return long(got);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        pollfd readable{fd, POLLIN, 0};
        if (poll(&readable, 1, -1) < 0 && errno != EINTR) return -1;
    }
}

void close_list_file(int fd) {
    if (fd != 0) close(fd);
}

line_reading read_line_bytes(const std::string& raw, bool) {
    return {raw, {}, 0};
}
