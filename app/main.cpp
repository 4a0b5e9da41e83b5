// main.cpp - tamrik: sets the resolution recorded in a TIFF file, in place.
#include "exit_status.h"
#include "options.h"
#include "startup.h"
#include "usage.h"
#include "tiff/set_resolution.h"

#ifdef _WIN32
// The C runtime's start-up would otherwise expand '*' and '?' in the arguments into file
// names before main sees them; tamrik takes every argument literally.
extern "C" {
int _dowildcard = 0;
}
#endif

int main(int argc, char** argv) {
    // Without the null device in place of a closed descriptor, nothing can be run safely;
    // there is nowhere to say so either.
    if (!prepare_process()) return exit_failed;
    const command_line cl = read_options(argc, argv);
    if (cl.action != action::rewrite) {
        print_usage();
        return cl.action == action::help ? exit_ok : exit_usage;
    }
    return exit_status_for(set_resolution(cl.file_name.c_str(), cl.resolution));
}
