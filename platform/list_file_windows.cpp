// list_file_windows.cpp - reads a list file or standard input as bytes, and reads a line as
// a name: UTF-8, or the console's code page.
#include "list_file.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstring>

#include "windows_names.h"

int open_list_file(const char* name) {
    if (std::strcmp(name, "-") == 0) {
        _setmode(0, _O_BINARY);
        return 0;
    }
    return _wsopen(path_to_open(name).c_str(), _O_RDONLY | _O_BINARY, _SH_DENYNO, 0);
}

long read_list_file(void* context, char* buf, size_t n) {
    return _read(*static_cast<int*>(context), buf, unsigned(n));
}

void close_list_file(int fd) {
    if (fd != 0) _close(fd);
}

namespace {

// What dir /b > list.txt writes: the console's output code page, or the OEM one where there
// is no console.
unsigned list_code_page() {
    const UINT cp = GetConsoleOutputCP();
    return cp != 0 ? cp : GetOEMCP();
}

}  // namespace

line_reading read_line_bytes(const std::string& raw, bool marked) {
    const unsigned cp = list_code_page();
    if (!is_utf8(raw)) return {utf8_from_code_page(raw, cp), {}, 0};
    line_reading r{raw, {}, 0};
    // Bytes that are valid UTF-8 may still be a code page's text (ﾃｽ in 932 is C3 BD, which
    // is ý in UTF-8); only a mark says which the list is, and the caller then asks the disk.
    if (!marked) {
        std::string other = utf8_from_code_page(raw, cp);
        if (other != r.name) {
            r.code_page_reading = std::move(other);
            r.code_page = cp;
        }
    }
    return r;
}
