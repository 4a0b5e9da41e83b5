// extended_xmp.cpp - looks for the tiff namespace's resolution properties in an extended
// XMP packet.
#include "extended_xmp.h"

#include <vector>

namespace {

constexpr const char* tiff_namespace = "http://ns.adobe.com/tiff/1.0/";
constexpr const char* resolution_names[] = {"XResolution", "YResolution", "ResolutionUnit"};

bool is_name_byte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == '.' || (static_cast<unsigned char>(c) & 0x80) != 0;
}

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

size_t skip_spaces(const std::string& t, size_t at) {
    while (at < t.size() && is_space(t[at])) ++at;
    return at;
}

// The prefixes bound to the tiff namespace, "" for the default one: each xmlns or xmlns:P
// attribute whose quoted value is the namespace.
std::vector<std::string> tiff_prefixes(const std::string& t) {
    std::vector<std::string> prefixes;
    for (size_t at = t.find("xmlns"); at != std::string::npos; at = t.find("xmlns", at + 1)) {
        if (at > 0 && is_name_byte(t[at - 1])) continue;
        size_t p = at + 5;
        std::string prefix;
        if (p < t.size() && t[p] == ':') {
            const size_t begin = ++p;
            while (p < t.size() && is_name_byte(t[p])) ++p;
            prefix = t.substr(begin, p - begin);
            if (prefix.empty()) continue;
        }
        p = skip_spaces(t, p);
        if (p >= t.size() || t[p] != '=') continue;
        p = skip_spaces(t, p + 1);
        if (p >= t.size() || (t[p] != '"' && t[p] != '\'')) continue;
        const size_t end = t.find(t[p], p + 1);
        if (end == std::string::npos) continue;
        if (t.compare(p + 1, end - p - 1, tiff_namespace) == 0) prefixes.push_back(prefix);
    }
    return prefixes;
}

// name, with before it either "prefix:" or, for the default namespace, "<", and no name byte
// before that.
bool names(const std::string& t, const std::string& prefix, const char* name) {
    const std::string wanted = prefix.empty() ? std::string("<") + name : prefix + ":" + name;
    for (size_t at = t.find(wanted); at != std::string::npos; at = t.find(wanted, at + 1)) {
        const bool starts = prefix.empty() || at == 0 || !is_name_byte(t[at - 1]);
        const size_t after = at + wanted.size();
        const bool ends = after >= t.size() || !is_name_byte(t[after]);
        if (starts && ends) return true;
    }
    return false;
}

}  // namespace

bool extended_xmp_names_resolution(const std::string& text) {
    for (const std::string& prefix : tiff_prefixes(text))
        for (const char* name : resolution_names)
            if (names(text, prefix, name)) return true;
    return false;
}
