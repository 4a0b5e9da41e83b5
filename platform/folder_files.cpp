// folder_files.cpp - which names in a folder the drop target sets, and their order.
#include "folder_files.h"

#include "ascii_case.h"

namespace {

// The rank of a byte in the order: the separator first, then every byte as itself, ASCII
// letters folded when fold is set.
int rank(char c, bool fold) {
    if (c == '\\' || c == '/') return 0;
    return int(static_cast<unsigned char>(fold ? ascii_lower(c) : c)) + 1;
}

// <0, 0 or >0 as a comes before, with or ahead of b.
int compare(std::string_view a, std::string_view b, bool fold) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const int d = rank(a[i], fold) - rank(b[i], fold);
        if (d != 0) return d;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace

bool is_image_name(std::string_view name) {
    for (std::string_view ending : {".tif", ".tiff", ".jpg", ".jpeg", ".png"})
        if (ends_with_without_case(name, ending)) return true;
    return false;
}

bool path_comes_before(std::string_view a, std::string_view b) {
    const int folded = compare(a, b, true);
    if (folded != 0) return folded < 0;
    return compare(a, b, false) < 0;
}

std::string names_in_folder_start(const std::string& folder) {
    if (folder.empty() || folder.back() == '\\' || folder.back() == '/') return folder;
    const bool bare_drive = folder.size() == 2 && folder[1] == ':' && ascii_lower(folder[0]) >= 'a' && ascii_lower(folder[0]) <= 'z';
    return bare_drive ? folder : folder + "\\";
}
