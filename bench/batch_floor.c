/* batch_floor.c - the least any program can do to set the resolution of every classic TIFF
 * a list names, in one process: for each name, look that it is a regular file (a FIFO or a
 * device must never be opened), open, read the header (16 bytes, as tamrik does), the entry
 * count and the entries, read the two rationals (one read when they lie side by side), write
 * the unit field and each rational that does not hold the value yet, close. The benchmark
 * measures tamrik -l against it. No checks beyond what keeps it from writing outside the
 * file; it is a yardstick, not a tool. */
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static uint32_t u16(const unsigned char* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
static uint32_t u32(const unsigned char* p) { return u16(p) | u16(p + 2) << 16; }

static unsigned char dir[2 + 12 * 65535];

static int patch(const char* name, const unsigned char* rational) {
    static const unsigned char inch[4] = {2, 0, 0, 0};
    unsigned char head[16];
    uint32_t x = 0, y = 0, unit = 0, n, i, at;
    unsigned char now[16 + 64];
    struct stat st;
    int fd;
    if (stat(name, &st) != 0 || !S_ISREG(st.st_mode)) return 1;
    fd = open(name, O_RDWR);
    if (fd < 0) return 1;
    if (pread(fd, head, 16, 0) < 8 || pread(fd, dir, 2, u32(head + 4)) != 2) return close(fd), 1;
    n = u16(dir);
    at = u32(head + 4);
    if (pread(fd, dir + 2, 12 * n, at + 2) != (ssize_t)(12 * n)) return close(fd), 1;
    for (i = 0; i < n; ++i) {
        const unsigned char* e = dir + 2 + 12 * i;
        if (u16(e) == 282) x = u32(e + 8);
        if (u16(e) == 283) y = u32(e + 8);
        if (u16(e) == 296 && u32(e + 8) != 2) unit = at + 2 + 12 * i + 8;
    }
    /* X and Y side by side, as writers put them: one read; else none of this floor's files. */
    if (x && y && y >= x && y - x <= 64) {
        const uint32_t base = x;
        int x_set, y_set;
        if (pread(fd, now, y - base + 8, base) != (ssize_t)(y - base + 8)) return close(fd), 1;
        x_set = memcmp(now, rational, 8) == 0;
        y_set = memcmp(now + (y - base), rational, 8) == 0;
        if (x_set) x = 0;
        if (y_set) y = 0;
    }
    if ((unit && pwrite(fd, inch, 4, unit) != 4) || (x && pwrite(fd, rational, 8, x) != 8) ||
        (y && pwrite(fd, rational, 8, y) != 8))
        return close(fd), 1;
    return close(fd) != 0;
}

int main(int argc, char** argv) {
    char line[4096];
    unsigned char rational[8];
    uint32_t dpi, i;
    int failed = 0;
    FILE* list;
    if (argc != 3 || (list = fopen(argv[2], "r")) == NULL) return 2;
    dpi = (uint32_t)strtol(argv[1], NULL, 10);
    for (i = 0; i < 4; ++i) rational[i] = (unsigned char)(dpi >> (8 * i));
    rational[4] = 1, rational[5] = rational[6] = rational[7] = 0;
    while (fgets(line, sizeof line, list) != NULL) {
        line[strcspn(line, "\n")] = '\0';
        if (line[0] != '\0') failed |= patch(line, rational);
    }
    fclose(list);
    return failed;
}
