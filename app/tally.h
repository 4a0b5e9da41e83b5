// tally.h - the count of a run over many files, and the summary line that ends it.
#pragma once

struct tally {
    unsigned long long set = 0;
    unsigned long long not_set = 0;
};

void count(tally& t, bool set);

// "tamrik: N set, M not set": scripts read it, so its text lives here alone.
void print_summary(const tally& t);
