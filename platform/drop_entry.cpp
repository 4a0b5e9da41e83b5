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
    std::vector<std::string> args;
    for (int i = 0; i < argc && wargv[i] != nullptr; ++i) args.push_back(utf8_from_wide(wargv[i]));
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    std::string path = own_path();
    if (path.empty() && !args.empty()) path = args[0];
    return drop_main(int(args.size()), argv.data(), path);
}
