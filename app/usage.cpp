// usage.cpp - the banner and usage text, kept in one constant.
#include "usage.h"

#include <cstdio>

// The version and the holder come from the build, which keeps them in one place.
#define TAMRIK_BANNER \
    "tamrik Version " TAMRIK_VERSION " for Win32 Copyright (C) " TAMRIK_YEAR " " TAMRIK_HOLDER

const char usage_text[] =
    TAMRIK_BANNER
    "\n"
    "usage : tamrik -d n -f filename\n"
    "   -d : n dpi(default 300)\n"
    "   -f : filename\n";

void print_usage() {
    std::fputs(usage_text, stderr);
}
