// tally.h - the count of a run over many files, which its summary line tells.
#pragma once

#include <cstdint>

struct tally {
    unsigned long long set = 0;
    unsigned long long not_set = 0;
};

void count(tally& t, bool set);
// Adds the files that more counts, counted apart (by workers), to into.
void add(tally& into, const tally& more);

// When a run over many files on a terminal shows how far it has got: not in its first
// quarter of a second, so that a short run shows nothing, and then at most four times a
// second, so that drawing costs nothing next to the files.
constexpr int64_t progress_interval_ns = 250000000;

struct progress_clock {
    int64_t started_ns;
    int64_t next_ns;
};

progress_clock start_progress_clock(int64_t now_ns);

// True when the line is due at now_ns, and then it is not due again for an interval.
bool progress_due(progress_clock& c, int64_t now_ns);
