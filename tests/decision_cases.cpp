// decision_cases.cpp - runs a table of decision cases.
#include "decision_cases.h"

#include <gtest/gtest.h>

#include "rewrite_properties.h"

// Builds each case's file, decides it once, and then either compares the patched bytes with after
// and decides after again, or looks for an empty plan and the expected problem text.
void expect_decisions(const std::vector<decision_case>& cases, rewrite_plan (*decide)(const bytes&, int32_t)) {
    for (const decision_case& c : cases) {
        SCOPED_TRACE(c.name);
        bytes after;
        const bytes before = c.build(after);
        const rewrite_plan plan = decide(before, c.resolution);
        EXPECT_EQ(plan.result, c.result);
        if (c.result == rewrite_result::ok) {
            EXPECT_EQ(apply_patches(before, plan.patches), after);
            const rewrite_plan again = decide(after, c.resolution);
            EXPECT_EQ(again.result, rewrite_result::ok);
            EXPECT_TRUE(again.patches.empty());
        } else {
            EXPECT_TRUE(plan.patches.empty());
            // An empty c.problem is found in any text, so such a case checks only the result and
            // the patches.
            EXPECT_NE(plan.problem.find(c.problem), std::string::npos) << plan.problem;
        }
    }
}
