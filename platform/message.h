// message.h - one line on standard error, as the user's console or log can show it.
#pragma once

#include <string>

// printf-style; the text is UTF-8 (names arrive as UTF-8 on Windows too). On Windows a
// console gets it through WriteConsoleW, so that every letter of a name shows as typed; a
// file or a pipe gets it in the ANSI code page, as Windows programs write there, with '?'
// for a letter the code page cannot hold. Elsewhere the bytes go out as they are.
void print_message(const char* format, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// One line of a report on standard output, in one write call, converted as messages are.
void print_report_line(const std::string& line);
