// jpeg_test.cpp - what -a decides for a JPEG, segment by segment, checked on whole files.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "chain_builder.h"
#include "decision_cases.h"
#include "jpeg/jpeg_rewrite.h"
#include "jpeg_builder.h"
#include "rewrite_properties.h"
#include "run_program.h"
#include "test_files.h"

namespace {

// EXIF's directories are TIFF directories, so the tag numbers are TIFF's own: 282 XResolution, 283
// YResolution, 296 ResolutionUnit, where a unit of 2 is the inch and 3 the centimetre.
constexpr uint16_t tag_x = 282;
constexpr uint16_t tag_y = 283;
constexpr uint16_t tag_unit = 296;
// The value every expected file is set to unless its case gives another. The command-line test
// passes no -d, so there it must equal the program's own default.
constexpr int32_t n = 300;

// Structures are built in both byte orders because each EXIF segment states its own, whatever
// JPEG's big-endian lengths are.
constexpr tiff_form ii{"II", false, false};
constexpr tiff_form mm{"MM", true, false};

// Plans on bytes in memory, so the table's cases touch no file on disk.
rewrite_plan plan_of(const bytes& file, int32_t resolution = n) {
    return decide_jpeg_rewrite(memory_source(file), per_inch(resolution));
}

// An EXIF structure of 160 bytes whose first directory at 8 holds X and Y (72/1, at x_at
// and y_at) and a unit of 3; more entries after those. The filler of every other byte is not
// zero, so that a stray write shows.
bytes exif_tiff(const tiff_form& f, size_t x_at = 100, size_t y_at = 108, std::vector<page_entry> more = {},
                std::optional<uint64_t> next = std::nullopt) {
    // Four entries put the directory at 8 to 62: 2 bytes of count, 4 x 12 of entries, 4 of next
    // offset. The rationals at 100 and 108 lie clear of it, and the unit is entry 3 counted from
    // 0, which exif_tiff_set relies on. Entries passed in more must come after these to keep that
    // index.
    std::vector<page_entry> entries = {{256, t_short, 1, 16}, {tag_x, t_rational, 1, x_at}, {tag_y, t_rational, 1, y_at}, {tag_unit, t_short, 1, 3}};
    entries.insert(entries.end(), more.begin(), more.end());
    bytes b = make_pages(f, {{8, entries, next}}, 160);
    put_bytes(b, x_at, rational_bytes(f, 72));
    put_bytes(b, y_at, rational_bytes(f, 72));
    // Holds the structure to 160 bytes whatever was put into it. With y_at 156 the rational would
    // need the bytes up to 164, so its last four fall outside the segment, which is what the case
    // of a rational past the segment's end needs.
    b.resize(160);
    return b;
}

// Turns a structure from exif_tiff into the one expected after the run: both rationals at 300 and
// the unit, entry 3 of the directory at 8, at inch. It takes a copy, so the caller's bytes still
// serve as the file before. The offsets must be those the structure was built with.
bytes exif_tiff_set(const tiff_form& f, bytes b, size_t x_at = 100, size_t y_at = 108) {
    put_bytes(b, x_at, rational_bytes(f, n));
    put_bytes(b, y_at, rational_bytes(f, n));
    put_bytes(b, field_at(f, 8, 3), inch_field_bytes(f, t_short));
    return b;
}

// An XMP packet with both resolutions as attributes and its padding between the closing tag and
// the trailer. Since "300/1" is one byte longer than "72/1", setting both values uses up two
// spaces: 14 of padding before, 12 after, and the packet keeps its length.
std::string packet(const std::string& x, const std::string& y, size_t padding, const char* end = "w") {
    return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
           "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
           "xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:XResolution='" +
           x + "' tiff:YResolution='" + y + "'/></rdf:RDF></x:xmpmeta>" + std::string(padding, ' ') +
           "<?xpacket end='" + end + "'?>";
}

// Adds four bytes, marker and length, to the data. JFIF's 14 bytes thus make 18, so after a JFIF
// segment at offset 2 the next one starts at 20, the offset several expected messages name.
bytes seg(uint8_t marker, const bytes& data) {
    return jpeg_segment_of(marker, data);
}

// A segment with no resolution in it, used as a bystander, as a divider between other segments, or
// as the whole content of a file with nothing to set. Its 65 bytes are one table: a byte of
// precision and number, then 64 entries.
bytes dqt_segment() {
    return seg(dqt, bytes(65, 1));
}

// Each case's function returns the file before the run and, where a change is expected, stores the
// file after it in its argument; refused cases leave that argument alone. Then come the result,
// the text expected in the problem and, where the case needs one, a resolution other than 300.
std::vector<decision_case> jpeg_cases() {
    return {
        {"JFIF without units, as most encoders write it",
         [](bytes& after) {
             // Units 0 with 1:1 says only that pixels are square, so equal densities per inch
             // contradict nothing. The case of 1:2 below is refused because they would.
             after = make_jpeg({seg(app0, jfif_data(1, n, n)), dqt_segment()});
             return make_jpeg({seg(app0, jfif_data(0, 1, 1)), dqt_segment()});
         },
         rewrite_result::ok, ""},
        {"JFIF per centimetre",
         [](bytes& after) {
             // 118 per centimetre is already about 300 per inch (118 x 2.54 = 299.72), yet the
             // copy is still rewritten, with the unit changed to inch.
             after = make_jpeg({seg(app0, jfif_data(1, n, n))});
             return make_jpeg({seg(app0, jfif_data(2, 118, 118))});
         },
         rewrite_result::ok, ""},
        {"two JFIF segments, both set",
         [](bytes& after) {
             after = make_jpeg({seg(app0, jfif_data(1, n, n)), seg(app0, jfif_data(1, n, n))});
             return make_jpeg({seg(app0, jfif_data(1, 72, 72)), seg(app0, jfif_data(0, 1, 1))});
         },
         rewrite_result::ok, ""},
        {"JFIF of the largest density",
         [](bytes& after) {
             // A density is two bytes, so 65535 fills it; the next case asks for one more and is
             // refused.
             after = make_jpeg({seg(app0, jfif_data(1, 65535, 65535))});
             return make_jpeg({seg(app0, jfif_data(1, 72, 72))});
         },
         rewrite_result::ok, "", 65535},
        {"JFIF cannot hold a density past 65535",
         [](bytes&) { return make_jpeg({seg(app0, jfif_data(1, 72, 72))}); }, rewrite_result::damaged,
         "its APP0 JFIF segment at offset 2: a JFIF density holds 1 to 65535 dpi, not 65536", 65536},
        {"JFIF giving the pixels an aspect",
         [](bytes&) { return make_jpeg({seg(app0, jfif_data(0, 1, 2))}); }, rewrite_result::damaged,
         "its APP0 JFIF segment at offset 2: it gives the pixels an aspect of 1:2 and no density"},
        {"JFIF cut short",
         [](bytes&) {
             // Ten bytes end just after the horizontal density: 5 of identifier, 2 of version, 1
             // of units, 2 of density. The vertical density is missing altogether.
             bytes short_jfif = jfif_data(1, 72, 72);
             short_jfif.resize(10);
             return make_jpeg({seg(app0, short_jfif)});
         },
         rewrite_result::damaged, "its APP0 JFIF segment at offset 2: it is 10 bytes, shorter than the 14"},
        {"EXIF in both byte orders, with JFIF",
         [](bytes& after) {
             // Every EXIF segment is set, not just the first, and each in its own byte order.
             after = make_jpeg({seg(app0, jfif_data(1, n, n)), seg(app1, exif_data(exif_tiff_set(ii, exif_tiff(ii)))),
                                seg(app1, exif_data(exif_tiff_set(mm, exif_tiff(mm))))});
             return make_jpeg({seg(app0, jfif_data(0, 1, 1)), seg(app1, exif_data(exif_tiff(ii))),
                               seg(app1, exif_data(exif_tiff(mm)))});
         },
         rewrite_result::ok, ""},
        {"EXIF alone, with a resolution JFIF could not hold",
         [](bytes& after) {
             // Built by hand because exif_tiff_set writes 300. A rational's 32-bit numerator holds
             // 70000, and with no JFIF segment in the file its 16-bit limit does not apply.
             bytes set = exif_tiff(mm);
             put_bytes(set, 100, rational_bytes(mm, 70000));
             put_bytes(set, 108, rational_bytes(mm, 70000));
             put_bytes(set, field_at(mm, 8, 3), inch_field_bytes(mm, t_short));
             after = make_jpeg({seg(app1, exif_data(set))});
             return make_jpeg({seg(app1, exif_data(exif_tiff(mm)))});
         },
         rewrite_result::ok, "", 70000},
        {"the thumbnail's directory keeps its resolution",
         [](bytes& after) {
             // IFD1 at 40 follows IFD0's four entries.
             bytes tiff = exif_tiff(ii, 100, 108, {}, 70);
             // Two entries take 2 + 24 + 4 = 30 bytes, so this directory runs from 70 to 100 and
             // ends exactly where the first directory's X rational begins. Its own rationals at
             // 120 and 128 lie past Y's, which ends at 116.
             put_directory(tiff, 70, {{tag_x, t_rational, 1, 120}, {tag_y, t_rational, 1, 128}});
             put_bytes(tiff, 120, rational_bytes(ii, 72));
             put_bytes(tiff, 128, rational_bytes(ii, 72));
             after = make_jpeg({seg(app1, exif_data(exif_tiff_set(ii, tiff)))});
             return make_jpeg({seg(app1, exif_data(tiff))});
         },
         rewrite_result::ok, ""},
        {"an EXIF rational inside the thumbnail's directory",
         [](bytes&) {
             // X at 80 to 88 now lies within the second directory at 70 to 100. Setting it would
             // overwrite that directory's entries, so the file is refused for where the rational
             // lies, not for its value.
             bytes tiff = exif_tiff(ii, 80, 108, {}, 70);
             put_directory(tiff, 70, {{tag_x, t_rational, 1, 120}, {tag_y, t_rational, 1, 128}});
             return make_jpeg({seg(app1, exif_data(tiff))});
         },
         rewrite_result::damaged, "its APP1 EXIF segment at offset 2: the bytes to set at offset 80 overlap the header or a directory"},
        {"a next offset that leads nowhere guards nothing",
         [](bytes& after) {
             // The next offset points far past the 160 bytes, so there is no second directory to
             // protect, and the first is set as usual.
             const bytes tiff = exif_tiff(ii, 100, 108, {}, 0xFFFFFF00);
             after = make_jpeg({seg(app1, exif_data(exif_tiff_set(ii, tiff)))});
             return make_jpeg({seg(app1, exif_data(tiff))});
         },
         rewrite_result::ok, ""},
        {"EXIF's unit without a resolution becomes inch where JFIF is set",
         [](bytes& after) {
             const tiff_form& f = ii;
             bytes tiff = make_pages(f, {{8, {{256, t_short, 1, 16}, {tag_unit, t_short, 1, 3}}}}, 64);
             bytes set = tiff;
             // This directory has only two entries, so the unit is entry 1 here, not 3 as in
             // exif_tiff's structures.
             put_bytes(set, field_at(f, 8, 1), inch_field_bytes(f, t_short));
             // JFIF's density is what makes the unit worth setting: the last case with EXIF's unit
             // alone and no density anywhere ends as not_found.
             after = make_jpeg({seg(app0, jfif_data(1, n, n)), seg(app1, exif_data(set))});
             return make_jpeg({seg(app0, jfif_data(1, 72, 72)), seg(app1, exif_data(tiff))});
         },
         rewrite_result::ok, ""},
        {"EXIF rational past the segment's end, though inside the file",
         [](bytes&) { return make_jpeg({seg(app1, exif_data(exif_tiff(ii, 100, 156))), dqt_segment()}); },
         rewrite_result::damaged, "its APP1 EXIF segment at offset 2: YResolution"},
        {"EXIF rationals that overlap",
         [](bytes&) { return make_jpeg({seg(app1, exif_data(exif_tiff(mm, 100, 104)))}); }, rewrite_result::damaged,
         "its APP1 EXIF segment at offset 2: YResolution and the rational before it share bytes at offset 104"},
        {"EXIF that is no TIFF structure",
         [](bytes&) { return make_jpeg({seg(app1, exif_data({'X', 'X', 0, 42, 0, 0, 0, 8}))}); },
         rewrite_result::damaged, "its APP1 EXIF segment at offset 2: not a TIFF file"},
        {"XMP within its padding",
         [](bytes& after) {
             // Two spaces of padding fewer pay for the two longer values, so the segment's length
             // and everything after it stay in place.
             after = make_jpeg({seg(app1, xmp_data(packet("300/1", "300/1", 12)))});
             return make_jpeg({seg(app1, xmp_data(packet("72/1", "72/1", 14)))});
         },
         rewrite_result::ok, ""},
        {"XMP with no room for the text",
         [](bytes&) { return make_jpeg({seg(app1, xmp_data(packet("72/1", "72/1", 0)))}); }, rewrite_result::damaged,
         "its APP1 XMP segment at offset 2: "},
        {"Photoshop's ResolutionInfo",
         [](bytes& after) {
             after = make_jpeg({seg(app13, photoshop_data(resolution_info(n, n)))});
             return make_jpeg({seg(app13, photoshop_data(resolution_info(72, 72)))});
         },
         rewrite_result::ok, ""},
        {"a ResolutionInfo that straddles two APP13 segments is written in both",
         [](bytes& after) {
             // The block is cut inside hRes: 8BIM, id, name, size and two bytes of hRes in the first.
             const auto split = [](const bytes& block) {
                 // The first 12 bytes are the resource's header, so 14 leaves the whole part of
                 // the fixed-point hRes in the first segment and its fraction, with all that
                 // follows, in the second. The cut is the same before and after, as a set value
                 // may not move between segments.
                 return std::vector<bytes>{seg(app13, photoshop_data(bytes(block.begin(), block.begin() + 14))),
                                           seg(app13, photoshop_data(bytes(block.begin() + 14, block.end())))};
             };
             after = make_jpeg(split(resolution_info(n, n)));
             return make_jpeg(split(resolution_info(72, 72)));
         },
         rewrite_result::ok, ""},
        {"a block apart from another is a block of its own",
         [](bytes&) {
             const bytes block = resolution_info(72, 72);
             // The table between the pieces ends the run of APP13 segments, so they are not
             // joined. Read alone, the first piece announces a resource of which it holds only two
             // bytes of data.
             return make_jpeg({seg(app13, photoshop_data(bytes(block.begin(), block.begin() + 14))), dqt_segment(),
                               seg(app13, photoshop_data(bytes(block.begin() + 14, block.end())))});
         },
         rewrite_result::damaged, "its APP13 Photoshop segment at offset 2: "},
        {"extended XMP holding a resolution",
         [](bytes&) {
             // The prefix is t, not tiff: the property has to be recognized by the namespace its
             // prefix is bound to.
             const std::string whole =
                 "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:Description xmlns:t='http://ns.adobe.com/tiff/1.0/'>"
                 "<t:XResolution>72/1</t:XResolution></rdf:Description></x:xmpmeta>";
             // Its parts out of order, the property's name cut between them.
             const size_t cut = whole.find("XResol") + 3;
             // The cut leaves "XRe" at the end of one part and "solution" at the start of the
             // other, and the later part comes first in the file. Only joining the parts by their
             // stated offsets shows the name. The problem names offset 20, the first of these
             // segments in the file.
             return make_jpeg({seg(app0, jfif_data(1, 72, 72)),
                               seg(app1, extended_xmp_data(whole.substr(cut), uint32_t(whole.size()), uint32_t(cut))),
                               seg(app1, extended_xmp_data(whole.substr(0, cut), uint32_t(whole.size()), 0))});
         },
         rewrite_result::damaged, "extended XMP segment at offset 20: it holds a tiff: resolution property"},
        {"extended XMP of other properties",
         [](bytes& after) {
             // Neither name is a resolution in the tiff namespace: Make is another property, and
             // XResolution has no prefix and no default namespace. The packet therefore stays as
             // it is while JFIF is set.
             const std::string whole =
                 "<x:xmpmeta xmlns:t='http://ns.adobe.com/tiff/1.0/'><t:Make>A</t:Make>"
                 "<XResolution>72</XResolution></x:xmpmeta>";
             after = make_jpeg({seg(app0, jfif_data(1, n, n)),
                                seg(app1, extended_xmp_data(whole, uint32_t(whole.size()), 0))});
             return make_jpeg(
                 {seg(app0, jfif_data(1, 72, 72)), seg(app1, extended_xmp_data(whole, uint32_t(whole.size()), 0))});
         },
         rewrite_result::ok, ""},
        {"fill bytes and markers without a length before the segments",
         [](bytes& after) {
             // Two fill bytes, then the markers FF 01 and FF D3, which carry no length. A walk
             // that read one after them would take the next segment's marker for it and lose its
             // place.
             after = make_jpeg({seg(app0, jfif_data(1, n, n))}, {0xFF, 0xFF, 0xFF, 0x01, 0xFF, 0xD3});
             return make_jpeg({seg(app0, jfif_data(1, 72, 72))}, {0xFF, 0xFF, 0xFF, 0x01, 0xFF, 0xD3});
         },
         rewrite_result::ok, ""},
        {"no copy at all: nothing written, not even EXIF's unit",
         [](bytes&) { return make_jpeg({dqt_segment(), seg(app1, exif_data(make_tiff({{256, t_short, 1, 16}, {tag_unit, t_short, 1, 3}})))}); },
         rewrite_result::not_found, ""},
        {"a segment that runs past the end of the file",
         [](bytes&) {
             // The segment runs from 2 to 20 by its length, but the file ends at 12.
             bytes b = make_jpeg({seg(app0, jfif_data(1, 72, 72))});
             return bytes(b.begin(), b.begin() + 12);
         },
         rewrite_result::damaged, "its APP0 segment at offset 2 runs past the end of the file"},
        {"the end-of-image marker before any scan",
         [](bytes&) { return bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 2, 1, 0, 72, 0, 72, 0, 0, 0xFF, 0xD9}; },
         rewrite_result::damaged, "its end-of-image marker at offset 20 before any scan"},
        {"the end of the file before any scan",
         [](bytes&) { return bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 2, 1, 0, 72, 0, 72, 0, 0}; },
         rewrite_result::damaged, "it ends before its first scan"},
        {"a byte that is no marker between segments",
         [](bytes&) {
             bytes b = make_jpeg({seg(app0, jfif_data(1, 72, 72)), dqt_segment()});
             // Offset 20 is where the table's FF stood, right after the JFIF segment.
             b[20] = 0x00;
             return b;
         },
         rewrite_result::damaged, "offset 20"},
    };
}

TEST(jpeg_test, each_copy_set_in_place_or_the_file_refused_whole) {
    // Passed as a function, plan_of loses its default argument, so the resolution comes from each
    // case.
    expect_decisions(jpeg_cases(), plan_of);
}

TEST(jpeg_test, on_the_command_line) {
    scratch_dir dir;
    const std::string photo = dir.file("photo.jpg");
    // One file with all three of JFIF, EXIF and XMP goes through the runs below, and must be
    // unchanged up to the one that has -a without -n.
    const bytes before = make_jpeg({seg(app0, jfif_data(1, 72, 72)), seg(app1, exif_data(exif_tiff(mm))),
                                    seg(app1, xmp_data(packet("72/1", "72/1", 14)))});
    const bytes after = make_jpeg({seg(app0, jfif_data(1, n, n)), seg(app1, exif_data(exif_tiff_set(mm, exif_tiff(mm)))),
                                   seg(app1, xmp_data(packet("300/1", "300/1", 12)))});
    write_file(photo, before);

    // Without -a a JPEG is what it always was: a file that does not begin "II".
    const run_result plain = run_tamrik({"-f", photo});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.err, as_stderr_text("Unsupported MM format TIFF\n"));
    const run_result plain_dry = run_tamrik({"-n", "-f", photo});
    EXPECT_EQ(plain_dry.out, as_stderr_text(photo + "\tnot-set\t-\t-\t-\tdpi=?\n"));
    EXPECT_EQ(read_file(photo), before);

    const run_result dry = run_tamrik({"-a", "-n", "-f", photo});
    EXPECT_EQ(dry.status, 0);
    // After the state come EXIF's X, Y and unit; 72 per centimetre x 2.54 gives dpi=182.88. The
    // jfif field is X:Y:units, and the xmp field ends in "-" because the packet has no
    // ResolutionUnit.
    EXPECT_EQ(dry.out, as_stderr_text(photo + "\twould-set\t72/1\t72/1\t3\tdpi=182.88\tjfif=72:72:1\txmp=72/1:72/1:-\n"));
    EXPECT_EQ(read_file(photo), before);

    const run_result set = run_tamrik({"-a", "-f", photo});
    EXPECT_EQ(set.status, 0);
    EXPECT_EQ(set.err, "");
    // Comparing the whole file also shows that no byte outside the copies changed.
    EXPECT_EQ(read_file(photo), after);

    const std::string bare = dir.file("bare.jpg");
    // With no copy to set, the run fails with status 1 and adds none: the file stays byte for
    // byte.
    write_file(bare, make_jpeg({dqt_segment()}));
    const run_result none = run_tamrik({"-a", "-f", bare});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, as_stderr_text("Not found  Resolusion TAG\n"));
    EXPECT_EQ(read_file(bare), make_jpeg({dqt_segment()}));

    // The report of a refused file shows what the segments after the refused one hold too.
    const std::string refused_first = dir.file("refused_first.jpg");
    write_file(refused_first, make_jpeg({seg(app0, jfif_data(0, 1, 2)), seg(app1, exif_data(exif_tiff(mm)))}));
    const run_result refused_dry = run_tamrik({"-a", "-n", "-f", refused_first});
    EXPECT_EQ(refused_dry.status, 1);
    // The state is not-set because of JFIF's 1:2, yet X, Y, the unit and dpi come from the EXIF
    // segment behind it.
    EXPECT_EQ(refused_dry.out, as_stderr_text(refused_first + "\tnot-set\t72/1\t72/1\t3\tdpi=182.88\tjfif=1:2:0\n"));

    const std::string aspect = dir.file("aspect.jpg");
    // The same refusal without -n: the reason goes to stderr in full, with the path in front and
    // the file's fate at the end.
    write_file(aspect, make_jpeg({seg(app0, jfif_data(0, 1, 2))}));
    const run_result refused = run_tamrik({"-a", "-f", aspect});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, as_stderr_text("tamrik: " + aspect +
                                          ": its APP0 JFIF segment at offset 2: it gives the pixels an aspect of 1:2 "
                                          "and no density: equal densities would change it; file left unchanged\n"));
    EXPECT_EQ(read_file(aspect), make_jpeg({seg(app0, jfif_data(0, 1, 2))}));
}

}  // namespace
