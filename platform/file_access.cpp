// file_access.cpp - the part of the file calls that is the same on every system; each
// system's own calls are in file_access_posix.cpp and file_access_windows.cpp.
#include "file_access.h"

#include "file_access_system.h"

open_outcome open_for_update(const char* name, sharing_wait sharing, open_file& f) {
    return open_checked(name, true, sharing, f);
}

// The same look, rights and (on Windows) sharing as for the rewrite, so that what that open
// refuses is refused here.
open_outcome open_for_reading(const char* name, sharing_wait sharing, open_file& f) {
    return open_checked(name, false, sharing, f);
}

recheck_outcome recheck(const open_file& f, uint64_t patch_end) {
    file_stamp now{};
    bool regular = false;
    if (!stamp_of(f.fd, now, regular)) return recheck_outcome::failed;
    const bool same = now.device == f.stamp.device && now.inode == f.stamp.inode &&
                      now.size == f.stamp.size && now.modified == f.stamp.modified &&
                      now.changed == f.stamp.changed;
    return same && now.size >= patch_end ? recheck_outcome::unchanged : recheck_outcome::changed;
}
