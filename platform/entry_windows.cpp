// entry_windows.cpp - where Windows starts the program: its arguments as UTF-16, in the
// tool's own form.
#include "app/main.h"

#include <string>
#include <vector>

#include "windows_names.h"

// The C runtime's start-up would otherwise expand '*' and '?' in the arguments into file
// names before main sees them; tamrik takes every argument literally.
extern "C" {
int _dowildcard = 0;
}

// The arguments as UTF-16, split by the runtime's own parser, so that quoting works as it
// always has. The narrow arguments would have passed through the ANSI code page, which
// swaps letters it lacks for look-alikes (Ł for L) and so names another file; inside the
// tool every name is UTF-8 (WTF-8).
int wmain(int argc, wchar_t** wargv) {
    utf8_arguments a;
    read_arguments(argc, wargv, a);
    return tamrik_main(int(a.args.size()), a.argv.data());
}
