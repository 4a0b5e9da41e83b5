// rewrite_test.cpp - the in-place rewrite, checked on whole files built byte by byte.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/rewrite_file.h"
#include "test_files.h"
#include "tiff/little_endian.h"

namespace {

// A one-file run, as tamrik -d resolution -f path makes it.
rewrite_result set_one_file(const std::string& path, int32_t resolution) {
    // The request holds only the pointer from c_str(), so path has to stay alive and unmodified
    // until set_resolution returns; the const reference held by the caller sees to that.
    rewrite_request request;
    request.file_name = path.c_str();
    request.resolution = per_inch(resolution);
    request.form = message_form::single;
    return set_resolution(request);
}

// One stretch of bytes the rewrite is expected to leave at offset at. It replaces bytes that
// already exist, so it can never describe a change of length, and the order of changes matters
// only where two of them overlap.
struct change {
    size_t at;
    bytes content;
};

// Eight bytes, numerator then the denominator 1, both least significant byte first: 72 gives 48 00
// 00 00 01 00 00 00. The vector starts empty and takes its length from the two writes.
bytes rational_bytes(uint32_t numerator) {
    bytes b;
    put32(b, 0, numerator);
    put32(b, 4, 1);
    return b;
}

// 300 is 0x012C, stored as 2C 01 00 00, followed by the denominator 1. Cases run with another
// resolution spell out their own eight bytes.
const bytes r300 = {0x2C, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
// The full four-byte value field of a classic entry: the SHORT 2 in the low half, then two zero
// bytes. Expecting all four lets a case show that leftovers in the upper half are cleared too.
const bytes inch = {0x02, 0x00, 0x00, 0x00};

// A 256-byte file: directory at 8 (bytes 8 to 61), rationals of 72/1 at 200 and 208.
bytes standard_file(std::vector<entry_spec> entries) {
    // Both rationals are written whatever the entries say. An entry that names another offset
    // therefore points at bytes this helper did not set, which is enough for cases that test only
    // where a value lies.
    bytes b = make_tiff(entries);
    put_bytes(b, 200, rational_bytes(72));
    put_bytes(b, 208, rational_bytes(72));
    return b;
}

// unit fills the whole four-byte value field, though a SHORT uses only its first two bytes.
// 0xFFFF0002 is stored as 02 00 FF FF: a reader of the SHORT sees inch, yet the table expects the
// field to be rewritten as 02 00 00 00.
std::vector<entry_spec> standard_entries(uint32_t unit) {
    return {{256, t_short, 1, 16}, {282, t_rational, 1, 200}, {283, t_rational, 1, 208},
            {296, t_short, 1, unit}};
}

// With three entries the directory takes 2 + 3 * 12 + 4 = 42 bytes, from 8 to 49. So 50 is the
// lowest offset a rational may have behind it and 49 hits its last byte; at the other end 248 + 8
// = 256 just fits and 249 runs one byte over.
bytes with_x_at(uint32_t offset) {
    return standard_file({{282, t_rational, 1, offset}, {283, t_rational, 1, 208}, {296, t_short, 1, 3}});
}

// Works on its own copy, so the caller's bytes stay as they were. It is meant for shortening: a
// size above the current one would pad with zeros instead.
bytes cut(bytes b, size_t size) {
    b.resize(size);
    return b;
}

bytes header_only(const bytes& first_bytes) {
    bytes b = make_tiff({});
    put_bytes(b, 0, first_bytes);
    return b;
}

// The version is the 16-bit number at offset 2, right after the byte order mark. Everything else
// is a file the rewrite accepts, which ties the outcome to this number.
bytes with_version(uint16_t version) {
    bytes b = standard_file(standard_entries(3));
    put16(b, 2, version);
    return b;
}

bytes two_directories() {
    // Four entries put the next-directory offset at 8 + 2 + 4 * 12 = 58. The second directory has
    // a unit of 3 and offsets of its own, so a rewrite that followed the chain would change bytes
    // the case does not list.
    bytes b = standard_file(standard_entries(3));
    put32(b, 58, 100);  // next directory of the first
    put_directory(b, 100, {{282, t_rational, 1, 216}, {283, t_rational, 1, 224}, {296, t_short, 1, 3}});
    return b;
}

// Ten entries declared at 100, three whole ones present, then five bytes of the fourth.
bytes truncated_directory() {
    // The directory starts at 100, so the count ends at 102 and the three entries at 138; five
    // more bytes make 143. The count is raised to 10 afterwards because the builder writes the
    // number of entries it was given.
    bytes b = make_tiff({{282, t_rational, 1, 16}, {283, t_rational, 1, 24}, {296, t_short, 1, 3}},
                        143, 100);
    put16(b, 100, 10);
    return cut(b, 143);
}

// The ResolutionUnit entry is the second, and the file ends inside its value field.
bytes unit_in_partial_entry() {
    // The first entry covers 102 to 113 and the second starts at 114, so an end at 122 keeps 8 of
    // its 12 bytes: tag, type and count, but no value. The entry must be passed over as a whole,
    // and only the rational at 16 is written.
    bytes b = make_tiff({{282, t_rational, 1, 16}, {296, t_short, 1, 3}}, 130, 100);
    return cut(b, 100 + 2 + 12 + 8);
}

// A 256-byte BigTIFF: directory at 16, rationals of 72/1 in the entries' value fields.
std::vector<big_entry_spec> big_entries(uint64_t unit) {
    // A BigTIFF entry has an eight-byte value field, so one RATIONAL fits inside it and no offset
    // is involved. That is why the expected changes for these files lie in the entries themselves.
    return {{256, t_short, 1, 16}, {282, t_rational, 1, inline_rational(72, 1)},
            {283, t_rational, 1, inline_rational(72, 1)}, {296, t_short, 1, unit}};
}

// Same rule as for the classic field, but eight bytes wide: the SHORT 2 and six zeros. A unit of
// 0x0000000100000002 reads as 2 and still has to end up as exactly these bytes.
const bytes big_inch = {0x02, 0, 0, 0, 0, 0, 0, 0};

// Overwrites one 64-bit field of a finished BigTIFF: offset 8 is the first-directory offset in the
// header, and offset 16 the entry count when the directory lies there.
bytes big_with(bytes b, size_t at, uint64_t v) {
    put64(b, at, v);
    return b;
}

// For the 16-bit header fields: offset 4 holds the size of an offset, which must be 8, and offset
// 6 a number that must be 0.
bytes big_with16(bytes b, size_t at, uint16_t v) {
    put16(b, at, v);
    return b;
}

// Ten entries declared at 16, three whole ones present, then seven bytes of the fourth.
bytes big_truncated_directory() {
    // The whole directory would end at 16 + 8 + 3 * 20 + 8 = 92, one byte past the wanted 91, so
    // the result is cut after building. As in the classic case, the count is raised only once the
    // entries are in place.
    bytes b = make_big_tiff({{282, t_rational, 1, 0}, {283, t_rational, 1, 0}, {296, t_short, 1, 3}},
                            16 + 8 + 60 + 7);
    return cut(big_with(b, 16, 10), 16 + 8 + 60 + 7);
}

// A hundred entries, more than the first read of a directory holds: entries whose tags are
// the three's with their bytes swapped or one off, then the three, past that first read.
bytes look_alike_directory() {
    std::vector<entry_spec> entries;
    // 282 is 0x011A, which read in the wrong byte order becomes 0x1A01; 283 and 296 give 0x1B01
    // and 0x2801 the same way. The last four are the direct neighbours of the real tags.
    const uint16_t look_alikes[] = {0x1A01, 0x1B01, 0x2801, 281, 284, 295, 297};
    // Each look-alike is a SHORT of 3. One mistaken for a ResolutionUnit would have its 3 turned
    // into 2, since every unit entry is rewritten, and would show as a change the case does not
    // list.
    for (size_t i = 0; entries.size() < 97; ++i) entries.push_back({look_alikes[i % 7], t_short, 1, 3});
    // The three real entries have indexes 97 to 99. The directory ends at 8 + 2 + 100 * 12 + 4 =
    // 1214, which leaves the rationals at 1300 and 1308 clear of it.
    entries.push_back({282, t_rational, 1, 1300});
    entries.push_back({283, t_rational, 1, 1308});
    entries.push_back({296, t_short, 1, 3});
    bytes b = make_tiff(entries, 1400);
    put_bytes(b, 1300, rational_bytes(72));
    put_bytes(b, 1308, rational_bytes(72));
    return b;
}

// One row of the table: the input, the resolution asked for, and all that may be observed
// afterwards, namely the result, the bytes of the file and the text on standard error.
struct rewrite_case {
    const char* name;
    bytes file;
    int32_t resolution;
    rewrite_result result;
    // Every byte not covered here must stay as it was, so an empty list demands an identical file.
    // A not_found row can still have changes, because unit entries are rewritten even when no
    // resolution is present.
    std::vector<change> changes;
    // The exact text on standard error; for a damaged file, the problem it names.
    std::string message;
};

// Compared character for character, spacing and spelling included, so a change to the program's
// wording has to be made here as well.
const char not_found[] = "Not found  Resolusion TAG\n";
// Expected for any file whose first two bytes are not II, a JPEG or a lower-case ii included, not
// just for MM.
const char not_ii[] = "Unsupported MM format TIFF\n";

// Accepted classic files come first, then accepted BigTIFF files, then damaged and refused ones.
// Many rows come in pairs on either side of a limit, such as a rational at 248 and at 249 in a
// 256-byte file, or counts of 65536 and 65537; keep both halves when changing one.
std::vector<rewrite_case> rewrite_cases() {
    const rewrite_result ok = rewrite_result::ok;
    const rewrite_result absent = rewrite_result::not_found;
    const rewrite_result damaged = rewrite_result::damaged;
    const rewrite_result refused = rewrite_result::not_little_endian;
    // value_field_at(8, 3) is 8 + 2 + 3 * 12 + 8 = 54, and big_value_field_at(16, 1) is 16 + 8 +
    // 20 + 12 = 56. The offset 0xFFFFFFFC is there for overflow: adding 8 in 32 bits gives 4,
    // which would pass for a place inside the file.
    return {
        {"unit already inch", standard_file(standard_entries(2)), 300, ok,
         {{200, r300}, {208, r300}}, ""},
        {"unit centimetre", standard_file(standard_entries(3)), 300, ok,
         {{value_field_at(8, 3), inch}, {200, r300}, {208, r300}}, ""},
        {"unit 02 00 FF FF", standard_file(standard_entries(0xFFFF0002)), 300, ok,
         {{value_field_at(8, 3), inch}, {200, r300}, {208, r300}}, ""},
        {"unit 02 00 01 00", standard_file(standard_entries(0x00010002)), 300, ok,
         {{value_field_at(8, 3), inch}, {200, r300}, {208, r300}}, ""},
        {"unit before the resolutions",
         standard_file({{296, t_short, 1, 3}, {256, t_short, 1, 16}, {282, t_rational, 1, 200},
                        {283, t_rational, 1, 208}}),
         300, ok, {{value_field_at(8, 0), inch}, {200, r300}, {208, r300}}, ""},
        {"every unit entry", standard_file({{296, t_short, 1, 3}, {282, t_rational, 1, 200},
                                            {283, t_rational, 1, 208}, {296, t_short, 1, 1}}),
         300, ok, {{value_field_at(8, 0), inch}, {value_field_at(8, 3), inch}, {200, r300}, {208, r300}}, ""},
        {"only XResolution", standard_file({{256, t_short, 1, 16}, {282, t_rational, 1, 200}}), 300,
         ok, {{200, r300}}, ""},
        {"only YResolution", standard_file({{283, t_rational, 1, 208}}), 300, ok, {{208, r300}}, ""},
        {"no entries", make_tiff({}), 300, absent, {}, not_found},
        {"unit without resolutions", standard_file({{256, t_short, 1, 16}, {296, t_short, 1, 3}}),
         300, absent, {{value_field_at(8, 1), inch}}, not_found},
        {"resolutions at offset 0 are absent",
         standard_file({{282, t_rational, 1, 0}, {283, t_rational, 1, 0}, {296, t_short, 1, 3}}), 300,
         absent, {{value_field_at(8, 2), inch}}, not_found},
        {"the last XResolution decides",
         standard_file({{282, t_rational, 1, 200}, {282, t_rational, 1, 216}, {283, t_rational, 1, 208}}),
         300, ok, {{216, r300}, {208, r300}}, ""},
        {"a last XResolution of 0 is absent and not checked",
         standard_file({{282, t_rational, 1, 200}, {282, t_short, 7, 0}, {283, t_rational, 1, 208}}),
         300, ok, {{208, r300}}, ""},
        {"shared offset", standard_file({{282, t_rational, 1, 200}, {283, t_rational, 1, 200}}), 300,
         ok, {{200, r300}}, ""},
        {"resolution -1", standard_file(standard_entries(2)), -1, ok,
         {{200, {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}}, {208, {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}}}, ""},
        {"resolution 0", standard_file(standard_entries(2)), 0, ok,
         {{200, {0, 0, 0, 0, 1, 0, 0, 0}}, {208, {0, 0, 0, 0, 1, 0, 0, 0}}}, ""},
        {"resolution -300", standard_file(standard_entries(2)), -300, ok,
         {{200, {0xD4, 0xFE, 0xFF, 0xFF, 1, 0, 0, 0}}, {208, {0xD4, 0xFE, 0xFF, 0xFF, 1, 0, 0, 0}}}, ""},
        {"second directory untouched", two_directories(), 300, ok,
         {{value_field_at(8, 3), inch}, {200, r300}, {208, r300}}, ""},
        {"truncated directory", truncated_directory(), 300, ok,
         {{16, r300}, {24, r300}, {value_field_at(100, 2), inch}}, ""},
        {"partial entry ignored", unit_in_partial_entry(), 300, ok, {{16, r300}}, ""},
        {"rational ends at the end of the file", with_x_at(248), 300, ok,
         {{value_field_at(8, 2), inch}, {248, r300}, {208, r300}}, ""},
        {"rational right after the directory", with_x_at(50), 300, ok,
         {{value_field_at(8, 2), inch}, {50, r300}, {208, r300}}, ""},
        {"rational right before the directory",
         make_tiff({{282, t_rational, 1, 92}}, 256, 100), 300, ok, {{92, r300}}, ""},
        {"tags that look like the three", look_alike_directory(), 300, ok,
         {{value_field_at(8, 99), inch}, {1300, r300}, {1308, r300}}, ""},
        {"directory count in the last two bytes", cut(make_tiff({}, 104, 98), 100), 300, absent, {},
         not_found},

        {"BigTIFF unit centimetre", make_big_tiff(big_entries(3)), 300, ok,
         {{big_value_field_at(16, 1), r300}, {big_value_field_at(16, 2), r300},
          {big_value_field_at(16, 3), big_inch}}, ""},
        {"BigTIFF unit already inch", make_big_tiff(big_entries(2)), 300, ok,
         {{big_value_field_at(16, 1), r300}, {big_value_field_at(16, 2), r300}}, ""},
        {"BigTIFF unit with a high byte set", make_big_tiff(big_entries(0x0000000100000002)), 300, ok,
         {{big_value_field_at(16, 1), r300}, {big_value_field_at(16, 2), r300},
          {big_value_field_at(16, 3), big_inch}}, ""},
        {"BigTIFF rational of value 0 is present", make_big_tiff({{282, t_rational, 1, 0}}), 300, ok,
         {{big_value_field_at(16, 0), r300}}, ""},
        {"BigTIFF no entries", make_big_tiff({}), 300, absent, {}, not_found},
        {"BigTIFF unit without resolutions", make_big_tiff({{296, t_short, 1, 3}}), 300, absent,
         {{big_value_field_at(16, 0), big_inch}}, not_found},
        {"BigTIFF last YResolution decides",
         make_big_tiff({{283, t_rational, 1, 7}, {283, t_rational, 1, 9}}), -1, ok,
         {{big_value_field_at(16, 1), {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0}}}, ""},
        {"BigTIFF truncated directory", big_truncated_directory(), 300, ok,
         {{big_value_field_at(16, 0), r300}, {big_value_field_at(16, 1), r300},
          {big_value_field_at(16, 2), big_inch}}, ""},
        {"BigTIFF count of 65536 cut short",
         big_with(make_big_tiff({{282, t_rational, 1, 0}}), 16, 65536), 300, ok,
         {{big_value_field_at(16, 0), r300}}, ""},
        {"BigTIFF count in the last eight bytes", cut(make_big_tiff({}, 264, 248), 256), 300, absent,
         {}, not_found},

        {"empty file", {}, 300, damaged, {}, "file too short for a TIFF header"},
        {"one byte", {'I'}, 300, damaged, {}, "file too short for a TIFF header"},
        {"header cut short", {'I', 'I', 42, 0, 8, 0, 0}, 300, damaged, {},
         "file too short for a TIFF header"},
        {"big-endian", header_only({'M', 'M', 0, 42}), 300, refused, {}, not_ii},
        {"mixed byte order mark", header_only({'I', 'M'}), 300, refused, {}, not_ii},
        {"lower-case ii", header_only({'i', 'i'}), 300, refused, {}, not_ii},
        {"a JPEG file", header_only({0xFF, 0xD8, 0xFF, 0xE0}), 300, refused, {}, not_ii},
        {"two bytes of MM", {'M', 'M'}, 300, refused, {}, not_ii},
        {"version 0", with_version(0), 300, damaged, {}, "unknown TIFF version 0"},
        {"directory offset 0", header_only({'I', 'I', 42, 0, 0, 0, 0, 0}), 300, damaged, {},
         "first directory offset 0 overlaps the header"},
        {"directory offset 7", cut(make_tiff({}, 256, 7), 256), 300, damaged, {},
         "first directory offset 7 overlaps the header"},
        {"entry count past the end", cut(make_tiff({}, 260, 255), 256), 300, damaged, {},
         "first directory offset 255 lies past the end of the file"},
        {"directory offset far past the end", header_only({'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0xFF}),
         300, damaged, {}, "first directory offset 4294967295 lies past the end of the file"},
        {"BigTIFF header cut short", cut(make_big_tiff({}), 15), 300, damaged, {},
         "file too short for a BigTIFF header"},
        {"BigTIFF offset size 4", big_with16(make_big_tiff({}), 4, 4), 300, damaged, {},
         "BigTIFF offset size 4 is not 8"},
        {"BigTIFF non-zero after the offset size", big_with16(make_big_tiff({}), 6, 1), 300, damaged,
         {}, "BigTIFF header holds 1 after the offset size, not 0"},
        {"BigTIFF directory offset 15", big_with(make_big_tiff({}), 8, 15), 300, damaged, {},
         "first directory offset 15 overlaps the header"},
        {"BigTIFF entry count past the end", big_with(make_big_tiff({}), 8, 249), 300, damaged, {},
         "first directory offset 249 lies past the end of the file"},
        {"BigTIFF directory offset near 2^64", big_with(make_big_tiff({}), 8, 0xFFFFFFFFFFFFFFF0), 300,
         damaged, {}, "first directory offset 18446744073709551600 lies past the end of the file"},
        {"BigTIFF count above the tags there are",
         big_with(make_big_tiff(big_entries(3)), 16, 65537), 300, damaged, {},
         "first directory declares 65537 entries, more than there are tags"},
        {"BigTIFF XResolution a SHORT",
         make_big_tiff({{282, t_short, 1, 7}, {283, t_rational, 1, 7}, {296, t_short, 1, 3}}), 300,
         damaged, {}, "XResolution is not one RATIONAL (type 3, count 1)"},
        {"BigTIFF YResolution of a 64-bit count",
         make_big_tiff({{282, t_rational, 1, 7}, {283, t_rational, 0x100000001, 7}}), 300, damaged,
         {}, "YResolution is not one RATIONAL (type 5, count 4294967297)"},
        {"big-endian BigTIFF", header_only({'M', 'M', 0, 43}), 300, refused, {}, not_ii},
        {"XResolution a SHORT", standard_file({{282, t_short, 1, 200}, {283, t_rational, 1, 208},
                                               {296, t_short, 1, 3}}),
         300, damaged, {}, "XResolution is not one RATIONAL (type 3, count 1)"},
        {"YResolution of count 2", standard_file({{282, t_rational, 1, 200}, {283, t_rational, 2, 208},
                                                  {296, t_short, 1, 3}}),
         300, damaged, {}, "YResolution is not one RATIONAL (type 5, count 2)"},
        {"rational one byte past the end", with_x_at(249), 300, damaged, {},
         "XResolution value at offset 249 runs past the end of the file"},
        {"rational offset near 4 GiB", with_x_at(0xFFFFFFFC), 300, damaged, {},
         "XResolution value at offset 4294967292 runs past the end of the file"},
        {"rational over the header", with_x_at(4), 300, damaged, {},
         "XResolution value at offset 4 overlaps the header or the first directory"},
        {"rational over the entries", with_x_at(20), 300, damaged, {},
         "XResolution value at offset 20 overlaps the header or the first directory"},
        {"rational over the next-directory offset", with_x_at(49), 300, damaged, {},
         "XResolution value at offset 49 overlaps the header or the first directory"},
        {"rational over the entry count", make_tiff({{282, t_rational, 1, 93}}, 256, 100), 300,
         damaged, {}, "XResolution value at offset 93 overlaps the header or the first directory"},
    };
}

// Runs each row through a real file on disk. All rows share one path, so each starts by writing
// its own input over what the row before left there.
TEST(set_resolution_test, table) {
    const scratch_dir dir;
    const std::string path = dir.file("case.tif");
    for (const rewrite_case& c : rewrite_cases()) {
        SCOPED_TRACE(c.name);
        write_file(path, c.file);
        // The capture surrounds the rewrite alone and is collected before any check. GoogleTest
        // allows one stderr capture at a time, so leaving the loop body with one open would break
        // the next.
        testing::internal::CaptureStderr();
        const rewrite_result result = set_one_file(path, c.resolution);
        const std::string err = testing::internal::GetCapturedStderr();

        // The expectation is built from the input rather than from the output, so a stray write
        // anywhere in the file makes the comparison fail.
        bytes expected = c.file;
        for (const change& ch : c.changes) {
            // A row whose change runs past the end would make the copy below write outside the
            // vector. The assertion ends the whole test at that row, so later rows do not run.
            ASSERT_LE(ch.at + ch.content.size(), expected.size());
            std::copy(ch.content.begin(), ch.content.end(), expected.begin() + long(ch.at));
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(read_file(path), expected);
        // For damaged files the row holds only the problem, and the program name, path and closing
        // words are added here. For the other outcomes the row holds the complete text, which for
        // ok is empty: success prints nothing.
        if (c.result == rewrite_result::damaged)
            EXPECT_EQ(err, "tamrik: " + path + ": " + c.message + "; file left unchanged\n");
        else
            EXPECT_EQ(err, c.message);
    }
}

TEST(set_resolution_test, refuses_what_is_not_a_regular_file) {
    const scratch_dir dir;
    const std::string missing = dir.file("missing.tif");
    // A directory and a path that does not exist. Both must give the same result and message as
    // the devices added below.
    std::vector<std::string> names = {dir.path, missing, ""};
#ifdef _WIN32
    names.push_back("NUL");
#else
    // A FIFO with no writer would block an open that waits for one.
    const std::string fifo = dir.file("fifo");
    // Asserted because without the FIFO the name would simply be missing, and the test would pass
    // without having tried one.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    names.push_back(fifo);
    // The null device opens without error and reads as empty, so a successful open is not enough
    // to accept a name. Treated as an ordinary empty file it would come out as damaged, not
    // cant_open.
    names.push_back("/dev/null");
#endif
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        testing::internal::CaptureStderr();
        EXPECT_EQ(set_one_file(name, 300), rewrite_result::cant_open);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Can't open " + name + "\n");
    }
    // Opening for writing in a mode that creates files would leave an empty one behind; a failed
    // run must not.
    EXPECT_FALSE(file_exists(missing));
}

// Reads n bytes at offset without loading a sparse file whole.
bytes read_range(const std::string& path, uint64_t offset, size_t n) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(std::streamoff(offset));
    // The buffer starts as zeros, which is also what a hole reads as. A short read could thus look
    // like a correct untouched gap, so the state of the stream is checked after reading.
    bytes b(n);
    in.read(reinterpret_cast<char*>(b.data()), std::streamsize(n));
    EXPECT_TRUE(in) << "cannot read " << n << " bytes at " << offset;
    return b;
}

void write_range(std::fstream& out, uint64_t offset, const bytes& b) {
    // Errors are not reported here. A failed seek or write leaves the stream in a failed state,
    // which the caller finds when it flushes.
    out.seekp(std::streamoff(offset));
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

using ranges = std::vector<std::pair<uint64_t, bytes>>;

// A file too large to hold in memory, described by the few ranges that matter. before must include
// the header and the directory, and size may lie beyond the last range.
struct sparse_case {
    const char* name;
    uint64_t size;
    ranges before;  // written into a file that is a hole everywhere else
    ranges after;   // what these ranges and their neighbours hold after the rewrite
};

std::vector<sparse_case> sparse_cases() {
    std::vector<sparse_case> cases;
    {
        // Classic: 4 GiB, the directory at 3 GiB, the rationals ending at the end of the file.
        const uint32_t ifd = 0xC0000000u, x_at = 0xFFFFFFF0u, y_at = 0xFFFFFFF8u;
        // The directory offset is above 2^31, so it turns negative if it passes through a signed
        // 32-bit number. The second rational starts at 0xFFFFFFF8 and ends at exactly 2^32, a sum
        // that wraps to 0 in 32 bits.
        bytes head = {'I', 'I'};
        put16(head, 2, 42);
        put32(head, 4, ifd);
        bytes directory;
        put_directory(directory, 0, {{282, t_rational, 1, x_at}, {283, t_rational, 1, y_at},
                                     {296, t_short, 1, 3}});
        // The directory is built in a vector of its own, so field positions count from 0: the
        // unit's value is at 2 + 2 * 12 + 8 = 34, wherever the directory lies in the file.
        bytes patched = directory;
        put_bytes(patched, value_field_at(0, 2), inch);
        // Sixteen bytes cover both rationals, which lie side by side. The filler differs from
        // every byte of 300/1, so a numerator or denominator left unwritten is noticed.
        const bytes old_rationals(16, 0xAA);
        bytes new_rationals = r300;
        put_bytes(new_rationals, 8, r300);
        // Besides the patched ranges, the eight bytes before and after the directory and those
        // before the rationals must still be zero. This catches a write that lands slightly off
        // without reading 4 GiB back.
        cases.push_back({"classic, past 2 GiB", uint64_t{1} << 32,
                         {{0, head}, {ifd, directory}, {x_at, old_rationals}},
                         {{0, head}, {ifd - 8, bytes(8, 0)}, {ifd, patched},
                          {ifd + directory.size(), bytes(8, 0)}, {x_at - 8, bytes(8, 0)},
                          {x_at, new_rationals}}});
    }
    {
        // BigTIFF: the directory at 4.5 GiB, the rationals in its entries.
        const uint64_t ifd = 0x120000000;
        // The BigTIFF header is 16 bytes: the mark, version 43, offset size 8, a zero, and the
        // 64-bit directory offset. Cut to 32 bits, that offset would be 0x20000000, inside the
        // hole, where the entry count reads as 0 and the run would end in not_found.
        bytes head = {'I', 'I'};
        put16(head, 2, 43);
        put16(head, 4, 8);
        put16(head, 6, 0);
        put64(head, 8, ifd);
        bytes directory;
        put_big_directory(directory, 0, {{282, t_rational, 1, inline_rational(72, 1)},
                                         {283, t_rational, 1, inline_rational(72, 1)},
                                         {296, t_short, 1, 3}});
        bytes patched = directory;
        put_bytes(patched, big_value_field_at(0, 0), r300);
        put_bytes(patched, big_value_field_at(0, 1), r300);
        put_bytes(patched, big_value_field_at(0, 2), {2, 0, 0, 0, 0, 0, 0, 0});
        // The directory takes 8 + 3 * 20 + 8 = 76 bytes and the file goes on to 4096 bytes after
        // its start, so there are zeros behind it to check.
        cases.push_back({"BigTIFF, past 4 GiB", ifd + 0x1000, {{0, head}, {ifd, directory}},
                         {{0, head}, {ifd - 8, bytes(8, 0)}, {ifd, patched},
                          {ifd + directory.size(), bytes(8, 0)}}});
    }
    return cases;
}

TEST(set_resolution_test, patches_large_sparse_files_far_into_them) {
    for (const sparse_case& c : sparse_cases()) {
        SCOPED_TRACE(c.name);
        const scratch_dir dir;
        const std::string path = dir.file("large.tif");
        {
            // Written at their offsets; the gaps stay holes on file systems that have them.
            std::fstream out(path, std::ios::binary | std::ios::out | std::ios::trunc);
            // Tracks the furthest byte written, as the ranges alone may not reach the wanted size.
            // The stream lives in this inner block so that it is closed before the rewrite opens
            // the file.
            uint64_t end = 0;
            for (const auto& [at, content] : c.before) {
                write_range(out, at, content);
                end = std::max<uint64_t>(end, at + content.size());
            }
            // One zero in the last place gives the file its full length. The classic case needs
            // none, its rationals ending at 2^32; the BigTIFF case writes it at offset ifd +
            // 0xFFF.
            if (end < c.size) write_range(out, c.size - 1, {0});
            ASSERT_TRUE(out.flush());
        }
        // Stops here if the file did not get its intended size, since the outcome of the rewrite
        // would then say nothing about large offsets.
        ASSERT_EQ(std::filesystem::file_size(path), c.size);

        testing::internal::CaptureStderr();
        EXPECT_EQ(set_one_file(path, 300), rewrite_result::ok);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

        // The rewrite works in place, so the length must be the same as before, also when the last
        // bytes of the file are among those patched.
        EXPECT_EQ(std::filesystem::file_size(path), c.size);
        for (const auto& [at, content] : c.after)
            EXPECT_EQ(read_range(path, at, content.size()), content) << "at " << at;
    }
}

TEST(little_endian_test, loads_and_stores_least_significant_byte_first) {
    // All bytes differ, so a swapped, repeated or dropped one changes the result. The 16-bit load
    // must use only the first two, giving 0x5678.
    const uint8_t b[] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(load_u16_le(b), 0x5678);
    EXPECT_EQ(load_u32_le(b), 0x12345678u);
    // With the top bit set, a byte shifted left by 24 reaches the sign bit of an int; the value
    // must still come back as unsigned.
    const uint8_t high[] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(load_u32_le(high), 0xFFFFFFFFu);
    uint8_t out[4] = {};
    store_u32_le(out, 0x12345678u);
    EXPECT_EQ(bytes(out, out + 4), bytes(b, b + 4));
    // The upper half is not zero, so a load that lost everything above 32 bits would return
    // 0x9ABCDEF0 and fail.
    const uint8_t b64[] = {0xF0, 0xDE, 0xBC, 0x9A, 0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(load_u64_le(b64), 0x123456789ABCDEF0u);
}

TEST(little_endian_test, big_endian_loads_and_stores_most_significant_byte_first) {
    const uint8_t b[] = {0x12, 0x34, 0x56, 0x78};
    EXPECT_EQ(load_u16_be(b), 0x1234);
    EXPECT_EQ(load_u32_be(b), 0x12345678u);
    // Each byte has its top bit set, which exposes sign extension: if 0x80 were widened as a
    // signed byte, its ones would cover the higher bytes and give 0xFFFFFF80 instead of
    // 0xFFFEFD80.
    const uint8_t high[] = {0xFF, 0xFE, 0xFD, 0x80};
    EXPECT_EQ(load_u16_be(high), 0xFFFE);
    EXPECT_EQ(load_u32_be(high), 0xFFFEFD80u);
    uint8_t out[4] = {};
    store_u32_be(out, 0x12345678u);
    EXPECT_EQ(bytes(out, out + 4), bytes(b, b + 4));
    // Written over the four bytes stored just before, so that 56 78 surviving behind FF FE shows
    // that the 16-bit store touches two bytes and no more.
    store_u16_be(out, 0xFFFE);
    EXPECT_EQ(bytes(out, out + 4), (bytes{0xFF, 0xFE, 0x56, 0x78}));
    const uint8_t b64[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0};
    EXPECT_EQ(load_u64_be(b64), 0x123456789ABCDEF0u);
}

}  // namespace
