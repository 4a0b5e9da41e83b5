// main.cpp - tamrik: sets the resolution recorded in a TIFF file, in place.
#include "main.h"

#include "exit_status.h"
#include "list_run.h"
#include "messages.h"
#include "options.h"
#include "rewrite_file.h"
#include "platform/startup.h"

int tamrik_main(int argc, const char* const* argv) {
    // Without the null device in place of a closed descriptor, nothing can be run safely;
    // there is nowhere to say so either.
    const process_start start = prepare_process();
    if (!start.ready) return exit_failed;
    const command_line cl = read_options(argc, argv);
    if (cl.action != action::rewrite) {
        say_usage();
        return cl.action == action::help ? exit_ok : exit_usage;
    }
    if (cl.has_list) return rewrite_listed(cl, start.stdin_closed);
    rewrite_request request;
    request.file_name = cl.file_name.c_str();
    request.resolution = cl.resolution;
    request.form = message_form::single;
    request.scope = cl.scope;
    request.pass = cl.pass;
    return exit_status_for(set_resolution(request));
}
