// message.cpp - writes a message line to standard error.
#include "message.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#ifdef _WIN32
#include <windows.h>

#include "windows_names.h"
#else
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

std::string formatted(const char* format, va_list args) {
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    std::string text(n > 0 ? size_t(n) + 1 : 1, '\0');
    if (n > 0) std::vsnprintf(&text[0], text.size(), format, again);
    va_end(again);
    text.resize(n > 0 ? size_t(n) : 0);
    return text;
}

#ifndef _WIN32
// strerror_r comes in two forms, told apart by what they return.
[[maybe_unused]] const char* text_of_strerror_r(const char* gnu_text, const char*) {
    return gnu_text;
}
[[maybe_unused]] const char* text_of_strerror_r(int, const char* filled) {
    return filled;
}
#endif

}  // namespace

namespace {

// A line goes out in one write call: runs that share a log (xargs -P) then never mix their
// lines, which a stream's formatted output, written piece by piece, would. A line that
// cannot be written (the reader went away) is lost; the run goes on.
void write_line(int which, const std::string& text) {
#ifdef _WIN32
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
#else
    for (size_t done = 0; done < text.size();) {
        const ssize_t r = write(which, text.data() + done, text.size() - done);
        if (r < 0 && errno == EINTR) continue;
        // A log that another program made non-blocking is full for now, not gone.
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd writable{which, POLLOUT, 0};
            if (poll(&writable, 1, -1) >= 0 || errno == EINTR) continue;
        }
        if (r <= 0) return;
        done += size_t(r);
    }
#endif
}

}  // namespace

namespace {

thread_local message_capture* capture = nullptr;

void put_line(bool to_stdout, std::string text) {
    if (capture != nullptr)
        capture->push_back({to_stdout, std::move(text)});
    else
        write_line(to_stdout ? 1 : 2, text);
}

}  // namespace

void print_message(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = formatted(format, args);
    va_end(args);
    put_line(false, std::move(text));
}

void print_report_line(const std::string& line) {
    put_line(true, line + "\n");
}

void capture_messages(message_capture* into) {
    capture = into;
}

void write_captured(const message_capture& lines) {
    for (const captured_line& l : lines) write_line(l.to_stdout ? 1 : 2, l.text);
}

std::string error_text(int error) {
#ifdef _WIN32
    // The C runtime keeps the text in a buffer of the calling thread's own.
    return std::strerror(error);
#else
    char buf[256];
    // The GNU form returns the text, which may or may not be in buf; the XSI form fills buf.
    return text_of_strerror_r(strerror_r(error, buf, sizeof buf), buf);
#endif
}
