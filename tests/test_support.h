// test_support.h - scratch files and runs of the built program for the tests.
#pragma once

#include <string>
#include <vector>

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

struct run_result {
    int status;
    std::string out;
    std::string err;
};

// The program under test, as a shell command prefix: TAMRIK_UNDER_TEST when set (so the
// same cases can run against another build), else the tamrik that this tree built.
std::string program_under_test();

// Runs "prefix program args..." with each argument passed as given, standard input empty.
run_result run_tamrik(const std::vector<std::string>& args, const std::string& prefix = "");

// What a program's text on standard error looks like to the caller on this platform.
std::string as_stderr_text(const std::string& text);
