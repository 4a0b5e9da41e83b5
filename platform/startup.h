// startup.h - makes the process safe to patch a file in, before anything else runs.
#pragma once

struct process_start {
    bool ready;         // false: nothing may be opened
    bool stdin_closed;  // standard input was closed at start; the null device stands in
};

// Keeps descriptors 0, 1 and 2 open, so that the file tamrik opens can never become one of
// them and receive its messages, and turns a file-size limit and a reader of standard error
// that went away into errors instead of signals that end the run.
process_start prepare_process();
