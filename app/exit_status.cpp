// exit_status.cpp - maps what the rewrite met to what a script sees.
#include "exit_status.h"

int exit_status_for(rewrite_result result) {
    // No default: -Wswitch names any outcome that is added and not mapped here.
    switch (result) {
    case rewrite_result::ok:
        return exit_ok;
    case rewrite_result::not_found:
    case rewrite_result::cant_open:
    case rewrite_result::locked:
    case rewrite_result::leased:
    case rewrite_result::not_little_endian:
    case rewrite_result::damaged:
    case rewrite_result::changed:
    case rewrite_result::io_error:
        return exit_failed;
    }
    return exit_failed;
}
