// set_resolution.h - sets the resolution recorded in a little-endian TIFF file, in place.
#pragma once

#include <cstdint>

#include "rewrite_result.h"

enum class message_form {
    single,  // the fixed texts of a one-file run ("Can't open NAME"), which scripts match
    named,   // every line begins "tamrik: NAME: ", so that a log of many files says which
};

enum class rewrite_scope {
    first_directory,  // little-endian files, the first directory's three entries
    every_copy,       // -a: both byte orders, every page, Photoshop's record and XMP
};

// Every ResolutionUnit entry of the first directory becomes inch, XResolution and
// YResolution become resolution/1; with every_copy, the same wherever a reader may take the
// resolution from. No other byte is written and the length is kept. Reports what went wrong
// on standard error.
rewrite_result set_resolution(const char* file_name, int32_t resolution,
                              message_form form = message_form::single,
                              rewrite_scope scope = rewrite_scope::first_directory);
