// printable_name.cpp - escapes the control bytes of a file name for a message.
#include "printable_name.h"

std::string printable_name(std::string_view name) {
    static const char hex[] = "0123456789abcdef";
    std::string shown;
    for (const char byte : name) {
        const unsigned char c = static_cast<unsigned char>(byte);
        if (c >= 0x20 && c != 0x7F) {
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
