// scratch_tmpfs.cpp - mounts, fills and unmounts the tests' small tmpfs.
#include "scratch_tmpfs.h"

#ifdef __linux__

#include <sys/mount.h>

#include <cstdio>
#include <vector>

// Mounts a 64 KiB tmpfs and keeps in mounted whether that worked, so that the destructor unmounts
// only what was mounted here.
scratch_tmpfs::scratch_tmpfs(const std::string& at, unsigned long flags)
    : path(at) {
    mounted = mount("tamrik-test", path.c_str(), "tmpfs", flags, "size=64k") == 0;
}

scratch_tmpfs::~scratch_tmpfs() {
    if (mounted) umount(path.c_str());
}

bool scratch_tmpfs::fill() const {
    std::FILE* f = std::fopen((path + "/filler").c_str(), "wb");
    if (f == nullptr) return false;
    const std::vector<char> page(4096, 'f');
    // Flushing after each page makes a full disk show up here, not later in fclose.
    while (std::fwrite(page.data(), 1, page.size(), f) == page.size() && std::fflush(f) == 0) {
    }
    std::fclose(f);
    return true;
}

#endif
