// centimetre_imagej_test.cpp - ImageJ reads XResolution per the unit its description names:
// with -c, a calibration in centimetres is the unit set, one in inches is not.
#include <gtest/gtest.h>

#include <string>

#include "rewrite_properties.h"
#include "tiff/resolution_walk.h"

namespace {

// A first page with X and Y at 200 and 208, a unit entry, and the description (ASCII, type 2)
// at 100.
bytes imagej_file(const std::string& description) {
    bytes b = make_tiff({{270, 2, uint32_t(description.size() + 1), 100},
                         {282, t_rational, 1, 200},
                         {283, t_rational, 1, 208},
                         {296, t_short, 1, 2}},
                        256);
    for (size_t i = 0; i <= description.size(); ++i) b[100 + i] = i < description.size() ? uint8_t(description[i]) : 0;
    for (size_t at : {200, 208}) {
        put32(b, at, 72);
        put32(b, at + 4, 1);
    }
    return b;
}

struct imagej_case {
    const char* description;
    density_unit unit;
    const char* problem;  // empty where the file is set
};

const imagej_case imagej_cases[] = {
    {"ImageJ=1.53t\nunit=cm\n", density_unit::centimetre, ""},
    {"ImageJ=1.53t\nunit=centimeter\n", density_unit::centimetre, ""},
    {"ImageJ=1.53t\nunit=inch\n", density_unit::centimetre,
     "its ImageJ calibration is in unit=inch: ImageJ reads XResolution as pixels per that unit, not per "
     "centimetre"},
    {"ImageJ=1.53t\nunit=cm\n", density_unit::inch,
     "its ImageJ calibration is in unit=cm: ImageJ reads XResolution as pixels per that unit, not per inch"},
    {"ImageJ=1.53t\nunit=micron\n", density_unit::centimetre,
     "its ImageJ calibration is in unit=micron: ImageJ reads XResolution as pixels per that unit, not per "
     "centimetre"},
};

TEST(centimetre_imagej_test, the_calibration_must_be_in_the_unit_set) {
    for (const imagej_case& c : imagej_cases) {
        SCOPED_TRACE(c.description);
        const bytes file = imagej_file(c.description);
        const rewrite_plan plan = decide_rewrite(memory_source(file), every_copy_scope, {118, 118, c.unit});
        EXPECT_EQ(plan.problem, c.problem);
        EXPECT_EQ(plan.result, *c.problem ? rewrite_result::damaged : rewrite_result::ok);
    }
}

}  // namespace
