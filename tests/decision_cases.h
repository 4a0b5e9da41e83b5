// decision_cases.h - a table of byte-built files for one decision of -a (a JPEG's, a PNG's),
// each with what it must become or how it must be refused.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tiff/rewrite_plan.h"
#include "tiff_builder.h"

struct decision_case {
    const char* name;
    // Builds the file and, into after, what it must become; after stays empty when it is
    // refused or nothing is written.
    std::function<bytes(bytes& after)> build;
    rewrite_result result;
    std::string problem;  // a part of the problem text, when refused
    int32_t resolution = 300;
};

// Each file decided by decide: a set one becomes after whole and is set for good (a second
// decision finds nothing to write); any other plans no write, and names its problem.
void expect_decisions(const std::vector<decision_case>& cases, rewrite_plan (*decide)(const bytes&, int32_t));
