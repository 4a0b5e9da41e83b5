// list_run.cpp - patches every file of a list in one process.
#include "list_run.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "exit_status.h"
#include "name_list.h"
#include "platform/file_access.h"
#include "platform/message.h"
#include "platform/printable_name.h"
#include "tiff/set_resolution.h"

namespace {

struct tally {
    unsigned long long set = 0;
    unsigned long long not_set = 0;
};

void report_list(const char* list_name, int error) {
    print_message("tamrik: %s: cannot read the list: %s\n", printable_name(list_name).c_str(),
                  std::strerror(error));
}

void count(tally& t, rewrite_result result) {
    if (exit_status_for(result) == exit_ok)
        ++t.set;
    else
        ++t.not_set;
}

// Enough of a refused entry to find it in the list, not a page of it.
constexpr size_t shown_bytes = 64;

std::string shown_entry(const std::string& name) {
    if (name.size() <= shown_bytes) return printable_name(name);
    size_t cut = shown_bytes;
    // Not inside a UTF-8 sequence, whose other bytes would show as stray ones; names that are
    // not UTF-8 are cut where they are.
    while (cut > shown_bytes - 3 && (uint8_t(name[cut]) & 0xC0) == 0x80) --cut;
    if ((uint8_t(name[cut]) & 0xC0) == 0x80) cut = shown_bytes;
    return printable_name(name.substr(0, cut)) + "...";
}

void report_entry(const command_line& cl, const list_entry& entry, const char* problem) {
    print_message("tamrik: %s: %s %llu %s: %s\n", printable_name(cl.list_name).c_str(),
                  cl.nul_separated ? "name" : "line", static_cast<unsigned long long>(entry.number),
                  problem, shown_entry(entry.name).c_str());
    // A dry run's report has a line for every entry, so that it lines up with the list.
    if (cl.pass == rewrite_pass::dry_run) report_unread(shown_entry(entry.name));
}

// A line that is valid UTF-8 and also the console's code page may mean either name; the
// disk says which, and when it holds both, neither is patched.
rewrite_result rewrite_entry(const command_line& cl, const list_entry& entry) {
    const std::string* name = &entry.name;
    if (!entry.code_page_reading.empty()) {
        const bool as_utf8 = name_exists(entry.name.c_str());
        const bool as_code_page = name_exists(entry.code_page_reading.c_str());
        if (as_utf8 && as_code_page) {
            print_message("tamrik: %s: the list's line names two files, as UTF-8 and in code page %u\n",
                          printable_name(entry.name).c_str(), entry.code_page);
            if (cl.pass == rewrite_pass::dry_run) report_unread(printable_name(entry.name));
            return rewrite_result::cant_open;
        }
        if (as_code_page) name = &entry.code_page_reading;
    }
    return set_resolution(name->c_str(), cl.resolution, message_form::named, cl.scope, cl.pass);
}

}  // namespace

int rewrite_listed(const command_line& cl, bool stdin_closed) {
    tally t;
    if (cl.has_file)
        count(t, set_resolution(cl.file_name.c_str(), cl.resolution, message_form::named, cl.scope, cl.pass));

    bool list_read = true;
    name_list list{};
    const list_separator separator = cl.nul_separated ? list_separator::nul : list_separator::line;
    if (cl.list_name == "-" && stdin_closed) {
        // The null device stands in for it; reading that would look like an empty list, and
        // a pipeline whose producer never ran would look as if it had worked.
        report_list(cl.list_name.c_str(), EBADF);
        list_read = false;
    } else if (!open_name_list(cl.list_name.c_str(), separator, list)) {
        report_list(cl.list_name.c_str(), errno);
        list_read = false;
    } else {
        // One name at a time: nothing of a file outlives its turn but the count.
        list_entry entry;
        for (bool more = true; more;) {
            switch (next_name(list, entry)) {
            case next_name_outcome::name:
                count(t, rewrite_entry(cl, entry));
                break;
            case next_name_outcome::has_nul:
                report_entry(cl, entry, "holds a NUL byte, which no file name can; nothing opened");
                ++t.not_set;
                break;
            case next_name_outcome::too_long:
                report_entry(cl, entry, "is longer than any path; nothing opened");
                ++t.not_set;
                break;
            case next_name_outcome::end:
                more = false;
                break;
            case next_name_outcome::failed:
                report_list(cl.list_name.c_str(), errno);
                list_read = false;
                more = false;
                break;
            }
        }
        close_name_list(list);
    }
    print_message("tamrik: %llu set, %llu not set\n", t.set, t.not_set);
    return t.not_set == 0 && list_read ? exit_ok : exit_failed;
}
