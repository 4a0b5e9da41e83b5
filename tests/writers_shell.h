// writers_shell.h - what the tests with files of other programs share: running those
// programs in a scratch folder, a picture for them to encode, and exiftool's reading.
#pragma once

#include <string>
#include <vector>

#include "run_program.h"

struct shell_result {
    int status;
    std::string out;  // standard output and standard error together, as they came
};

// Runs a sh command in dir after the assignments ("IM='/usr/bin/convert' GM=..."), which
// name the programs the command calls.
shell_result run_in_dir(const scratch_dir& dir, const std::string& assignments, const std::string& command);

// A 48 x 32 RGB picture with detail in every channel, so that the encoders' output is not
// trivial, as the PPM that every writer reads.
bytes picture_ppm();

// exiftool's reading of every tag of the file, as "group:tag=value", the groups of the file
// system, of exiftool itself and its composites left out; a line of another form as it is.
std::vector<std::string> exiftool_values(const scratch_dir& dir, const std::string& exiftool, const std::string& name);

// s with every @ replaced by path.
std::string with_path(std::string s, const std::string& path);
