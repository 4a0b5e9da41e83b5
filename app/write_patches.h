// write_patches.h - makes a plan's writes, once the file is known to be the one it was decided on.
#pragma once

#include <vector>

#include "platform/file_access.h"
#include "tiff/rewrite_plan.h"

enum class write_outcome {
    written,       // every patch, or there was none to make
    changed,       // the file is no longer the one that was read; nothing written
    cannot_read,   // the look at the file failed; nothing written
    cannot_write,  // no room, past the file-size limit, or a write or the look at it failed
};

struct write_result {
    write_outcome outcome;
    int error;  // with cannot_read and cannot_write: the error number the failed call met
};

// Checks that the writes can be made to the file that was read, sets their room aside, then
// makes them: fields that touch in one write, the others in their order. A write that fails
// leaves the fields before it written.
write_result write_patches(const open_file& f, const std::vector<patch>& patches);
