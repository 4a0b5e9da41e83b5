// scratch_tmpfs.h - a small tmpfs of a test's own, to fill to its last page: a full disk.
#pragma once

#include <string>

// A tmpfs of 64 KiB mounted at a folder for one test, with the flags given, and unmounted
// when the test ends. Mounting needs root, as CI is; a test checks mounted and fails loudly
// where it is false.
struct scratch_tmpfs {
    std::string path;
    bool mounted = false;
    explicit scratch_tmpfs(const std::string& at, unsigned long flags = 0);
    ~scratch_tmpfs();
    scratch_tmpfs(const scratch_tmpfs&) = delete;
    scratch_tmpfs& operator=(const scratch_tmpfs&) = delete;
    // Writes a file that takes every page left; false when it could not be created.
    bool fill() const;
};
