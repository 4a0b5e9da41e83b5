// resolution_forms_test.cpp - -y and -c over every kind of copy, built byte by byte: unequal
// resolutions and dots per centimetre in TIFF pages, Photoshop's record, XMP, JFIF, EXIF and
// pHYs, each run checked on the whole file; what these copies cannot hold refused untouched;
// and without the new options, every run as it was.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "chain_builder.h"
#include "jpeg_builder.h"
#include "png/phys.h"
#include "png_builder.h"
#include "run_program.h"
#include "tiff/photoshop_resources.h"

namespace {

constexpr uint16_t t_byte = 1;
constexpr uint16_t t_long = 4;
constexpr uint16_t t_undefined = 7;

// What a file holds in each copy, as that copy stores it.
struct held {
    uint32_t x, y;        // TIFF, EXIF and XMP: x/1 and y/1
    uint16_t unit;        // their ResolutionUnit
    uint32_t ps_x, ps_y;  // Photoshop's hRes and vRes: 16.16 pixels per inch
    uint16_t ps_unit;     // its hResUnit and vResUnit
    uint8_t jfif_units;
    uint16_t jfif_x, jfif_y;
    uint32_t phys_x, phys_y;  // pixels per metre
};

// 72 each way with no absolute unit, and a Photoshop record shown per centimetre: every line
// of the table changes the units.
const held original = {72, 72, 1, 72u << 16, 72u << 16, 2, 0, 1, 1, 2835, 2835};

// A command line and what each copy must hold after it. The 16.16 values and the pixels per
// metre are worked out by hand: 118 per cm is 299.72 per inch, 19642449.92 steps of 1/65536;
// 204 dpi is 8031.496 per metre.
struct form_line {
    const char* name;
    std::vector<std::string> args;  // before -f
    bool every_copy;
    held set;
};

const form_line form_lines[] = {
    {"fax 204 x 196", {"-a", "-d", "204", "-y", "196"}, true, {204, 196, 2, 204u << 16, 196u << 16, 1, 1, 204, 196, 8031, 7717}},
    {"118 per centimetre", {"-a", "-c", "-d", "118"}, true, {118, 118, 3, 19642450, 19642450, 2, 2, 118, 118, 11800, 11800}},
    {"80 x 40 per centimetre", {"-c", "-a", "-y", "40", "-d", "80"}, true, {80, 40, 3, 13316915, 6658458, 2, 2, 80, 40, 8000, 4000}},
    {"-y alone, across the default 300", {"-a", "-y", "196"}, true, {300, 196, 2, 300u << 16, 196u << 16, 1, 1, 300, 196, 11811, 7717}},
    {"a later -y replaces an earlier one", {"-a", "-y", "100", "-d", "204", "-y", "0196"}, true, {204, 196, 2, 204u << 16, 196u << 16, 1, 1, 204, 196, 8031, 7717}},
    {"12900 per centimetre, exactly 32766 per inch", {"-a", "-c", "-d", "12900", "-y", "1"}, true, {12900, 1, 3, 32766u << 16, 166461, 2, 2, 12900, 1, 1290000, 100}},
    // Without -a only the first page is read: the other copies keep the original values.
    {"the first page alone: fax", {"-d", "204", "-y", "196"}, false, {204, 196, 2, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"the first page alone: per centimetre", {"-c", "-d", "80", "-y", "40"}, false, {80, 40, 3, 0, 0, 0, 0, 0, 0, 0, 0}},
    // Without -y and -c: what every run did before them.
    {"-a -d 300", {"-a", "-d", "300"}, true, {300, 300, 2, 300u << 16, 300u << 16, 1, 1, 300, 300, 11811, 11811}},
    {"no option at all", {}, false, {300, 300, 2, 0, 0, 0, 0, 0, 0, 0, 0}},
};

// The unit in an entry's field in its own type, in the form's order.
bytes unit_field(const tiff_form& f, uint16_t type, uint16_t unit) {
    bytes field(field_size(f), 0);
    if (type == t_byte)
        field[0] = uint8_t(unit);
    else if (type == t_long)
        put_n32(field, 0, unit, f);
    else
        put_n16(field, 0, unit, f);
    return field;
}

// A value placed at a chosen offset of a page's file, past its directories.
struct placed {
    uint16_t tag;
    uint16_t type;
    size_t at;
    bytes value;
};

// Pages at 16, 200, 400 ..., each with X, Y (their rationals from 1000 on in a classic file)
// and a unit of unit_type; the first page gets the extra entries, their values placed.
bytes tiff_pages(const tiff_form& f, const std::vector<held>& pages, uint16_t unit_type,
                 const std::vector<placed>& extra = {}) {
    std::vector<page_spec> specs;
    for (size_t i = 0; i < pages.size(); ++i) {
        const held& h = pages[i];
        std::vector<page_entry> entries = {{256, t_short, 1, 16}};
        if (f.big_tiff) {
            entries.push_back({282, t_rational, 1, 0, rational_bytes(f, int32_t(h.x))});
            entries.push_back({283, t_rational, 1, 0, rational_bytes(f, int32_t(h.y))});
        } else {
            entries.push_back({282, t_rational, 1, 1000 + 16 * i});
            entries.push_back({283, t_rational, 1, 1008 + 16 * i});
        }
        entries.push_back({296, unit_type, 1, 0, unit_field(f, unit_type, h.unit)});
        if (i == 0)
            for (const placed& p : extra) entries.push_back({p.tag, p.type, p.value.size(), p.at});
        specs.push_back({16 + 200 * i, entries});
    }
    bytes b = make_pages(f, specs, 4096);
    if (!f.big_tiff)
        for (size_t i = 0; i < pages.size(); ++i) {
            put_bytes(b, 1000 + 16 * i, rational_bytes(f, int32_t(pages[i].x)));
            put_bytes(b, 1008 + 16 * i, rational_bytes(f, int32_t(pages[i].y)));
        }
    for (const placed& p : extra) put_bytes(b, p.at, p.value);
    return b;
}

void put_be(bytes& b, uint64_t v, int size) {
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}

// Photoshop's resources: a resource of another kind, then ResolutionInfo: hRes, hResUnit,
// widthUnit (3, points), vRes, vResUnit, heightUnit (4, picas).
bytes photoshop_block(const held& h) {
    bytes b = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0, 0, 0, 2, 'x', 'y', '8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 16};
    put_be(b, h.ps_x, 4);
    put_be(b, h.ps_unit, 2);
    put_be(b, 3, 2);
    put_be(b, h.ps_y, 4);
    put_be(b, h.ps_unit, 2);
    put_be(b, 4, 2);
    return b;
}

// An XMP packet of the three tiff: properties, as attributes or as elements, padded to a
// size that stays: the values grow into the padding before the trailer.
std::string xmp_packet(const held& h, bool elements) {
    const std::string x = std::to_string(h.x) + "/1", y = std::to_string(h.y) + "/1", u = std::to_string(h.unit);
    std::string p =
        "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
        "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
        "xmlns:tiff='http://ns.adobe.com/tiff/1.0/'";
    if (elements)
        p += "><tiff:XResolution>" + x + "</tiff:XResolution><tiff:YResolution>" + y +
             "</tiff:YResolution><tiff:ResolutionUnit>" + u + "</tiff:ResolutionUnit></rdf:Description>";
    else
        p += " tiff:XResolution='" + x + "' tiff:YResolution='" + y + "' tiff:ResolutionUnit='" + u + "'/>";
    p += "</rdf:RDF></x:xmpmeta>";
    const std::string trailer = "<?xpacket end='w'?>";
    return p + std::string(640 - p.size() - trailer.size(), ' ') + trailer;
}

bytes text_bytes(const std::string& s) {
    return bytes(s.begin(), s.end());
}

// EXIF's TIFF structure: one directory at 8, its rationals at 56 and 64.
bytes exif_tiff(const tiff_form& f, const held& h) {
    bytes b = make_pages(f, {{8, {{282, t_rational, 1, 56}, {283, t_rational, 1, 64}, {296, t_short, 1, 0, unit_field(f, t_short, h.unit)}}}},
                         80);
    put_bytes(b, 56, rational_bytes(f, int32_t(h.x)));
    put_bytes(b, 64, rational_bytes(f, int32_t(h.y)));
    return b;
}

struct form_kind {
    const char* name;
    bool needs_every_copy;  // set only under -a: without it refused, or not read
    // The file whose first page (or only copy) holds first and every other copy rest.
    std::function<bytes(const held& first, const held& rest)> build;
};

const tiff_form& ii = all_forms[0];
const tiff_form& mm = all_forms[1];
const tiff_form& ii_big = all_forms[2];
const tiff_form& mm_big = all_forms[3];

std::vector<form_kind> form_kinds() {
    return {
        {"classic II, SHORT unit", false, [](const held& h, const held&) { return tiff_pages(ii, {h}, t_short); }},
        {"classic II, BYTE unit", false, [](const held& h, const held&) { return tiff_pages(ii, {h}, t_byte); }},
        {"BigTIFF II, LONG unit", false, [](const held& h, const held&) { return tiff_pages(ii_big, {h}, t_long); }},
        {"three pages, classic II", false,
         [](const held& h, const held& rest) { return tiff_pages(ii, {h, rest, rest}, t_short); }},
        {"classic MM, LONG unit", true, [](const held& h, const held&) { return tiff_pages(mm, {h}, t_long); }},
        {"two pages, BigTIFF MM, BYTE unit", true,
         [](const held& h, const held& rest) { return tiff_pages(mm_big, {h, rest}, t_byte); }},
        {"Photoshop's record, classic MM", true,
         [](const held& h, const held& rest) {
             return tiff_pages(mm, {h}, t_short, {{34377, t_undefined, 2000, photoshop_block(rest)}});
         }},
        {"Photoshop's record, BigTIFF II", true,
         [](const held& h, const held& rest) {
             return tiff_pages(ii_big, {h}, t_short, {{34377, t_undefined, 2000, photoshop_block(rest)}});
         }},
        {"XMP attributes", true,
         [](const held& h, const held& rest) {
             return tiff_pages(ii, {h}, t_short, {{700, t_byte, 2000, text_bytes(xmp_packet(rest, false))}});
         }},
        {"XMP elements, big-endian", true,
         [](const held& h, const held& rest) {
             return tiff_pages(mm, {h}, t_short, {{700, t_byte, 2000, text_bytes(xmp_packet(rest, true))}});
         }},
        {"JPEG: JFIF alone", true,
         [](const held& h, const held&) {
             return make_jpeg({jpeg_segment_of(app0, jfif_data(h.jfif_units, h.jfif_x, h.jfif_y))});
         }},
        {"JPEG: JFIF, EXIF, Photoshop and XMP", true,
         [](const held& h, const held&) {
             return make_jpeg({jpeg_segment_of(app0, jfif_data(h.jfif_units, h.jfif_x, h.jfif_y)),
                               jpeg_segment_of(app1, exif_data(exif_tiff(mm, h))),
                               jpeg_segment_of(app13, photoshop_data(photoshop_block(h))),
                               jpeg_segment_of(app1, xmp_data(xmp_packet(h, false)))});
         }},
        {"JPEG: EXIF without JFIF", true,
         [](const held& h, const held&) { return make_jpeg({jpeg_segment_of(app1, exif_data(exif_tiff(ii, h)))}); }},
        {"PNG: pHYs alone", true,
         [](const held& h, const held&) { return make_png({png_chunk_of("pHYs", phys_data(h.phys_x, h.phys_y, 1))}); }},
        {"PNG: pHYs, eXIf and XMP", true,
         [](const held& h, const held&) {
             return make_png({png_chunk_of("pHYs", phys_data(h.phys_x, h.phys_y, 1)),
                              png_chunk_of("eXIf", exif_tiff(mm, h)),
                              png_chunk_of("iTXt", itxt_data("XML:com.adobe.xmp", xmp_packet(h, true), false))});
         }},
    };
}

std::filesystem::path path_of(const std::string& name) {
    return std::filesystem::u8path(name);
}

std::vector<std::string> with_file(std::vector<std::string> args, const std::string& path) {
    args.push_back("-f");
    args.push_back(path);
    return args;
}

std::vector<std::string> dry(std::vector<std::string> args) {
    args.insert(args.begin(), "-n");
    return args;
}

void PrintTo(const form_line& l, std::ostream* os) {
    *os << l.name;
}

// Each line a test of its own, so that a slow run (under Wine) shares its time out.
struct resolution_forms_line_test : ::testing::TestWithParam<form_line> {};

// Each kind under the line: -n foresees the write and makes none; the run leaves the whole
// file as the line says; then -n finds it set, and a second run does not write it at all.
TEST_P(resolution_forms_line_test, every_copy_holds_what_the_line_asks) {
    const form_line& line = GetParam();
    for (const form_kind& kind : form_kinds()) {
        if (kind.needs_every_copy && !line.every_copy) continue;
        SCOPED_TRACE(std::string(line.name) + ": " + kind.name);
        const scratch_dir dir;
        const std::string path = dir.file("file");
        const bytes before = kind.build(original, original);
        const bytes after = kind.build(line.set, line.every_copy ? line.set : original);
        ASSERT_NE(before, after);
        write_file(path, before);

        const run_result look = run_tamrik(dry(with_file(line.args, path)));
        EXPECT_EQ(look.status, 0) << look.err;
        EXPECT_EQ(look.out.rfind(path + "\twould-set\t", 0), 0u) << look.out;
        EXPECT_EQ(read_file(path), before);

        const run_result r = run_tamrik(with_file(line.args, path));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_file(path), after);

        const run_result again = run_tamrik(dry(with_file(line.args, path)));
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(again.out.rfind(path + "\talready-set\t", 0), 0u) << again.out;
        // The time as the file system keeps it, to its own precision.
        std::filesystem::last_write_time(path_of(path), std::filesystem::last_write_time(path_of(path)) -
                                                            std::chrono::hours(1));
        const auto an_hour_ago = std::filesystem::last_write_time(path_of(path));
        const run_result second = run_tamrik(with_file(line.args, path));
        EXPECT_EQ(second.status, 0);
        EXPECT_EQ(second.err, "");
        EXPECT_EQ(read_file(path), after);
        EXPECT_TRUE(std::filesystem::last_write_time(path_of(path)) == an_hour_ago) << "written again";
    }
}

// A list takes the same values to every file as a run on each file alone.
TEST_P(resolution_forms_line_test, a_list_sets_each_file_as_a_run_on_it_alone) {
    const form_line& line = GetParam();
    const scratch_dir dir;
    std::string names;
    std::vector<bytes> expected;
    for (const form_kind& kind : form_kinds()) {
        if (kind.needs_every_copy && !line.every_copy) continue;
        const std::string path = dir.file(std::to_string(expected.size()));
        write_file(path, kind.build(original, original));
        expected.push_back(kind.build(line.set, line.every_copy ? line.set : original));
        names += path + "\n";
    }
    write_file(dir.file("list"), text_bytes(names));
    std::vector<std::string> args = line.args;
    args.insert(args.end(), {"-j", "3", "-l", dir.file("list")});
    const run_result r = run_tamrik(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, as_stderr_text("tamrik: " + std::to_string(expected.size()) + " set, 0 not set\n"));
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read_file(dir.file(std::to_string(i))), expected[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(lines, resolution_forms_line_test, ::testing::ValuesIn(form_lines),
                         [](const ::testing::TestParamInfo<form_line>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p != '\0'; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                                 else if (!name.empty() && name.back() != '_')
                                     name += '_';
                             return name;
                         });

const form_kind& kind_named(const std::vector<form_kind>& kinds, const std::string& name) {
    for (const form_kind& k : kinds)
        if (k.name == name) return k;
    ADD_FAILURE() << "no kind " << name;
    return kinds.front();
}

struct report_case {
    std::vector<std::string> args;
    const char* shown;  // the report after the name and the verdict
};

const report_case report_cases[] = {
    {{"-d", "204", "-y", "196"}, "204/1\t196/1\t2\tdpi=204x196\tphotoshop=204:196"},
    {{"-c", "-d", "118"}, "118/1\t118/1\t3\tdpi=299.72\tphotoshop=299.72"},
    {{"-c", "-d", "80", "-y", "40"}, "80/1\t40/1\t3\tdpi=203.2x101.6\tphotoshop=203.2:101.6"},
    // 17.78 per inch is 1165230.08 steps, stored as 1165230: 17.779998..., shown rounded.
    {{"-c", "-d", "7", "-y", "1"}, "7/1\t1/1\t3\tdpi=17.78x2.54\tphotoshop=17.78:2.54"},
};

// -n shows what Photoshop's record holds in pixels per inch, with up to four decimals.
TEST(resolution_forms_test, the_report_shows_photoshop_per_inch) {
    for (const report_case& c : report_cases) {
        SCOPED_TRACE(c.shown);
        const scratch_dir dir;
        const std::string path = dir.file("record.tif");
        write_file(path, kind_named(form_kinds(), "Photoshop's record, BigTIFF II").build(original, original));
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "-a");
        const run_result r = run_tamrik(with_file(args, path));
        EXPECT_EQ(r.status, 0) << r.err;
        const run_result look = run_tamrik(dry(with_file(args, path)));
        EXPECT_EQ(look.out, as_stderr_text(path + "\talready-set\t" + c.shown + "\n"));
    }
}

// A page with X and Y, and no ResolutionUnit entry.
bytes unitless_page(const held& h) {
    bytes b = make_pages(ii, {{16, {{256, t_short, 1, 16}, {282, t_rational, 1, 1000}, {283, t_rational, 1, 1008}}}}, 4096);
    put_bytes(b, 1000, rational_bytes(ii, int32_t(h.x)));
    put_bytes(b, 1008, rational_bytes(ii, int32_t(h.y)));
    return b;
}

// Two big-endian pages, the second without a unit.
bytes second_page_unitless() {
    bytes b = tiff_pages(mm, {original, original}, t_short);
    // The second page's unit entry becomes ImageWidth's twin, a tag that holds no unit.
    put_n16(b, 216 + 2 + 12 * 3, 257, mm);
    return b;
}

struct refused_case {
    const char* name;
    std::function<bytes()> build;
    std::vector<std::string> args;  // before -f
    std::string err;                // "@" stands for the file's path
};

std::vector<refused_case> refused_cases() {
    const std::vector<form_kind> kinds = form_kinds();
    const auto kind = [&](const char* name) {
        const form_kind k = kind_named(kinds, name);
        return [k] { return k.build(original, original); };
    };
    return {
        {"-c on a page without a unit", [] { return unitless_page(original); }, {"-c", "-d", "118"},
         "tamrik: @: the first directory has no ResolutionUnit entry, and readers take a missing unit as inch: dots "
         "per centimetre need one (-g adds it); file left unchanged\n"},
        {"-a -c on a later page without a unit", second_page_unitless, {"-a", "-c", "-d", "118"},
         "tamrik: @: page 2's directory has no ResolutionUnit entry, and readers take a missing unit as inch: dots "
         "per centimetre need one (-g adds it); file left unchanged\n"},
        {"Photoshop's record past 32767 per inch from centimetres", kind("Photoshop's record, classic MM"), {"-a", "-c", "-d", "12901"},
         "tamrik: @: resolution 12901 per centimetre does not fit Photoshop's ResolutionInfo (1 to 32767 per inch); file "
         "left unchanged\n"},
        {"Photoshop's record past 32767 per inch", kind("Photoshop's record, classic MM"), {"-a", "-d", "32768"}, "tamrik: @: resolution 32768 does not fit Photoshop's ResolutionInfo (1 to 32767); file left unchanged\n"},
        {"Photoshop's record past 32767 per inch down only", kind("Photoshop's record, BigTIFF II"), {"-a", "-d", "204", "-y", "32768"}, "tamrik: @: resolution 32768 does not fit Photoshop's ResolutionInfo (1 to 32767); file left unchanged\n"},
        {"JFIF past 65535 across", kind("JPEG: JFIF alone"), {"-a", "-d", "65536", "-y", "196"},
         "tamrik: @: its APP0 JFIF segment at offset 2: a JFIF density holds 1 to 65535 dpi, not 65536; file left "
         "unchanged\n"},
        {"JFIF past 65535 per centimetre down", kind("JPEG: JFIF, EXIF, Photoshop and XMP"), {"-a", "-c", "-d", "100", "-y", "65536"},
         "tamrik: @: its APP0 JFIF segment at offset 2: a JFIF density holds 1 to 65535 dots per centimetre, not 65536; "
         "file left unchanged\n"},
        {"JFIF of unequal densities without units",
         [] { return make_jpeg({jpeg_segment_of(app0, jfif_data(0, 2, 1))}); },
         {"-a", "-d", "204", "-y", "196"},
         "tamrik: @: its APP0 JFIF segment at offset 2: it gives the pixels an aspect of 2:1 and no density: equal "
         "densities would change it; file left unchanged\n"},
        {"pHYs past 2^31 - 1 per metre from centimetres", kind("PNG: pHYs alone"), {"-a", "-c", "-d", "21474837"},
         "tamrik: @: its pHYs chunk at offset 33: pHYs holds 1 to 21474836 dots per centimetre, not 21474837; file left "
         "unchanged\n"},
        {"pHYs past 2^31 - 1 per metre down", kind("PNG: pHYs, eXIf and XMP"), {"-a", "-y", "54546085"}, "tamrik: @: its pHYs chunk at offset 33: pHYs holds 1 to 54546084 dpi, not 54546085; file left unchanged\n"},
        // Without -a, Y is written after X and wins there, as it always has.
        {"X and Y in one rational, under -a",
         [] {
             bytes b = tiff_pages(ii, {original}, t_short);
             put32(b, value_field_at(16, 2), 1000);
             return b;
         },
         {"-a", "-d", "204", "-y", "196"},
         "tamrik: @: XResolution and YResolution are one rational at offset 1000, which cannot read both 204 and 196; "
         "file left unchanged\n"},
        // Without -a too: the rational would read Y's value for X, and every run would set it.
        {"X and Y in one rational, the first page alone",
         [] {
             bytes b = tiff_pages(ii, {original}, t_short);
             put32(b, value_field_at(16, 2), 1000);
             return b;
         },
         {"-d", "204", "-y", "196"},
         "tamrik: @: XResolution and YResolution are one rational at offset 1000, which cannot read both 204 and 196; "
         "file left unchanged\n"},
        {"X and Y in one rational of EXIF",
         [] {
             bytes tiff = exif_tiff(mm, original);
             put_n32(tiff, value_field_at(8, 1), 56, mm);
             return make_jpeg({jpeg_segment_of(app1, exif_data(tiff))});
         },
         {"-a", "-c", "-d", "80", "-y", "40"},
         "tamrik: @: its APP1 EXIF segment at offset 2: XResolution and YResolution are one rational at offset 56, "
         "which cannot read both 80 and 40; file left unchanged\n"},
    };
}

std::string with_path(std::string s, const std::string& path) {
    for (size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, path);
    return s;
}

// What a copy cannot hold exactly refuses the whole file, untouched, and -n says so too.
TEST(resolution_forms_test, what_a_copy_cannot_hold_leaves_the_file_untouched) {
    for (const refused_case& c : refused_cases()) {
        SCOPED_TRACE(c.name);
        const scratch_dir dir;
        const std::string path = dir.file("file");
        const bytes before = c.build();
        write_file(path, before);
        const run_result r = run_tamrik(with_file(c.args, path));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, as_stderr_text(with_path(c.err, path)));
        EXPECT_EQ(read_file(path), before);
        const run_result look = run_tamrik(dry(with_file(c.args, path)));
        EXPECT_EQ(look.status, 1);
        EXPECT_EQ(look.out.rfind(path + "\tnot-set\t", 0), 0u) << look.out;
        EXPECT_EQ(look.err, r.err);
        EXPECT_EQ(read_file(path), before);
    }
}

// A page without a unit under -c: without -a the first page as ever (Y wins where X and Y
// are one rational), and under -g a copy of its directory with unit 3, at the end of the file:
// the count, ImageWidth, X and Y naming the rationals after the copy, the unit, the next
// offset 0, then x/1 and y/1. The old directory and rationals stay where they were.
TEST(resolution_forms_test, a_page_without_a_unit_grows_one_under_g) {
    const bytes before = unitless_page(original);
    bytes grown = before;
    put32(grown, 4, 4096);
    put16(grown, 4096, 4);
    put_directory(grown, 4096, {{256, t_short, 1, 16}, {282, t_rational, 1, 4150}, {283, t_rational, 1, 4158}, {296, t_short, 1, 3}});
    put_bytes(grown, 4150, rational_bytes(ii, 80));
    put_bytes(grown, 4158, rational_bytes(ii, 40));
    ASSERT_EQ(grown.size(), 4096u + 2 + 4 * 12 + 4 + 16);
    bytes unitless_set = before;
    put_bytes(unitless_set, 1000, rational_bytes(ii, 204));
    put_bytes(unitless_set, 1008, rational_bytes(ii, 196));
    struct run_case {
        const char* name;
        bytes file;
        std::vector<std::string> args;
        bytes after;
    };
    const run_case cases[] = {
        {"-g -c", before, {"-g", "-c", "-d", "80", "-y", "40"}, grown},
        {"-a -g -c", before, {"-c", "-a", "-g", "-y", "40", "-d", "80"}, grown},
        {"without -c no unit is needed", before, {"-d", "204", "-y", "196"}, unitless_set},
    };
    for (const run_case& c : cases) {
        SCOPED_TRACE(c.name);
        const scratch_dir dir;
        const std::string path = dir.file("page.tif");
        write_file(path, c.file);
        const run_result r = run_tamrik(with_file(c.args, path));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_file(path), c.after);
        if (c.after.size() != c.file.size()) {
            const run_result again = run_tamrik(dry(with_file(c.args, path)));
            EXPECT_EQ(again.out, as_stderr_text(path + "\talready-set\t80/1\t40/1\t3\tdpi=203.2x101.6\n"));
        }
    }
}

struct pair_case {
    const char* name;
    std::vector<std::string> without, with;
};

const pair_case pair_cases[] = {
    {"default", {}, {"-y", "300"}},
    {"d_72", {"-d", "72"}, {"-y", "72", "-d", "72"}},
    {"a", {"-a"}, {"-a", "-y", "300"}},
    {"a_d_204", {"-a", "-d", "204"}, {"-a", "-d", "204", "-y", "204"}},
    {"a_n_d_150", {"-a", "-n", "-d", "150"}, {"-n", "-y", "150", "-a", "-d", "150"}},
    {"a_d_40000", {"-a", "-d", "40000"}, {"-a", "-d", "40000", "-y", "40000"}},
    {"a_g_d_96", {"-a", "-g", "-d", "96"}, {"-a", "-g", "-d", "96", "-y", "96"}},
};

void PrintTo(const pair_case& c, std::ostream* os) {
    *os << c.name;
}

struct resolution_forms_pair_test : ::testing::TestWithParam<pair_case> {};

// A -y of -d's own value is no -y at all, and a run without -y and -c is as it was: the
// same status, messages, report and bytes, on every kind of file, refused ones too.
TEST_P(resolution_forms_pair_test, a_y_equal_to_d_changes_nothing) {
    const pair_case& p = GetParam();
    std::vector<bytes> files;
    for (const form_kind& k : form_kinds()) files.push_back(k.build(original, original));
    files.push_back(unitless_page(original));
    files.push_back(second_page_unitless());
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE("file " + std::to_string(i));
        const scratch_dir dir;
        const std::string path = dir.file("file");
        write_file(path, files[i]);
        const run_result a = run_tamrik(with_file(p.without, path));
        const bytes after_a = read_file(path);
        write_file(path, files[i]);
        const run_result b = run_tamrik(with_file(p.with, path));
        EXPECT_EQ(a.status, b.status);
        EXPECT_EQ(a.out, b.out);
        EXPECT_EQ(a.err, b.err);
        EXPECT_EQ(after_a, read_file(path));
    }
}

INSTANTIATE_TEST_SUITE_P(pairs, resolution_forms_pair_test, ::testing::ValuesIn(pair_cases),
                         [](const ::testing::TestParamInfo<pair_case>& info) { return std::string(info.param.name); });

// A wrong -y or -c is a wrong command line: the usage text and status 2, the file untouched.
TEST(resolution_forms_test, a_wrong_y_or_c_is_the_usage) {
    const run_result usage = run_tamrik({"-x"});
    ASSERT_EQ(usage.status, 2);
    const std::vector<std::vector<std::string>> wrong = {
        {"-y", "0", "-f"},
        {"-y", "4294967300", "-f"},
        {"-y", "12a", "-f"},
        {"-y", "", "-f"},
        {"-c", "-f"},
        {"-a", "-c", "-y", "40", "-f"},
        {"-C", "-d", "118", "-f"},
    };
    const scratch_dir dir;
    const std::string path = dir.file("page.tif");
    const bytes before = tiff_pages(ii, {original}, t_short);
    write_file(path, before);
    for (std::vector<std::string> args : wrong) {
        args.push_back(path);
        SCOPED_TRACE(args[0] + " " + args[1]);
        const run_result r = run_tamrik(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, usage.out);
        EXPECT_EQ(r.err, usage.err);
        EXPECT_EQ(read_file(path), before);
    }
    // A missing value: -y last.
    const run_result missing = run_tamrik({"-f", path, "-y"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.out, usage.out);
    EXPECT_EQ(read_file(path), before);
}

// Every number of dots per centimetre that Photoshop's record holds, against 2.54 times it
// in 16.16 steps rounded to the nearest (no value falls on a half: 2.54 * 65536 is
// 166461.44, whose multiples end in twenty-fifths); and every per-inch one, across and down.
TEST(resolution_forms_test, photoshop_values_from_every_resolution) {
    const held before = original;
    const bytes block = photoshop_block(before);
    const auto decided = [&](const target_resolution& t, bytes& after) {
        const embedded_plan plan = plan_photoshop_resources(block.data(), block.size(), t);
        after = block;
        for (const span_patch& p : plan.patches) std::copy(p.bytes.begin(), p.bytes.end(), after.begin() + long(p.offset));
        return plan.problem;
    };
    for (int32_t v = 1; v <= 32768; ++v) {
        bytes after;
        held h = before;
        if (v <= 12901) {
            const std::string problem = decided({v, 12901 - v, density_unit::centimetre}, after);
            if (v == 12901) {
                EXPECT_NE(problem, "") << v;
            } else {
                h.ps_x = uint32_t(std::llround(v * 2.54L * 65536));
                h.ps_y = uint32_t(std::llround((12901 - v) * 2.54L * 65536));
                h.ps_unit = 2;
                ASSERT_EQ(problem, "") << v;
                ASSERT_EQ(after, photoshop_block(h)) << v;
            }
        }
        h = before;
        const std::string problem = decided({v, 32768 - v, density_unit::inch}, after);
        if (v == 32768) {
            EXPECT_NE(problem, "");
            continue;
        }
        h.ps_x = uint32_t(v) << 16;
        h.ps_y = uint32_t(32768 - v) << 16;
        h.ps_unit = 1;
        ASSERT_EQ(problem, "") << v;
        ASSERT_EQ(after, photoshop_block(h)) << v;
    }
}

// pHYs from dots per inch: the nearest number per metre (no value falls on a half either:
// 10000 / 254 is 5000 / 127); from centimetres exactly 100 times; both up to 2^31 - 1.
TEST(resolution_forms_test, phys_values_from_every_resolution) {
    const bytes data = phys_data(2835, 2835, 1);
    const auto decided = [&](const target_resolution& t) {
        const embedded_plan plan = plan_phys(data.data(), data.size(), t);
        bytes after = data;
        for (const span_patch& p : plan.patches) std::copy(p.bytes.begin(), p.bytes.end(), after.begin() + long(p.offset));
        return plan.problem.empty() ? after : bytes{};
    };
    const auto per_metre = [](int64_t n) { return uint32_t(std::llround(n / 0.0254L)); };
    std::vector<int32_t> values;
    for (int32_t v = 1; v <= 20000; ++v) values.push_back(v);
    for (int32_t v = 54546000; v <= 54546084; ++v) values.push_back(v);
    for (int32_t v : values) {
        ASSERT_EQ(decided({v, 54546085 - v, density_unit::inch}), phys_data(per_metre(v), per_metre(54546085 - v), 1)) << v;
    }
    for (int32_t v : {1, 118, 21474836}) {
        ASSERT_EQ(decided({v, 21474837 - v, density_unit::centimetre}),
                  phys_data(uint32_t(v) * 100, uint32_t(21474837 - v) * 100, 1))
            << v;
    }
    EXPECT_EQ(decided({54546085, 300, density_unit::inch}), bytes{});
    EXPECT_EQ(decided({300, 54546085, density_unit::inch}), bytes{});
    EXPECT_EQ(decided({21474837, 1, density_unit::centimetre}), bytes{});
    EXPECT_EQ(decided({0, 1, density_unit::inch}), bytes{});
    EXPECT_EQ(decided({1, -1, density_unit::centimetre}), bytes{});
}

}  // namespace
