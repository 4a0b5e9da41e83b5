// set_resolution.h - sets the resolution recorded in a little-endian TIFF file, in place.
#pragma once

#include <cstdint>

#include "rewrite_result.h"

enum class message_form {
    single,  // the fixed texts of a one-file run ("Can't open NAME"), which scripts match
    named,   // every line begins "tamrik: NAME: ", so that a log of many files says which
};

// Every ResolutionUnit entry of the first directory becomes inch, XResolution and
// YResolution become resolution/1; no other byte is written and the length is kept.
// Reports what went wrong on standard error.
rewrite_result set_resolution(const char* file_name, int32_t resolution,
                              message_form form = message_form::single);
