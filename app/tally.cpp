// tally.cpp - the count of a run over many files.
#include "tally.h"

void count(tally& t, bool set) {
    ++(set ? t.set : t.not_set);
}

void add(tally& into, const tally& more) {
    into.set += more.set;
    into.not_set += more.not_set;
}

progress_clock start_progress_clock(int64_t now_ns) {
    return {now_ns, now_ns + progress_interval_ns};
}

bool progress_due(progress_clock& c, int64_t now_ns) {
    if (now_ns < c.next_ns) return false;
    // From now, not from when it was due: a turn that took a minute is followed by one line.
    c.next_ns = now_ns + progress_interval_ns;
    return true;
}
