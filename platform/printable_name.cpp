// printable_name.cpp - escapes what a message or a report must not show as it is.
#include "printable_name.h"

namespace {

#ifdef _WIN32
constexpr bool backslash_in_names = false;
#else
constexpr bool backslash_in_names = true;
#endif

// The characters to escape beyond the control characters, which escaped writes out whatever these
// two say.
struct escapes {
    bool backslash;
    bool colon;
};

std::string escaped(std::string_view text, escapes also) {
    static const char hex[] = "0123456789abcdef";
    static const char upper_hex[] = "0123456789ABCDEF";
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Unsigned, since a plain char may be signed: a byte from 0x80 up would then be negative
        // and fail the c >= 0x20 test.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // After the last byte this is 0, outside 80 to 9F, so a C2 that ends the text is copied as
        // it is.
        const unsigned char next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            // A terminal that reads UTF-8 takes U+009B for CSI, as it takes ESC [.
            shown += "\\u00";
            shown += upper_hex[next >> 4];
            shown += upper_hex[next & 0xF];
            ++i;
        } else if ((c == '\\' && also.backslash) || (c == ':' && also.colon)) {
            // Tested before the printable range, which would take both characters unescaped.
            shown += '\\';
            shown += char(c);
        } else if (c >= 0x20 && c != 0x7F) {
            shown += char(c);
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else {
            shown += "\\x";
            shown += hex[c >> 4];
            shown += hex[c & 0xF];
        }
    }
    return shown;
}

}  // namespace

std::string printable_text(std::string_view text) {
    return escaped(text, {false, false});
}

std::string printable_name(std::string_view name) {
    return escaped(name, {backslash_in_names, false});
}

std::string printable_value(std::string_view value) {
    // Tested here because escaped leaves a hyphen alone.
    if (value == "-") return "\\x2D";
    return escaped(value, {true, true});
}
