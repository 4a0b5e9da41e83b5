// message_system.h - what each system's message output (message_posix.cpp,
// message_windows.cpp) gives the part that is the same on both (message.cpp).
#pragma once

#include <string>

// A line goes out in one write call: runs that share a log (xargs -P) then never mix their
// lines, which a stream's formatted output, written piece by piece, would. which is 1 for
// standard output, 2 for standard error. 0, or the error number of a write that failed (the
// reader went away, the disk is full), the line then lost or cut short.
int write_line(int which, const std::string& text);

// Whether the stream (1 standard output, 2 standard error) is a terminal or a console, where
// a line can be drawn over.
bool is_terminal(int which);

// The columns of the terminal or console the stream is, 0 where it tells none.
int terminal_columns(int which);
