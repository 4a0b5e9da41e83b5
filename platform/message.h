// message.h - one line on standard error, as the user's console or log can show it.
#pragma once

#include <string>
#include <vector>

// printf-style; the text is UTF-8 (names arrive as UTF-8 on Windows too). On Windows a
// console gets it through WriteConsoleW, so that every letter of a name shows as typed; a
// file or a pipe gets it in the ANSI code page, as Windows programs write there, with '?'
// for a letter the code page cannot hold. Elsewhere the bytes go out as they are.
void print_message(const char* format, ...)
#ifdef __GNUC__
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// One line of a report on standard output, in one write call. On Windows a console gets it
// as it gets a message, and a file or a pipe in UTF-8 without a byte-order mark, not in the
// ANSI code page, so that every name reads back as itself.
void print_report_line(const std::string& line);

// What to do when a line of the report cannot be written (a full disk, a reader that went
// away): a script takes a report cut short for one that says everything. Called with the
// error number the write met, on the thread that wrote the line, when it is written or
// when the lines captured with it are; it does not return. Set before any other thread
// starts. Without one, such a line is lost, as a message is.
using lost_report_handler = void (*)(int error);
void on_lost_report(lost_report_handler handler);

// The lines a thread printed while it was capturing: standard error's (1 false) and
// standard output's, in the order printed.
struct captured_line {
    bool to_stdout;
    std::string text;
};
using message_capture = std::vector<captured_line>;

// While into is set, this thread's lines are kept there instead of written, so that a run
// over many files on many threads can write each file's lines in the list's order. Null
// writes again.
void capture_messages(message_capture* into);

// Writes the lines as they would have been written when printed, one write call a line.
void write_captured(const message_capture& lines);

// A status line kept at the bottom of standard error while it is a terminal or a console:
// every line printed meanwhile goes out above it, the line erased, the text written and the
// line drawn again in the one write call of the text, so the two never mix. It is erased
// with a carriage return and spaces, which every terminal and the Windows console take,
// and so must be a single line of plain ASCII, shorter than the terminal is wide.
//
// start_status_line: false, and nothing ever drawn, when standard error is not a terminal
// (a file, a pipe, a log). Called before any other thread starts, and end_status_line, which
// erases the line, after they have stopped. show_status_line replaces the line's text.
bool start_status_line();
void show_status_line(const std::string& text);
void end_status_line();

// strerror's text, which may be asked for on any thread.
std::string error_text(int error);
