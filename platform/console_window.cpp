// console_window.cpp - the console's processes and a key pressed in it.
#include "console_window.h"

#ifdef _WIN32

#include <windows.h>

unsigned processes_on_console() {
    // The count is returned whole even when the list does not fit; only 1 or more matters.
    DWORD ids[2];
    return unsigned(GetConsoleProcessList(ids, 2));
}

void wait_for_key() {
    // The window's keyboard, not standard input, which may be a file.
    const HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE) return;
    // A key pressed while the files were being set must not close the window unread.
    FlushConsoleInputBuffer(in);
    INPUT_RECORD record;
    DWORD got = 0;
    while (ReadConsoleInputW(in, &record, 1, &got) && got == 1)
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) break;
    CloseHandle(in);
}

#endif
