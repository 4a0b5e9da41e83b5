// messages.cpp - every line tamrik and its drop target print, with its text.
#include "messages.h"

#include <cstdio>
#include <string>

#include "platform/message.h"
#include "platform/printable_name.h"
#include "tiff/shown_dpi.h"

namespace {

std::string shown(std::string_view name) {
    return printable_name(name);
}

// A copy's values, each escaped, joined by colons; "-" for one the copy lacks.
std::string shown_values(const held_values& values) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ":";
        text += values[i] ? printable_value(*values[i]) : "-";
    }
    return text;
}

// Enough of a list's entry to find it in the list, not a page of it: its first bytes, and
// "..." when there is more.
constexpr size_t shown_entry_bytes = 64;

std::string shown_entry(std::string_view held) {
    if (held.size() <= shown_entry_bytes) return shown(held);
    size_t cut = shown_entry_bytes;
    // Not inside a UTF-8 sequence, whose other bytes would show as stray ones; names that are
    // not UTF-8 are cut where they are.
    while (cut > shown_entry_bytes - 3 && (uint8_t(held[cut]) & 0xC0) == 0x80) --cut;
    if ((uint8_t(held[cut]) & 0xC0) == 0x80) cut = shown_entry_bytes;
    return shown(held.substr(0, cut)) + "...";
}

// The dpi= field of a file whose resolution was not read.
const std::string unread_dpi = "dpi=?";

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

void say_nameless_entry(std::string_view list_name, bool nul_separated, uint64_t number,
                        const char* problem, std::string_view held) {
    print_message("tamrik: %s: %s %llu %s: %s\n", shown(list_name).c_str(), nul_separated ? "name" : "line",
                  static_cast<unsigned long long>(number), problem, shown_entry(held).c_str());
}

}  // namespace

// The version and the holder come from the build, which keeps them in one place.
#define TAMRIK_BANNER \
    "tamrik Version " TAMRIK_VERSION " for Win32 Copyright (C) " TAMRIK_YEAR " " TAMRIK_HOLDER

void say_usage() {
    print_message("%s",
                  TAMRIK_BANNER
                  "\n"
                  "usage : tamrik -d n -f filename\n"
                  "   -d : n dpi(default 300)\n"
                  "   -f : filename\n");
}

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
    // A problem may quote the file (an XMP name, an ImageJ unit): its control bytes escaped.
    print_message("tamrik: %s: %s; file left unchanged\n", shown(name).c_str(), printable_text(problem).c_str());
}

void say_still_locked(const char* name, int seconds) {
    print_message("tamrik: %s: still locked by another program after %d seconds; file left unchanged\n",
                  shown(name).c_str(), seconds);
}

void say_still_leased(const char* name, int seconds) {
    print_message("tamrik: %s: still under another program's lease after %d seconds; file left unchanged\n",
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
    const char* verdict = result != rewrite_result::ok                       ? "not-set"
                          : plan.patches.empty() && plan.grown.bytes.empty() ? "already-set"
                                                                             : "would-set";
    std::string line = shown(name) + "\t" + verdict;
    const page_report none = report_of_page(1);
    const page_report& first = plan.pages.empty() ? none : plan.pages[0];
    for (const std::string* v : {&first.x, &first.y, &first.unit}) line += "\t" + shown(*v);
    // No first directory was read: the file is no TIFF, or not one this run reads.
    line += "\t" + (plan.pages.empty() ? unread_dpi : dpi_field(first));
    if (scope == rewrite_scope::every_copy) {
        for (const page_report& p : plan.pages) {
            if (p.page > 1)
                line += "\tpage=" + std::to_string(p.page) + ":" + shown(p.x) + ":" + shown(p.y) + ":" +
                        shown(p.unit);
            if (!p.density_key.empty()) line += "\t" + p.density_key + "=" + shown_values(p.density);
            if (!p.photoshop.empty()) line += "\tphotoshop=" + shown_values(p.photoshop);
            if (!p.xmp.empty()) line += "\txmp=" + shown_values(p.xmp);
        }
    }
    print_report_line(line);
}

void report_unread(std::string_view name) {
    print_report_line(shown(name) + "\tnot-set\t-\t-\t-\t" + unread_dpi);
}

void say_report_lost(int error) {
    print_message("tamrik: cannot write the report: %s\n", error_text(error).c_str());
}

void say_list_unreadable(std::string_view list_name, int error) {
    print_message("tamrik: %s: cannot read the list: %s\n", shown(list_name).c_str(), error_text(error).c_str());
}

void say_entry_has_nul(std::string_view list_name, bool nul_separated, uint64_t number, std::string_view held) {
    say_nameless_entry(list_name, nul_separated, number,
                       "holds a NUL byte, which no file name can; nothing opened", held);
}

void say_entry_too_long(std::string_view list_name, bool nul_separated, uint64_t number, std::string_view held) {
    say_nameless_entry(list_name, nul_separated, number, "is longer than any path; nothing opened", held);
}

void report_unread_entry(std::string_view held) {
    print_report_line(shown_entry(held) + "\tnot-set\t-\t-\t-\t" + unread_dpi);
}

void say_line_names_two_files(std::string_view name, unsigned code_page) {
    print_message("tamrik: %s: the list's line names two files, as UTF-8 and in code page %u\n",
                  shown(name).c_str(), code_page);
}

void say_summary(const tally& t) {
    print_message("tamrik: %llu set, %llu not set\n", t.set, t.not_set);
}

bool keep_progress_line() {
    return start_status_line();
}

std::string progress_text(const tally& t, int64_t elapsed_ns) {
    const unsigned long long done = t.set + t.not_set;
    const double per_second = elapsed_ns > 0 ? double(done) * 1e9 / double(elapsed_ns) : 0.0;
    // Whole files a second, but tenths where a slow share would show 0.
    char rate[32];
    std::snprintf(rate, sizeof rate, per_second < 9.95 ? "%.1f" : "%.0f", per_second);
    return "tamrik: " + std::to_string(done) + " done, " + std::to_string(t.not_set) + " not set, " + rate +
           " files/s";
}

void say_progress(const tally& t, int64_t elapsed_ns) {
    show_status_line(progress_text(t, elapsed_ns));
}

void erase_progress_line() {
    end_status_line();
}

namespace {

// "300 dpi", "204 x 196 dpi", "118 dots per centimetre".
std::string resolution_text(const target_resolution& r) {
    std::string text = std::to_string(long{r.x});
    if (r.y != r.x) text += " x " + std::to_string(long{r.y});
    return text + " " + unit_words(r.unit);
}

}  // namespace

void say_what_the_drop_target_does(std::string_view program_name, const target_resolution& resolution) {
    print_message("%s sets the resolution recorded in TIFF, JPEG and PNG files to %s, in place.\n",
                  shown(program_name).c_str(), resolution_text(resolution).c_str());
    print_message(
        "Drop TIFF, JPEG or PNG files or folders on it, or put it in Send To (shell:sendto) and send "
        "them to it.\n");
    print_message(
        "The number at the end of its name is the resolution: "
        "a copy renamed tamrik-drop-600.exe sets 600.\n");
}

void say_set_to(std::string_view name, const target_resolution& resolution) {
    print_message("tamrik: %s: set to %s\n", shown(name).c_str(), resolution_text(resolution).c_str());
}

void say_no_image_in_folder(std::string_view folder) {
    print_message("tamrik: %s: no TIFF, JPEG or PNG file in this folder\n", shown(folder).c_str());
}

void say_folder_unreadable(std::string_view folder) {
    print_message("tamrik: %s: cannot read this folder\n", shown(folder).c_str());
}

void say_press_any_key() {
    print_message("Press any key to close this window.\n");
}
