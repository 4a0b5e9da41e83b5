// walk_scope.h - what one walk of a file's directories may read and set.
#pragma once

#include "directory.h"

enum class page_reach {
    first_page,  // the first directory alone; its next offset is never followed
    every_page,  // the whole chain; reduced-resolution pages keep what they hold
};

struct walk_scope {
    accepted_orders orders;
    page_reach pages;
    // Photoshop's record (tag 34377) and the XMP packet (tag 700) of every page set.
    bool embedded_copies;
    // Readers differ in which of two entries of one tag they take, so every entry is set, not
    // only the last; and nothing is written inside a page's image data, nor into a file whose
    // ImageJ calibration gives the resolution another unit.
    bool guarded;
    // An XResolution and a YResolution whose bytes overlap cannot both read the value: the
    // later written wins in a TIFF file, as it always has, and refuses a structure that a
    // reader would take as one copy among several.
    bool overlapping_rationals_refused;
    // -g: a page set that lacks XResolution, YResolution or ResolutionUnit gets a copy of
    // its directory with them after the end of the file, and the pointer that named the old
    // one names the copy.
    bool grow = false;
    // The structure lies inside a JPEG or PNG, where -g adds nothing: no refusal points to it.
    bool in_other_format = false;
};

// The first directory of a little-endian file, as tamrik has always set it.
constexpr walk_scope first_directory_scope{accepted_orders::little_only, page_reach::first_page, false, false, false};

// -a: every copy a reader may take the resolution from.
constexpr walk_scope every_copy_scope{accepted_orders::both, page_reach::every_page, true, true, false};

// A TIFF structure held inside another format (a JPEG's EXIF): its first directory alone, as
// -a sets it. The next directory is a thumbnail's, which keeps what it holds, as a reduced
// page does.
constexpr walk_scope embedded_tiff_scope{accepted_orders::both, page_reach::first_page, true, true, true, false, true};
