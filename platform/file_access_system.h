// file_access_system.h - what each system's file calls (file_access_posix.cpp,
// file_access_windows.cpp) give the part that is the same on both (file_access.cpp).
#pragma once

#include "file_access.h"

// The stamp of the open file, and whether it is a file tamrik patches: on POSIX systems a
// regular file, on Windows a file on a disk without the read-only attribute. False when
// the system could not say.
bool stamp_of(int fd, file_stamp& stamp, bool& regular);

// The open behind open_for_update (for_update) and open_for_reading, with every check
// they promise.
open_outcome open_checked(const char* name, bool for_update, sharing_wait sharing, open_file& f);
