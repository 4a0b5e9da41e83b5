// main.h - the program from its arguments to its exit status.
#pragma once

// argv holds argc names in the tool's own form (UTF-8, WTF-8 on Windows), then a null.
int tamrik_main(int argc, const char* const* argv);
