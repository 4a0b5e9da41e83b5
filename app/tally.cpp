// tally.cpp - the count of a run over many files, and its summary line.
#include "tally.h"

#include "platform/message.h"

void count(tally& t, bool set) {
    ++(set ? t.set : t.not_set);
}

void print_summary(const tally& t) {
    print_message("tamrik: %llu set, %llu not set\n", t.set, t.not_set);
}
