// startup.cpp - the standard descriptors and the file-size signal.
#include "startup.h"

#ifdef _WIN32

// The C runtime keeps descriptors 0 to 2 for the standard streams even when the process was
// started without them, and Windows has neither signal.
process_start prepare_process() {
    return {true, false};
}

#else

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

#endif
