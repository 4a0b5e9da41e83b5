// message_windows.cpp - a line to the console as UTF-16, or to a file or a pipe in the ANSI
// code page with CRLF line ends.
#include "message.h"

#include <windows.h>

#include <cstring>
#include <string>

#include "message_system.h"
#include "windows_names.h"

void write_line(int which, const std::string& text) {
    const HANDLE out = GetStdHandle(which == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    if (out == INVALID_HANDLE_VALUE || out == nullptr) return;
    DWORD mode = 0;
    DWORD written = 0;
    if (GetConsoleMode(out, &mode)) {
        const std::wstring wide = wide_from_utf8(text);
        WriteConsoleW(out, wide.data(), DWORD(wide.size()), &written, nullptr);
        return;
    }
    // A text stream on Windows ends its lines with CRLF.
    std::string crlf;
    for (const char c : ansi_from_utf8(text)) {
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    WriteFile(out, crlf.data(), DWORD(crlf.size()), &written, nullptr);
}

std::string error_text(int error) {
    // The C runtime keeps the text in a buffer of the calling thread's own.
    return std::strerror(error);
}
