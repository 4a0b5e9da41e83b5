/* floor.c - the least any program can do to set a classic TIFF's resolution in place:
 * look that the name is a regular file, open, read the header and the first directory,
 * read the two rationals (one read when they lie side by side), write the fields a run of
 * tamrik writes, each in a write of its own: the unit field unless it says inch already, and
 * each rational that does not hold the value yet; close. The benchmark measures tamrik
 * against it. No checks beyond what keeps it from writing outside the file; it is a
 * yardstick, not a tool.
 *
 * Built with FLOOR_GUARDED, it also makes the calls that keep the file sound around the
 * writes, as tamrik makes them: the lock, the stamp and its re-check, the file-size limit
 * and the reservation of each range written where it has a hole. The difference between
 * the two floors is what those guards cost. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef FLOOR_GUARDED
#include <sys/file.h>
#include <sys/resource.h>
#endif

static uint32_t u16(const unsigned char* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
static uint32_t u32(const unsigned char* p) { return u16(p) | u16(p + 2) << 16; }

#ifdef FLOOR_GUARDED
static int reserve(int fd, uint32_t at, uint32_t n) {
    const off_t hole = lseek(fd, at, SEEK_HOLE);
    if (hole >= 0 && (uint64_t)hole >= (uint64_t)at + n) return 0;
    return fallocate(fd, FALLOC_FL_KEEP_SIZE, at, n);
}
#endif

int main(int argc, char** argv) {
    static unsigned char dir[2 + 12 * 65535];
    static const unsigned char inch[4] = {2, 0, 0, 0};
    unsigned char head[8], rational[8], held[16 + 64];
    uint32_t x = 0, y = 0, unit = 0, n, i, dpi, at;
    struct stat named;
    int fd;
#ifdef FLOOR_GUARDED
    struct stat opened, now;
    struct rlimit limit;
#endif
    if (argc != 3) return 2;
    dpi = (uint32_t)strtol(argv[1], NULL, 10);
    if (stat(argv[2], &named) != 0 || !S_ISREG(named.st_mode)) return 1;
    fd = open(argv[2], O_RDWR);
    if (fd < 0) return 1;
#ifdef FLOOR_GUARDED
    if (flock(fd, LOCK_EX) != 0 || fstat(fd, &opened) != 0) return 1;
#endif
    if (pread(fd, head, 8, 0) != 8 || pread(fd, dir, 2, u32(head + 4)) != 2) return 1;
    n = u16(dir);
    at = u32(head + 4);
    if (pread(fd, dir + 2, 12 * n, at + 2) != (ssize_t)(12 * n)) return 1;
    for (i = 0; i < n; ++i) {
        const unsigned char* e = dir + 2 + 12 * i;
        if (u16(e) == 282) x = u32(e + 8);
        if (u16(e) == 283) y = u32(e + 8);
        if (u16(e) == 296 && u32(e + 8) != 2) unit = at + 2 + 12 * i + 8;
    }
    for (i = 0; i < 4; ++i) rational[i] = (unsigned char)(dpi >> (8 * i));
    rational[4] = 1, rational[5] = rational[6] = rational[7] = 0;
    if (x && y && y >= x && y - x <= 64) {
        const uint32_t base = x;
        int x_set, y_set;
        if (pread(fd, held, y - base + 8, base) != (ssize_t)(y - base + 8)) return 1;
        x_set = memcmp(held, rational, 8) == 0;
        y_set = memcmp(held + (y - base), rational, 8) == 0;
        if (x_set) x = 0;
        if (y_set) y = 0;
    }
#ifdef FLOOR_GUARDED
    if (fstat(fd, &now) != 0 || now.st_size != opened.st_size ||
        now.st_mtim.tv_nsec != opened.st_mtim.tv_nsec || getrlimit(RLIMIT_FSIZE, &limit) != 0)
        return 1;
    /* As tamrik reserves them: fields that touch as one range. */
    if ((unit && reserve(fd, unit, 4) != 0) || (x && y == x + 8 && reserve(fd, x, 16) != 0) ||
        (x && y != x + 8 && reserve(fd, x, 8) != 0) || (y && y != x + 8 && reserve(fd, y, 8) != 0))
        return 1;
#endif
    if ((unit && pwrite(fd, inch, 4, unit) != 4) || (x && pwrite(fd, rational, 8, x) != 8) ||
        (y && pwrite(fd, rational, 8, y) != 8))
        return 1;
    return close(fd) != 0;
}
