// ascii_case.h - ASCII letters without case, as Windows compares the names of files: the
// drop target's own name and the names it takes from a folder.
#pragma once

#include <string_view>

inline char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// ending is in lower case.
inline bool ends_with_without_case(std::string_view name, std::string_view ending) {
    if (name.size() < ending.size()) return false;
    const size_t from = name.size() - ending.size();
    for (size_t i = 0; i < ending.size(); ++i)
        if (ascii_lower(name[from + i]) != ending[i]) return false;
    return true;
}
