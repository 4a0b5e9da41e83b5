// list_run.cpp - patches every file of a list in one process.
#include "list_run.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "exit_status.h"
#include "name_list.h"
#include "tiff/message.h"
#include "tiff/printable_name.h"
#include "tiff/set_resolution.h"

namespace {

struct tally {
    unsigned long long set = 0;
    unsigned long long not_set = 0;
};

void report_list(const char* list_name) {
    print_message("tamrik: %s: cannot read the list: %s\n", printable_name(list_name).c_str(),
                  std::strerror(errno));
}

void count(tally& t, rewrite_result result) {
    if (exit_status_for(result) == exit_ok)
        ++t.set;
    else
        ++t.not_set;
}

}  // namespace

int rewrite_listed(const command_line& cl) {
    tally t;
    if (cl.has_file)
        count(t, set_resolution(cl.file_name.c_str(), cl.resolution, message_form::named));

    bool list_read = true;
    name_list list{};
    if (!open_name_list(cl.list_name.c_str(), list)) {
        report_list(cl.list_name.c_str());
        list_read = false;
    } else {
        // One name at a time: nothing of a file outlives its turn but the count.
        std::string name;
        for (;;) {
            const next_name_outcome next = next_name(list, name);
            if (next == next_name_outcome::end) break;
            if (next == next_name_outcome::failed) {
                report_list(cl.list_name.c_str());
                list_read = false;
                break;
            }
            count(t, set_resolution(name.c_str(), cl.resolution, message_form::named));
        }
        close_name_list(list);
    }
    print_message("tamrik: %llu set, %llu not set\n", t.set, t.not_set);
    return t.not_set == 0 && list_read ? exit_ok : exit_failed;
}
