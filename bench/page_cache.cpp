// page_cache.cpp - files taken out of the page cache, and a look at what stayed.
#include "page_cache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bench_util.h"

void drop_pages(const std::vector<std::string>& files) {
    sync();
    for (const std::string& f : files) {
        const int fd = open(f.c_str(), O_RDONLY);
        // A file that does not open is passed over here, while resident_pages answers -1 for it.
        if (fd < 0) continue;
        // Offset 0 with length 0 means the whole file, to its end.
        posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        close(fd);
    }
}

long long resident_pages(const std::vector<std::string>& files) {
    const long page = sysconf(_SC_PAGESIZE);
    std::vector<unsigned char> in_core;
    long long resident = 0;
    for (const std::string& f : files) {
        const int fd = open(f.c_str(), O_RDONLY);
        if (fd < 0) return -1;
        struct stat st;
        // An empty file has no pages to count, and mmap refuses a length of 0.
        if (fstat(fd, &st) != 0 || st.st_size == 0) {
            close(fd);
            continue;
        }
        // A mapping that is never touched faults nothing in.
        void* at = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        // The mapping outlives the descriptor, so one close here serves both outcomes of mmap.
        close(fd);
        if (at == MAP_FAILED) return -1;
        // mincore fills one byte a page, the last partial page included: 4,097 bytes in pages of
        // 4,096 need 2.
        in_core.resize((size_t(st.st_size) + size_t(page) - 1) / size_t(page));
        const bool looked = mincore(at, size_t(st.st_size), in_core.data()) == 0;
        munmap(at, size_t(st.st_size));
        if (!looked) return -1;
        // Only the lowest bit tells residency; the others are reserved.
        for (unsigned char c : in_core) resident += c & 1;
    }
    return resident;
}

void cache_alike(const std::vector<std::string>& programs) {
    drop_pages(programs);
    for (const std::string& p : programs) slurp(p);
}
