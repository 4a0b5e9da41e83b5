// rewrite_request.h - what one run of the rewrite over one file is asked to do.
#pragma once

#include <cstdint>

#include "platform/file_access.h"
#include "tiff/target_resolution.h"

enum class message_form {
    single,  // the fixed texts of a one-file run ("Can't open NAME"), which scripts match
    named,   // every line begins "tamrik: NAME: ", so that a log of many files says which
};

enum class rewrite_scope {
    first_directory,  // little-endian files, the first directory's three entries
    every_copy,       // -a: both byte orders, every page, Photoshop's record and XMP
};

enum class rewrite_pass {
    real,     // decide and write
    dry_run,  // -n: decide as the real run would, write nothing, print one report line
};

enum class missing_entries {
    left,   // a page without XResolution, YResolution or ResolutionUnit is set as far as it can be
    added,  // -g: such a page gets a copy of its directory with them, appended to the file
};

// Every field is set by name where a request is made; the defaults are those of a one-file
// run: tamrik -f NAME.
struct rewrite_request {
    const char* file_name = nullptr;
    target_resolution resolution = per_inch(0);
    message_form form = message_form::single;
    rewrite_scope scope = rewrite_scope::first_directory;
    rewrite_pass pass = rewrite_pass::real;
    missing_entries missing = missing_entries::left;
    sharing_wait sharing = sharing_wait::answer_at_once;  // wait_out under -j
};
