// drop_main.cpp - tamrik-drop-300: sets every file dropped on it, and every image file in a
// folder dropped on it, as tamrik -a -d 300 -f does.
#include "drop_main.h"

#include <cstdint>
#include <string>
#include <vector>

#include "drop_target.h"
#include "exit_status.h"
#include "messages.h"
#include "rewrite_file.h"
#include "tally.h"
#include "platform/console_window.h"
#include "platform/folder_files.h"
#include "platform/startup.h"

namespace {

// A double-click drops nothing: the window then says what the program is for.
int explain(const std::string& program_path, const target_resolution& resolution) {
    say_what_the_drop_target_does(program_file_name(program_path), resolution);
    return exit_usage;
}

// Every copy of the resolution, as -a sets it: a user who drops a file cannot add options,
// and a reader that takes the resolution from another copy would show the old one.
void set_one(const char* name, const target_resolution& resolution, tally& t) {
    rewrite_request request;
    request.file_name = name;
    request.resolution = resolution;
    request.form = message_form::named;
    request.scope = rewrite_scope::every_copy;
    request.pass = rewrite_pass::real;
    const rewrite_result result = set_resolution(request);
    const bool set = exit_status_for(result) == exit_ok;
    count(t, set);
    if (!set) return;
    // A file that was set says so too: in a window that shows nothing else, silence
    // would look like a run that did nothing.
    say_set_to(name, resolution);
}

// A folder that yields nothing counts as one item not set, so that the summary and the
// status tell of the folder as they would of a file that was not set.
void set_folder(const std::string& folder, const target_resolution& resolution, tally& t) {
    const std::vector<folder_item> items = files_in_folder(folder);
    if (items.empty()) {
        say_no_image_in_folder(folder);
        count(t, false);
    }
    for (const folder_item& item : items) {
        if (item.unreadable_folder) {
            say_folder_unreadable(item.path);
            count(t, false);
        } else {
            set_one(item.path.c_str(), resolution, t);
        }
    }
}

int set_each(int argc, const char* const* argv, const target_resolution& resolution) {
    tally t;
    for (int i = 1; i < argc && argv[i] != nullptr; ++i) {
        if (is_folder(argv[i]))
            set_folder(argv[i], resolution, t);
        else
            set_one(argv[i], resolution, t);
    }
    say_summary(t);
    return t.not_set == 0 ? exit_ok : exit_failed;
}

}  // namespace

int drop_main(int argc, const char* const* argv, const std::string& program_path) {
    const process_start start = prepare_process();
    if (!start.ready) return exit_failed;
    const target_resolution resolution = resolution_in_program_name(program_path);
    const int status =
        argc > 1 ? set_each(argc, argv, resolution) : explain(program_path, resolution);
    if (waits_for_key(processes_on_console())) {
        say_press_any_key();
        wait_for_key();
    }
    return status;
}
