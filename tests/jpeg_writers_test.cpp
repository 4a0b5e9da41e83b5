// jpeg_writers_test.cpp - JPEG files from other programs, set under -a, read back by others.
//
// Each writer makes its file from the same picture; exiftool, Pillow and djpeg read it
// before and after the run. The programs are the ones CMake found (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "run_program.h"
#include "writers_shell.h"

namespace {

// Runs a sh command in dir, with the writers and readers as $IM, $GM, $CJPEG, $DJPEG,
// $EXIFTOOL, $EXIV2 and $PY.
shell_result in_dir(const scratch_dir& dir, const std::string& command) {
    return run_in_dir(dir, "IM=" + shell_quoted(TAMRIK_IMAGEMAGICK) + " GM=" + shell_quoted(TAMRIK_GRAPHICSMAGICK) + " CJPEG=" + shell_quoted(TAMRIK_CJPEG) + " DJPEG=" + shell_quoted(TAMRIK_DJPEG) + " EXIFTOOL=" + shell_quoted(TAMRIK_EXIFTOOL) + " EXIV2=" + shell_quoted(TAMRIK_EXIV2) + " PY=" + shell_quoted(TAMRIK_PYTHON), command);
}

std::string output_of(const scratch_dir& dir, const std::string& command) {
    const shell_result r = in_dir(dir, command);
    EXPECT_EQ(r.status, 0) << command << "\n"
                           << r.out;
    return r.out;
}

void put_resource(bytes& b, uint16_t id, const bytes& data) {
    b.insert(b.end(), {'8', 'B', 'I', 'M', uint8_t(id >> 8), uint8_t(id), 0, 0});
    const uint32_t n = uint32_t(data.size());
    b.insert(b.end(), {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
    b.insert(b.end(), data.begin(), data.end());
    if (n % 2 != 0) b.push_back(0);
}

// Photoshop's image resources as a writer that keeps them hands them on: ResolutionInfo at
// 72 per inch shown in centimetres, and an XMP packet with its own copy.
bytes photoshop_resources() {
    const std::string xmp =
        "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>"
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
        "xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:XResolution='72/1' "
        "tiff:YResolution='72/1' tiff:ResolutionUnit='3'/></rdf:RDF></x:xmpmeta>" +
        std::string(200, ' ') + "<?xpacket end='w'?>";
    bytes b;
    put_resource(b, 0x03ED, {0, 72, 0, 0, 0, 2, 0, 2, 0, 72, 0, 0, 0, 2, 0, 2});
    put_resource(b, 0x0424, bytes(xmp.begin(), xmp.end()));
    return b;
}

// Resources longer than one segment holds: a plug-in's 65474 bytes, then ResolutionInfo at
// 72.5 per inch. ImageMagick 6 cuts a block every 65500 bytes, which falls between the two
// halves of the horizontal resolution, so that its fraction, 0 once set, lies in the second
// APP13 segment.
bytes photoshop_resources_over_two_segments() {
    bytes b;
    put_resource(b, 0x0FA0, bytes(65474, 'p'));
    put_resource(b, 0x03ED, {0, 72, 0x80, 0, 0, 1, 0, 1, 0, 72, 0x80, 0, 0, 1, 0, 1});
    return b;
}

// What -a -d 300 is to make of each copy that a reader takes; every other value (the
// thumbnail's directory, the EXIF sub-directory's) stays. exiftool's DisplayedUnitsX and Y
// are the units of Photoshop's resolutions, which become 1, per inch; the units Photoshop
// shows the picture's width and height in stay.
std::vector<std::string> set_to_300(std::vector<std::string> values) {
    static const std::pair<const char*, const char*> set[] = {
        {"JFIF:XResolution", "300"},
        {"JFIF:YResolution", "300"},
        {"JFIF:ResolutionUnit", "1"},
        {"IFD0:XResolution", "300"},
        {"IFD0:YResolution", "300"},
        {"IFD0:ResolutionUnit", "2"},
        {"XMP-tiff:XResolution", "300"},
        {"XMP-tiff:YResolution", "300"},
        {"XMP-tiff:ResolutionUnit", "2"},
        {"Photoshop:XResolution", "300"},
        {"Photoshop:YResolution", "300"},
        {"Photoshop:DisplayedUnitsX", "1"},
        {"Photoshop:DisplayedUnitsY", "1"},
    };
    for (std::string& v : values)
        for (const auto& s : set)
            if (v.compare(0, v.find('='), s.first) == 0) v = std::string(s.first) + "=" + s.second;
    return values;
}

// The groups whose XResolution exiftool reads: which copies the writer made, those that
// are to be set and those that are to stay.
std::set<std::string> copies_in(const std::vector<std::string>& values) {
    std::set<std::string> groups;
    for (const std::string& v : values) {
        const size_t colon = v.find(':');
        if (colon != std::string::npos && v.compare(colon, 13, ":XResolution=") == 0) groups.insert(v.substr(0, colon));
    }
    return groups;
}

// A segment before the first start-of-scan, found here by a walk of its own.
struct segment {
    uint8_t marker;
    size_t data_begin;
    size_t data_end;
};

std::vector<segment> segments_of(const bytes& f) {
    std::vector<segment> found;
    size_t at = 2;
    while (at + 4 <= f.size() && f[at] == 0xFF) {
        const uint8_t marker = f[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9) break;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        const size_t length = size_t(f[at + 2]) << 8 | f[at + 3];
        found.push_back({marker, at + 4, at + 2 + length});
        at += 2 + length;
    }
    return found;
}

// The application segments in the file's order, "APP0 APP1 ...": what the writer laid out.
std::string application_segments(const bytes& f) {
    std::string names;
    for (const segment& s : segments_of(f))
        if (s.marker >= 0xE0 && s.marker <= 0xEF) names += (names.empty() ? "APP" : " APP") + std::to_string(s.marker - 0xE0);
    return names;
}

// The only bytes a run may change lie in the data of APP0, APP1 and APP13 segments: the
// tables, the frame header, the scan and everything after it stay.
void expect_changes_only_in_metadata(const bytes& before, const bytes& after) {
    ASSERT_EQ(after.size(), before.size());
    const std::vector<segment> segments = segments_of(before);
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        bool inside = false;
        for (const segment& s : segments)
            inside = inside || ((s.marker == 0xE0 || s.marker == 0xE1 || s.marker == 0xED) && i >= s.data_begin && i < s.data_end);
        ASSERT_TRUE(inside) << "byte " << i << " changed outside the data of an APP0, APP1 or APP13 segment";
    }
}

// Pillow's resolution ("dpi", from JFIF or else from EXIF) and the XResolution, YResolution
// and ResolutionUnit of its reading of EXIF's first directory, "-" for one it does not find.
const char pillow_reads[] =
    "$PY -c \"import sys; from PIL import Image; im = Image.open(sys.argv[1]); d = im.info.get('dpi'); "
    "e = im.getexif(); print(' '.join('%g' % float(v) for v in d) if d else '- -', "
    "*['-' if e.get(t) is None else '%g' % float(e.get(t)) for t in (282, 283, 296)])\" out.jpg";

struct writer_case {
    const char* name;
    const char* writes;            // sh commands that make out.jpg from picture.ppm (and the .8bim files)
    const char* segments;          // the application segments it holds, in the file's order
    std::set<std::string> copies;  // the groups, as exiftool names them, that hold an XResolution
};

const writer_case writers[] = {
    {"imagemagick_jfif_per_cm", "$IM picture.ppm -density 28 -units PixelsPerCentimeter out.jpg", "APP0", {"JFIF"}},
    {"graphicsmagick_jfif_per_inch", "$GM convert picture.ppm -density 72x72 -units PixelsPerInch out.jpg", "APP0", {"JFIF"}},
    // units 0, 1:1: an aspect ratio only, which becomes 300 per inch each way
    {"cjpeg_jfif_without_unit", "$CJPEG -outfile out.jpg picture.ppm", "APP0", {"JFIF"}},
    // more than one scan, and restart markers in them
    {"cjpeg_progressive_with_restarts", "$CJPEG -progressive -restart 1 -outfile out.jpg picture.ppm", "APP0", {"JFIF"}},
    {"pillow_dpi", "$PY -c \"from PIL import Image; Image.open('picture.ppm').save('out.jpg', dpi=(96, 150))\"", "APP0", {"JFIF"}},
    // Pillow's EXIF is big-endian; its JFIF has units 0, so Pillow itself reads EXIF's 72 per cm
    {"pillow_exif_bytes",
     "$PY -c \"from PIL import Image, TiffImagePlugin as T; e = Image.Exif(); e[282] = e[283] = T.IFDRational(72, 1); "
     "e[296] = 3; Image.open('picture.ppm').save('out.jpg', exif=e.tobytes())\"",
     "APP0 APP1",
     {"JFIF", "IFD0"}},
    // the thumbnail's directory and the EXIF sub-directory keep their own resolutions
    {"exiftool_big_endian_exif_with_thumbnail_and_xmp",
     "$IM picture.ppm -resize 16x11 thumbnail.jpg && $CJPEG -outfile out.jpg picture.ppm && "
     "$EXIFTOOL -q -overwrite_original -ExifByteOrder=MM -IFD0:XResolution=72 -IFD0:YResolution=72 "
     "-IFD0:ResolutionUnit=cm '-ThumbnailImage<=thumbnail.jpg' -IFD1:XResolution=72 -IFD1:YResolution=72 "
     "-IFD1:ResolutionUnit=cm -ExifIFD:FocalPlaneXResolution=72 -ExifIFD:FocalPlaneYResolution=72 "
     "-ExifIFD:FocalPlaneResolutionUnit=cm -XMP-tiff:XResolution=72 -XMP-tiff:YResolution=72 "
     "-XMP-tiff:ResolutionUnit=cm out.jpg",
     "APP0 APP1 APP1",
     {"JFIF", "IFD0", "IFD1", "XMP-tiff"}},
    // no JFIF: Pillow reads the resolution from EXIF
    {"exiftool_little_endian_exif_without_jfif",
     "$CJPEG -outfile out.jpg picture.ppm && $EXIFTOOL -q -overwrite_original -JFIF:all= -ExifByteOrder=II "
     "-IFD0:XResolution=150 -IFD0:YResolution=150 -IFD0:ResolutionUnit=inches out.jpg",
     "APP1",
     {"IFD0"}},
    // exiftool moves the long description into extended XMP, which binds the tiff prefix
    // but names no resolution: the main packet is set and the extended one stays
    {"exiftool_extended_xmp",
     "$CJPEG -outfile out.jpg picture.ppm && head -c 70000 /dev/zero | tr '\\0' d >description.txt && "
     "$EXIFTOOL -q -overwrite_original '-XMP-tiff:ImageDescription<=description.txt' -XMP-tiff:XResolution=72 "
     "-XMP-tiff:YResolution=72 -XMP-tiff:ResolutionUnit=inches out.jpg",
     "APP0 APP1 APP1 APP1",
     {"JFIF", "XMP-tiff"}},
    {"exiv2_little_endian_exif_and_xmp",
     "$CJPEG -outfile out.jpg picture.ppm && $EXIV2 -M'set Exif.Image.XResolution 72/1' "
     "-M'set Exif.Image.YResolution 72/1' -M'set Exif.Image.ResolutionUnit 3' -M'set Xmp.tiff.XResolution 72/1' "
     "-M'set Xmp.tiff.YResolution 72/1' -M'set Xmp.tiff.ResolutionUnit 3' mo out.jpg",
     "APP0 APP1 APP1",
     {"JFIF", "IFD0", "XMP-tiff"}},
    // EXIF's unit alone becomes inch too, beside JFIF's density
    {"exiv2_exif_unit_without_resolution", "$CJPEG -outfile out.jpg picture.ppm && $EXIV2 -M'set Exif.Image.ResolutionUnit 3' mo out.jpg", "APP0 APP1", {"JFIF"}},
    // exiv2 keeps the byte order of the EXIF it finds
    {"exiv2_into_big_endian_exif",
     "$CJPEG -outfile out.jpg picture.ppm && $EXIFTOOL -q -overwrite_original -ExifByteOrder=MM -IFD0:Artist=somebody "
     "out.jpg && $EXIV2 -M'set Exif.Image.XResolution 72/1' -M'set Exif.Image.YResolution 72/1' "
     "-M'set Exif.Image.ResolutionUnit 2' mo out.jpg",
     "APP0 APP1",
     {"JFIF", "IFD0"}},
    // ImageMagick takes its JFIF density from the record, keeps the record in APP13 and the
    // record's XMP in APP1 as well; exiftool then rewrites the record's resolution
    {"photoshop_record_by_imagemagick_and_exiftool",
     "$IM picture.ppm -profile photoshop.8bim out.jpg && "
     "$EXIFTOOL -q -overwrite_original -Photoshop:XResolution=150 -Photoshop:YResolution=150 out.jpg",
     "APP0 APP13 APP1",
     {"JFIF", "Photoshop", "XMP-tiff"}},
    {"photoshop_record_across_two_segments_by_imagemagick", "$IM picture.ppm -profile photoshop-long.8bim out.jpg", "APP0 APP13 APP13", {"JFIF", "Photoshop"}},
    // CMYK, with Adobe's APP14 after JFIF
    {"imagemagick_cmyk", "$IM picture.ppm -colorspace CMYK -density 72 -units PixelsPerInch out.jpg", "APP0 APP14", {"JFIF"}},
    // a second picture after the first one's end, as a camera's further frames follow it,
    // is left with its own 72 per inch
    {"second_picture_after_the_end",
     "$IM picture.ppm -density 28 -units PixelsPerCentimeter first.jpg && "
     "$GM convert picture.ppm -density 72x72 -units PixelsPerInch second.jpg && cat first.jpg second.jpg >out.jpg",
     "APP0",
     {"JFIF"}},
};

// A case shows as its name when a test fails, not as the bytes of the record.
void PrintTo(const writer_case& c, std::ostream* os) {
    *os << c.name;
}

struct jpeg_writers_test : ::testing::TestWithParam<writer_case> {};

void write_inputs(const scratch_dir& dir) {
    write_file(dir.file("picture.ppm"), picture_ppm());
    write_file(dir.file("photoshop.8bim"), photoshop_resources());
    write_file(dir.file("photoshop-long.8bim"), photoshop_resources_over_two_segments());
}

TEST_P(jpeg_writers_test, every_copy_reads_300_and_nothing_else_changes) {
    const writer_case& c = GetParam();
    const scratch_dir dir;
    write_inputs(dir);
    const shell_result made = in_dir(dir, c.writes);
    ASSERT_EQ(made.status, 0) << made.out;
    const std::string path = dir.file("out.jpg");
    const bytes before = read_file(path);
    ASSERT_EQ(application_segments(before), c.segments);
    const std::vector<std::string> values_before = exiftool_values(dir, TAMRIK_EXIFTOOL, "out.jpg");
    ASSERT_EQ(copies_in(values_before), c.copies) << ::testing::PrintToString(values_before);
    output_of(dir, "$DJPEG -outfile before.ppm out.jpg && $EXIFTOOL -b -ThumbnailImage out.jpg >thumbnail-before.jpg");
    const bytes pixels_before = read_file(dir.file("before.ppm"));
    ASSERT_GT(pixels_before.size(), 48 * 32 * 3u);

    const run_result look = run_tamrik({"-a", "-n", "-d", "300", "-f", path});
    EXPECT_EQ(look.status, 0) << look.err;
    EXPECT_EQ(look.out.rfind(path + "\twould-set\t", 0), 0u) << look.out;
    EXPECT_EQ(read_file(path), before);

    const run_result r = run_tamrik({"-a", "-d", "300", "-f", path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    const bytes after = read_file(path);
    expect_changes_only_in_metadata(before, after);

    EXPECT_EQ(exiftool_values(dir, TAMRIK_EXIFTOOL, "out.jpg"), set_to_300(values_before));
    // Every case has JFIF or EXIF's unit, from which Pillow reads "dpi".
    std::string pillow_expected = "300 300";
    for (const char* tag : {"IFD0:XResolution", "IFD0:YResolution", "IFD0:ResolutionUnit"}) {
        bool held = false;
        for (const std::string& v : values_before) held = held || v.rfind(std::string(tag) + "=", 0) == 0;
        pillow_expected += !held ? " -" : tag == std::string("IFD0:ResolutionUnit") ? " 2"
                                                                                    : " 300";
    }
    EXPECT_EQ(output_of(dir, pillow_reads), pillow_expected + "\n");
    output_of(dir, "$DJPEG -outfile after.ppm out.jpg && $EXIFTOOL -b -ThumbnailImage out.jpg >thumbnail-after.jpg");
    EXPECT_TRUE(read_file(dir.file("after.ppm")) == pixels_before) << "djpeg decodes other pixels";
    EXPECT_TRUE(read_file(dir.file("thumbnail-after.jpg")) == read_file(dir.file("thumbnail-before.jpg")))
        << "the EXIF thumbnail changed";

    const run_result again = run_tamrik({"-a", "-n", "-d", "300", "-f", path});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out.rfind(path + "\talready-set\t", 0), 0u) << again.out;
}

INSTANTIATE_TEST_SUITE_P(writers, jpeg_writers_test, ::testing::ValuesIn(writers),
                         [](const ::testing::TestParamInfo<writer_case>& info) { return std::string(info.param.name); });

// "@" in out and err stands for the file's path, and "*" in err for any text.
struct refused_case {
    const char* name;
    const char* writes;
    std::vector<std::string> args;  // the path follows
    std::string out;
    std::string err;
};

const refused_case refused[] = {
    // Non-square pixels: 100 x 50 with no unit. EXIF's copy, which could be set, stays too.
    {"jfif_aspect_ratio_that_is_not_square",
     "$IM picture.ppm -density 100x50 -units Undefined out.jpg && $EXIFTOOL -q -overwrite_original -ExifByteOrder=MM "
     "-IFD0:XResolution=72 -IFD0:YResolution=72 -IFD0:ResolutionUnit=inches out.jpg",
     {"-a", "-d", "300", "-f"},
     "",
     "tamrik: @: its APP0 JFIF segment at offset 2: *; file left unchanged\n"},
    // exiv2 writes XResolution as a signed rational when told to, which -a refuses in a
    // TIFF file too; the report still gives what the directory holds
    {"exif_resolution_of_another_type",
     "$CJPEG -outfile out.jpg picture.ppm && $EXIV2 -M'set Exif.Image.XResolution SRational 72/1' "
     "-M'set Exif.Image.YResolution 144/2' -M'set Exif.Image.ResolutionUnit 3' mo out.jpg",
     {"-a", "-d", "300", "-f"},
     "",
     "tamrik: @: its APP1 EXIF segment at offset 20: XResolution is not one RATIONAL (type 10, count 1); "
     "file left unchanged\n"},
    {"report_of_exif_resolution_of_another_type",
     "$CJPEG -outfile out.jpg picture.ppm && $EXIV2 -M'set Exif.Image.XResolution SRational 72/1' "
     "-M'set Exif.Image.YResolution 144/2' -M'set Exif.Image.ResolutionUnit 3' mo out.jpg",
     {"-a", "-n", "-d", "300", "-f"},
     "@\tnot-set\t-\t144/2\t3\tdpi=?\tjfif=1:1:0\n",
     "tamrik: @: its APP1 EXIF segment at offset 20: XResolution is not one RATIONAL (type 10, count 1); "
     "file left unchanged\n"},
    // past what a JFIF density holds; EXIF, which could hold it, stays as well
    {"jfif_density_over_65535",
     "$IM picture.ppm -density 72 -units PixelsPerInch out.jpg && $EXIFTOOL -q -overwrite_original "
     "-IFD0:XResolution=72 -IFD0:YResolution=72 -IFD0:ResolutionUnit=inches out.jpg",
     {"-a", "-d", "70000", "-f"},
     "",
     "tamrik: @: its APP0 JFIF segment at offset 2: *; file left unchanged\n"},
    // exiftool's XMP without padding: 72/1 has no room to become 300/1, and JFIF, which
    // could be set, stays too
    {"xmp_without_padding",
     "$CJPEG -outfile out.jpg picture.ppm && $EXIFTOOL -q -overwrite_original -api Compact=NoPadding "
     "-XMP-tiff:XResolution=72 -XMP-tiff:YResolution=72 -XMP-tiff:ResolutionUnit=cm out.jpg",
     {"-a", "-d", "300", "-f"},
     "",
     "tamrik: @: its APP1 XMP segment at offset 20: *; file left unchanged\n"},
    // exiftool's -all= takes JFIF away too: no copy left, and none is added
    {"no_copy_at_all",
     "$IM picture.ppm -density 28 -units PixelsPerCentimeter out.jpg && $EXIFTOOL -q -overwrite_original -all= out.jpg",
     {"-a", "-d", "300", "-f"},
     "",
     "Not found  Resolusion TAG\n"},
    {"without_a", "$IM picture.ppm -density 28 -units PixelsPerCentimeter out.jpg", {"-d", "300", "-f"}, "", "Unsupported MM format TIFF\n"},
    {"report_without_a", "$IM picture.ppm -density 28 -units PixelsPerCentimeter out.jpg", {"-n", "-f"}, "@\tnot-set\t-\t-\t-\tdpi=?\n", "Unsupported MM format TIFF\n"},
};

bool matches(const std::string& text, const std::string& pattern) {
    const size_t star = pattern.find('*');
    if (star == std::string::npos) return text == pattern;
    const std::string head = pattern.substr(0, star), tail = pattern.substr(star + 1);
    return text.size() >= head.size() + tail.size() && text.compare(0, head.size(), head) == 0 &&
           text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(jpeg_writers_test, refused_files_stay_as_they_were) {
    for (const refused_case& c : refused) {
        SCOPED_TRACE(c.name);
        const scratch_dir dir;
        write_inputs(dir);
        const shell_result made = in_dir(dir, c.writes);
        ASSERT_EQ(made.status, 0) << made.out;
        const std::string path = dir.file("out.jpg");
        const bytes before = read_file(path);

        std::vector<std::string> args = c.args;
        args.push_back(path);
        const run_result r = run_tamrik(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, with_path(c.out, path));
        EXPECT_TRUE(matches(r.err, with_path(c.err, path))) << r.err;
        EXPECT_EQ(read_file(path), before);
    }
}

}  // namespace
