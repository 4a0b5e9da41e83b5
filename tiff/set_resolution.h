// set_resolution.h - sets the resolution recorded in a little-endian TIFF file, in place.
#pragma once

#include <cstdint>
#include <string>

#include "rewrite_result.h"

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

// Every ResolutionUnit entry of the first directory becomes inch, XResolution and
// YResolution become resolution/1; with every_copy, the same wherever a reader may take the
// resolution from. No other byte is written and the length is kept. Reports what went wrong
// on standard error. A field that holds its bytes already is not written again, so a file
// that holds the value is not written at all. A dry run opens the file for reading only,
// prints the messages and returns the outcome the real run would, and writes one line on
// standard output: the name, would-set, already-set or not-set, the first directory's
// XResolution, YResolution and ResolutionUnit as they are, and with every_copy the others.
rewrite_result set_resolution(const char* file_name, int32_t resolution,
                              message_form form = message_form::single,
                              rewrite_scope scope = rewrite_scope::first_directory,
                              rewrite_pass pass = rewrite_pass::real);

// A dry run's line for what it could not read as a file (a name that did not open, a list's
// entry that names no file): the name as a message shows it, not-set, and no values.
void report_unread(const std::string& shown_name);
