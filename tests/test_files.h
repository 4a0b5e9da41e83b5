// test_files.h - scratch folders and whole-file reads and writes for the tests.
#pragma once

#include <string>

#include "tiff_builder.h"

// A fresh directory for one test, removed with everything in it when the test ends.
struct scratch_dir {
    std::string path;
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

void write_file(const std::string& path, const bytes& content);
bytes read_file(const std::string& path);
bool file_exists(const std::string& path);
