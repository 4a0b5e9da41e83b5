// name_list.h - the file names of a list, one per line or NUL-separated, read as a stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/list_file.h"

// Where the list's bytes come from: like read(2), the number of bytes, 0 at the end, or -1
// with errno set. It waits for data that has not arrived yet.
using list_read_fn = long (*)(void* context, char* buf, size_t n);

enum class list_separator {
    line,  // LF or CRLF ends a name; a NUL byte in a line makes it no name
    nul,   // a NUL byte ends a name and nothing is stripped: CR and LF are part of it
};

// One chunk of the list is held at a time, and at most one name's worth of a line: a list
// of ten million names, or a line of a gigabyte, costs what a list of ten costs.
struct name_list {
    list_read_fn read;
    void* context;
    // Called before each read, which may wait for the writer of a pipe: a run that holds
    // names back to hand them out together hands them out first. Null for none.
    void (*before_read)(void* context);
    void* before_read_context;
    int fd;
    list_separator separator;
    bool utf16;   // Windows: UTF-16LE, as its byte-order mark said
    bool marked;  // a byte-order mark declared the encoding
    bool started;
    bool at_end;
    std::vector<char> chunk;
    size_t begin;
    size_t end;
    // The entry being read.
    std::string raw;  // its bytes, at most a name's worth (and a CR)
    uint64_t taken;   // how many bytes it has had, its separator included
    bool overflow;    // it had more bytes than raw keeps
    bool has_nul;     // it holds a NUL byte (a NUL unit in UTF-16)
    bool odd_byte;    // UTF-16: the low byte of a unit is waiting for its high byte
    char low_byte;
    uint64_t number;  // the entries seen so far, empty ones included
    bool read_whole;  // raw holds the whole entry, which is yet to be given out
};

// "-" is standard input. False, with errno set, when the list cannot be opened.
bool open_name_list(const char* name, list_separator separator, name_list& list);

// The same over any source of bytes, for the tests.
void start_name_list(list_read_fn read, void* context, list_separator separator, name_list& list);

enum class next_name_outcome {
    name,      // the next name is in the entry
    has_nul,   // a line held a NUL byte: no name; the entry shows what it held
    too_long,  // longer than any path: no name; the entry holds its first bytes
    end,       // the list is done
    failed,    // a read failed; errno says why
};

struct list_entry {
    std::string name;
    uint64_t number;  // its line, or its place among NUL-separated names, counted from 1
    // Windows: a line with no byte-order mark that is valid UTF-8 and reads as another name
    // in the console's code page holds that reading here, and the code page; else empty.
    std::string code_page_reading;
    unsigned code_page;
};

// The next name, exactly as its entry has it: no spaces trimmed, no wildcards expanded, and
// empty entries skipped. Memory that runs out while the entry is turned into a name (a
// std::bad_alloc) leaves it whole: the next call gives it out. A UTF-8 byte-order mark at the start is dropped, however the bytes
// arrive. Names are bytes on POSIX systems. On Windows they come out as UTF-8 (WTF-8): a
// list may be UTF-8, or UTF-16LE with its mark (as PowerShell writes), and a line that is
// not valid UTF-8 is read in the console's code page (as dir /b > list.txt writes).
next_name_outcome next_name(name_list& list, list_entry& entry);

void close_name_list(name_list& list);
