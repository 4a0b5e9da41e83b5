// png_writers_test.cpp - PNG files from other programs, set under -a, read back by others.
//
// Each writer makes its file from the same picture; exiftool, Pillow, pngcheck and libpng's
// pngfix read it before and after the run. The programs are the ones CMake found (see
// CMakeLists.txt).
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

// Runs a sh command in dir, with the writers and readers as $IM, $GM, $EXIFTOOL, $PY,
// $PNMTOPNG, $PNGCHECK and $PNGFIX.
shell_result in_dir(const scratch_dir& dir, const std::string& command) {
    return run_in_dir(dir, "IM=" + shell_quoted(TAMRIK_IMAGEMAGICK) + " GM=" + shell_quoted(TAMRIK_GRAPHICSMAGICK) + " EXIFTOOL=" + shell_quoted(TAMRIK_EXIFTOOL) + " PY=" + shell_quoted(TAMRIK_PYTHON) + " PNMTOPNG=" + shell_quoted(TAMRIK_PNMTOPNG) + " PNGCHECK=" + shell_quoted(TAMRIK_PNGCHECK) + " PNGFIX=" + shell_quoted(TAMRIK_PNGFIX), command);
}

std::string output_of(const scratch_dir& dir, const std::string& command) {
    const shell_result r = in_dir(dir, command);
    EXPECT_EQ(r.status, 0) << command << "\n"
                           << r.out;
    return r.out;
}

// An XMP packet as an editor that means to rewrite it in place writes it: with the
// properties given and the padding given, writable.
std::string xmp_packet(const std::string& properties, size_t padding) {
    return "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
           "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
           "xmlns:tiff='http://ns.adobe.com/tiff/1.0/' xmlns:dc='http://purl.org/dc/elements/1.1/' " +
           properties + "/></rdf:RDF></x:xmpmeta>" + std::string(padding, ' ') + "<?xpacket end='w'?>";
}

const char resolution_properties[] = "tiff:XResolution='72/1' tiff:YResolution='72/1' tiff:ResolutionUnit='3'";

void write_inputs(const scratch_dir& dir) {
    write_file(dir.file("picture.ppm"), picture_ppm());
    const auto write_text = [&](const char* name, const std::string& text) {
        write_file(dir.file(name), bytes(text.begin(), text.end()));
    };
    write_text("resolution.xmp", xmp_packet(resolution_properties, 200));
    write_text("resolution-unpadded.xmp", xmp_packet(resolution_properties, 0));
    write_text("format.xmp", xmp_packet("dc:format='image/png'", 200));
}

// The groups, as exiftool names them, whose resolution it reads: pHYs's pixels per unit,
// or an XResolution.
std::set<std::string> copies_in(const std::vector<std::string>& values) {
    std::set<std::string> groups;
    for (const std::string& v : values) {
        const size_t colon = v.find(':');
        if (colon == std::string::npos) continue;
        if (v.compare(colon, 13, ":XResolution=") == 0 || v.compare(colon, 16, ":PixelsPerUnitX=") == 0)
            groups.insert(v.substr(0, colon));
    }
    return groups;
}

// What -a -d 300 is to make of each copy in the groups that are set: 300 dpi is 11811 pixels
// per metre in pHYs, 300 per inch in EXIF and XMP. Every other value stays.
std::vector<std::string> set_to_300(std::vector<std::string> values, const std::set<std::string>& left) {
    static const std::pair<const char*, const char*> set[] = {
        {"PNG-pHYs:PixelsPerUnitX", "11811"},
        {"PNG-pHYs:PixelsPerUnitY", "11811"},
        {"PNG-pHYs:PixelUnits", "1"},
        {"IFD0:XResolution", "300"},
        {"IFD0:YResolution", "300"},
        {"IFD0:ResolutionUnit", "2"},
        {"XMP-tiff:XResolution", "300"},
        {"XMP-tiff:YResolution", "300"},
        {"XMP-tiff:ResolutionUnit", "2"},
    };
    for (std::string& v : values) {
        if (left.count(v.substr(0, v.find(':'))) != 0) continue;
        for (const auto& s : set)
            if (v.compare(0, v.find('='), s.first) == 0) v = std::string(s.first) + "=" + s.second;
    }
    return values;
}

// A chunk of the file, found here by a walk of its own: where its length field, its data
// and its CRC lie.
struct chunk {
    std::string type;
    size_t at;
    size_t data_begin;
    size_t data_end;  // where its CRC begins
};

std::vector<chunk> chunks_of(const bytes& f) {
    std::vector<chunk> found;
    for (size_t at = 8; at + 12 <= f.size();) {
        const size_t length = size_t(f[at]) << 24 | size_t(f[at + 1]) << 16 | size_t(f[at + 2]) << 8 | f[at + 3];
        const std::string type(f.begin() + long(at + 4), f.begin() + long(at + 8));
        found.push_back({type, at, at + 8, at + 8 + length});
        if (type == "IEND") break;
        at += 12 + length;
    }
    return found;
}

// The chunks that hold or may hold a copy, and the image data, in the file's order,
// "pHYs iTXt IDAT ...", a run of IDAT as one: what the writer laid out.
std::string copy_chunks(const bytes& f) {
    std::string names;
    for (const chunk& c : chunks_of(f)) {
        if (c.type != "pHYs" && c.type != "eXIf" && c.type != "iTXt" && c.type != "zTXt" && c.type != "IDAT") continue;
        if (c.type == "IDAT" && names.size() >= 4 && names.compare(names.size() - 4, 4, "IDAT") == 0) continue;
        names += (names.empty() ? "" : " ") + c.type;
    }
    return names;
}

// The only bytes a run may change lie in the data and the CRC of pHYs, eXIf and iTXt
// chunks: the signature, every length and type, IHDR, the image data and every other chunk
// stay.
void expect_changes_only_in_copies(const bytes& before, const bytes& after) {
    ASSERT_EQ(after.size(), before.size());
    const std::vector<chunk> chunks = chunks_of(before);
    for (size_t i = 0; i < before.size(); ++i) {
        if (before[i] == after[i]) continue;
        bool inside = false;
        for (const chunk& c : chunks)
            inside = inside || ((c.type == "pHYs" || c.type == "eXIf" || c.type == "iTXt") && i >= c.data_begin &&
                                i < c.data_end + 4);
        ASSERT_TRUE(inside) << "byte " << i << " changed outside the data and CRC of a pHYs, eXIf or iTXt chunk";
    }
}

// Every chunk's CRC right, for pngcheck and for libpng (pngfix, which reads the image data
// too, exits 0 only on a file it finds nothing wrong in).
void expect_crcs_right(const scratch_dir& dir) {
    output_of(dir, "$PNGCHECK -q out.png && $PNGFIX -q out.png");
}

// Pillow's verify (each chunk's CRC, to IEND), then its resolution ("dpi", from pHYs) and
// the XResolution, YResolution and ResolutionUnit of its reading of eXIf, "-" for one it does
// not find; the pixels it decodes go to the file named.
std::string pillow_reads(const scratch_dir& dir, const std::string& pixels) {
    return output_of(
        dir,
        "$PY -c \"import sys; from PIL import Image; Image.open(sys.argv[1]).verify(); "
        "im = Image.open(sys.argv[1]); im.load(); open(sys.argv[2], 'wb').write(im.tobytes()); "
        "d = im.info.get('dpi'); e = im.getexif(); "
        "print(' '.join('%.4f' % float(v) for v in d) if d else '- -', "
        "*['-' if e.get(t) is None else '%g' % float(e.get(t)) for t in (282, 283, 296)])\" out.png " +
            shell_quoted(pixels));
}

struct writer_case {
    const char* name;
    const char* writes;            // sh commands that make out.png from picture.ppm (and the .xmp files)
    const char* chunks;            // the chunks of copies and the image data, in the file's order
    std::set<std::string> copies;  // the groups, as exiftool names them, that hold a resolution
    std::set<std::string> left;    // those of them that -a leaves
};

const writer_case writers[] = {
    {"pillow_dpi", "$PY -c \"from PIL import Image; Image.open('picture.ppm').save('out.png', dpi=(96, 150))\"", "pHYs IDAT", {"PNG-pHYs"}, {}},
    // Pillow's eXIf is big-endian, with 72 per cm; its XMP, in iTXt before pHYs, the padded
    // and writable packet given
    {"pillow_exif_and_xmp",
     "$PY -c \"from PIL import Image, PngImagePlugin as P, TiffImagePlugin as T; e = Image.Exif(); "
     "e[282] = e[283] = T.IFDRational(72, 1); e[296] = 3; i = P.PngInfo(); "
     "i.add_itxt('XML:com.adobe.xmp', open('resolution.xmp', encoding='utf-8').read()); "
     "Image.open('picture.ppm').save('out.png', dpi=(72, 72), exif=e.tobytes(), pnginfo=i)\"",
     "iTXt pHYs eXIf IDAT",
     {"PNG-pHYs", "IFD0", "XMP-tiff"},
     {}},
    // compressed, so not to be written back, but holding no resolution: left
    {"pillow_compressed_xmp_without_resolution",
     "$PY -c \"from PIL import Image, PngImagePlugin as P; i = P.PngInfo(); "
     "i.add_itxt('XML:com.adobe.xmp', open('format.xmp', encoding='utf-8').read(), zip=True); "
     "Image.open('picture.ppm').save('out.png', dpi=(72, 72), pnginfo=i)\"",
     "iTXt pHYs IDAT",
     {"PNG-pHYs"},
     {}},
    // with gAMA, cHRM, bKGD, tIME before the image data and its dates in tEXt after it
    {"imagemagick_per_cm", "$IM picture.ppm -density 28 -units PixelsPerCentimeter out.png", "pHYs IDAT", {"PNG-pHYs"}, {}},
    // From a JPEG with EXIF and XMP, ImageMagick writes eXIf after the image data, the XMP
    // as its hex "Raw profile type xmp" in zTXt, which -a leaves, and the resolutions again
    // as tEXt properties of its own (exiftool's PNG:TiffXResolution), which stay as well.
    {"imagemagick_from_jpeg_with_exif_and_xmp",
     "$IM picture.ppm -density 72 -units PixelsPerInch in.jpg && $EXIFTOOL -q -overwrite_original "
     "-IFD0:XResolution=72 -IFD0:YResolution=72 -IFD0:ResolutionUnit=inches -XMP-tiff:XResolution=72 "
     "-XMP-tiff:YResolution=72 -XMP-tiff:ResolutionUnit=inches in.jpg && $IM in.jpg out.png",
     "pHYs zTXt IDAT eXIf",
     {"PNG-pHYs", "IFD0", "XMP-tiff"},
     {"XMP-tiff"}},
    {"graphicsmagick_per_inch", "$GM convert picture.ppm -density 72x72 -units PixelsPerInch out.png", "pHYs IDAT", {"PNG-pHYs"}, {}},
    // little-endian EXIF from the JPEG, in eXIf after the image data
    {"graphicsmagick_from_jpeg_with_exif",
     "$GM convert picture.ppm -density 72x72 -units PixelsPerInch in.jpg && $EXIFTOOL -q -overwrite_original "
     "-ExifByteOrder=II -IFD0:XResolution=72 -IFD0:YResolution=72 -IFD0:ResolutionUnit=inches in.jpg && "
     "$GM convert in.jpg out.png",
     "pHYs IDAT eXIf",
     {"PNG-pHYs", "IFD0"},
     {}},
    // libpng, through netpbm: 1:1 without a unit, which becomes 11811 per metre
    {"libpng_by_pnmtopng_aspect_one_to_one", "$PNMTOPNG -size '1 1 0' picture.ppm >out.png", "pHYs IDAT", {"PNG-pHYs"}, {}},
    // the thumbnail's directory and the EXIF sub-directory keep their own resolutions
    {"exiftool_big_endian_exif_with_thumbnail",
     "$PY -c \"from PIL import Image; Image.open('picture.ppm').save('out.png', dpi=(96, 150))\" && "
     "$IM picture.ppm -resize 16x11 thumbnail.jpg && $EXIFTOOL -q -overwrite_original -ExifByteOrder=MM "
     "-IFD0:XResolution=72 -IFD0:YResolution=72 -IFD0:ResolutionUnit=cm '-ThumbnailImage<=thumbnail.jpg' "
     "-IFD1:XResolution=72 -IFD1:YResolution=72 -IFD1:ResolutionUnit=cm -ExifIFD:FocalPlaneXResolution=72 "
     "-ExifIFD:FocalPlaneYResolution=72 -ExifIFD:FocalPlaneResolutionUnit=cm out.png",
     "pHYs eXIf IDAT",
     {"PNG-pHYs", "IFD0", "IFD1"},
     {"IFD1"}},
    {"exiftool_little_endian_exif",
     "$IM picture.ppm -density 28 -units PixelsPerCentimeter out.png && $EXIFTOOL -q -overwrite_original "
     "-ExifByteOrder=II -IFD0:XResolution=150 -IFD0:YResolution=150 -IFD0:ResolutionUnit=inches out.png",
     "pHYs eXIf IDAT",
     {"PNG-pHYs", "IFD0"},
     {}},
    // exiftool's XMP in a PNG is read-only and unpadded, which -a leaves where it holds no
    // resolution
    {"exiftool_xmp_without_resolution",
     "$PY -c \"from PIL import Image; Image.open('picture.ppm').save('out.png', dpi=(96, 150))\" && "
     "$EXIFTOOL -q -overwrite_original -XMP-dc:Title=picture out.png",
     "pHYs iTXt IDAT",
     {"PNG-pHYs"},
     {}},
};

// A case shows as its name when a test fails, not as the bytes of the record.
void PrintTo(const writer_case& c, std::ostream* os) {
    *os << c.name;
}

struct png_writers_test : ::testing::TestWithParam<writer_case> {};

TEST_P(png_writers_test, every_copy_reads_300_and_nothing_else_changes) {
    const writer_case& c = GetParam();
    const scratch_dir dir;
    write_inputs(dir);
    const shell_result made = in_dir(dir, c.writes);
    ASSERT_EQ(made.status, 0) << made.out;
    const std::string path = dir.file("out.png");
    const bytes before = read_file(path);
    ASSERT_EQ(copy_chunks(before), c.chunks);
    const std::vector<std::string> values_before = exiftool_values(dir, TAMRIK_EXIFTOOL, "out.png");
    ASSERT_EQ(copies_in(values_before), c.copies) << ::testing::PrintToString(values_before);
    expect_crcs_right(dir);
    const std::string pillow_before = pillow_reads(dir, "before.pixels");
    output_of(dir, "$EXIFTOOL -b -ThumbnailImage out.png >thumbnail-before.jpg");
    const bytes pixels_before = read_file(dir.file("before.pixels"));
    ASSERT_EQ(pixels_before.size(), 48 * 32 * 3u);

    const run_result look = run_tamrik({"-a", "-n", "-d", "300", "-f", path});
    EXPECT_EQ(look.status, 0) << look.err;
    EXPECT_EQ(look.out.rfind(path + "\twould-set\t", 0), 0u) << look.out;
    EXPECT_EQ(read_file(path), before);

    const run_result r = run_tamrik({"-a", "-d", "300", "-f", path});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    const bytes after = read_file(path);
    expect_changes_only_in_copies(before, after);

    expect_crcs_right(dir);
    EXPECT_EQ(exiftool_values(dir, TAMRIK_EXIFTOOL, "out.png"), set_to_300(values_before, c.left));
    // pHYs holds whole pixels per metre: 11811 is 299.9994 per inch. Pillow's eXIf values
    // are those of IFD0, where the file has them.
    const std::string exif = c.copies.count("IFD0") != 0 ? " 300 300 2" : " - - -";
    EXPECT_EQ(pillow_reads(dir, "after.pixels"), "299.9994 299.9994" + exif + "\n") << "before: " << pillow_before;
    EXPECT_TRUE(read_file(dir.file("after.pixels")) == pixels_before) << "Pillow decodes other pixels";
    output_of(dir, "$EXIFTOOL -b -ThumbnailImage out.png >thumbnail-after.jpg");
    EXPECT_TRUE(read_file(dir.file("thumbnail-after.jpg")) == read_file(dir.file("thumbnail-before.jpg")))
        << "the EXIF thumbnail changed";

    const run_result again = run_tamrik({"-a", "-n", "-d", "300", "-f", path});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out.rfind(path + "\talready-set\t", 0), 0u) << again.out;
}

INSTANTIATE_TEST_SUITE_P(writers, png_writers_test, ::testing::ValuesIn(writers),
                         [](const ::testing::TestParamInfo<writer_case>& info) { return std::string(info.param.name); });

// "@" in out and err stands for the file's path.
struct refused_case {
    const char* name;
    const char* writes;
    std::vector<std::string> args;  // the path follows
    std::string out;
    std::string err;
};

const char no_phys[] = "tamrik: @: no pHYs chunk (adding one would move every byte after it); file left unchanged\n";

const refused_case refused[] = {
    // eXIf's resolution could be set, but no density reader would see it
    {"pillow_exif_without_dpi",
     "$PY -c \"from PIL import Image, TiffImagePlugin as T; e = Image.Exif(); e[282] = e[283] = T.IFDRational(72, 1); "
     "e[296] = 3; Image.open('picture.ppm').save('out.png', exif=e.tobytes())\"",
     {"-a", "-d", "300", "-f"},
     "",
     no_phys},
    {"report_of_pillow_exif_without_dpi",
     "$PY -c \"from PIL import Image, TiffImagePlugin as T; e = Image.Exif(); e[282] = e[283] = T.IFDRational(72, 1); "
     "e[296] = 3; Image.open('picture.ppm').save('out.png', exif=e.tobytes())\"",
     {"-a", "-n", "-d", "300", "-f"},
     "@\tnot-set\t72/1\t72/1\t3\tdpi=182.88\n",
     no_phys},
    {"imagemagick_without_density", "$IM picture.ppm out.png", {"-a", "-d", "300", "-f"}, "", no_phys},
    {"pillow_compressed_xmp_with_resolution",
     "$PY -c \"from PIL import Image, PngImagePlugin as P; i = P.PngInfo(); "
     "i.add_itxt('XML:com.adobe.xmp', open('resolution.xmp', encoding='utf-8').read(), zip=True); "
     "Image.open('picture.ppm').save('out.png', dpi=(72, 72), pnginfo=i)\"",
     {"-a", "-d", "300", "-f"},
     "",
     "tamrik: @: its iTXt chunk at offset 33: its XMP packet is compressed and holds a resolution: set, it could "
     "not be compressed back into the chunk's length; file left unchanged\n"},
    // writable, but 72/1 has no room to become 300/1
    {"pillow_xmp_without_padding",
     "$PY -c \"from PIL import Image, PngImagePlugin as P; i = P.PngInfo(); "
     "i.add_itxt('XML:com.adobe.xmp', open('resolution-unpadded.xmp', encoding='utf-8').read()); "
     "Image.open('picture.ppm').save('out.png', dpi=(72, 72), pnginfo=i)\"",
     {"-a", "-d", "300", "-f"},
     "",
     "tamrik: @: its iTXt chunk at offset 33: XMP packet has 0 bytes of padding, 2 are needed; file left "
     "unchanged\n"},
    // exiftool writes a PNG's XMP read-only and without padding, with -api Compact=NoPadding
    // or not; pHYs, which could be set, stays too
    {"exiftool_xmp_with_resolution",
     "$PY -c \"from PIL import Image; Image.open('picture.ppm').save('out.png', dpi=(96, 150))\" && "
     "$EXIFTOOL -q -overwrite_original -XMP-tiff:XResolution=72 -XMP-tiff:YResolution=72 "
     "-XMP-tiff:ResolutionUnit=cm out.png",
     {"-a", "-d", "300", "-f"},
     "",
     "tamrik: @: its iTXt chunk at offset 54: XMP packet is read-only (end='r'); file left unchanged\n"},
    // 100 x 50 with no unit: non-square pixels, which equal numbers would make square
    {"libpng_by_pnmtopng_aspect_two_to_one", "$PNMTOPNG -size '100 50 0' picture.ppm >out.png", {"-a", "-d", "300", "-f"}, "",
     "tamrik: @: its pHYs chunk at offset 33: it gives the pixels an aspect of 100:50 and no density: equal "
     "numbers would change it; file left unchanged\n"},
    {"without_a", "$PY -c \"from PIL import Image; Image.open('picture.ppm').save('out.png', dpi=(96, 150))\"", {"-d", "300", "-f"}, "", "Unsupported MM format TIFF\n"},
    {"report_without_a", "$IM picture.ppm -density 28 -units PixelsPerCentimeter out.png", {"-n", "-f"}, "@\tnot-set\t-\t-\t-\tdpi=?\n", "Unsupported MM format TIFF\n"},
};

TEST(png_writers_test, refused_files_stay_as_they_were) {
    for (const refused_case& c : refused) {
        SCOPED_TRACE(c.name);
        const scratch_dir dir;
        write_inputs(dir);
        const shell_result made = in_dir(dir, c.writes);
        ASSERT_EQ(made.status, 0) << made.out;
        const std::string path = dir.file("out.png");
        const bytes before = read_file(path);
        expect_crcs_right(dir);

        std::vector<std::string> args = c.args;
        args.push_back(path);
        const run_result r = run_tamrik(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, with_path(c.out, path));
        EXPECT_EQ(r.err, with_path(c.err, path));
        EXPECT_EQ(read_file(path), before);
    }
}

}  // namespace
