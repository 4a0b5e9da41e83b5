// usage.h - the banner and usage text.
#pragma once

extern const char usage_text[];

// Writes the usage text to standard error.
void print_usage();
