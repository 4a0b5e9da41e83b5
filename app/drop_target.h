// drop_target.h - what the drop target takes from its own name and from its console.
#pragma once

#include <cstdint>
#include <string>

#include "tiff/target_resolution.h"

// The file name of the program, without its folder: what Explorer shows and a user renames.
std::string program_file_name(const std::string& program_path);

// The resolution a copy of the drop target sets: the number at the end of its file name,
// less ".exe" in any case (tamrik-drop-600.exe sets 600), so that a renamed copy is another
// resolution with no option to give; after the name's last '-', NxM sets N across and M
// down, and a "cm" after either form (in any case) dots per centimetre
// (tamrik-drop-204x196.exe, tamrik-drop-80x40cm.exe). A name without one, or with 0 or a
// number too large for the rewrite, sets default_resolution per inch.
target_resolution resolution_in_program_name(const std::string& program_path);

// Whether to wait for a key before the end: only when no other process shares the console,
// which is then the window Windows opened for this run, and would close with the lines
// unread. A console shared with cmd or a script stays open; with none (0), nobody reads.
bool waits_for_key(unsigned processes_on_console);
