// write_patches.h - makes a plan's writes, once the file is known to be the one it was decided on.
#pragma once

#include <vector>

#include "platform/file_access.h"
#include "tiff/rewrite_plan.h"

enum class write_outcome {
    written,       // every patch (foreseen: every patch could be), or there was none to make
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
// leaves the fields before it written. With growth, its bytes are appended and on the disk
// before any pointer or field is written, then the pointers, then the fields, then all of it
// on the disk; a failure before the first pointer leaves the file as it was, its length too.
write_result write_patches(const open_file& f, const std::vector<patch>& patches, const growth& grown);

// What write_patches would refuse that needs neither a write nor a look at the file: a write
// past the process's file-size limit. The dry run asks it in place of the writes.
write_result foresee_writes(const std::vector<patch>& patches, const growth& grown);
