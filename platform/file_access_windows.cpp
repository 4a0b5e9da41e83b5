// file_access_windows.cpp - the file calls on Windows: wide names, deny-write sharing, the
// C runtime's descriptors.
#include "file_access.h"

#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "file_access_system.h"
#include "file_turns.h"
#include "windows_names.h"

namespace {

using file_offset = __int64;

int64_t time_of(const FILETIME& t) {
    return int64_t(uint64_t{t.dwHighDateTime} << 32 | t.dwLowDateTime);
}

}  // namespace

bool stamp_of(int fd, file_stamp& stamp, bool& regular) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    BY_HANDLE_FILE_INFORMATION info;
    if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &info)) return false;
    // Devices such as NUL or COM1 open like files; only a file on a disk is patched. The
    // read-only attribute counts too, since not every host that runs the program refuses
    // the open for it (Wine run by root does not).
    regular = GetFileType(h) == FILE_TYPE_DISK &&
              !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
    // Windows keeps no change time; the creation time stands in, so that a file put in the
    // place of another shows too.
    stamp = {info.dwVolumeSerialNumber, uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow,
             uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow, time_of(info.ftLastWriteTime),
             time_of(info.ftCreationTime)};
    return true;
}

namespace {

bool seek_to(int fd, uint64_t offset) {
    if (offset > uint64_t(std::numeric_limits<file_offset>::max())) return false;
    return _lseeki64(fd, file_offset(offset), SEEK_SET) == file_offset(offset);
}

// The wide open, so that every name opens as itself: the ANSI one would have the name
// converted to the code page first, with look-alikes for the letters it lacks. Deny-write
// sharing: a file that another program holds open for writing is refused here, and no other
// program may open it for writing until tamrik closes it. Only a file on a disk without the
// read-only attribute is kept (see stamp_of).
int open_shared(const std::wstring& path, bool for_update) {
    return _wsopen(path.c_str(), (for_update ? _O_RDWR : _O_RDONLY) | _O_BINARY, _SH_DENYWR,
                   _S_IREAD | _S_IWRITE);
}

// Which file the name stands for, without reading or writing it: an open for its attributes
// alone meets no sharing violation. False when there is no such file to ask.
bool identity_of(const std::wstring& path, uint64_t& volume, uint64_t& index) {
    const HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    volume = info.dwVolumeSerialNumber;
    index = uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow;
    return known;
}

// The run's own threads have taken their turns at the file before this, so a sharing
// violation that is waited out is another program's.
int open_waiting_out_sharing(const std::wstring& path, bool for_update, sharing_wait sharing) {
    int fd = open_shared(path, for_update);
    const DWORD started = GetTickCount();
    DWORD pause_ms = 1;
    while (fd < 0 && sharing == sharing_wait::wait_out && _doserrno == ERROR_SHARING_VIOLATION &&
           GetTickCount() - started < DWORD(lock_wait_seconds) * 1000) {
        Sleep(pause_ms);
        if (pause_ms < 32) pause_ms *= 2;
        fd = open_shared(path, for_update);
    }
    return fd;
}

}  // namespace

// Readers deny each other nothing, so only an open for update takes its turn. A name that
// comes to stand for another file between the two opens only costs that turn its purpose.
open_outcome open_checked(const char* name, bool for_update, sharing_wait sharing, open_file& f) {
    const std::wstring path = path_to_open(name);
    uint64_t volume = 0;
    uint64_t index = 0;
    const size_t turn = for_update && identity_of(path, volume, index) ? take_turn(volume, index) : 0;
    const int fd = open_waiting_out_sharing(path, for_update, sharing);
    bool regular = false;
    if (fd < 0 || !stamp_of(fd, f.stamp, regular) || !regular) {
        if (fd >= 0) _close(fd);
        give_turn_back(turn);
        return open_outcome::cant_open;
    }
    f.fd = fd;
    f.turn = turn;
    return open_outcome::opened;
}

bool name_exists(const char* name) {
    return GetFileAttributesW(path_to_open(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool read_at(const open_file& f, uint64_t offset, uint8_t* buf, size_t n, size_t& got) {
    got = 0;
    if (!seek_to(f.fd, offset)) return false;
    while (got < n) {
        const size_t ask = n - got < 0x40000000u ? n - got : 0x40000000u;
        const int r = _read(f.fd, buf + got, unsigned(ask));
        if (r < 0) return false;
        if (r == 0) break;
        got += size_t(r);
    }
    return true;
}

bool write_at(const open_file& f, uint64_t offset, const uint8_t* buf, size_t n) {
    if (!seek_to(f.fd, offset)) return false;
    for (size_t done = 0; done < n;) {
        const int r = _write(f.fd, buf + done, unsigned(n - done));
        if (r <= 0) return false;
        done += size_t(r);
    }
    return true;
}

unsigned descriptors_to_spare(unsigned most) {
    return most;
}

// Windows has no file-size limit for a process.
bool within_file_size_limit(uint64_t) {
    return true;
}

// Windows has no call that sets blocks aside without changing the length; a sparse file is
// rare there, and marked as such.
bool reserve_range(const open_file&, uint64_t, uint64_t) {
    return true;
}

// SetFileInformationByHandle came with Vista: it is looked up, so that the exe still starts
// on XP, where no blocks are set aside and the append itself tells.
using set_file_information_call = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);

// The allocation size may run past the end of the file: the blocks are set aside and the
// length stays. A file system that cannot do it says so, and the append then tells.
bool reserve_after_end(const open_file& f, uint64_t end_of_file, uint64_t length) {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const FARPROC found = kernel != nullptr ? GetProcAddress(kernel, "SetFileInformationByHandle") : nullptr;
    if (found == nullptr) return true;
    // Through void (*)(), which converts to and from any function pointer without a warning.
    const auto set_file_information = reinterpret_cast<set_file_information_call>(reinterpret_cast<void (*)()>(found));
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(f.fd));
    FILE_ALLOCATION_INFO info{};
    info.AllocationSize.QuadPart = LONGLONG(end_of_file + length);
    if (set_file_information(h, FileAllocationInfo, &info, sizeof info)) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) {
        errno = ENOSPC;
        return false;
    }
    return true;
}

bool flush_to_disk(const open_file& f) {
    if (FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(f.fd)))) return true;
    errno = EIO;
    return false;
}

// The system's calls, not the C runtime's _chsize_s: XP's msvcrt lacks it, and MinGW's stand-in
// there takes a long, refusing any size past 2 GiB.
bool cut_back(const open_file& f, uint64_t size) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(f.fd));
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(size);
    if (SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && SetEndOfFile(h)) return true;
    errno = EIO;
    return false;
}

bool close_file(open_file& f) {
    const bool closed = _close(f.fd) == 0;
    give_turn_back(f.turn);
    return closed;
}
