// message.cpp - formats a line and writes it, or keeps it while the thread captures its
// lines; each system's writes are in message_posix.cpp and message_windows.cpp.
#include "message.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>

#include "message_system.h"
#include "workers.h"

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

// Off unless standard error is a terminal, so that a run whose messages go to a file or a
// pipe writes them exactly as it would without a status line.
std::atomic<bool> status_on{false};
::mutex status_lock;
// Under status_lock: the text on the terminal now, and where the report goes.
std::string status_text;
bool report_to_terminal = false;

std::string erased(const std::string& shown) {
    return shown.empty() ? std::string() : "\r" + std::string(shown.size(), ' ') + "\r";
}

// A report line on the same terminal goes between the erase and the redraw; both are
// standard error's, so they cannot be one write with it.
int write_below_status(bool to_stdout, const std::string& text) {
    if (!to_stdout) return write_line(2, erased(status_text) + text + status_text);
    if (!report_to_terminal) return write_line(1, text);
    write_line(2, erased(status_text));
    const int error = write_line(1, text);
    write_line(2, status_text);
    return error;
}

// Leaves the line erased and draws it no more; the lock stays, for threads that wait on it.
void drop_status_line() {
    if (!status_on.load()) return;
    lock_mutex(status_lock);
    if (status_on.load()) {
        write_line(2, erased(status_text));
        status_text.clear();
        status_on.store(false);
    }
    unlock_mutex(status_lock);
}

// A message that cannot be written is lost, and the exit status still tells; a report that
// cannot be written is not lost quietly.
void write_out(bool to_stdout, const std::string& text) {
    int error = 0;
    if (status_on.load(std::memory_order_acquire)) {
        lock_mutex(status_lock);
        error = status_on.load() ? write_below_status(to_stdout, text) : write_line(to_stdout ? 1 : 2, text);
        unlock_mutex(status_lock);
    } else {
        error = write_line(to_stdout ? 1 : 2, text);
    }
    if (error != 0 && to_stdout && lost_report != nullptr) {
        // The handler ends the run: the terminal is left as it was found.
        drop_status_line();
        lost_report(error);
    }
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

bool start_status_line() {
    if (!is_terminal(2) || !make_mutex(status_lock)) return false;
    report_to_terminal = is_terminal(1);
    status_text.clear();
    status_on.store(true);
    return true;
}

// A line that reaches the last column wraps, or leaves the cursor waiting to, and the erase
// of "\r" and spaces goes back to the start of its last row only: the line is cut to fit in
// one row short of the width, read anew at each draw, since a window may be resized.
void show_status_line(const std::string& text) {
    if (!status_on.load()) return;
    const int columns = terminal_columns(2);
    const std::string shown = columns > 0 && text.size() >= size_t(columns) ? text.substr(0, size_t(columns) - 1) : text;
    lock_mutex(status_lock);
    if (status_on.load()) {
        write_line(2, erased(status_text) + shown);
        status_text = shown;
    }
    unlock_mutex(status_lock);
}

void end_status_line() {
    drop_status_line();
    destroy_mutex(status_lock);
}
