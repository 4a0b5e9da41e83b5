// name_list.cpp - splits a list into names, a chunk at a time.
#include "name_list.h"

#include <cerrno>
#include <cstring>

#include "platform/list_file.h"
#include "platform/wtf8.h"

namespace {

constexpr size_t chunk_size = 64 * 1024;

// Reads more of the list after what the chunk holds; false at the end of the list or on an
// error (errno set, at_end not).
bool refill(name_list& list) {
    if (list.before_read != nullptr) list.before_read(list.before_read_context);
    if (list.begin == list.end) list.begin = list.end = 0;
    const long got = list.read(list.context, list.chunk.data() + list.end, list.chunk.size() - list.end);
    if (got <= 0) {
        if (got == 0) list.at_end = true;
        return false;
    }
    list.end += size_t(got);
    return true;
}

// Whether the bytes so far may still grow into a byte-order mark.
bool may_be_mark(const char* p, size_t n) {
    const bool utf8 = std::memcmp(p, "\xEF\xBB\xBF", n < 3 ? n : 3) == 0;
    const bool utf16 = lists_may_be_utf16 && std::memcmp(p, "\xFF\xFE", n < 2 ? n : 2) == 0;
    return utf8 || utf16;
}

// Drops a byte-order mark at the very start: UTF-8's, and UTF-16LE's where lists may be
// UTF-16, which also says how the rest is to be read. The mark may come in pieces, as a pipe
// hands bytes over, so bytes are gathered while they may still be one, and no longer: a
// first name of one letter is not held back. Where names are bytes, a NUL-separated list
// has no encoding to declare, and a name may begin with the mark's bytes.
bool skip_mark(name_list& list) {
    if (list.separator == list_separator::nul && !lists_may_be_utf16) return true;
    while (list.end - list.begin < 3 && !list.at_end &&
           may_be_mark(list.chunk.data() + list.begin, list.end - list.begin))
        if (!refill(list) && !list.at_end) return false;
    const char* p = list.chunk.data() + list.begin;
    const size_t n = list.end - list.begin;
    if (n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) {
        list.begin += 3;
        list.marked = true;
    } else if (lists_may_be_utf16 && n >= 2 && std::memcmp(p, "\xFF\xFE", 2) == 0) {
        list.begin += 2;
        list.utf16 = true;
        list.marked = true;
    }
    return true;
}

size_t unit_bytes(const name_list& list) {
    return list.utf16 ? 2 : 1;
}

// The most bytes the longest name takes in the list's encoding: in UTF-16, two a unit.
size_t name_bytes(const name_list& list) {
    return list.utf16 ? 2 * (max_name_bytes / 3) : max_name_bytes;
}

// What raw keeps of an entry: a name's worth, and room for the CR of a CRLF line end, which
// only the end of the line tells from a CR inside the name.
size_t kept_bytes(const name_list& list) {
    return name_bytes(list) + (list.separator == list_separator::line ? unit_bytes(list) : 0);
}

void keep(name_list& list, const char* p, size_t n) {
    const size_t room = kept_bytes(list) - list.raw.size();
    if (n > room) {
        list.overflow = true;
        n = room;
    }
    list.raw.append(p, n);
}

// Moves the bytes of the current entry from the chunk to raw, up to its separator, which is
// taken but not kept; true when the entry ended in this chunk.
bool take_entry(name_list& list) {
    if (!list.utf16) {
        const char stop = list.separator == list_separator::line ? '\n' : '\0';
        const char* from = list.chunk.data() + list.begin;
        const size_t available = list.end - list.begin;
        const void* found = std::memchr(from, stop, available);
        const size_t n = found == nullptr ? available : size_t(static_cast<const char*>(found) - from);
        if (stop != '\0' && std::memchr(from, '\0', n) != nullptr) list.has_nul = true;
        keep(list, from, n);
        const size_t taken = n + (found != nullptr ? 1 : 0);
        list.begin += taken;
        list.taken += taken;
        return found != nullptr;
    }
    // UTF-16LE, a unit at a time; a unit may be split over two chunks.
    const unsigned stop = list.separator == list_separator::line ? 0x0A : 0;
    while (list.begin < list.end) {
        const char b = list.chunk[list.begin++];
        ++list.taken;
        if (!list.odd_byte) {
            list.low_byte = b;
            list.odd_byte = true;
            continue;
        }
        list.odd_byte = false;
        const unsigned unit = unsigned(uint8_t(list.low_byte)) | unsigned(uint8_t(b)) << 8;
        if (unit == stop) return true;
        if (unit == 0) list.has_nul = true;
        const char pair[2] = {list.low_byte, b};
        keep(list, pair, 2);
    }
    return false;
}

bool ends_with_cr(const name_list& list) {
    const std::string& raw = list.raw;
    if (list.utf16) return raw.size() >= 2 && raw[raw.size() - 2] == '\r' && raw.back() == '\0';
    return !raw.empty() && raw.back() == '\r';
}

std::string wtf8_from_utf16le(const std::string& bytes) {
    std::u16string wide(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = char16_t(uint8_t(bytes[2 * i]) | uint8_t(bytes[2 * i + 1]) << 8);
    return wtf8_from_utf16(wide);
}

// The entry's bytes as the tool carries names.
void convert(name_list& list, list_entry& entry) {
    if (list.utf16) {
        entry.name = wtf8_from_utf16le(list.raw);
        entry.code_page_reading.clear();
        entry.code_page = 0;
        return;
    }
    line_reading r = read_line_bytes(list.raw, list.marked);
    entry.name = std::move(r.name);
    entry.code_page_reading = std::move(r.code_page_reading);
    entry.code_page = r.code_page;
}

// Trims what the reading kept beyond the name: a CRLF's CR, and a byte or unit past a
// name's worth, which makes the entry too long.
void trim_entry(name_list& list) {
    if (list.separator == list_separator::line && !list.overflow && ends_with_cr(list))
        list.raw.resize(list.raw.size() - unit_bytes(list));
    if (list.raw.size() > name_bytes(list)) {
        list.raw.resize(name_bytes(list));
        list.overflow = true;
    }
}

// Allocates, and changes nothing of the list: memory that runs out here leaves the entry as
// it was for the next call.
next_name_outcome finish_entry(name_list& list, list_entry& entry) {
    const bool too_long = list.overflow;
    convert(list, entry);
    entry.number = list.number;
    if (list.has_nul) return next_name_outcome::has_nul;
    if (max_name_units != 0 && !too_long && utf16_from_wtf8(entry.name).size() > max_name_units)
        return next_name_outcome::too_long;
    if (too_long) return next_name_outcome::too_long;
    return next_name_outcome::name;
}

void start_entry(name_list& list) {
    list.raw.clear();
    list.taken = 0;
    list.overflow = false;
    list.has_nul = false;
    list.odd_byte = false;
}

}  // namespace

void start_name_list(list_read_fn read, void* context, list_separator separator, name_list& list) {
    list.read = read;
    list.context = context;
    list.before_read = nullptr;
    list.before_read_context = nullptr;
    list.separator = separator;
    list.utf16 = false;
    list.marked = false;
    list.started = false;
    list.at_end = false;
    list.chunk.assign(chunk_size, '\0');
    list.begin = list.end = 0;
    list.number = 0;
    list.read_whole = false;
    start_entry(list);
}

bool open_name_list(const char* name, list_separator separator, name_list& list) {
    list.fd = open_list_file(name);
    if (list.fd < 0) return false;
    start_name_list(read_list_file, &list.fd, separator, list);
    return true;
}

next_name_outcome next_name(name_list& list, list_entry& entry) {
    if (!list.started) {
        if (!skip_mark(list)) return next_name_outcome::failed;
        list.started = true;
    }
    for (;;) {
        if (!list.read_whole) {
            start_entry(list);
            bool ended = false;
            while (!ended) {
                if (list.begin == list.end) {
                    if (list.at_end) break;
                    if (!refill(list)) {
                        if (list.at_end) break;
                        return next_name_outcome::failed;
                    }
                }
                ended = take_entry(list);
            }
            if (list.taken == 0) return next_name_outcome::end;
            ++list.number;
            if (list.raw.empty() && !list.has_nul && !list.overflow) continue;
            trim_entry(list);
            list.read_whole = true;
        }
        const next_name_outcome outcome = finish_entry(list, entry);
        list.read_whole = false;
        // A CR alone, the line end of an empty CRLF line, is no name either.
        if (outcome == next_name_outcome::name && entry.name.empty()) continue;
        return outcome;
    }
}

void close_name_list(name_list& list) {
    close_list_file(list.fd);
}
