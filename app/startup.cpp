// startup.cpp - the standard descriptors and the file-size signal.
#include "startup.h"

#ifdef _WIN32

// The C runtime keeps descriptors 0 to 2 for the standard streams even when the process was
// started without them, and Windows has no file-size signal.
bool prepare_process() {
    return true;
}

#else

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

bool prepare_process() {
    // A program started with one of them closed (2>&-) would otherwise hand that number to
    // the file. open takes the lowest free number, so going up from 0 fills each gap in turn.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) return false;
    }
    signal(SIGXFSZ, SIG_IGN);
    return true;
}

#endif
