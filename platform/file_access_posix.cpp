// file_access_posix.cpp - the file calls on POSIX systems: the open that waits out a lease
// and keeps the access time, pread and pwrite, the flock that keeps other runs out, the
// file-size limit and the reservation of blocks.
#include "file_access.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "file_access_system.h"
#include "file_turns.h"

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

// Calls done until it says the other program's hold on the file is over (or was never
// there), pausing between the calls, lock_wait_seconds at most; false when the time ran out.
// Polled, since a blocking call could not be bounded without a signal handler.
template <typename done_fn>
bool waiting_out_a_hold(done_fn done) {
    if (done()) return true;
    const int64_t deadline = monotonic_ns() + int64_t{lock_wait_seconds} * 1000000000;
    int64_t pause_ns = 1000000;
    while (monotonic_ns() < deadline) {
        const timespec pause{0, long(pause_ns)};
        nanosleep(&pause, nullptr);
        if (done()) return true;
        if (pause_ns < 32000000) pause_ns *= 2;
    }
    return false;
}

// Waits for the exclusive lock. A file system that has no locks (an old NFS mount without
// its lock daemon) gives an error other than EWOULDBLOCK; the run then goes on unlocked, as
// every run on that file system must.
bool lock_exclusive(int fd) {
    return waiting_out_a_hold([fd] { return flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK; });
}

// Whether the system may let this process open the file without moving its access time:
// Linux lets the file's owner and root. The process never changes its user.
bool may_keep_access_time(const struct stat& named) {
    static const uid_t user = geteuid();
    return user == 0 || user == named.st_uid;
}

// One open that never blocks. A read moves the file's access time where the mount keeps one,
// though a run that writes nothing should leave the file as it found it; O_NOATIME keeps it.
// Linux refuses that with EPERM to all but the owner and root, also to root without
// CAP_FOWNER, and the open is then made as it would be without.
int open_once(const char* name, int flags, bool keep_access_time) {
    flags |= O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
#ifdef __linux__
    if (keep_access_time) {
        const int fd = open(name, flags | O_NOATIME);
        if (fd >= 0 || errno != EPERM) return fd;
    }
#else
    (void)keep_access_time;
#endif
    return open(name, flags);
}

// Another program's lease (Samba's kernel oplocks, an NFS server's read delegations) refuses
// an open that does not block with EWOULDBLOCK, where a blocking open would wait for it; the
// kernel has told the holder all the same, so the open is made again until it lets go. False
// when the lease was still held at the end of the wait.
bool open_waiting_out_a_lease(const char* name, int flags, bool keep_access_time, int& fd) {
    return waiting_out_a_hold([&] {
        fd = open_once(name, flags, keep_access_time);
        return fd >= 0 || errno != EWOULDBLOCK;
    });
}

}  // namespace

bool stamp_of(int fd, file_stamp& stamp, bool& regular) {
    struct stat st;
    if (fstat(fd, &st) != 0 || st.st_size < 0) return false;
    regular = S_ISREG(st.st_mode);
    stamp = {uint64_t(st.st_dev), uint64_t(st.st_ino), uint64_t(st.st_size), ns_of(st.st_mtim),
             ns_of(st.st_ctim)};
    return true;
}

// Looks at what the name is before opening it at all: a FIFO or a device is never opened.
// The open never blocks, so a FIFO swapped in after the look cannot hold it; the identity is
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
    int fd = -1;
    if (!open_waiting_out_a_lease(name, for_update ? O_RDWR : O_RDONLY, may_keep_access_time(named), fd)) {
        give_turn_back(turn);
        return open_outcome::leased;
    }
    // tamrik reads a few KiB of a file that may be gigabytes: without the hint, the kernel
    // reads ahead 128 KiB from a cold disk or a share for every read it makes. It reads no
    // further than the end of the file, so a small file gains nothing by the hint, which
    // cost a list of 8 KiB files 2 per cent.
    if (fd >= 0 && named.st_size > 65536) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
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
    // Standard input is open, if only on the null device (see startup.h). The count is taken
    // in an array of its own: it is asked where memory may already be short, and -j asks
    // for no more than 64 and one for the list.
    int taken[128];
    unsigned n = 0;
    while (n < most && n < sizeof taken / sizeof taken[0]) {
        const int fd = fcntl(0, F_DUPFD_CLOEXEC, 0);
        if (fd < 0) break;
        taken[n++] = fd;
    }
    for (unsigned i = 0; i < n; ++i) close(taken[i]);
    return n;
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
    // Most files have no hole there, and looking for one costs a third of setting blocks
    // aside (0.6 against 1.3 to 1.4 µs on ext4): where the file system can tell, a range
    // without a hole is left alone. One that cannot tell says the whole file is data, and
    // has no holes either.
    const off_t hole = lseek(f.fd, off_t(offset), SEEK_HOLE);
    if (hole >= 0 && uint64_t(hole) >= offset + length) return true;
    // KEEP_SIZE leaves the length alone, and blocks that are already there cost nothing.
    if (fallocate(f.fd, FALLOC_FL_KEEP_SIZE, off_t(offset), off_t(length)) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
#else
    (void)f;
#endif
    return true;
}

bool reserve_after_end(const open_file& f, uint64_t end_of_file, uint64_t length) {
#ifdef __linux__
    if (fallocate(f.fd, FALLOC_FL_KEEP_SIZE, off_t(end_of_file), off_t(length)) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS)
        return false;
#else
    (void)f;
    (void)end_of_file;
    (void)length;
#endif
    return true;
}

bool flush_to_disk(const open_file& f) {
    // The length changed, and fdatasync writes out what reading the data back needs: the
    // length among it, the times not.
    return fdatasync(f.fd) == 0;
}

bool cut_back(const open_file& f, uint64_t size) {
    return ftruncate(f.fd, off_t(size)) == 0;
}

bool close_file(open_file& f) {
    // The lock goes with the descriptor, before the next thread's turn.
    const bool closed = close(f.fd) == 0;
    give_turn_back(f.turn);
    return closed;
}
