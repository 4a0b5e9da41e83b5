// drop_entry.cpp - where Windows starts the drop target: the dropped files' names, and the
// program's own path, whose name holds the resolution.
#include "app/drop_main.h"

#include <windows.h>

#include <string>
#include <vector>

#include "windows_names.h"

// Explorer hands over names as they are; a '*' or '?' in one is that file's name, not a
// pattern for the C runtime to expand.
extern "C" {
int _dowildcard = 0;
}

namespace {

// The program's own file as Windows started it, whatever its name has become since it was
// built; empty if Windows cannot say.
std::string own_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, &path[0], DWORD(path.size()));
        if (n == 0) return {};
        // A path that filled the buffer may have been cut (XP then leaves it unterminated).
        if (n < path.size()) return utf8_from_wide(path.substr(0, n));
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

}  // namespace

// The names as UTF-16, split by the runtime's own parser, as tamrik's entry takes them.
int wmain(int argc, wchar_t** wargv) {
    utf8_arguments a;
    read_arguments(argc, wargv, a);
    std::string path = own_path();
    if (path.empty() && !a.args.empty()) path = a.args[0];
    return drop_main(int(a.args.size()), a.argv.data(), path);
}
