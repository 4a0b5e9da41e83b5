// message.cpp - formats a line and writes it, or keeps it while the thread captures its
// lines; each system's writes are in message_posix.cpp and message_windows.cpp.
#include "message.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

#include "message_system.h"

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

thread_local message_capture* capture = nullptr;

// Set before any worker starts, and read by whichever thread writes a report line.
lost_report_handler lost_report = nullptr;

// A message that cannot be written is lost, and the exit status still tells; a report that
// cannot be written is not lost quietly.
void write_out(bool to_stdout, const std::string& text) {
    const int error = write_line(to_stdout ? 1 : 2, text);
    if (error != 0 && to_stdout && lost_report != nullptr) lost_report(error);
}

void put_line(bool to_stdout, std::string text) {
    if (capture != nullptr)
        capture->push_back({to_stdout, std::move(text)});
    else
        write_out(to_stdout, text);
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
    for (const captured_line& l : lines) write_out(l.to_stdout, l.text);
}

void on_lost_report(lost_report_handler handler) {
    lost_report = handler;
}
