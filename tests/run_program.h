// run_program.h - runs the built program as a process, the way a script does.
#pragma once

#include <string>
#include <vector>

#include "test_files.h"

struct run_result {
    int status;
    std::string out;
    std::string err;
};

// The program under test, as a command prefix: TAMRIK_UNDER_TEST when set (so the same
// cases can run against another build), else the tamrik that this tree built.
std::string program_under_test();

// Runs "prefix program args..." with each argument passed as given, standard input empty.
run_result run_tamrik(const std::vector<std::string>& args, const std::string& prefix = "");

#ifdef _WIN32
// A path of the build tree as the Windows side sees it: Z: and backslashes under Wine.
std::string windows_path(const std::string& built);

// The drop target that this tree built, as a Windows path.
std::string drop_program();

// s as one argument of a command line, which the C runtime's parser gives back unchanged.
std::string quote_argument(const std::string& s);

// Runs a whole command line, quoted as the caller chose, standard input empty; with
// CREATE_NEW_CONSOLE in creation_flags, in a console of its own, as Explorer starts a
// console program; in the folder given, or the tests' own when it is empty.
run_result run_command_line(const std::string& command_line, unsigned long creation_flags = 0,
                            const std::string& folder = "");
#else
// Runs a bash script written to the scratch folder; its exit status, or -1.
int run_script(const scratch_dir& dir, const std::string& script);

// A file's bytes as text.
std::string slurp(const std::string& path);

// s as one word of a shell command.
std::string shell_quoted(const std::string& s);

// A command prefix that runs the program under strace with these options (fault injection,
// delays) and throws strace's own output away. LeakSanitizer cannot run under ptrace, so a
// sanitized build is told not to look for leaks there.
std::string under_strace(const std::string& options);
#endif

// What a program's text on standard error looks like to the caller on this platform.
std::string as_stderr_text(const std::string& text);
