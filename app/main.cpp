// main.cpp - tamrik: sets the resolution recorded in a TIFF file, in place.
#include "exit_status.h"
#include "list_run.h"
#include "options.h"
#include "startup.h"
#include "usage.h"
#include "tiff/set_resolution.h"

#ifdef _WIN32
#include <string>
#include <vector>

#include "tiff/windows_names.h"

// The C runtime's start-up would otherwise expand '*' and '?' in the arguments into file
// names before main sees them; tamrik takes every argument literally.
extern "C" {
int _dowildcard = 0;
}
#endif

namespace {

int run(int argc, const char* const* argv) {
    // Without the null device in place of a closed descriptor, nothing can be run safely;
    // there is nowhere to say so either.
    const process_start start = prepare_process();
    if (!start.ready) return exit_failed;
    const command_line cl = read_options(argc, argv);
    if (cl.action != action::rewrite) {
        print_usage();
        return cl.action == action::help ? exit_ok : exit_usage;
    }
    if (cl.has_list) return rewrite_listed(cl, start.stdin_closed);
    return exit_status_for(set_resolution(cl.file_name.c_str(), cl.resolution));
}

}  // namespace

#ifdef _WIN32

// The arguments as UTF-16, split by the runtime's own parser, so that quoting works as it
// always has. The narrow arguments would have passed through the ANSI code page, which
// swaps letters it lacks for look-alikes (Ł for L) and so names another file; inside the
// tool every name is UTF-8.
int wmain(int argc, wchar_t** wargv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc && wargv[i] != nullptr; ++i) args.push_back(utf8_from_wide(wargv[i]));
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return run(int(args.size()), argv.data());
}

#else

int main(int argc, char** argv) {
    return run(argc, argv);
}

#endif
