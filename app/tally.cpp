// tally.cpp - the count of a run over many files.
#include "tally.h"

void count(tally& t, bool set) {
    ++(set ? t.set : t.not_set);
}
