// messages.h - every line tamrik prints, each with its text in messages.cpp.
#pragma once

#include <string_view>

#include "rewrite_request.h"
#include "tiff/rewrite_plan.h"
#include "tiff/rewrite_result.h"

// One file's lines, on standard error. A name is shown with its control bytes escaped.

// The three fixed texts, which scripts match: alone in a one-file run, after
// "tamrik: NAME: " in a run over a list.
void say_cant_open(const char* name, message_form form);
void say_not_little_endian(const char* name, message_form form);
void say_not_found(const char* name, message_form form);

// The file was refused before any byte was written: damaged or unsupported (problem says
// how), locked too long, or changed while it was read.
void say_left_unchanged(const char* name, const char* problem);
void say_still_locked(const char* name, int seconds);
void say_changed(const char* name);

// A read, or a write or a close, failed: error is the error number it met, or short_read.
void say_cannot_read(const char* name, int error);
void say_cannot_write(const char* name, int error);

// The dry run's report, one line a file on standard output.

// A file that was read: its name, the verdict, what the first directory holds and, with
// every_copy, every other place and its value.
void report_read(const char* name, rewrite_result result, const rewrite_plan& plan, rewrite_scope scope);
// What could not be read as a file: the name, not-set, and no values.
void report_unread(std::string_view name);
