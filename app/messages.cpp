// messages.cpp - every line tamrik prints, with its text, in the order a run meets them.
#include "messages.h"

#include <string>

#include "platform/message.h"
#include "platform/printable_name.h"

namespace {

std::string shown(std::string_view name) {
    return printable_name(name);
}

void say_fixed(const char* name, const char* text, message_form form) {
    if (form == message_form::named)
        print_message("tamrik: %s: %s\n", shown(name).c_str(), text);
    else
        print_message("%s\n", text);
}

// The system's text for an error number, or what a read that found the file short met.
std::string reason(int error) {
    return error == short_read ? "the file ended before its size" : error_text(error);
}

}  // namespace

void say_cant_open(const char* name, message_form form) {
    if (form == message_form::named)
        print_message("tamrik: %s: Can't open\n", shown(name).c_str());
    else
        print_message("Can't open %s\n", shown(name).c_str());
}

void say_not_little_endian(const char* name, message_form form) {
    say_fixed(name, "Unsupported MM format TIFF", form);
}

void say_not_found(const char* name, message_form form) {
    say_fixed(name, "Not found  Resolusion TAG", form);
}

void say_left_unchanged(const char* name, const char* problem) {
    print_message("tamrik: %s: %s; file left unchanged\n", shown(name).c_str(), problem);
}

void say_still_locked(const char* name, int seconds) {
    print_message("tamrik: %s: still locked by another program after %d seconds; file left unchanged\n",
                  shown(name).c_str(), seconds);
}

void say_changed(const char* name) {
    say_left_unchanged(name, "changed while being read");
}

void say_cannot_read(const char* name, int error) {
    print_message("tamrik: %s: cannot read: %s\n", shown(name).c_str(), reason(error).c_str());
}

void say_cannot_write(const char* name, int error) {
    print_message("tamrik: %s: cannot write: %s\n", shown(name).c_str(), reason(error).c_str());
}

void report_read(const char* name, rewrite_result result, const rewrite_plan& plan, rewrite_scope scope) {
    const char* verdict = result != rewrite_result::ok ? "not-set"
                          : plan.patches.empty()       ? "already-set"
                                                       : "would-set";
    std::string line = shown(name) + "\t" + verdict;
    const page_report none = report_of_page(1);
    const page_report& first = plan.pages.empty() ? none : plan.pages[0];
    for (const std::string* v : {&first.x, &first.y, &first.unit}) line += "\t" + shown(*v);
    if (scope == rewrite_scope::every_copy) {
        for (const page_report& p : plan.pages) {
            if (p.page > 1)
                line += "\tpage=" + std::to_string(p.page) + ":" + shown(p.x) + ":" + shown(p.y) + ":" +
                        shown(p.unit);
            if (!p.photoshop.empty()) line += "\tphotoshop=" + shown(p.photoshop);
            if (!p.xmp.empty()) line += "\txmp=" + shown(p.xmp);
        }
    }
    print_report_line(line);
}

void report_unread(std::string_view name) {
    print_report_line(shown(name) + "\tnot-set\t-\t-\t-");
}
