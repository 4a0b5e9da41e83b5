// startup.h - makes the process safe to patch a file in, before anything else runs.
#pragma once

// Keeps descriptors 0, 1 and 2 open, so that the file tamrik opens can never become one of
// them and receive its messages, and turns a file-size limit into an error instead of a
// signal that ends the run. False when that could not be done; nothing may be opened then.
bool prepare_process();
