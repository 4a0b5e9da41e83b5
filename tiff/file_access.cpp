// file_access.cpp - file calls for POSIX systems.
#include "file_access.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

static_assert(sizeof(off_t) >= 8, "build with 64-bit file offsets");

FILE* open_for_update(const char* name) {
    // O_NONBLOCK keeps a FIFO or a device from holding the open; the type is checked on
    // the descriptor, so a file swapped in after a check cannot slip through.
    const int fd = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    FILE* f = fdopen(fd, "r+b");
    if (f == nullptr) {
        close(fd);
        return nullptr;
    }
    // Every access is one exact read or write at a known offset, so a buffer would only
    // read ahead and delay write errors to the close.
    setvbuf(f, nullptr, _IONBF, 0);
    return f;
}

bool file_size(FILE* f, uint64_t& size) {
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || st.st_size < 0) return false;
    size = uint64_t(st.st_size);
    return true;
}

static bool seek_to(FILE* f, uint64_t offset) {
    if (offset > uint64_t(std::numeric_limits<off_t>::max())) return false;
    return fseeko(f, off_t(offset), SEEK_SET) == 0;
}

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
