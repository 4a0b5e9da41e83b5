// messages.h - every line tamrik and its drop target print, each with its text in
// messages.cpp, in the order a run meets them. Names are shown with their control bytes
// escaped (printable_name.h); lines go out through print_message, one write call a line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "rewrite_request.h"
#include "tally.h"
#include "tiff/rewrite_plan.h"
#include "tiff/rewrite_result.h"

// The banner and the usage, on standard error: a wrong command line, -h and -?.
void say_usage();

// One file's lines, on standard error.

// The three fixed texts, which scripts match: alone in a one-file run, after
// "tamrik: NAME: " in a run over a list.
void say_cant_open(const char* name, message_form form);
void say_not_little_endian(const char* name, message_form form);
void say_not_found(const char* name, message_form form);

// The file was refused before any byte was written: damaged or unsupported (problem, the
// decision's own text, says how), locked or leased too long, or changed while it was read.
void say_left_unchanged(const char* name, const char* problem);
void say_still_locked(const char* name, int seconds);
void say_still_leased(const char* name, int seconds);
void say_changed(const char* name);

// A read, or a write or a close, failed: error is the error number it met, or short_read.
void say_cannot_read(const char* name, int error);
void say_cannot_write(const char* name, int error);

// The dry run's report, one tab-separated line a file on standard output.

// A file that was read: its name, the verdict, what the first directory holds and, with
// every_copy, every other place and its value.
void report_read(const char* name, rewrite_result result, const rewrite_plan& plan, rewrite_scope scope);
// A name that did not open: the name, not-set, and no values.
void report_unread(std::string_view name);
// A report line could not be written: error is the error number the write met.
void say_report_lost(int error);

// A list's lines, after its name or the entry's.

// The list could not be opened, or a read of it failed.
void say_list_unreadable(std::string_view list_name, int error);
// An entry that names no file: where it is (its line, or with -0 its place among the
// names) and what it holds, cut to its first bytes.
void say_entry_has_nul(std::string_view list_name, bool nul_separated, uint64_t number, std::string_view held);
void say_entry_too_long(std::string_view list_name, bool nul_separated, uint64_t number, std::string_view held);
// The dry run's line for such an entry, which shows it as the message does.
void report_unread_entry(std::string_view held);
// Windows: both readings of a line exist, as UTF-8 and in the code page.
void say_line_names_two_files(std::string_view name, unsigned code_page);

// The last line of a run over many files, which scripts read: "tamrik: N set, M not set".
void say_summary(const tally& t);

// The status line of a run over many files whose standard error is a terminal, kept below
// its other lines: "tamrik: 1200 done, 3 not set, 412 files/s". keep_progress_line is false,
// and no status line is ever drawn, where standard error is a file or a pipe; it is called
// before any worker starts, and erase_progress_line, before the summary, after they stop.
bool keep_progress_line();
std::string progress_text(const tally& t, int64_t elapsed_ns);
void say_progress(const tally& t, int64_t elapsed_ns);
void erase_progress_line();

// The drop target's lines.

// Started with no file: what it does, in the window Explorer opened for it.
void say_what_the_drop_target_does(std::string_view program_name, const target_resolution& resolution);
// A file that was set, which a window that shows nothing else would leave unsaid.
void say_set_to(std::string_view name, const target_resolution& resolution);
// A dropped folder in which no file, in it or below it, has a TIFF, JPEG or PNG name.
void say_no_image_in_folder(std::string_view folder);
// A folder, dropped or below a dropped one, whose entries could not be listed.
void say_folder_unreadable(std::string_view folder);
void say_press_any_key();
