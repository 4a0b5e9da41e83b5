// test_files.cpp - scratch folders and whole-file reads and writes for the tests.
#include "test_files.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace fs = std::filesystem;

// Paths are UTF-8 in the tests on every system; on Windows the wide calls then reach every
// name, also those that the ANSI code page cannot hold.
static fs::path native(const std::string& path) {
    return fs::u8path(path);
}

scratch_dir::scratch_dir() {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path.empty(); ++attempt) {
        const fs::path candidate =
            fs::temp_directory_path() / ("tamrik-test-" + std::to_string(random()));
        if (fs::create_directory(candidate)) path = candidate.u8string();
    }
    if (path.empty()) throw std::runtime_error("cannot make a scratch directory");
    // Others must reach into it when a test drops its privileges.
    fs::permissions(native(path), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

scratch_dir::~scratch_dir() {
    std::error_code ignored;
    fs::remove_all(native(path), ignored);
}

void write_file(const std::string& path, const bytes& content) {
    std::ofstream out(native(path), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

bytes read_file(const std::string& path) {
    std::ifstream in(native(path), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(native(path), ignored));
}
