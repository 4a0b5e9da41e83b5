// startup_windows.cpp - nothing to prepare on Windows.
#include "startup.h"

// The C runtime keeps descriptors 0 to 2 for the standard streams even when the process was
// started without them, and Windows has neither signal.
process_start prepare_process() {
    return {true, false};
}
