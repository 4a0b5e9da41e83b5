// directory_growth.h - -g: a page that lacks XResolution, YResolution or ResolutionUnit gets
// a copy of its directory with them, after the end of the file, and one pointer is switched
// to the copy. Nothing of the old file changes but that pointer, so until it is written the
// file reads as it did, and after it as the new one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "directory.h"
#include "rewrite_plan.h"
#include "target_resolution.h"

// A page set whose directory is to grow, as the walk found it.
struct growing_page {
    uint64_t page;
    uint64_t directory;   // where the old directory lies
    uint64_t declared;    // the entries it declares
    uint64_t walked;      // those of them the file holds whole
    bool has_next;        // the file holds its next offset too
    uint64_t next;        // that next offset
    uint64_t pointer_at;  // the offset field that names it: the header's, or the page before's next
    unsigned missing;     // how many of the three tags it has no entry of
};

// An entry of a page walked that names a directory: SubIFDs (330) or the EXIF directory (34665).
struct directory_pointer {
    uint64_t page;
    walked_entry entry;
};

constexpr uint16_t tag_sub_ifds = 330;
constexpr uint16_t tag_exif_ifd = 34665;

struct growth_plan {
    growth grown;
    std::string problem;  // set when the pages cannot grow
    int read_error = 0;   // or the error number the read met, or short_read
};

// The copies of the growing pages (in page order), each with its entries in place, the
// three set to the resolution's values over 1 and its unit, the missing ones added before
// the first entry of a larger tag; and the pointers to switch. A copy's next offset is the old one's, or the copy
// of the next page where that one grows too, so that one pointer commits both.
growth_plan plan_growth(const byte_source& source, const directory_layout& layout, byte_order order,
                        const target_resolution& resolution, const std::vector<growing_page>& pages,
                        const std::vector<directory_pointer>& pointers);

// Why the growth would change what readers find after the last directory the walk read (the
// first alone without -a), or empty. They could read nothing past the old end; after it the
// copies lie there. A last directory cut short by the end would go on into them, and a next
// offset that named no directory would name one where the copies lie.
std::string chain_end_problem(const directory_layout& layout, uint64_t file_size, const growth& grown,
                              uint64_t page, const directory& last);
