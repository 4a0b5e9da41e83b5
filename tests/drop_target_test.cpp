// drop_target_test.cpp - the drop target's resolution from its own name, and when it waits
// for a key.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/drop_target.h"

namespace {

struct name_case {
    const char* path;  // as GetModuleFileNameW gives it
    int32_t resolution;
};

const name_case name_cases[] = {
    {"C:\\Tools\\tamrik-drop-300.exe", 300},
    {"C:\\Tools\\tamrik-drop-600.exe", 600},
    {"C:\\Tools\\TAMRIK-DROP-72.EXE", 72},
    {"C:\\Tools\\tamrik-drop-1200.Exe", 1200},
    {"tamrik-drop-150.exe", 150},
    {"C:/Tools/tamrik-drop-96.exe", 96},
    {"\\\\?\\C:\\Tools\\tamrik-drop-400.exe", 400},
    {"C:\\Tools\\tamrik-drop-0600.exe", 600},
    {"C:\\Tools\\tamrik-drop-600", 600},      // no extension at all
    {"C:\\Scans 600\\tamrik-drop.exe", 300},  // a number in the folder is not the name's
    {"C:\\Tools\\tamrik-drop.exe", 300},
    {"C:\\Tools\\tamrik-drop-300 - Copy.exe", 300},  // Explorer's name for a copy
    {"C:\\Tools\\tamrik-drop-600 (2).exe", 300},
    {"C:\\Tools\\tamrik-drop-600.exe.exe", 300},  // renamed with extensions hidden
    {"C:\\Tools\\tamrik-drop-600.tif.exe", 300},
    {"C:\\Tools\\tamrik-drop-0.exe", 300},  // 0 dpi is no resolution
    {"C:\\Tools\\tamrik-drop-2147483647.exe", 2147483647},
    {"C:\\Tools\\tamrik-drop-2147483648.exe", 300},  // read as negative by the rewrite
    {"C:\\Tools\\tamrik-drop-99999999999999999999.exe", 300},
    {"C:\\Tools\\600.exe", 600},
    {"C:\\Tools\\.exe", 300},
    {"", 300},
};

TEST(drop_target_test, the_resolution_is_the_number_at_the_end_of_the_name) {
    for (const name_case& c : name_cases) {
        SCOPED_TRACE(c.path);
        const target_resolution r = resolution_in_program_name(c.path);
        EXPECT_EQ(r.x, c.resolution);
        EXPECT_EQ(r.y, c.resolution);
        EXPECT_EQ(r.unit, density_unit::inch);
    }
}

struct form_case {
    const char* path;
    int32_t x;
    int32_t y;
    density_unit unit;
};

constexpr density_unit inch = density_unit::inch;
constexpr density_unit cm = density_unit::centimetre;

const form_case form_cases[] = {
    {"C:\\Tools\\tamrik-drop-204x196.exe", 204, 196, inch},
    {"C:\\Tools\\TAMRIK-DROP-204X98.EXE", 204, 98, inch},
    {"C:\\Tools\\tamrik-drop-118cm.exe", 118, 118, cm},
    {"C:\\Tools\\tamrik-drop-118CM.exe", 118, 118, cm},
    {"C:\\Tools\\tamrik-drop-80x40cm.exe", 80, 40, cm},
    {"C:\\Tools\\tamrik-drop-080X040Cm.exe", 80, 40, cm},
    {"tamrik-drop-300x300", 300, 300, inch},
    // The forms stand alone after the last '-'.
    {"C:\\Tools\\tamrik-drop204x196.exe", 196, 196, inch},  // read as it always was
    {"C:\\Tools\\118cm.exe", 300, 300, inch},
    {"C:\\Tools\\tamrik-drop-x196.exe", 196, 196, inch},  // a bare number at the end, as always
    {"C:\\Tools\\tamrik-drop-cm.exe", 300, 300, inch},
    {"C:\\Tools\\tamrik-drop-0x196.exe", 196, 196, inch},  // no pair: the number at the end
    {"C:\\Tools\\tamrik-drop-204x0.exe", 300, 300, inch},
    {"C:\\Tools\\tamrik-drop-0cm.exe", 300, 300, inch},
    {"C:\\Tools\\tamrik-drop-2147483648x1.exe", 1, 1, inch},
    {"C:\\Tools\\tamrik-drop-204x196 - Copy.exe", 300, 300, inch},
    {"C:\\Tools\\tamrik-drop-204xx196.exe", 196, 196, inch},
    {"C:\\Tools\\tamrik-drop-118mm.exe", 300, 300, inch},
};

TEST(drop_target_test, a_pair_and_centimetres_after_the_last_dash) {
    for (const form_case& c : form_cases) {
        SCOPED_TRACE(c.path);
        const target_resolution r = resolution_in_program_name(c.path);
        EXPECT_EQ(r.x, c.x);
        EXPECT_EQ(r.y, c.y);
        EXPECT_EQ(r.unit, c.unit);
    }
}

TEST(drop_target_test, the_file_name_is_the_path_without_its_folder) {
    EXPECT_EQ(program_file_name("C:\\Tools\\tamrik-drop-300.exe"), "tamrik-drop-300.exe");
    EXPECT_EQ(program_file_name("Z:/tmp/TAMRIK-DROP-72.EXE"), "TAMRIK-DROP-72.EXE");
    EXPECT_EQ(program_file_name("C:tamrik-drop-300.exe"), "tamrik-drop-300.exe");
    EXPECT_EQ(program_file_name("tamrik-drop-300.exe"), "tamrik-drop-300.exe");
}

struct console_case {
    unsigned processes;
    bool waits;
};

// 1: the window Explorer opened for a drop or a double-click; 2 and more: cmd, a script or
// another program shares it and keeps it open; 0: no console, nobody to read the lines.
const console_case console_cases[] = {{0, false}, {1, true}, {2, false}, {3, false}, {64, false}};

TEST(drop_target_test, waits_for_a_key_only_in_a_console_of_its_own) {
    for (const console_case& c : console_cases) {
        SCOPED_TRACE(c.processes);
        EXPECT_EQ(waits_for_key(c.processes), c.waits);
    }
}

}  // namespace
