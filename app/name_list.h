// name_list.h - the file names of a list, one per line, read as a stream.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// One chunk of the list is held at a time, and one name: a list of ten million names costs
// what a list of ten costs.
struct name_list {
    int fd;
    bool is_stdin;
    bool utf16;  // Windows: UTF-16LE, as its byte-order mark said
    bool started;
    bool at_end;
    std::vector<char> chunk;
    size_t begin;
    size_t end;
    std::string raw;  // the bytes of the line being read
};

// "-" is standard input. False, with errno set, when the list cannot be opened.
bool open_name_list(const char* name, name_list& list);

enum class next_name_outcome {
    name,    // the next name is in name
    end,     // the list is done
    failed,  // a read failed; errno says why
};

// The next name, exactly as its line has it: no spaces trimmed, no wildcards expanded. LF or
// CRLF ends a line, and empty lines are skipped. A UTF-8 byte-order mark at the start is
// dropped. Names are bytes on POSIX systems. On Windows they come out as UTF-8: a list may
// be UTF-8, or UTF-16LE with its mark (as PowerShell writes), and a line that is not valid
// UTF-8 is read in the console's code page (as dir /b > list.txt writes).
next_name_outcome next_name(name_list& list, std::string& name);

void close_name_list(name_list& list);
