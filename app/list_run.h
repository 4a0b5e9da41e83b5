// list_run.h - a run over many files: the -f file, if any, then every name of the -l list.
#pragma once

#include "options.h"

// Each file is handled exactly as a run with -f alone would handle it, with its messages
// after its name, and one summary line at the end. An entry of the list that names no file
// (a NUL byte in a line, longer than any path, two files at once) gets a message of its own
// and counts as not set. The exit status: exit_ok when every file was set, exit_failed when
// one was not or the list could not be read. stdin_closed: standard input was closed at
// start, so "-" is a list that cannot be read.
int rewrite_listed(const command_line& cl, bool stdin_closed);
