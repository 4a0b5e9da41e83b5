// growth_readers_test.cpp - TIFF files without a resolution, from other programs and from the
// byte builder, grown by -g and read back by libtiff's tools, exiftool and Pillow.
//
// Each reader is asked before and after the run: the pages set read 300 dots per inch,
// everything else they read stays as it was, and the pixels decode the same. The programs
// are the ones CMake found (see CMakeLists.txt).
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "chain_builder.h"
#include "run_program.h"
#include "writers_shell.h"

namespace {

// Runs a sh command in dir, with the writers and readers as $IM, $EXIFTOOL, $TIFFINFO,
// $TIFFCP, $TIFFCMP and $PY.
shell_result in_dir(const scratch_dir& dir, const std::string& command) {
    return run_in_dir(dir,
                      "IM=" + shell_quoted(TAMRIK_IMAGEMAGICK) + " EXIFTOOL=" + shell_quoted(TAMRIK_EXIFTOOL) +
                          " TIFFINFO=" + shell_quoted(TAMRIK_TIFFINFO) + " TIFFCP=" + shell_quoted(TAMRIK_TIFFCP) +
                          " TIFFCMP=" + shell_quoted(TAMRIK_TIFFCMP) + " PY=" + shell_quoted(TAMRIK_PYTHON),
                      command);
}

std::string output_of(const scratch_dir& dir, const std::string& command) {
    const shell_result r = in_dir(dir, command);
    EXPECT_EQ(r.status, 0) << command << "\n" << r.out;
    return r.out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Pillow's reading of every frame: its number, its resolution, its unit and a digest of its
// decoded pixels.
const char pillow_reads[] =
    "$PY -c \"import sys, hashlib; from PIL import Image, ImageSequence; im = Image.open(sys.argv[1])\n"
    "for i, f in enumerate(ImageSequence.Iterator(im)):\n"
    "    d = f.info.get('dpi')\n"
    "    print(i, ' '.join('%g' % float(v) for v in d) if d else '- -', f.tag_v2.get(296, '-'),\n"
    "          hashlib.md5(f.tobytes()).hexdigest())\" out.tif";

// What libtiff's tiffinfo shows of every directory but where it lies and its resolution.
std::vector<std::string> tiffinfo_but_resolution(const std::string& shown) {
    std::vector<std::string> kept;
    for (const std::string& line : lines_of(shown))
        if (line.rfind("TIFF Directory at offset", 0) != 0 && line.rfind("  Resolution:", 0) != 0) kept.push_back(line);
    return kept;
}

size_t count_of(const std::vector<std::string>& lines, const std::string& line) {
    size_t n = 0;
    for (const std::string& l : lines) n += l == line;
    return n;
}

size_t directories_in(const std::vector<std::string>& shown) {
    size_t n = 0;
    for (const std::string& line : shown) n += line.rfind("TIFF Directory at offset", 0) == 0;
    return n;
}

bool is_resolution_of(const std::string& value, const std::string& group) {
    for (const char* tag : {":XResolution=", ":YResolution=", ":ResolutionUnit="})
        if (value.rfind(group + tag, 0) == 0) return true;
    return false;
}

// exiftool's reading without the resolution of the directories set, IFD0 to IFD(set - 1).
std::vector<std::string> exiftool_but_resolution(const std::vector<std::string>& values, size_t set) {
    std::vector<std::string> kept;
    for (const std::string& v : values) {
        bool resolution = false;
        for (size_t i = 0; i < set; ++i) resolution = resolution || is_resolution_of(v, "IFD" + std::to_string(i));
        if (!resolution) kept.push_back(v);
    }
    return kept;
}

// exiftool's warnings on the file, those of a missing resolution left out.
std::vector<std::string> warnings_but_resolution(const scratch_dir& dir) {
    std::vector<std::string> kept;
    for (const std::string& line : lines_of(output_of(dir, "$EXIFTOOL -validate -warning -a -s out.tif")))
        if (line.rfind("Warning", 0) == 0 && line.find("Resolution") == std::string::npos) kept.push_back(line);
    return kept;
}

// out.tif in dir, grown under options: every reader reads 300 dots per inch on the first
// set pages (every page under -a), and all else as before.
void expect_read_at_300(const scratch_dir& dir, const std::vector<std::string>& options, bool pillow_opens) {
    const std::string path = dir.file("out.tif");
    output_of(dir, "cp out.tif before.tif");
    const std::string info_before = output_of(dir, "$TIFFINFO out.tif");
    const size_t pages = directories_in(lines_of(info_before));
    const std::vector<std::string> values_before = exiftool_values(dir, TAMRIK_EXIFTOOL, "out.tif");
    ASSERT_TRUE(count_of(values_before, "IFD0:XResolution=300") == 0 || count_of(values_before, "IFD0:ResolutionUnit=2") == 0)
        << "the file holds 300 dpi already: " << ::testing::PrintToString(values_before);
    const std::vector<std::string> warnings_before = warnings_but_resolution(dir);
    const std::string pillow_before = pillow_opens ? output_of(dir, pillow_reads) : "";

    std::vector<std::string> args = options;
    args.insert(args.end(), {"-d", "300", "-f", path});
    const run_result r = run_tamrik(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");

    const bool every = options[0] == "-a";
    const std::string info_after = output_of(dir, "$TIFFINFO out.tif");
    const std::vector<std::string> shown = lines_of(info_after);
    EXPECT_EQ(directories_in(shown), pages);
    const size_t set = every ? pages : 1;
    EXPECT_EQ(count_of(shown, "  Resolution: 300, 300 pixels/inch"), set) << info_after;
    EXPECT_EQ(tiffinfo_but_resolution(info_after), tiffinfo_but_resolution(info_before));
    // tiffcmp compares the pixels of each pair of pages, and exits 1 where any differ.
    const shell_result compared = in_dir(dir, "$TIFFCMP before.tif out.tif");
    EXPECT_EQ(compared.status, 0) << compared.out;

    const std::vector<std::string> values_after = exiftool_values(dir, TAMRIK_EXIFTOOL, "out.tif");
    EXPECT_EQ(exiftool_but_resolution(values_after, set), exiftool_but_resolution(values_before, set));
    for (size_t i = 0; i < set; ++i) {
        const std::string group = "IFD" + std::to_string(i);
        for (const char* value : {":XResolution=300", ":YResolution=300", ":ResolutionUnit=2"})
            EXPECT_EQ(count_of(values_after, group + value), 1u) << group + value;
    }
    EXPECT_EQ(warnings_but_resolution(dir), warnings_before);

    if (pillow_opens) {
        // Pillow's frames, the pages set at 300 per inch, the pixels decoded as before.
        const std::vector<std::string> before = lines_of(pillow_before);
        const std::vector<std::string> after = lines_of(output_of(dir, pillow_reads));
        ASSERT_EQ(after.size(), before.size());
        for (size_t i = 0; i < after.size(); ++i) {
            const std::string digest = before[i].substr(before[i].rfind(' '));
            EXPECT_EQ(after[i], i < set ? std::to_string(i) + " 300 300 2" + digest : before[i]);
        }
    }

    std::vector<std::string> look = {"-n", "-g"};
    if (every) look.push_back("-a");
    look.insert(look.end(), {"-f", path});
    EXPECT_EQ(run_tamrik(look).out.rfind(path + "\talready-set\t300/1\t300/1\t2", 0), 0u);
}

struct writer_case {
    const char* name;
    const char* writes;  // sh commands that make out.tif from picture.ppm
    std::vector<std::string> options;
    bool pillow_opens = true;
};

const writer_case writers[] = {
    {"pillow", "$PY -c \"from PIL import Image; Image.open('picture.ppm').save('out.tif')\"", {"-g"}},
    // Pillow writes the unit where it is given, and no resolution with it.
    {"pillow_unit_without_resolution",
     "$PY -c \"from PIL import Image; Image.open('picture.ppm').save('out.tif', tiffinfo={296: 3})\"", {"-g"}},
    // Through libtiff, each page after its image data.
    {"pillow_two_pages_lzw",
     "$PY -c \"from PIL import Image; im = Image.open('picture.ppm'); im.save('out.tif', compression='tiff_lzw', "
     "save_all=True, append_images=[im.convert('L')])\"",
     {"-a", "-g"}},
    {"imagemagick", "$IM picture.ppm out.tif", {"-g"}},
    {"imagemagick_two_pages_first_alone", "$IM picture.ppm \\( picture.ppm -negate \\) out.tif", {"-g"}},
    {"imagemagick_two_pages", "$IM picture.ppm \\( picture.ppm -negate \\) out.tif", {"-a", "-g"}},
    {"tiffcp_bigtiff", "$IM picture.ppm \\( picture.ppm -negate \\) two.tif && $TIFFCP -8 two.tif out.tif", {"-a", "-g"}},
    {"tiffcp_big_endian", "$IM picture.ppm \\( picture.ppm -negate \\) two.tif && $TIFFCP -B two.tif out.tif", {"-a", "-g"}},
    // Pillow opens no big-endian BigTIFF file, before or after.
    {"tiffcp_big_endian_bigtiff", "$IM picture.ppm \\( picture.ppm -negate \\) two.tif && $TIFFCP -8 -B two.tif out.tif",
     {"-a", "-g"}, false},
    // A strip a row, and LZW: the strip arrays lie outside the entries.
    {"tiffcp_strip_a_row", "$PY -c \"from PIL import Image; Image.open('picture.ppm').save('one.tif')\" && "
                           "$TIFFCP -r 1 -c lzw one.tif out.tif",
     {"-g"}},
};

void PrintTo(const writer_case& c, std::ostream* os) {
    *os << c.name;
}

struct growth_readers_test : ::testing::TestWithParam<writer_case> {};

TEST_P(growth_readers_test, every_reader_reads_300_and_the_same_pixels) {
    const writer_case& c = GetParam();
    const scratch_dir dir;
    write_file(dir.file("picture.ppm"), picture_ppm());
    const shell_result made = in_dir(dir, c.writes);
    ASSERT_EQ(made.status, 0) << made.out;
    expect_read_at_300(dir, c.options, c.pillow_opens);
}

INSTANTIATE_TEST_SUITE_P(writers, growth_readers_test, ::testing::ValuesIn(writers),
                         [](const ::testing::TestParamInfo<writer_case>& info) { return std::string(info.param.name); });

// Two grey pages of 8 x 4 pixels, one strip each: the first without any of the three
// entries, the second without XResolution, its YResolution 72 per centimetre.
bytes two_grey_pages(const tiff_form& f) {
    const auto image = [&](size_t strip) {
        std::vector<page_entry> entries = {{256, t_short, 1, 8},   {257, t_short, 1, 4}, {258, t_short, 1, 8},
                                           {259, t_short, 1, 1},   {262, t_short, 1, 1}, {273, 4, 1, strip},
                                           {277, t_short, 1, 1},   {278, t_short, 1, 4}, {279, 4, 1, 32}};
        entries.push_back({305, 2, 13, 720});
        return entries;
    };
    std::vector<page_entry> second = image(640);
    if (f.big_tiff)
        second.insert(second.end() - 1, {283, t_rational, 1, 0, rational_bytes(f, 72)});
    else
        second.insert(second.end() - 1, {283, t_rational, 1, 700});
    second.insert(second.end() - 1, {296, t_short, 1, 3});
    bytes b = make_pages(f, {{16, image(600)}, {300, second}}, 800);
    for (size_t i = 0; i < 32; ++i) {
        b[600 + i] = uint8_t(i * 7);
        b[640 + i] = uint8_t(255 - i * 5);
    }
    put_bytes(b, 700, rational_bytes(f, 72));
    const std::string software = "byte builder";
    put_bytes(b, 720, bytes(software.begin(), software.end() + 1));
    return b;
}

TEST(growth_readers_test, byte_built_pages_in_both_layouts_and_byte_orders) {
    for (const tiff_form& f : all_forms) {
        SCOPED_TRACE(f.name);
        const scratch_dir dir;
        write_file(dir.file("out.tif"), two_grey_pages(f));
        expect_read_at_300(dir, {"-a", "-g"}, !(f.big_endian && f.big_tiff));
    }
    const scratch_dir dir;
    write_file(dir.file("out.tif"), two_grey_pages(all_forms[0]));
    SCOPED_TRACE("the first page alone");
    expect_read_at_300(dir, {"-g"}, true);
}

// Two XResolution entries, the later of value 0: libtiff and exiftool take the first, 72 per
// centimetre, Pillow the later, which reads the header's bytes as a rational. -a -g grows
// the page, and every reader reads 300 per inch.
TEST(growth_readers_test, a_later_x_resolution_of_value_0_reads_300_in_every_reader) {
    const tiff_form& f = all_forms[0];
    const std::vector<page_entry> entries = {
        {256, t_short, 1, 8},      {257, t_short, 1, 4},     {258, t_short, 1, 8}, {259, t_short, 1, 1},
        {262, t_short, 1, 1},      {273, 4, 1, 600},         {277, t_short, 1, 1}, {278, t_short, 1, 4},
        {279, 4, 1, 32},           {282, t_rational, 1, 700}, {282, t_rational, 1, 0},
        {283, t_rational, 1, 708}, {296, t_short, 1, 3}};
    bytes b = make_pages(f, {{16, entries}}, 800);
    put_bytes(b, 700, rational_bytes(f, 72));
    put_bytes(b, 708, rational_bytes(f, 72));
    const scratch_dir dir;
    write_file(dir.file("out.tif"), b);
    const std::string pillow = "$PY -c \"from PIL import Image; print(*Image.open('out.tif').info['dpi'])\"";
    EXPECT_NE(output_of(dir, pillow), "300.0 300.0\n");
    const run_result r = run_tamrik({"-a", "-g", "-f", dir.file("out.tif")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(output_of(dir, pillow), "300.0 300.0\n");
    EXPECT_EQ(count_of(lines_of(output_of(dir, "$TIFFINFO out.tif")), "  Resolution: 300, 300 pixels/inch"), 1u);
    const std::vector<std::string> values = exiftool_values(dir, TAMRIK_EXIFTOOL, "out.tif");
    EXPECT_EQ(count_of(values, "IFD0:XResolution=300"), 2u);
    EXPECT_EQ(count_of(values, "IFD0:YResolution=300"), 1u);
    EXPECT_EQ(count_of(values, "IFD0:ResolutionUnit=2"), 1u);
}

}  // namespace
