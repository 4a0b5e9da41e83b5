// wtf8.cpp - UTF-16 to WTF-8 and back.
#include "wtf8.h"

#include <cstdint>

namespace {

bool is_high_surrogate(uint32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}

bool is_low_surrogate(uint32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Writes c in the shortest form, U+0141 as C5 81, without refusing surrogates: 0xD800 becomes ED
// A0 80. Callers keep c at 0x10FFFF or below.
void append_code_point(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | c >> 18);
        out += char(0x80 | (c >> 12 & 0x3F));
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

void append_unit(std::u16string& out, uint32_t c) {
    if (c < 0x10000) {
        out += char16_t(c);
    } else {
        // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten,
        // 0x200, give DE00.
        out += char16_t(0xD800 + ((c - 0x10000) >> 10));
        out += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
}

bool is_continuation(const std::string& s, size_t i) {
    return i < s.size() && (uint8_t(s[i]) & 0xC0) == 0x80;
}

}  // namespace

std::string wtf8_from_utf16(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const uint32_t u = text[i];
        // A high surrogate with no low one after it is written alone, and the next unit is then
        // looked at afresh.
        if (is_high_surrogate(u) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            append_code_point(out, 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00u));
            ++i;
        } else {
            append_code_point(out, u);  // a lone surrogate too, as WTF-8 has it
        }
    }
    return out;
}

std::u16string utf16_from_wtf8(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const uint32_t b = uint8_t(text[i]);
        size_t length = 0;
        uint32_t c = 0;
        uint32_t least = 0;
        if (b < 0x80) {
            length = 1;
            c = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            c = b & 0x1F;
            least = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            c = b & 0x0F;
            least = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            c = b & 0x07;
            least = 0x10000;
        }
        bool whole = length > 0;
        for (size_t k = 1; whole && k < length; ++k) {
            // is_continuation checks the index too, so a sequence cut off by the end of the text
            // is not read past it.
            whole = is_continuation(text, i + k);
            if (whole) c = c << 6 | (uint8_t(text[i + k]) & 0x3F);
        }
        // least turns away overlong forms such as E0 80 80, and the upper bound F4 90 80 80, which
        // would be 0x110000. Surrogates pass, as the round trip needs.
        if (!whole || c < least || c > 0x10FFFF) {
            out += char16_t(0xFFFD);
            // Only one byte is given up, so that a good character right after a broken sequence
            // survives: E2 82 41 gives U+FFFD twice, then A.
            ++i;
            continue;
        }
        append_unit(out, c);
        i += length;
    }
    return out;
}
