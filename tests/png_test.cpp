// png_test.cpp - what -a decides for a PNG, chunk by chunk, checked on whole files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "chain_builder.h"
#include "decision_cases.h"
#include "png/png_rewrite.h"
#include "png_builder.h"
#include "rewrite_properties.h"
#include "run_program.h"
#include "test_files.h"

namespace {

constexpr uint16_t tag_x = 282;
constexpr uint16_t tag_y = 283;
constexpr uint16_t tag_unit = 296;
constexpr int32_t n = 300;
constexpr uint32_t n_per_metre = 11811;  // 300 / 0.0254 = 11811.02

constexpr tiff_form ii{"II", false, false};
constexpr tiff_form mm{"MM", true, false};

// The default resolution serves only the direct calls below. Where the function itself is handed
// to expect_decisions no default applies, so the resolution has to come from there.
rewrite_plan plan_of(const bytes& file, int32_t resolution = n) {
    return decide_png_rewrite(memory_source(file), per_inch(resolution));
}

bytes chunk(const std::string& type, const bytes& data) {
    return png_chunk_of(type, data);
}

bytes phys(uint32_t x, uint32_t y, uint8_t unit) {
    return chunk("pHYs", phys_data(x, y, unit));
}

// The pHYs chunk that a file set to n must hold, its CRC freshly computed, so that comparing whole
// files also checks the CRC that was written.
bytes set_phys() {
    return phys(n_per_metre, n_per_metre, 1);
}

// An eXIf structure of 128 bytes: X and Y 72/1 at 100 and 108, a unit of 3.
bytes exif_tiff(const tiff_form& f, int32_t value = 72, uint32_t unit = 3) {
    // The directory at 8 takes 2 + 3 * 12 + 4 = 42 bytes and ends at 50, well clear of the two
    // rationals at 100 and 108.
    bytes b = make_pages(f, {{8, {{tag_x, t_rational, 1, 100}, {tag_y, t_rational, 1, 108}, {tag_unit, t_short, 1, unit}}}},
                         128);
    put_bytes(b, 100, rational_bytes(f, value));
    put_bytes(b, 108, rational_bytes(f, value));
    // Holds the structure to exactly 128 bytes, a length the test of single writes below counts on
    // when it works out where the eXIf chunk ends.
    b.resize(128);
    return b;
}

// Only XResolution is present, so a report shows the other two properties as "-". The padding is
// the room a longer value can grow into, and end is the trailer's flag: "w" marks a packet that
// may be edited in place, "r" a read-only one.
std::string packet(const std::string& x, size_t padding, const char* end = "w") {
    return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
           "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
           "xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:XResolution='" +
           x + "'/></rdf:RDF></x:xmpmeta>" + std::string(padding, ' ') + "<?xpacket end='" + end + "'?>";
}

bytes xmp(const std::string& text, bool compressed = false) {
    return chunk("iTXt", itxt_data("XML:com.adobe.xmp", text, compressed));
}

// Each case builds its file and, when the result is ok, fills after with the whole file expected;
// the refused cases leave that parameter unnamed. The offsets in the messages follow from the
// layout: the first chunk begins at 33, and a pHYs chunk of 12 + 9 = 21 bytes puts the next one at
// 54.
std::vector<decision_case> png_cases() {
    return {
        {"pHYs per metre",
         [](bytes& after) {
             after = make_png({set_phys()});
             return make_png({phys(2835, 2835, 1)});
         },
         rewrite_result::ok, ""},
        {"pHYs of no unit and square pixels",
         [](bytes& after) {
             after = make_png({set_phys()});
             // Unit 0 gives only a ratio, and 1:1 means square pixels, so setting a resolution
             // loses nothing. The 1:2 case below is refused because equal X and Y would discard
             // its aspect.
             return make_png({phys(1, 1, 0)});
         },
         rewrite_result::ok, ""},
        {"the largest resolution PNG can hold",
         [](bytes& after) {
             // 54546084 / 0.0254 rounds to 2147483622, which still fits under PNG's limit of
             // 2147483647. One dpi more adds about 39 per metre, giving 2147483661, which does
             // not.
             after = make_png({phys(2147483622, 2147483622, 1)});
             return make_png({phys(2835, 2835, 1)});
         },
         rewrite_result::ok, "", 54546084},
        {"one past it", [](bytes&) { return make_png({phys(2835, 2835, 1)}); }, rewrite_result::damaged,
         "its pHYs chunk at offset 33: pHYs holds 1 to 54546084 dpi, not 54546085", 54546085},
        {"pHYs giving the pixels an aspect", [](bytes&) { return make_png({phys(1, 2, 0)}); }, rewrite_result::damaged,
         "its pHYs chunk at offset 33: it gives the pixels an aspect of 1:2"},
        {"pHYs of 8 bytes", [](bytes&) { return make_png({chunk("pHYs", bytes(8, 1))}); }, rewrite_result::damaged,
         "its pHYs chunk at offset 33: it is 8 bytes, not the 9 of pHYs"},
        {"pHYs whose CRC is wrong",
         [](bytes&) {
             bytes b = make_png({phys(2835, 2835, 1)});
             // The chunk begins at 33, with 8 bytes of length and type and 9 of data, so this
             // index is 50, the first byte of the CRC. The data stays valid, and only the checksum
             // can cause the refusal.
             b[33 + 8 + 9] ^= 1;
             return b;
         },
         rewrite_result::damaged, "its pHYs chunk at offset 33: its CRC does not match its bytes"},
        {"pHYs at the value already, whose CRC is wrong",
         [](bytes&) {
             // The data needs no change here, so the CRC has to be checked even when there is
             // nothing to set.
             bytes b = make_png({set_phys()});
             b[33 + 8 + 9] ^= 1;
             return b;
         },
         rewrite_result::damaged, "its pHYs chunk at offset 33: its CRC does not match its bytes"},
        {"a second pHYs", [](bytes&) { return make_png({phys(2835, 2835, 1), phys(2835, 2835, 1)}); },
         rewrite_result::damaged, "its pHYs chunk at offset 54: a second pHYs chunk"},
        {"pHYs after the image data", [](bytes&) { return make_png({}, {phys(2835, 2835, 1)}); },
         rewrite_result::damaged, "it comes after the image data"},
        {"no pHYs, though eXIf holds a resolution",
         [](bytes&) { return make_png({chunk("eXIf", exif_tiff(ii))}); }, rewrite_result::damaged,
         "no pHYs chunk (adding one would move every byte after it)"},
        {"eXIf in either byte order, with pHYs",
         [](bytes& after) {
             // Both structures go from 72 per centimetre to 300 per inch, the unit changing from 3
             // to 2. One lies before the image data and one after it, so the walk has to go on
             // past IDAT.
             bytes set_ii = exif_tiff(ii, n, 2);
             bytes set_mm = exif_tiff(mm, n, 2);
             after = make_png({set_phys(), chunk("eXIf", set_ii)}, {chunk("eXIf", set_mm)});
             return make_png({phys(2835, 2835, 1), chunk("eXIf", exif_tiff(ii))}, {chunk("eXIf", exif_tiff(mm))});
         },
         rewrite_result::ok, ""},
        {"eXIf whose rational lies past the chunk",
         [](bytes&) {
             bytes tiff = exif_tiff(ii);
             // XResolution's rational takes bytes 100 to 107, so a structure of 104 bytes holds
             // only its first half.
             tiff.resize(104);
             return make_png({phys(2835, 2835, 1), chunk("eXIf", tiff)});
         },
         rewrite_result::damaged, "its eXIf chunk at offset 54: XResolution"},
        {"XMP in iTXt within its padding",
         [](bytes& after) {
             // "300/1" is one byte longer than "72/1", so one space of padding goes, 10 to 9, and
             // the chunk keeps its length. That is what lets it be set without moving the chunks
             // after it.
             after = make_png({set_phys(), xmp(packet("300/1", 9))});
             return make_png({phys(2835, 2835, 1), xmp(packet("72/1", 10))});
         },
         rewrite_result::ok, ""},
        {"XMP in iTXt with no room",
         [](bytes&) { return make_png({phys(2835, 2835, 1), xmp(packet("72/1", 10, "r"))}); }, rewrite_result::damaged,
         "its iTXt chunk at offset 54: "},
        {"compressed XMP holding a resolution",
         [](bytes&) { return make_png({phys(2835, 2835, 1), xmp(packet("72/1", 10), true)}); },
         rewrite_result::damaged, "its iTXt chunk at offset 54: its XMP packet is compressed and holds a resolution"},
        {"compressed XMP of other properties, and other text, are left",
         [](bytes& after) {
             // The text 72/1 appears here as a title, so a search for the number alone would
             // wrongly take this packet for one that holds a resolution.
             const std::string other = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><dc:title>72/1</dc:title></x:xmpmeta>";
             // The packet under the keyword Comment does hold tiff:XResolution, yet it must stay
             // as it is: the keyword decides whether an iTXt chunk is a copy, not its text.
             after = make_png({set_phys(), xmp(other, true), chunk("iTXt", itxt_data("Comment", packet("72/1", 0), false))});
             return make_png({phys(2835, 2835, 1), xmp(other, true),
                              chunk("iTXt", itxt_data("Comment", packet("72/1", 0), false))});
         },
         rewrite_result::ok, ""},
        {"compressed XMP in UTF-16, which cannot be read",
         [](bytes&) {
             std::string utf16;
             // A zero after each ASCII character makes little-endian UTF-16, to match the FF FE
             // byte order mark put in front of it below.
             for (char ch : packet("72/1", 10)) utf16 += std::string{ch, '\0'};
             return make_png({phys(2835, 2835, 1), xmp("\xFF\xFE" + utf16, true)});
         },
         rewrite_result::damaged, "its iTXt chunk at offset 54: its compressed XMP packet cannot be read: "},
        {"compressed XMP that does not inflate",
         [](bytes&) {
             bytes data = itxt_data("XML:com.adobe.xmp", packet("72/1", 10), true);
             // A zlib stream ends in a checksum of 4 bytes, so dropping 6 also cuts the deflate
             // data itself. The chunk is built after the cut, so its length and CRC are right and
             // only the inflating can fail.
             data.resize(data.size() - 6);
             return make_png({phys(2835, 2835, 1), chunk("iTXt", data)});
         },
         rewrite_result::damaged, "its compressed XMP packet cannot be inflated"},
        {"a chunk that runs past the end of the file",
         [](bytes&) {
             const bytes b = make_png({phys(2835, 2835, 1)});
             // 50 bytes reach exactly to the end of the pHYs data (33 + 8 + 9). All that is
             // lacking is the CRC, which still counts as part of the chunk.
             return bytes(b.begin(), b.begin() + 50);
         },
         rewrite_result::damaged, "its pHYs chunk at offset 33 runs past the end of the file"},
        {"a damaged type is shown escaped",
         [](bytes&) {
             // The literal is split because \x01a would be read as one hex escape. The type is the
             // four characters 0x01, a, backslash and b, and the message must show the backslash
             // doubled.
             bytes b = make_png({chunk(std::string("\x01"
                                                   "a\\b",
                                                   4),
                                       bytes(4, 0))});
             // The length goes from 4 to 127, so the chunk would end at 33 + 12 + 127 = 172,
             // beyond the end of this small file.
             b[36] = 0x7F;  // the length's low byte
             return b;
         },
         rewrite_result::damaged, "its \\x01a\\\\b chunk at offset 33 runs past the end of the file"},
        {"a length PNG does not allow",
         [](bytes&) {
             bytes b = make_png({phys(2835, 2835, 1)});
             // Sets the top bit of the length: 9 becomes 0x80000009, or 2147483657, where PNG
             // allows at most 2147483647.
             b[33] = 0x80;
             return b;
         },
         rewrite_result::damaged, "declares a length of 2147483657, more than PNG allows"},
        {"the end of the file before IEND",
         [](bytes&) {
             const bytes b = make_png({phys(2835, 2835, 1)});
             // An IEND chunk with no data is 12 bytes, so the file now stops cleanly between
             // chunks, right after IDAT.
             return bytes(b.begin(), b.end() - 12);
         },
         rewrite_result::damaged, "it ends before its IEND chunk"},
    };
}

TEST(png_test, each_copy_set_in_place_with_its_crc_or_the_file_refused_whole) {
    expect_decisions(png_cases(), plan_of);
}

// A run stopped between a chunk's data and its CRC would leave a chunk that readers reject
// and a second run takes as set: each chunk changed is one write, up to the end of its CRC.
TEST(png_test, each_chunk_changed_is_one_write_up_to_its_crc) {
    // Three kinds of copy in one file, and every one of them needs a change, so the plan must hold
    // exactly three patches in file order.
    const bytes before = make_png({phys(2835, 2835, 1), chunk("eXIf", exif_tiff(mm)), xmp(packet("72/1", 10))});
    const rewrite_plan plan = plan_of(before);
    ASSERT_EQ(plan.result, rewrite_result::ok) << plan.problem;
    ASSERT_EQ(plan.patches.size(), 3u);
    // Each chunk adds 12 bytes for length, type and CRC to its data: pHYs ends at 33 + 12 + 9 = 54
    // and eXIf at 54 + 12 + 128 = 194.
    const size_t phys_end = 33 + 12 + 9;
    const size_t exif_end = phys_end + 12 + 128;
    const std::string idat = "IDAT";
    // The search finds the type of the IDAT chunk, and its length field begins 4 bytes earlier,
    // which is where the iTXt chunk's CRC ends.
    const size_t xmp_end = size_t(std::search(before.begin(), before.end(), idat.begin(), idat.end()) - before.begin()) - 4;
    const size_t ends[] = {phys_end, exif_end, xmp_end};
    // Only the ends are fixed. A patch may begin at any byte of its chunk, but it has to run
    // through the CRC's last byte.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(plan.patches[i].offset + plan.patches[i].bytes.size(), ends[i]) << i;
}

TEST(png_test, on_the_command_line) {
    scratch_dir dir;
    const std::string image = dir.file("image.png");
    const bytes before = make_png({phys(2835, 2835, 1), xmp(packet("72/1", 10))});
    write_file(image, before);

    // Without -a a PNG is what it always was: a file that does not begin "II".
    const run_result plain = run_tamrik({"-f", image});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.err, as_stderr_text("Unsupported MM format TIFF\n"));
    EXPECT_EQ(read_file(image), before);

    // With -n the file is reported and not written, so the run after this one still finds the old
    // values to set.
    const run_result dry = run_tamrik({"-a", "-n", "-f", image});
    EXPECT_EQ(dry.status, 0);
    EXPECT_EQ(dry.out, as_stderr_text(image + "\twould-set\t-\t-\t-\tdpi=-\tphys=2835:2835:1\txmp=72/1:-:-\n"));

    const run_result set = run_tamrik({"-a", "-f", image});
    EXPECT_EQ(set.status, 0);
    EXPECT_EQ(set.err, "");
    // Comparing the whole file covers the CRCs and shows that no byte outside the two chunks
    // moved.
    EXPECT_EQ(read_file(image), make_png({set_phys(), xmp(packet("300/1", 9))}));

    // The report of a refused file shows what the chunks after the refused one hold too.
    const std::string refused = dir.file("refused.png");
    // With no padding the packet cannot take the extra byte of "300/1", so the very first chunk
    // refuses the file. The pHYs and eXIf values in the report can then come only from a walk that
    // goes on after the refusal.
    write_file(refused, make_png({xmp(packet("72/1", 0)), phys(2835, 2835, 1), chunk("eXIf", exif_tiff(ii))}));
    const run_result refused_dry = run_tamrik({"-a", "-n", "-f", refused});
    EXPECT_EQ(refused_dry.status, 1);
    // eXIf supplies 72/1, 72/1 and unit 3, which is per centimetre, and 72 * 2.54 gives the dpi of
    // 182.88.
    EXPECT_EQ(refused_dry.out, as_stderr_text(refused + "\tnot-set\t72/1\t72/1\t3\tdpi=182.88\tphys=2835:2835:1\txmp=72/1:-:-\n"));

    const std::string bare = dir.file("bare.png");
    // With no chunk between IHDR and IDAT there is nothing to set in place, so the program must
    // fail, say why and leave the file as it was.
    write_file(bare, make_png({}));
    const run_result none = run_tamrik({"-a", "-f", bare});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, as_stderr_text("tamrik: " + bare +
                                       ": no pHYs chunk (adding one would move every byte after it); file left "
                                       "unchanged\n"));
    EXPECT_EQ(read_file(bare), make_png({}));
}

}  // namespace

namespace {

// Joins copies of a chunk into one run of bytes. make_png appends each element as it stands, so a
// whole run can be passed as a single entry.
bytes repeated(const bytes& one, size_t times) {
    bytes all;
    for (size_t i = 0; i < times; ++i) all.insert(all.end(), one.begin(), one.end());
    return all;
}

// More chunks of copies than any real file holds refuse the file, with no write planned.
TEST(png_test, more_chunks_of_copies_than_tamrik_reads) {
    // The packet holds no resolution, but the keyword alone makes the chunk count towards the
    // limit.
    const bytes text = chunk("iTXt", itxt_data("XML:com.adobe.xmp", "<x:xmpmeta/>", false));
    const rewrite_plan plan = plan_of(make_png({phys(2835, 2835, 1), repeated(text, 65536)}));
    EXPECT_EQ(plan.result, rewrite_result::damaged);
    EXPECT_TRUE(plan.patches.empty());
    EXPECT_NE(plan.problem.find("is one more than the 65536 chunks"), std::string::npos) << plan.problem;
    // The pHYs chunk counts too: with 65535 packets the total is exactly 65536 and passes, while
    // the 65536 packets above make it one too many.
    EXPECT_EQ(plan_of(make_png({phys(2835, 2835, 1), repeated(text, 65535)})).result, rewrite_result::ok);
}

#ifndef _WIN32
// Chunks that hold no copy cost the walk no memory: 2,000,000 empty text chunks are passed
// over under an address space of 64 MiB.
TEST(png_test, millions_of_empty_chunks_in_little_memory) {
    const scratch_dir dir;
    const std::string image = dir.file("image.png");
    // No data at all, not even a keyword, so the chunk is just its 12 bytes of length, type and
    // CRC. Two million of them make a file of about 24 MB.
    const bytes empty = chunk("iTXt", {});
    // A build that maps more than the limit before it starts (a sanitizer's shadow memory)
    // cannot run under it at all.
    const std::string control = dir.file("control.png");
    write_file(control, make_png({phys(2835, 2835, 1)}));
    const run_result small = run_tamrik({"-a", "-f", control}, "prlimit --as=67108864");
    if (small.status != 0) GTEST_SKIP() << "the program cannot run under the limit: " << small.err;
    write_file(image, make_png({phys(2835, 2835, 1), repeated(empty, 2000000)}));
    // 67108864 bytes shared among 2,000,000 chunks is about 33 bytes each, so a walk that kept
    // even a small record per chunk would run out of memory.
    const run_result r = run_tamrik({"-a", "-f", image}, "prlimit --as=67108864");
    EXPECT_EQ(r.status, 0) << r.err;
    // The pHYs chunk is set and each empty chunk is left untouched, so the run did its work and
    // did not merely survive the limit.
    EXPECT_EQ(read_file(image), make_png({set_phys(), repeated(empty, 2000000)}));
}
#endif

}  // namespace
