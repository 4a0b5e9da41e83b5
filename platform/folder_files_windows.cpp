// folder_files_windows.cpp - the walk of a dropped folder, with the wide calls, so that
// every name found is the file's own, whatever the code page holds.
#include "folder_files.h"

#include <windows.h>

#include <algorithm>

#include "windows_names.h"

namespace {

// Lists one folder: its image files go to items, its subfolders to to_list. False when the
// listing failed or stopped before its end.
bool list_folder(const std::string& folder, std::vector<folder_item>& items,
                 std::vector<std::string>& to_list) {
    const std::string prefix = names_in_folder_start(folder);
    WIN32_FIND_DATAW found;
    // "*" and the match on the long name: a pattern such as "*.tif" would also match the
    // 8.3 names Windows makes for other files (a.tiff~ has one ending in .TIF).
    const HANDLE h = FindFirstFileW(path_to_open(prefix + "*").c_str(), &found);
    // A drive's root lists no "." or "..", so an empty one finds nothing at all.
    if (h == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::string path = prefix + utf8_from_wide(name);
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) to_list.push_back(path);
        } else if (is_image_name(path)) {
            items.push_back({path, false});
        }
    } while (FindNextFileW(h, &found));
    const bool whole = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(h);
    return whole;
}

}  // namespace

bool is_folder(const std::string& name) {
    const DWORD attributes = GetFileAttributesW(path_to_open(name).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<folder_item> files_in_folder(const std::string& folder) {
    std::vector<folder_item> items;
    // A list of folders still to read rather than a recursion: a tree as deep as a path
    // allows costs no stack.
    std::vector<std::string> to_list = {folder};
    while (!to_list.empty()) {
        const std::string next = to_list.back();
        to_list.pop_back();
        if (!list_folder(next, items, to_list)) items.push_back({next, true});
    }
    std::stable_sort(items.begin(), items.end(), [](const folder_item& a, const folder_item& b) {
        return path_comes_before(a.path, b.path);
    });
    return items;
}
