// startup_posix.cpp - the standard descriptors and the file-size and pipe signals.
#include "startup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

process_start prepare_process() {
    process_start start{true, false};
    // A program started with one of them closed (2>&-) would otherwise hand that number to
    // the file. open takes the lowest free number, so going up from 0 fills each gap in turn.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == 0) start.stdin_closed = true;
        if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) return {false, start.stdin_closed};
    }
    signal(SIGXFSZ, SIG_IGN);
    // A log reader that stops early (2>&1 | head) must not stop the files after it: a message
    // that cannot be written is lost, and the exit status still tells.
    signal(SIGPIPE, SIG_IGN);
    return start;
}
