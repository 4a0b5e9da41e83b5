// rewrite_result.h - what one resolution rewrite met, for the caller to turn into an exit status.
#pragma once

enum class rewrite_result {
    ok,                 // resolution written
    not_found,          // no XResolution or YResolution entry; units may have been set to inch
    cant_open,          // missing, not writable, in use, or not a regular file
    locked,             // another run held the file too long; untouched
    leased,             // another program's lease was held too long; untouched
    not_little_endian,  // does not begin "II"
    damaged,            // refused before any byte was written
    changed,            // another program changed the file while it was read; untouched
    io_error,           // a read, write or close failed, or the writes could not be reserved
};
