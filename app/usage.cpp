// usage.cpp - the banner and usage text, kept in one constant.
#include "usage.h"

#include <cstdio>

const char usage_text[] =
    "tamrik Version 0.00 for Win32 Copyright (C) 2026 The tamrik developers\n"
    "usage : tamrik -d n -f filename\n"
    "   -d : n dpi(default 300)\n"
    "   -f : filename\n";

void print_usage() {
    std::fputs(usage_text, stderr);
}
