// resolution_red_team_test.cpp - files built to make -y and -c go wrong: an XResolution and
// a YResolution that name one rational, which cannot hold two values; ResolutionUnit entries
// that readers pass over, taking the unit as inch; and the hint to -g where -g adds nothing.
// Each checked on whole files, in every form it applies to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chain_builder.h"
#include "jpeg/jpeg_rewrite.h"
#include "jpeg_builder.h"
#include "png/png_rewrite.h"
#include "png_builder.h"
#include "rewrite_properties.h"
#include "tiff/resolution_walk.h"

namespace {

constexpr uint16_t tag_x = 282;
constexpr uint16_t tag_y = 283;
constexpr uint16_t tag_unit = 296;
constexpr target_resolution fax{204, 196, density_unit::inch};
constexpr target_resolution square_cm{118, 118, density_unit::centimetre};
constexpr target_resolution split_cm{80, 40, density_unit::centimetre};

const tiff_form classic_forms[] = {all_forms[0], all_forms[1]};

rewrite_plan plan_tiff(const bytes& file, const walk_scope& scope, const target_resolution& target) {
    return decide_rewrite(memory_source(file), scope, target);
}

bool mentions(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

// A page whose XResolution and YResolution both name the rational at 200, holding 72/1.
bytes shared_rational_page(const tiff_form& f) {
    bytes b = make_pages(f, {{8, {{tag_x, t_rational, 1, 200}, {tag_y, t_rational, 1, 200}, {tag_unit, t_short, 1, 2}}}}, 256);
    put_bytes(b, 200, rational_bytes(f, 72));
    return b;
}

}  // namespace

// One rational cannot read both 204 and 196: setting it leaves X at Y's value, and every
// later run would write it again. Every scope refuses it, file untouched;
// the same value across and down still sets it.
TEST(ResolutionRedTeam, OneRationalForXAndYRefusesUnequalValues) {
    for (const tiff_form& f : classic_forms) {
        SCOPED_TRACE(f.name);
        const bytes file = shared_rational_page(f);
        const rewrite_plan refused = plan_tiff(file, every_copy_scope, fax);
        EXPECT_EQ(refused.result, rewrite_result::damaged);
        EXPECT_TRUE(mentions(refused.problem, "one rational at offset 200")) << refused.problem;
        EXPECT_EQ(apply_patches(file, refused.patches), file);

        const rewrite_plan set = plan_tiff(file, every_copy_scope, per_inch(300));
        ASSERT_EQ(set.result, rewrite_result::ok) << set.problem;
        bytes expected = file;
        put_bytes(expected, 200, rational_bytes(f, 300));
        EXPECT_EQ(apply_patches(file, set.patches), expected);
    }
    const bytes exif = shared_rational_page(all_forms[1]);
    const bytes jpeg = make_jpeg({jpeg_segment_of(app1, exif_data(exif))});
    const rewrite_plan in_jpeg = decide_jpeg_rewrite(memory_source(jpeg), fax);
    EXPECT_EQ(in_jpeg.result, rewrite_result::damaged);
    EXPECT_TRUE(mentions(in_jpeg.problem, "EXIF")) << in_jpeg.problem;
    EXPECT_TRUE(in_jpeg.patches.empty());
    const bytes png = make_png({png_chunk_of("pHYs", phys_data(2835, 2835, 1)), png_chunk_of("eXIf", exif)});
    const rewrite_plan in_png = decide_png_rewrite(memory_source(png), split_cm);
    EXPECT_EQ(in_png.result, rewrite_result::damaged);
    EXPECT_TRUE(mentions(in_png.problem, "eXIf")) << in_png.problem;
    EXPECT_TRUE(in_png.patches.empty());
}

// Two pages' rationals on one value, page 1's X and page 2's Y: the places disagree as soon
// as X and Y differ.
TEST(ResolutionRedTeam, PagesSharingOneRationalForXAndYRefuseUnequalValues) {
    for (const tiff_form& f : classic_forms) {
        SCOPED_TRACE(f.name);
        bytes file = make_pages(f,
                                {{8, {{tag_x, t_rational, 1, 400}, {tag_y, t_rational, 1, 408}, {tag_unit, t_short, 1, 2}}},
                                 {100, {{tag_x, t_rational, 1, 416}, {tag_y, t_rational, 1, 400}, {tag_unit, t_short, 1, 2}}}},
                                512);
        for (size_t at : {400, 408, 416}) put_bytes(file, at, rational_bytes(f, 72));
        const rewrite_plan refused = plan_tiff(file, every_copy_scope, fax);
        EXPECT_EQ(refused.result, rewrite_result::damaged);
        EXPECT_EQ(apply_patches(file, refused.patches), file);
        EXPECT_EQ(plan_tiff(file, every_copy_scope, per_inch(204)).result, rewrite_result::ok);
    }
}

// A ResolutionUnit entry that holds no single integer is passed over by libtiff ("incorrect
// count", "incompatible type"), which then takes the unit as inch, as for a page with none:
// set per centimetre, such a page would read 80 dpi. -c refuses it as it refuses a missing
// entry, in every scope and in every form; per inch it is set as it always was, and an entry
// of one SHORT or LONG per centimetre.
TEST(ResolutionRedTeam, UnitEntryThatReadersPassOverRefusesCentimetres) {
    struct unit_case {
        const char* name;
        uint16_t type;
        uint64_t count;
        bool usable;
    };
    const unit_case cases[] = {
        {"SHORT, count 0", t_short, 0, false}, {"SHORT, count 2", t_short, 2, false},
        {"ASCII", 2, 1, false},                {"RATIONAL", t_rational, 1, false},
        {"SHORT", t_short, 1, true},           {"LONG", 4, 1, true},
    };
    for (const tiff_form& f : all_forms) {
        for (const unit_case& c : cases) {
            SCOPED_TRACE(std::string(f.name) + ", " + c.name);
            const size_t rational_at = 200;
            std::vector<page_entry> entries;
            if (f.big_tiff) {
                entries.push_back({tag_x, t_rational, 1, 0, rational_bytes(f, 72)});
                entries.push_back({tag_y, t_rational, 1, 0, rational_bytes(f, 72)});
            } else {
                entries.push_back({tag_x, t_rational, 1, rational_at});
                entries.push_back({tag_y, t_rational, 1, rational_at + 8});
            }
            // A RATIONAL unit's value lies outside a classic entry, at 240.
            entries.push_back({tag_unit, c.type, c.count, c.type == t_rational && !f.big_tiff ? 240u : 2u});
            bytes file = make_pages(f, {{16, entries}}, 256);
            if (!f.big_tiff) {
                put_bytes(file, rational_at, rational_bytes(f, 72));
                put_bytes(file, rational_at + 8, rational_bytes(f, 72));
            }
            std::vector<const walk_scope*> scopes = {&every_copy_scope, &embedded_tiff_scope};
            if (!f.big_endian && !f.big_tiff) scopes.push_back(&first_directory_scope);
            for (const walk_scope* scope : scopes) {
                const rewrite_plan per_cm = plan_tiff(file, *scope, split_cm);
                if (c.usable) {
                    EXPECT_EQ(per_cm.result, rewrite_result::ok) << per_cm.problem;
                } else {
                    EXPECT_EQ(per_cm.result, rewrite_result::damaged);
                    EXPECT_TRUE(mentions(per_cm.problem, "ResolutionUnit")) << per_cm.problem;
                    EXPECT_EQ(apply_patches(file, per_cm.patches), file);
                }
                EXPECT_EQ(plan_tiff(file, *scope, fax).result, rewrite_result::ok);
            }
            walk_scope grown = every_copy_scope;
            grown.grow = true;
            const rewrite_plan per_cm_grown = plan_tiff(file, grown, square_cm);
            EXPECT_EQ(per_cm_grown.result, c.usable ? rewrite_result::ok : rewrite_result::damaged)
                << per_cm_grown.problem;
        }
    }
}

// A JPEG's or PNG's EXIF cannot grow: -g appends to TIFF files only, so its refusal of a
// directory without a unit points to no -g, while a TIFF file's does.
TEST(ResolutionRedTeam, MissingUnitInEmbeddedExifDoesNotPointToGrowth) {
    const tiff_form& f = all_forms[1];
    bytes exif = make_pages(f, {{8, {{tag_x, t_rational, 1, 200}, {tag_y, t_rational, 1, 208}}}}, 256);
    put_bytes(exif, 200, rational_bytes(f, 72));
    put_bytes(exif, 208, rational_bytes(f, 72));
    const bytes jpeg = make_jpeg({jpeg_segment_of(app1, exif_data(exif))});
    const rewrite_plan in_jpeg = decide_jpeg_rewrite(memory_source(jpeg), square_cm);
    EXPECT_EQ(in_jpeg.result, rewrite_result::damaged);
    EXPECT_TRUE(mentions(in_jpeg.problem, "no ResolutionUnit entry")) << in_jpeg.problem;
    EXPECT_FALSE(mentions(in_jpeg.problem, "-g")) << in_jpeg.problem;
    const bytes png = make_png({png_chunk_of("pHYs", phys_data(2835, 2835, 1)), png_chunk_of("eXIf", exif)});
    const rewrite_plan in_png = decide_png_rewrite(memory_source(png), square_cm);
    EXPECT_EQ(in_png.result, rewrite_result::damaged);
    EXPECT_FALSE(mentions(in_png.problem, "-g")) << in_png.problem;
    const rewrite_plan in_tiff = plan_tiff(exif, every_copy_scope, square_cm);
    EXPECT_TRUE(mentions(in_tiff.problem, "(-g adds it)")) << in_tiff.problem;
}
