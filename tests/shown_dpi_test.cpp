// shown_dpi_test.cpp - the report's dpi= field from the values a page shows: the unit's
// conversion, the rounding, and the cases that hold no dpi or none that can be read.
#include <gtest/gtest.h>

#include <string>

#include "tiff/shown_dpi.h"

namespace {

struct dpi_case {
    const char* x;
    const char* y;
    const char* unit;
    bool unreadable;
    const char* field;
};

TEST(shown_dpi_test, dpi_field_converts_rounds_and_tells_absent_from_unreadable) {
    const dpi_case cases[] = {
        {"72/1", "72/1", "2", false, "dpi=72"},
        {"720000/10000", "72/1", "2", false, "dpi=72"},
        // A missing unit is inch, as readers take it.
        {"300/1", "300/1", "-", false, "dpi=300"},
        // Per centimetre, times 2.54: 118.11 is 300.0000 to four places, 118 is 299.72.
        {"11811/100", "11811/100", "3", false, "dpi=300"},
        {"118/1", "118/1", "3", false, "dpi=299.72"},
        {"96012/1000", "96012/1000", "2", false, "dpi=96.01"},
        {"961/10", "961/10", "2", false, "dpi=96.1"},
        // Halves round up: 1/8 is 0.125, 3/8 is 0.375.
        {"1/8", "3/8", "2", false, "dpi=0.13x0.38"},
        {"1/3", "2/3", "2", false, "dpi=0.33x0.67"},
        {"204/1", "196/1", "2", false, "dpi=204x196"},
        {"80/1", "40/1", "3", false, "dpi=203.2x101.6"},
        // Two rationals that differ but show the same: one value.
        {"72/1", "7200001/100000", "2", false, "dpi=72"},
        {"0/1", "0/1", "2", false, "dpi=0"},
        // The largest rational a file holds: 2^32 - 1 per centimetre.
        {"4294967295/1", "4294967295/1", "3", false, "dpi=10909216929.3"},
        {"4294967295/36364128", "4294967295/36364128", "3", false, "dpi=300"},
        // No resolution, half of one, or one that says it has no unit.
        {"-", "-", "-", false, "dpi=-"},
        {"-", "-", "2", false, "dpi=-"},
        {"72/1", "-", "2", false, "dpi=-"},
        {"-", "72/1", "3", false, "dpi=-"},
        {"72/1", "72/1", "1", false, "dpi=-"},
        // What cannot be read as a resolution.
        {"72/0", "72/1", "2", false, "dpi=?"},
        {"72/1", "0/0", "2", false, "dpi=?"},
        {"72/1", "72/1", "4", false, "dpi=?"},
        {"72/1", "72/1", "0", false, "dpi=?"},
        {"72/1", "72/1", "65535", false, "dpi=?"},
        {"-", "72/1", "2", true, "dpi=?"},
        {"-", "-", "1", true, "dpi=?"},
        {"72/0", "72/1", "1", false, "dpi=?"},
    };
    for (const dpi_case& c : cases) {
        SCOPED_TRACE(std::string(c.x) + " " + c.y + " " + c.unit + (c.unreadable ? " unreadable" : ""));
        page_report page = report_of_page(1);
        page.x = c.x;
        page.y = c.y;
        page.unit = c.unit;
        page.unreadable = c.unreadable;
        EXPECT_EQ(dpi_field(page), c.field);
    }
}

}  // namespace
