// file_access.cpp - the file calls that differ between POSIX systems and Windows.
#include "file_access.h"

#include <sys/stat.h>

#include <limits>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// Every access is one exact read or write at a known offset, so a buffer would only read
// ahead and delay write errors to the close.
FILE* unbuffered(FILE* f) {
    setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

}  // namespace

#ifdef _WIN32

using file_offset = __int64;

FILE* open_for_update(const char* name, uint64_t& size) {
    // The name goes to the ANSI open as the bytes it arrived as. Windows refuses a file with
    // the read-only attribute, or one that another program holds without sharing.
    int fd = -1;
    if (_sopen_s(&fd, name, _O_RDWR | _O_BINARY, _SH_DENYNO, _S_IREAD | _S_IWRITE) != 0) return nullptr;
    struct _stat64 st;
    // Devices such as NUL or COM1 open like files; only a regular file is patched. The
    // read-only attribute is checked here too, since not every host that runs the program
    // refuses the open for it (Wine run by root does not).
    if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG || !(st.st_mode & _S_IWRITE) ||
        st.st_size < 0) {
        _close(fd);
        return nullptr;
    }
    size = uint64_t(st.st_size);
    FILE* f = _fdopen(fd, "r+b");
    if (f == nullptr) {
        _close(fd);
        return nullptr;
    }
    return unbuffered(f);
}

static bool seek_to(FILE* f, uint64_t offset) {
    if (offset > uint64_t(std::numeric_limits<file_offset>::max())) return false;
    return _fseeki64(f, file_offset(offset), SEEK_SET) == 0;
}

#else

static_assert(sizeof(off_t) >= 8, "build with 64-bit file offsets");

FILE* open_for_update(const char* name, uint64_t& size) {
    // O_NONBLOCK keeps a FIFO or a device from holding the open; the type is checked on
    // the descriptor, so a file swapped in after a check cannot slip through.
    const int fd = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) {
        close(fd);
        return nullptr;
    }
    size = uint64_t(st.st_size);
    FILE* f = fdopen(fd, "r+b");
    if (f == nullptr) {
        close(fd);
        return nullptr;
    }
    return unbuffered(f);
}

static bool seek_to(FILE* f, uint64_t offset) {
    if (offset > uint64_t(std::numeric_limits<off_t>::max())) return false;
    return fseeko(f, off_t(offset), SEEK_SET) == 0;
}

#endif

bool read_at(FILE* f, uint64_t offset, uint8_t* buf, size_t n, size_t& got) {
    got = 0;
    if (!seek_to(f, offset)) return false;
    got = fread(buf, 1, n, f);
    return got == n || !ferror(f);
}

bool write_at(FILE* f, uint64_t offset, const uint8_t* buf, size_t n) {
    return seek_to(f, offset) && fwrite(buf, 1, n, f) == n && fflush(f) == 0;
}

bool close_file(FILE* f) {
    return fclose(f) == 0;
}
