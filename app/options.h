// options.h - reads -d, -y, -c, -f, -l, -0, -a, -n, -g and -j from the argument vector.
#pragma once

#include <cstdint>
#include <string>

#include "rewrite_request.h"
#include "tiff/target_resolution.h"

enum class action {
    rewrite,  // a file or a list of files was named: rewrite them
    help,     // -h or -?
    usage,    // anything else that ends the run before the rewrite
};

struct command_line {
    ::action action;
    int32_t resolution;       // -d: across, and down without -y; dots per inch, per centimetre with -c
    bool has_resolution;      // a -d was read
    int32_t y_resolution;     // -y: down, 1 to INT32_MAX; 0 without -y
    density_unit unit;        // -c: centimetre
    std::string file_name;    // empty unless action is rewrite or a -f came before the end
    bool has_file;            // a -f was read; its name may be empty
    std::string list_name;    // the -l value: a file of names, one per line; "-" is stdin
    bool has_list;            // a -l was read
    bool nul_separated;       // -0: the list's names end at NUL bytes, as find -print0 writes
    rewrite_scope scope;      // -a: every_copy, in every page, both byte orders, Photoshop's and XMP
    rewrite_pass pass;        // -n: dry_run, which decides, writes nothing and reports
    missing_entries missing;  // -g: added, in a copy of the directory appended to the file
    unsigned jobs;            // -j: a list's files on this many threads; 0 without -j, one at a time
};

constexpr unsigned max_jobs = 64;

constexpr int32_t default_resolution = 300;

// What the run sets: -d across, -y down (-d's value without it), per -c's unit.
target_resolution target_of(const command_line& cl);

// Never exits the process, so that it can be called from tests.
command_line read_options(int argc, const char* const* argv);

// The -d conversion: optional white space, one optional sign, decimal digits, with 32-bit
// wrap-around; whatever follows is ignored and a string without digits gives 0.
int32_t convert_resolution(const char* text);
