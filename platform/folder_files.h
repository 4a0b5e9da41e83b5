// folder_files.h - the files in a folder and its subfolders that the drop target sets, in
// the order it sets them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Whether a name found in a folder is one the drop target sets: it ends in .tif, .tiff,
// .jpg, .jpeg or .png, in any case. A file dropped by name is set whatever it is called;
// inside a folder the name is all there is to tell an image from a document or a backup.
bool is_image_name(std::string_view name);

// The order of a folder's files: their full paths compared code point by code point (the
// byte order of the tool's 8-bit form), with ASCII letters compared without case, as
// Explorer's listing ignores it, and the folder separator (\ or /) before every other
// character, so that each folder's files stay together, ahead of a sibling folder whose
// name extends it ("a\z.tif" before "a b\a.tif"). Paths equal without case compare as
// their bytes, so the order is total.
bool path_comes_before(std::string_view a, std::string_view b);

// How the names found in a folder begin: the folder's name and one separator, or the bare
// drive itself ("D:"), which names that drive's current folder where D:\ would name its
// root.
std::string names_in_folder_start(const std::string& folder);

#ifdef _WIN32

// What a dropped name is: a folder to walk, or anything else, which is set as a file.
bool is_folder(const std::string& name);

// One item of a folder's walk: an image file to set, or a folder (the dropped one or one
// below it) whose entries could not be listed.
struct folder_item {
    std::string path;  // the dropped folder's name, then \ and the names below it
    bool unreadable_folder = false;
};

// Every image file in folder and its subfolders, and every folder of them that could not
// be listed, sorted by path_comes_before. A subfolder that is a reparse point (a junction,
// a symbolic link, a mount point) is not entered: it may lead back to a folder above it, or
// to another volume that nobody dropped. The dropped folder itself is entered even when it
// is one, since the user named it.
std::vector<folder_item> files_in_folder(const std::string& folder);

#endif
