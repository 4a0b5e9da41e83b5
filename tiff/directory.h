// directory.h - the header and the directories of a TIFF file, in either byte order and
// either layout, as the decisions of a rewrite read them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "held_values.h"
#include "records.h"
#include "rewrite_result.h"

// Where the decision reads the file from: the open file, or memory in tests and fuzzing.
struct byte_source {
    // Reads up to n bytes at offset; got tells how many there were before the end of the
    // file. 0, or the error number the failed read met, so that the message can name what
    // went wrong without the decision asking the system.
    int (*read)(void* context, uint64_t offset, uint8_t* buf, size_t n, size_t& got);
    void* context;
    uint64_t size;
};

// A read error of its own: the file held fewer bytes than its size promised, as when another
// program cut it short while it was read.
constexpr int short_read = -1;

// Reads n bytes at offset into out, all of them: 0, the error number of the read, or
// short_read when the file held fewer.
int read_whole(const byte_source& source, uint64_t offset, size_t n, std::vector<uint8_t>& out);

// What a page's copies of the resolution hold now, for a report: a rational as
// "numerator/denominator" as stored, the unit's number, "-" for what is absent or cannot be
// read; Photoshop's and XMP's values as their readers hand them, empty when the page has none.
struct page_report {
    uint64_t page;  // 1 for the first directory
    std::string x = "-";
    std::string y = "-";
    std::string unit = "-";
    // The page holds an XResolution or YResolution entry whose value could not be read (not
    // one RATIONAL, or past the end of the file): its "-" is not an absent entry's. Or a
    // ResolutionUnit entry that holds no single integer, whose shown first value readers do
    // not take.
    bool unreadable = false;
    held_values photoshop;
    held_values xmp;
    // The copy a file that holds the TIFF structure keeps of its own (a JPEG's JFIF density),
    // shown as density_key=values before Photoshop's; no key where there is none.
    std::string density_key;
    held_values density;
};

inline page_report report_of_page(uint64_t page) {
    page_report r;
    r.page = page;
    return r;
}

// Where the parts of a directory lie: classic TIFF and BigTIFF differ only in sizes and
// in where a rational lives.
struct directory_layout {
    size_t header_size;
    size_t count_size;
    size_t entry_size;
    size_t value_offset;  // of the value field inside an entry
    size_t value_size;
    size_t next_offset_size;
    bool big;  // a single RATIONAL sits in its entry's value field
};

constexpr directory_layout classic_layout{tiff_header_size, entry_count_size, ifd_entry_size, 8, 4,
                                          next_ifd_offset_size, false};
constexpr directory_layout big_layout{big_tiff_header_size, big_entry_count_size,
                                      big_ifd_entry_size, 12, 8, big_next_ifd_offset_size, true};

struct header_verdict {
    rewrite_result result;  // ok when the first directory may be read
    std::string problem;    // set when damaged
    directory_layout layout;
    byte_order order;
    uint64_t ifd_offset;
};

enum class accepted_orders {
    little_only,  // anything but "II" is not_little_endian
    both,         // "II" and "MM"; anything else is damaged, "not a TIFF file"
};

// Reads the header, at most big_tiff_header_size bytes and no byte past the end of the file,
// and judges it. io_error when the read failed, with the error in read_error.
header_verdict read_header(const byte_source& source, accepted_orders orders, int& read_error);

// One directory entry of either layout, with its value field as the file holds it and where
// that field lies in the file.
struct walked_entry {
    uint16_t tag;
    uint16_t type;
    uint64_t count;
    uint64_t value;  // the value field as one number of its size
    uint64_t value_at;
    uint8_t field[8];  // the value field's bytes; value_size of them
};

walked_entry load_entry(const directory_layout& layout, byte_order order, const uint8_t* p,
                        uint64_t at);

uint64_t load_count(const directory_layout& layout, byte_order order, const uint8_t* p);

// One directory as the file holds it: the count it declares, how many of its entries the
// file holds whole (at most the count), those of them the filter kept, and the next offset
// when the file holds it too.
struct directory {
    uint64_t offset;
    uint64_t declared;
    size_t walked;
    bool has_next;
    uint64_t next;
    std::vector<walked_entry> kept;  // in directory order
};

// The walk's choice of the entries it reads, made a piece at a time as the reader reads
// them: handed n whole entries at p, the first of them entry first of the directory, it
// keeps those of the tags it reads with keep_entry and passes over the others, so that a
// directory of any size costs the memory of the entries read, not of the directory. A
// piece at a time, so that the choice for each entry is made where the walk's tags are
// known: asked entry by entry through a pointer, a list of 65,535-entry directories took
// 1.15 to 1.17 times the batch floor's time, a piece at a time 0.90 to 0.93.
struct entry_filter {
    void (*keep)(const void* context, const uint8_t* p, size_t n, uint64_t first, directory& d);
    const void* context;
};

// Keeps the entry at p, entry index of d, in d.kept.
void keep_entry(const directory_layout& layout, byte_order order, const uint8_t* p, uint64_t index, directory& d);

// Reads the directory at offset, whose count lies inside the file: in one read for a
// directory of the common size; a larger one in pieces of one buffer that each read reuses,
// and never more entries than the count declares or the file holds. A count that no BigTIFF
// directory can hold reads no entry. The next offset is read only when asked for: a walk of
// the first directory alone never follows it. 0, or the error number of the read that failed.
enum class next_offset {
    left,
    read,
};
int read_directory(const byte_source& source, const directory_layout& layout, byte_order order,
                   uint64_t offset, next_offset next, const entry_filter& keep, directory& d);

// Where the directory ends: after its whole entries and its next offset. The rationals and
// values a run writes must stay clear of it.
uint64_t directory_end(const directory& d, const directory_layout& layout);

// The value of an integer entry as its type holds it in its field; 0 for another type, or
// one whose values do not fit in the field.
uint64_t field_number(const walked_entry& e, const directory_layout& layout, byte_order order);

// Why the rational an XResolution or YResolution entry names cannot be written, or empty.
// It must be one RATIONAL; in a classic file it must also lie wholly inside the file and
// clear of the header and of the directory [dir_begin, dir_end), whose entries the same run
// may be rewriting. In BigTIFF it is the entry's own value field. dir_name says which
// directory the message names ("the first directory").
std::string rational_problem(const char* name, const directory_layout& layout,
                             const walked_entry& e, uint64_t file_size, uint64_t dir_begin,
                             uint64_t dir_end, const char* dir_name);

// The bytes a deciding XResolution or YResolution entry names, as the file holds them now:
// its own field in BigTIFF, the 8 bytes at its offset in a classic file, read once for both
// when they lie close together. Empty for an entry that is absent, not one RATIONAL or past
// the end of the file. 0, the error number of a read that failed, or short_read.
int read_rationals(const byte_source& source, const directory_layout& layout, const walked_entry* x,
                   const walked_entry* y, std::vector<uint8_t>& x_bytes, std::vector<uint8_t>& y_bytes);

// "numerator/denominator" of 8 rational bytes in the file's order, or "-" when there are none.
std::string rational_text(const std::vector<uint8_t>& bytes, byte_order order);

// A ResolutionUnit entry's value: the number its type holds in its field.
std::string unit_text(const walked_entry& e, const directory_layout& layout, byte_order order);

// printf-style, for the problem texts of refused files.
std::string format_problem(const char* format, ...);

// A page's directory as a problem names it: "the first directory", "page 3's directory".
std::string directory_name(uint64_t page);
