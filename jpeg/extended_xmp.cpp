// extended_xmp.cpp - looks for the tiff namespace's resolution properties in an extended
// XMP packet.
#include "extended_xmp.h"

#include <cstring>
#include <set>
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

}  // namespace

// Each name is looked for once: a packet may bind thousands of prefixes, and a search of the
// whole text for each of them would cost the prefixes times its length. An occurrence counts
// where the name ends there, and where it follows "<" with the default namespace bound, or a
// bound prefix whole (no name byte before it) and a colon.
bool extended_xmp_names_resolution(const std::string& text) {
    const std::vector<std::string> bound = tiff_prefixes(text);
    const std::set<std::string> prefixes(bound.begin(), bound.end());
    if (prefixes.empty()) return false;
    for (const char* name : resolution_names) {
        const size_t size = std::strlen(name);
        for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
            if (at == 0 || (at + size < text.size() && is_name_byte(text[at + size]))) continue;
            if (text[at - 1] == '<' && prefixes.count("") != 0) return true;
            if (text[at - 1] != ':') continue;
            // The prefix ends at the colon; the name before another occurrence's colon ends
            // there, so these scans cover the text once.
            size_t begin = at - 1;
            while (begin > 0 && is_name_byte(text[begin - 1])) --begin;
            if (prefixes.count(text.substr(begin, at - 1 - begin)) != 0) return true;
        }
    }
    return false;
}
