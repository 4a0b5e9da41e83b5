// name_list.cpp - splits a list file into names, a chunk at a time.
#include "name_list.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include "tiff/windows_names.h"
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr size_t chunk_size = 64 * 1024;

#ifdef _WIN32

int open_list_file(const char* name) {
    return _wsopen(path_to_open(name).c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO, 0);
}

long read_list(int fd, char* buf, size_t n) {
    return _read(fd, buf, unsigned(n));
}

int close_list(int fd) {
    return _close(fd);
}

// What dir /b > list.txt writes: the console's output code page, or the OEM one where there
// is no console.
unsigned list_code_page() {
    const UINT cp = GetConsoleOutputCP();
    return cp != 0 ? cp : GetOEMCP();
}

std::string utf8_from_utf16le(const std::string& bytes) {
    std::wstring wide(bytes.size() / 2, L'\0');
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = wchar_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    return utf8_from_wide(wide);
}

#else

int open_list_file(const char* name) {
    return open(name, O_RDONLY | O_CLOEXEC);
}

long read_list(int fd, char* buf, size_t n) {
    return long(read(fd, buf, n));
}

int close_list(int fd) {
    return close(fd);
}

#endif

// Reads the next chunk; false at the end of the list or on an error (errno set, at_end not).
bool refill(name_list& list) {
    const long got = read_list(list.fd, list.chunk.data(), list.chunk.size());
    if (got <= 0) {
        if (got == 0) list.at_end = true;
        return false;
    }
    list.begin = 0;
    list.end = size_t(got);
    return true;
}

// Drops a byte-order mark at the very start: UTF-8's anywhere, UTF-16LE's on Windows, where
// it also says how the rest is to be read.
void skip_mark(name_list& list) {
    const char* p = list.chunk.data() + list.begin;
    const size_t n = list.end - list.begin;
    if (n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
        list.begin += 3;
    }
#ifdef _WIN32
    else if (n >= 2 && std::memcmp(p, "\xFF\xFE", 2) == 0) {
        list.begin += 2;
        list.utf16 = true;
    }
#endif
}

// Moves the bytes of the current line from the chunk to raw, up to and with its line feed;
// true when the line ended in this chunk. In UTF-16 a line feed is the pair 0A 00 at an even
// place of the line.
bool take_line(name_list& list) {
    if (!list.utf16) {
        const char* from = list.chunk.data() + list.begin;
        const void* lf = std::memchr(from, '\n', list.end - list.begin);
        const size_t n = lf == nullptr ? list.end - list.begin
                                       : size_t(static_cast<const char*>(lf) - from) + 1;
        list.raw.append(from, n);
        list.begin += n;
        return lf != nullptr;
    }
    while (list.begin < list.end) {
        list.raw.push_back(list.chunk[list.begin++]);
        const size_t n = list.raw.size();
        if (n % 2 == 0 && list.raw[n - 2] == '\n' && list.raw[n - 1] == '\0') return true;
    }
    return false;
}

// The line in raw, without its line feed and carriage return, as a name.
void finish_line(name_list& list, std::string& name) {
    std::string& raw = list.raw;
    const size_t unit = list.utf16 ? 2 : 1;
    for (const char end : {'\n', '\r'})
        if (raw.size() >= unit && raw[raw.size() - unit] == end && (unit == 1 || raw.back() == '\0'))
            raw.resize(raw.size() - unit);
#ifdef _WIN32
    if (list.utf16)
        name = utf8_from_utf16le(raw);
    else if (is_utf8(raw))
        name.assign(raw);
    else
        name = utf8_from_code_page(raw, list_code_page());
#else
    name.assign(raw);
#endif
}

}  // namespace

bool open_name_list(const char* name, name_list& list) {
    list.is_stdin = std::strcmp(name, "-") == 0;
    list.fd = list.is_stdin ? 0 : open_list_file(name);
    if (list.fd < 0) return false;
#ifdef _WIN32
    // Bytes as they are: no CRLF translation and no end at a Ctrl-Z.
    if (list.is_stdin) _setmode(0, _O_BINARY);
#endif
    list.utf16 = false;
    list.started = false;
    list.at_end = false;
    list.chunk.assign(chunk_size, '\0');
    list.begin = list.end = 0;
    list.raw.clear();
    return true;
}

next_name_outcome next_name(name_list& list, std::string& name) {
    for (;;) {
        list.raw.clear();
        bool line_ended = false;
        while (!line_ended) {
            if (list.begin == list.end) {
                if (list.at_end) break;
                if (!refill(list)) {
                    if (list.at_end) break;
                    return next_name_outcome::failed;
                }
                if (!list.started) {
                    list.started = true;
                    skip_mark(list);
                    continue;
                }
            }
            line_ended = take_line(list);
        }
        if (list.raw.empty()) return next_name_outcome::end;
        finish_line(list, name);
        if (!name.empty()) return next_name_outcome::name;
    }
}

void close_name_list(name_list& list) {
    if (!list.is_stdin) close_list(list.fd);
}
