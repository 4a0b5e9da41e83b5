// resolution_readers_test.cpp - files of other programs set under -a with -y and with -c, then
// read back by tiffinfo, exiftool and Pillow: every copy they show holds what was set, and the
// pixels stay. The programs are the ones CMake found (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "run_program.h"
#include "writers_shell.h"

namespace {

// Runs a sh command in dir, with the programs as $IM, $TIFFINFO, $TIFFCP, $CJPEG, $PNMTOPNG,
// $EXIFTOOL and $PY.
shell_result in_dir(const scratch_dir& dir, const std::string& command) {
    return run_in_dir(dir,
                      "IM=" + shell_quoted(TAMRIK_IMAGEMAGICK) + " TIFFINFO=" + shell_quoted(TAMRIK_TIFFINFO) +
                          " TIFFCP=" + shell_quoted(TAMRIK_TIFFCP) + " CJPEG=" + shell_quoted(TAMRIK_CJPEG) +
                          " PNMTOPNG=" + shell_quoted(TAMRIK_PNMTOPNG) + " EXIFTOOL=" + shell_quoted(TAMRIK_EXIFTOOL) +
                          " PY=" + shell_quoted(TAMRIK_PYTHON),
                      command);
}

std::string output_of(const scratch_dir& dir, const std::string& command) {
    const shell_result r = in_dir(dir, command);
    EXPECT_EQ(r.status, 0) << command << "\n" << r.out;
    return r.out;
}

struct writer_case {
    const char* name;
    const char* writes;  // sh commands that make the file from picture.ppm
    const char* file;
    int pages;
};

const writer_case writers[] = {
    {"pillow_tiff", "$PY -c \"from PIL import Image; Image.open('picture.ppm').save('out.tif', dpi=(72, 72))\"", "out.tif", 1},
    {"imagemagick_tiff_per_cm", "$IM picture.ppm -density 28 -units PixelsPerCentimeter out.tif", "out.tif", 1},
    {"imagemagick_two_pages", "$IM picture.ppm picture.ppm -density 96 -units PixelsPerInch out.tif", "out.tif", 2},
    {"tiffcp_bigtiff", "$IM picture.ppm -density 72 -units PixelsPerInch in.tif && $TIFFCP -8 in.tif out.tif", "out.tif", 1},
    {"tiffcp_big_endian", "$IM picture.ppm -density 72 -units PixelsPerInch in.tif && $TIFFCP -B in.tif out.tif", "out.tif", 1},
    // a fax file's shape: several pages, big-endian
    {"tiffcp_three_pages_big_endian",
     "$IM picture.ppm -density 72 -units PixelsPerInch in.tif && $TIFFCP -B in.tif in.tif in.tif out.tif", "out.tif", 3},
    // JFIF of units 0, 1:1
    {"cjpeg", "$CJPEG -outfile out.jpg picture.ppm", "out.jpg", 1},
    {"pillow_jpeg", "$PY -c \"from PIL import Image; Image.open('picture.ppm').save('out.jpg', dpi=(96, 150))\"", "out.jpg", 1},
    {"pnmtopng", "$PNMTOPNG -size '2835 2835 1' picture.ppm >out.png", "out.png", 1},
    {"pillow_png", "$PY -c \"from PIL import Image; Image.open('picture.ppm').save('out.png', dpi=(72, 72))\"", "out.png", 1},
};

void PrintTo(const writer_case& c, std::ostream* os) {
    *os << c.name;
}

// A command line and what each reader must show after it.
struct line_case {
    std::vector<std::string> args;  // before -f
    const char* x;
    const char* y;
    const char* tiff_unit;    // ResolutionUnit: EXIF's, TIFF's
    const char* jfif_unit;    // JFIF's units
    const char* phys_x;       // pHYs per metre
    const char* phys_y;
    const char* tiffinfo;     // each page's line
    const char* pillow;       // "dpi" of every picture but a PNG's
    const char* pillow_png;   // a PNG's, from its pixels per metre
    const char* pillow_jpeg;  // a JPEG's, and its JFIF
};

const line_case lines[] = {
    {{"-a", "-d", "204", "-y", "196"}, "204", "196", "2", "1", "8031", "7717", "  Resolution: 204, 196 pixels/inch\n",
     "204 196", "203.987 196.012", "204 196 jfif 204 196 1"},
    {{"-a", "-c", "-d", "118"}, "118", "118", "3", "2", "11800", "11800", "  Resolution: 118, 118 pixels/cm\n",
     "299.72 299.72", "299.72 299.72", "- jfif 118 118 2"},
};

// exiftool's values as the line leaves them: every resolution set, everything else as it was.
std::vector<std::string> set_by(const line_case& l, std::vector<std::string> values) {
    for (std::string& v : values) {
        const size_t colon = v.find(':');
        const size_t equals = v.find('=');
        if (colon == std::string::npos || equals == std::string::npos) continue;
        const std::string group = v.substr(0, colon), tag = v.substr(colon + 1, equals - colon - 1);
        const char* now = tag == "XResolution"      ? l.x
                          : tag == "YResolution"    ? l.y
                          : tag == "ResolutionUnit" ? (group == "JFIF" ? l.jfif_unit : l.tiff_unit)
                          : tag == "PixelsPerUnitX" ? l.phys_x
                          : tag == "PixelsPerUnitY" ? l.phys_y
                          : tag == "PixelUnits"     ? "1"
                                                    : nullptr;
        if (now != nullptr) v = group + ":" + tag + "=" + now;
    }
    return values;
}

// Pillow's "dpi" of each picture of the file (Pillow gives none from JFIF per centimetre) and
// a JPEG's JFIF densities and units, a line each, then a digest of all their pixels.
const char pillow_reads[] =
    "$PY -c \"import sys, hashlib; from PIL import Image, ImageSequence; im = Image.open(sys.argv[1]); "
    "h = hashlib.sha256(); j = im.info.get('jfif_density'); "
    "[print((' '.join('%.6g' % v for v in f.info.get('dpi', ())) or '-') + "
    "(' jfif %d %d %d' % (j + (im.info['jfif_unit'],)) if j else '')) or "
    "h.update(f.convert('RGB').tobytes()) for f in ImageSequence.Iterator(im)]; print(h.hexdigest())\" ";

struct resolution_readers_test : ::testing::TestWithParam<writer_case> {};

TEST_P(resolution_readers_test, every_reader_shows_what_was_set_and_the_same_pixels) {
    const writer_case& w = GetParam();
    for (const line_case& l : lines) {
        SCOPED_TRACE(l.args[2]);
        const scratch_dir dir;
        write_file(dir.file("picture.ppm"), picture_ppm());
        const shell_result made = in_dir(dir, w.writes);
        ASSERT_EQ(made.status, 0) << made.out;
        const std::string path = dir.file(w.file);
        const std::vector<std::string> before = exiftool_values(dir, TAMRIK_EXIFTOOL, w.file);
        const std::string pixels = output_of(dir, pillow_reads + std::string(w.file));
        const std::string digest = pixels.substr(pixels.rfind('\n', pixels.size() - 2) + 1);

        std::vector<std::string> args = l.args;
        args.insert(args.end(), {"-f", path});
        const run_result r = run_tamrik(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");

        const std::vector<std::string> after = exiftool_values(dir, TAMRIK_EXIFTOOL, w.file);
        EXPECT_NE(after, before);
        EXPECT_EQ(after, set_by(l, before));
        const std::string file = w.file;
        std::string pillow;
        for (int i = 0; i < w.pages; ++i)
            pillow += std::string(file == "out.png" ? l.pillow_png : file == "out.jpg" ? l.pillow_jpeg : l.pillow) + "\n";
        EXPECT_EQ(output_of(dir, pillow_reads + std::string(w.file)), pillow + digest);
        if (std::string(w.file) == "out.tif") {
            std::string shown;
            std::istringstream text(output_of(dir, "$TIFFINFO out.tif 2>/dev/null"));
            for (std::string line; std::getline(text, line);)
                if (line.find("Resolution:") != std::string::npos) shown += line + "\n";
            std::string expected;
            for (int i = 0; i < w.pages; ++i) expected += l.tiffinfo;
            EXPECT_EQ(shown, expected);
        }

        args.insert(args.begin(), "-n");
        const run_result again = run_tamrik(args);
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(again.out.rfind(path + "\talready-set\t", 0), 0u) << again.out;
    }
}

INSTANTIATE_TEST_SUITE_P(writers, resolution_readers_test, ::testing::ValuesIn(writers),
                         [](const ::testing::TestParamInfo<writer_case>& info) { return std::string(info.param.name); });

}  // namespace
