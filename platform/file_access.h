// file_access.h - the few file calls the rewrite needs, with 64-bit positions.
#pragma once

#include <cstddef>
#include <cstdint>

// What the file looked like when tamrik took hold of it. A program that writes the file
// meanwhile changes the modification or change time, or the size.
struct file_stamp {
    // Which file it is: the device and inode (on Windows the volume and the file index).
    uint64_t device;
    uint64_t inode;
    uint64_t size;
    // In the system's own units (nanoseconds, or 100 ns on Windows); only ever compared.
    int64_t modified;
    int64_t changed;
};

struct open_file {
    int fd;
    file_stamp stamp;  // taken once no other tamrik run can write the file
    size_t turn;       // 1 + the slot of the thread's turn at the file, 0 when it took none
};

// A run holds its file for about a millisecond; one that waits this long is stuck behind
// something that is not another run of tamrik. A lease's holder is told to let go at once.
constexpr int lock_wait_seconds = 5;

// How many more descriptors the process can have open at once (ulimit -n), counted up to
// most; it tries them. Windows sets no such limit on a process.
unsigned descriptors_to_spare(unsigned most);

enum class open_outcome {
    opened,
    cant_open,  // missing, not writable, in use for writing (Windows), or not a regular file
    locked,     // another run held the file for longer than tamrik waits
    leased,     // another program's lease on the file was held for longer than tamrik waits
    changed,    // the name came to stand for another file between the look and the open
};

// What an open does on Windows when another program's hold on the file refuses it (a sharing
// violation: the file is open for writing, or its holder denies writes). POSIX systems refuse
// no open for that: there another run's hold is the lock, which is always waited for.
enum class sharing_wait {
    answer_at_once,  // cant_open, as a run on one thread answers
    wait_out,        // -j: waited out as the lock is, lock_wait_seconds at most, since another
                     // program's hold may be as short; one held longer gets cant_open
};

// Opens an existing regular file for reading and writing as raw bytes, never creating or
// truncating it and never blocking on a FIFO or a device, and keeps every other tamrik run
// (on Windows, every other writer) out of it until close_file. On POSIX systems a name that
// is not a regular file is never opened at all: opening a FIFO lets its writer through, and
// opening a device can start it. With turns taken (file_turns.h), it first waits for the
// other threads of the run to be done with the file.
open_outcome open_for_update(const char* name, sharing_wait sharing, open_file& f);

// For a dry run: opens the file for reading only, never locked, after the same checks the
// open for update makes (a regular file, and one this process may write), so that what it
// refuses is what that open would refuse.
open_outcome open_for_reading(const char* name, sharing_wait sharing, open_file& f);

// Whether the name stands for anything on the disk, followed through links.
bool name_exists(const char* name);

// Reads up to n bytes at offset; got tells how many there were before the end of the file.
// False when the read failed.
bool read_at(const open_file& f, uint64_t offset, uint8_t* buf, size_t n, size_t& got);

// Writes all n bytes at offset, in one call unless the system takes fewer. False with errno
// set when it failed.
bool write_at(const open_file& f, uint64_t offset, const uint8_t* buf, size_t n);

enum class recheck_outcome {
    unchanged,
    changed,
    failed,
};

// Whether the file is still the one that was read: same size, same times, and long enough
// for a write that ends at patch_end.
recheck_outcome recheck(const open_file& f, uint64_t patch_end);

// Whether the process may write up to end; past its file-size limit the system writes what
// fits and fails the rest. False with errno EFBIG when it may not.
bool within_file_size_limit(uint64_t end);

// Sets aside the blocks for [offset, offset + length) where the file system can, so that
// writing there cannot fail for want of space. False with errno set when there is no room.
bool reserve_range(const open_file& f, uint64_t offset, uint64_t length);

// Sets aside the blocks for length bytes after the file's end at end_of_file, leaving its
// length alone, so that appending them cannot fail for want of space. False with errno set
// when there is no room. Where the file system cannot set blocks aside, true: the append
// itself then tells.
bool reserve_after_end(const open_file& f, uint64_t end_of_file, uint64_t length);

// Has the system put what was written to the file, and what is needed to read it back (its
// length), on the disk before it returns. False with errno set when it could not.
bool flush_to_disk(const open_file& f);

// Cuts the file back to size, as an append that failed leaves it. False with errno set.
bool cut_back(const open_file& f, uint64_t size);

// Closes f whatever happens; false when data could not be written out.
bool close_file(open_file& f);
