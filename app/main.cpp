// main.cpp - tamrik: sets the resolution recorded in a TIFF file, in place.
#include "main.h"

#include <cstdlib>

#include "exit_status.h"
#include "list_run.h"
#include "messages.h"
#include "options.h"
#include "rewrite_file.h"
#include "platform/message.h"
#include "platform/startup.h"

namespace {

// A dry run has written no file, so ending it at the line that was lost leaves every file
// as it was; under -j that line is written by whichever thread writes the lines in order,
// and ending the run there keeps what was printed the run on one thread's.
[[noreturn]] void end_run_for_lost_report(int error) {
    say_report_lost(error);
    std::_Exit(exit_failed);
}

}  // namespace

int tamrik_main(int argc, const char* const* argv) {
    // Without the null device in place of a closed descriptor, nothing can be run safely;
    // there is nowhere to say so either.
    const process_start start = prepare_process();
    if (!start.ready) return exit_failed;
    on_lost_report(end_run_for_lost_report);
    const command_line cl = read_options(argc, argv);
    if (cl.action != action::rewrite) {
        say_usage();
        return cl.action == action::help ? exit_ok : exit_usage;
    }
    if (cl.has_list) return rewrite_listed(cl, start.stdin_closed);
    rewrite_request request;
    request.file_name = cl.file_name.c_str();
    request.resolution = target_of(cl);
    request.form = message_form::single;
    request.scope = cl.scope;
    request.missing = cl.missing;
    request.pass = cl.pass;
    return exit_status_for(set_resolution(request));
}
