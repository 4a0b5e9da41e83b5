// drop_main.h - the drop target, from the files dropped on it to its exit status.
#pragma once

#include <string>

// argv holds argc names in the tool's own form (WTF-8), then a null: the program, then every
// file, each taken as a name even when it begins with '-'. program_path is the program's own
// file, whose name holds the resolution (see drop_target.h).
int drop_main(int argc, const char* const* argv, const std::string& program_path);
