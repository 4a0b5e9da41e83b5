// tally.h - the count of a run over many files, which its summary line tells.
#pragma once

struct tally {
    unsigned long long set = 0;
    unsigned long long not_set = 0;
};

void count(tally& t, bool set);
