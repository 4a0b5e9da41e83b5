// console_window.h - whether the console is the program's own window, and a key pressed in it.
#pragma once

#ifdef _WIN32

// How many processes share this console: 1 when Windows opened it for this program alone (a
// drop or a double-click in Explorer), more when it belongs to cmd or a script, 0 when there
// is none.
unsigned processes_on_console();

// Returns once a key is pressed in the console, or at once where there is no console to read.
void wait_for_key();

#endif
