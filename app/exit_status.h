// exit_status.h - the process exit statuses, named once.
#pragma once

#include "tiff/rewrite_result.h"

constexpr int exit_ok = 0;      // resolution set, or help asked for
constexpr int exit_failed = 1;  // the file was not given its resolution
constexpr int exit_usage = 2;   // the command line was incomplete or wrong

int exit_status_for(rewrite_result result);
