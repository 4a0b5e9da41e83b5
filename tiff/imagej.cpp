// imagej.cpp - finds the unit= line of an ImageJ description.
#include "imagej.h"

#include <cstring>

namespace {

bool is_blank(uint8_t b) {
    return b == ' ' || b == '\t' || b == '\r';
}

// What a message may show of the unit: a few printable ASCII bytes.
std::string shown(const uint8_t* p, size_t n) {
    constexpr size_t most = 32;
    std::string s;
    for (size_t i = 0; i < n && i < most; ++i) s += p[i] >= 0x20 && p[i] < 0x7F ? char(p[i]) : '?';
    if (n > most) s += "...";
    return s;
}

}  // namespace

std::string imagej_foreign_unit(const uint8_t* text, size_t size, density_unit set) {
    if (size < imagej_mark_size || std::memcmp(text, imagej_mark, imagej_mark_size) != 0) return {};
    static const char key[] = "unit=";
    const size_t key_size = sizeof key - 1;
    // The description is NUL-terminated ASCII; what follows a NUL is no part of it.
    const void* nul = std::memchr(text, 0, size);
    const size_t end = nul != nullptr ? size_t(static_cast<const uint8_t*>(nul) - text) : size;
    for (size_t line = 0; line < end;) {
        const void* newline = std::memchr(text + line, '\n', end - line);
        const size_t line_end = newline != nullptr ? size_t(static_cast<const uint8_t*>(newline) - text) : end;
        if (line_end - line >= key_size && std::memcmp(text + line, key, key_size) == 0) {
            size_t begin = line + key_size;
            size_t stop = line_end;
            while (begin < stop && is_blank(text[begin])) ++begin;
            while (stop > begin && is_blank(text[stop - 1])) --stop;
            const std::string unit(reinterpret_cast<const char*>(text + begin), stop - begin);
            if (unit.empty()) return {};
            if (set == density_unit::inch && (unit == "inch" || unit == "inches")) return {};
            if (set == density_unit::centimetre && (unit == "cm" || unit == "centimeter" || unit == "centimetre"))
                return {};
            return shown(text + begin, stop - begin);
        }
        line = line_end + 1;
    }
    return {};
}
