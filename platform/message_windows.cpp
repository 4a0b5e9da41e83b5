// message_windows.cpp - a line to the console as UTF-16, or to a file or a pipe: a message
// in the ANSI code page, a report line in UTF-8, each with CRLF line ends.
#include "message.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "message_system.h"
#include "windows_names.h"

namespace {

// The C runtime's number for what a write to a file or a pipe met, for its text.
int error_of_write(DWORD error) {
    switch (error) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return EPIPE;
    default:
        return EIO;
    }
}

}  // namespace

int write_line(int which, const std::string& text) {
    const HANDLE out = GetStdHandle(which == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    // Started without the stream, as a POSIX run is with the null device in its place.
    if (out == INVALID_HANDLE_VALUE || out == nullptr) return 0;
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(out, &mode)) {
        const std::wstring wide = wide_from_utf8(text);
        const bool shown = WriteConsoleW(out, wide.data(), DWORD(wide.size()), &written, nullptr) != 0;
        return shown ? 0 : error_of_write(GetLastError());
    }
    // A message goes out in the ANSI code page, as Windows programs write to a log; a report
    // in UTF-8, without a byte-order mark, so that every name in it reads back as itself
    // and the report reads back as a list. A text stream on Windows ends its lines with CRLF.
    std::string crlf;
    for (const char c : which == 1 ? text : ansi_from_utf8(text)) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    for (size_t done = 0; done < crlf.size(); done += written) {
        if (!WriteFile(out, crlf.data() + done, DWORD(crlf.size() - done), &written, nullptr))
            return error_of_write(GetLastError());
        if (written == 0) return EIO;
    }
    return 0;
}

bool is_terminal(int which) {
    const HANDLE out = GetStdHandle(which == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    return out != INVALID_HANDLE_VALUE && out != nullptr && GetConsoleMode(out, &mode) != 0;
}

// The width of the screen buffer, where the console wraps a line, not that of the window.
int terminal_columns(int which) {
    const HANDLE out = GetStdHandle(which == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (out == INVALID_HANDLE_VALUE || out == nullptr || !GetConsoleScreenBufferInfo(out, &info)) return 0;
    return info.dwSize.X > 0 ? int(info.dwSize.X) : 0;
}

std::string error_text(int error) {
    // The C runtime keeps the text in a buffer of the calling thread's own.
    return std::strerror(error);
}
