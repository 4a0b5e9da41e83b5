// list_file.h - the bytes of a list of names, and what a line's bytes name on this system.
#pragma once

#include <cstddef>
#include <string>

#ifdef _WIN32
// A list may be UTF-16LE, as its byte-order mark says (PowerShell writes them so).
constexpr bool lists_may_be_utf16 = true;
// The longest path Windows opens, in UTF-16 units, and the most bytes such a name can take
// in UTF-8 or a code page.
constexpr size_t max_name_units = 32767;
constexpr size_t max_name_bytes = 3 * max_name_units;
#else
constexpr bool lists_may_be_utf16 = false;
constexpr size_t max_name_units = 0;  // names are bytes, and bytes are what is counted
// PATH_MAX: no longer name can open.
constexpr size_t max_name_bytes = 4096;
#endif

// "-" is standard input, as bytes (on Windows: no CRLF translation, no end at a Ctrl-Z).
// -1 with errno set when the list cannot be opened.
int open_list_file(const char* name);

// Like read(2) on the descriptor that context points at; a descriptor that another program
// made non-blocking is waited on while it is empty for now, instead of ending the list.
long read_list_file(void* context, char* buf, size_t n);

// Standard input stays open.
void close_list_file(int fd);

struct line_reading {
    std::string name;
    // Windows: the line also reads as this other name in the console's code page; else empty.
    std::string code_page_reading;
    unsigned code_page;
};

// A line's bytes as a name. POSIX systems: the bytes. Windows: UTF-8 when the bytes are, or
// the console's code page when not (as dir /b > list.txt writes); a line without a
// byte-order mark (marked false) that is valid UTF-8 gets its code-page reading as well.
line_reading read_line_bytes(const std::string& raw, bool marked);
