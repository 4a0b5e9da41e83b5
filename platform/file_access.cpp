// file_access.cpp - the file calls that differ between POSIX systems and Windows.
#include "file_access.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <vector>

#include "file_turns.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <windows.h>

#include "windows_names.h"
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#endif

#ifdef _WIN32

namespace {

using file_offset = __int64;

int64_t time_of(const FILETIME& t) {
    return int64_t(uint64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime);
}

bool stamp_of(int fd, file_stamp& stamp, bool& regular) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    BY_HANDLE_FILE_INFORMATION info;
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return false;
    // Devices such as NUL or COM1 open like files; only a file on a disk is patched. The
    // read-only attribute counts too, since not every host that runs the program refuses
    // the open for it (Wine run by root does not).
    regular = GetFileType(h) == FILE_TYPE_DISK &&
              !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
    // Windows keeps no change time; the creation time stands in, so that a file put in the
    // place of another shows too.
    stamp = {info.dwVolumeSerialNumber, uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow,
             uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow, time_of(info.ftLastWriteTime),
             time_of(info.ftCreationTime)};
    return true;
}

bool seek_to(int fd, uint64_t offset) {
    if (offset > uint64_t(std::numeric_limits<file_offset>::max())) return false;
    return _lseeki64(fd, file_offset(offset), SEEK_SET) == file_offset(offset);
}

// The wide open, so that every name opens as itself: the ANSI one would have the name
// converted to the code page first, with look-alikes for the letters it lacks. Deny-write
// sharing: a file that another program holds open for writing is refused here, and no other
// program may open it for writing until tamrik closes it. Only a file on a disk without the
// read-only attribute is kept (see stamp_of).
int open_shared(const std::wstring& path, bool for_update) {
    return _wsopen(path.c_str(), (for_update ? _O_RDWR : _O_RDONLY) | _O_BINARY, _SH_DENYWR,
                   _S_IREAD | _S_IWRITE);
}

// Which file the name stands for, without reading or writing it: an open for its attributes
// alone meets no sharing violation. False when there is no such file to ask.
bool identity_of(const std::wstring& path, uint64_t& volume, uint64_t& index) {
    const HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    volume = info.dwVolumeSerialNumber;
    index = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    return known;
}

// The run's own threads have taken their turns at the file before this, so a sharing
// violation that is waited out is another program's.
int open_waiting_out_sharing(const std::wstring& path, bool for_update, sharing_wait sharing) {
    int fd = open_shared(path, for_update);
    const DWORD started = GetTickCount();
    DWORD pause_ms = 1;
    while (fd < 0 && sharing == sharing_wait::wait_out && _doserrno == ERROR_SHARING_VIOLATION &&
           GetTickCount() - started < DWORD(lock_wait_seconds) * 1000) {
        Sleep(pause_ms);
        if (pause_ms < 32) pause_ms *= 2;
        fd = open_shared(path, for_update);
    }
    return fd;
}

// Readers deny each other nothing, so only an open for update takes its turn. A name that
// comes to stand for another file between the two opens only costs that turn its purpose.
open_outcome open_checked(const char* name, bool for_update, sharing_wait sharing, open_file& f) {
    const std::wstring path = path_to_open(name);
    uint64_t volume = 0;
    uint64_t index = 0;
    const size_t turn = for_update && identity_of(path, volume, index) ? take_turn(volume, index) : 0;
    const int fd = open_waiting_out_sharing(path, for_update, sharing);
    bool regular = false;
    if (fd < 0 || !stamp_of(fd, f.stamp, regular) || !regular) {
        if (fd >= 0) _close(fd);
        give_turn_back(turn);
        return open_outcome::cant_open;
    }
    f.fd = fd;
    f.turn = turn;
    return open_outcome::opened;
}

}  // namespace

bool name_exists(const char* name) {
    return GetFileAttributesW(path_to_open(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool read_at(const open_file& f, uint64_t offset, uint8_t* buf, size_t n, size_t& got) {
    got = 0;
    if (!seek_to(f.fd, offset)) return false;
    while (got < n) {
        const size_t ask = n - got < 0x40000000u ? n - got : 0x40000000u;
        const int r = _read(f.fd, buf + got, unsigned(ask));
        if (r < 0) return false;
        if (r == 0) break;
        got += size_t(r);
    }
    return true;
}

bool write_at(const open_file& f, uint64_t offset, const uint8_t* buf, size_t n) {
    if (!seek_to(f.fd, offset)) return false;
    for (size_t done = 0; done < n;) {
        const int r = _write(f.fd, buf + done, unsigned(n - done));
        if (r <= 0) return false;
        done += size_t(r);
    }
    return true;
}

unsigned descriptors_to_spare(unsigned most) {
    return most;
}

// Windows has no file-size limit for a process.
bool within_file_size_limit(uint64_t) {
    return true;
}

// Windows has no call that sets blocks aside without changing the length; a sparse file is
// rare there, and marked as such.
bool reserve_range(const open_file&, uint64_t, uint64_t) {
    return true;
}

bool close_file(open_file& f) {
    const bool closed = _close(f.fd) == 0;
    give_turn_back(f.turn);
    return closed;
}

#else

static_assert(sizeof(off_t) >= 8, "build with 64-bit file offsets");

namespace {

int64_t ns_of(const timespec& t) {
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

int64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return ns_of(t);
}

// Waits for the exclusive lock, polling, since a blocking flock could not be bounded
// without a signal handler. A file system that has no locks (an old NFS mount without its
// lock daemon) gives an error other than EWOULDBLOCK; the run then goes on unlocked, as
// every run on that file system must.
bool lock_exclusive(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return true;
    const int64_t deadline = monotonic_ns() + int64_t{lock_wait_seconds} * 1000000000;
    int64_t pause_ns = 1000000;
    while (monotonic_ns() < deadline) {
        const timespec pause{0, long(pause_ns)};
        nanosleep(&pause, nullptr);
        if (flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) return true;
        if (pause_ns < 32000000) pause_ns *= 2;
    }
    return false;
}

bool stamp_of(int fd, file_stamp& stamp, bool& regular) {
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 0) return false;
    regular = S_ISREG(st.st_mode);
    stamp = {uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size), ns_of(st.st_mtim),
             ns_of(st.st_ctim)};
    return true;
}

// Looks at what the name is before opening it at all: a FIFO or a device is never opened.
// O_NONBLOCK keeps a FIFO swapped in after the look from holding the open; the identity is
// checked on the descriptor, so such a file cannot slip through either. For update, the stamp
// is taken under the lock, so that the writes of a run that held the lock before this one do
// not count as a change. The turn at the file goes by what the name stood for at the look; a
// file put in its place since is refused as changed, whatever turn was taken.
open_outcome open_checked(const char* name, bool for_update, sharing_wait, open_file& f) {
    struct stat named;
    if (stat(name, &named) != 0 || !S_ISREG(named.st_mode)) return open_outcome::cant_open;
    // Opened for reading only, the rights the open for update would be checked against, the
    // effective ones, are asked for instead: a read-only file is refused as that open refuses it.
    if (!for_update && faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0) return open_outcome::cant_open;
    // Only an open for update locks, so only it takes its turn.
    const size_t turn = for_update ? take_turn(uint64_t(named.st_dev), uint64_t(named.st_ino)) : 0;
    const int fd = open(name, (for_update ? O_RDWR : O_RDONLY) | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // tamrik reads a few KiB of a file that may be gigabytes: without the hint, the kernel
    // reads ahead 128 KiB from a cold disk or a share for every read it makes.
    if (fd >= 0) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    open_outcome refused = open_outcome::cant_open;
    if (fd >= 0) {
        bool regular = false;
        if (for_update && !lock_exclusive(fd)) {
            refused = open_outcome::locked;
        } else if (!stamp_of(fd, f.stamp, regular)) {
            refused = open_outcome::cant_open;
        } else if (f.stamp.device != uint64_t(named.st_dev) || f.stamp.inode != uint64_t(named.st_ino) || !regular) {
            refused = open_outcome::changed;
        } else {
            f.fd = fd;
            f.turn = turn;
            return open_outcome::opened;
        }
        close(fd);
    }
    give_turn_back(turn);
    return refused;
}

}  // namespace

bool name_exists(const char* name) {
    struct stat st;
    return stat(name, &st) == 0;
}

bool read_at(const open_file& f, uint64_t offset, uint8_t* buf, size_t n, size_t& got) {
    got = 0;
    if (offset > uint64_t(std::numeric_limits<off_t>::max())) return false;
    while (got < n) {
        const ssize_t r = pread(f.fd, buf + got, n - got, off_t(offset + got));
        if (r < 0) return false;
        if (r == 0) break;
        got += size_t(r);
    }
    return true;
}

bool write_at(const open_file& f, uint64_t offset, const uint8_t* buf, size_t n) {
    if (offset > uint64_t(std::numeric_limits<off_t>::max()) - n) {
        errno = EFBIG;
        return false;
    }
    for (size_t done = 0; done < n;) {
        const ssize_t r = pwrite(f.fd, buf + done, n - done, off_t(offset + done));
        if (r < 0) return false;
        if (r == 0) {
            errno = EIO;
            return false;
        }
        done += size_t(r);
    }
    return true;
}

unsigned descriptors_to_spare(unsigned most) {
    // Standard input is open, if only on the null device (see startup.h).
    std::vector<int> taken;
    while (taken.size() < most) {
        const int fd = fcntl(0, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) break;
        taken.push_back(fd);
    }
    for (const int fd : taken) close(fd);
    return unsigned(taken.size());
}

bool within_file_size_limit(uint64_t end) {
    // Only the process itself could change its limit, and tamrik never does: one look serves
    // every file of a run.
    static const rlimit limit = [] {
        rlimit l{RLIM_INFINITY, RLIM_INFINITY};
        getrlimit(RLIMIT_FSIZE, &l);
        return l;
    }();
    if (limit.rlim_cur != RLIM_INFINITY && end > uint64_t(limit.rlim_cur)) {
        errno = EFBIG;
        return false;
    }
    return true;
}

bool reserve_range(const open_file& f, uint64_t offset, uint64_t length) {
#ifdef __linux__
    // A write into a hole of a sparse file needs new blocks, and on a full disk it fails
    // part-way. Setting them aside first makes that failure come before any byte is written.
    // KEEP_SIZE leaves the length alone, and blocks that are already there cost nothing.
    if (fallocate(f.fd, FALLOC_FL_KEEP_SIZE, off_t(offset), off_t(length)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
#else
    (void)f;
#endif
    return true;
}

bool close_file(open_file& f) {
    // The lock goes with the descriptor, before the next thread's turn.
    const bool closed = close(f.fd) == 0;
    give_turn_back(f.turn);
    return closed;
}

#endif

open_outcome open_for_update(const char* name, sharing_wait sharing, open_file& f) {
    return open_checked(name, true, sharing, f);
}

// The same look, rights and (on Windows) sharing as for the rewrite, so that what that open
// refuses is refused here.
open_outcome open_for_reading(const char* name, sharing_wait sharing, open_file& f) {
    return open_checked(name, false, sharing, f);
}

recheck_outcome recheck(const open_file& f, uint64_t patch_end) {
    file_stamp now{};
    bool regular = false;
    if (!stamp_of(f.fd, now, regular)) return recheck_outcome::failed;
    const bool same = now.device == f.stamp.device && now.inode == f.stamp.inode &&
                      now.size == f.stamp.size && now.modified == f.stamp.modified &&
                      now.changed == f.stamp.changed;
    return same && now.size >= patch_end ? recheck_outcome::unchanged : recheck_outcome::changed;
}
