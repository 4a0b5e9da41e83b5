// run_program.cpp - runs the built program as a process, the way a script does.
#include "run_program.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>

#include "platform/windows_names.h"
#else
#include <sys/wait.h>
#endif

// Runs a program as a child process with empty standard input, sends its standard output and
// standard error to files in a scratch folder, and returns their text with the exit status. On
// Windows, run_tamrik quotes the arguments into one command line and hands it to run_command_line;
// elsewhere it builds a shell command for std::system. Either way the files are read back only
// after the child has ended. A child that could not be started ends in a std::runtime_error, not
// in a status.
static std::string read_text(const std::string& path) {
    const bytes b = read_file(path);
    return std::string(b.begin(), b.end());
}

#ifdef _WIN32

std::string quote_argument(const std::string& s) {
    std::string q = "\"";
    size_t backslashes = 0;
    for (char c : s) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special to the parser only in front of a double quote, so a run is held
        // back until the next character is known. One backslash before a quote is written as
        // three, two for itself and one to escape the quote; before a letter it stays one.
        q.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        q += c;
    }
    q.append(2 * backslashes, '\\');
    return q + "\"";
}

std::string windows_path(const std::string& built) {
    // Built on the Unix side of Wine: its drive Z: is the Unix root.
    std::string path = built;
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

std::string program_under_test() {
    const char* configured = std::getenv("TAMRIK_UNDER_TEST");
    // Returned without quoting, so the variable can hold a command with arguments of its own; a
    // path with spaces in it must bring its own quotes.
    if (configured != nullptr && *configured != '\0') return configured;
    return quote_argument(windows_path(TAMRIK_PROGRAM));
}

std::string drop_program() {
    return windows_path(TAMRIK_DROP_PROGRAM);
}

static HANDLE inheritable_file(const std::string& path, DWORD access, DWORD disposition) {
    // TRUE makes the handle inheritable, without which the child could not use it as a standard
    // stream.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE h = CreateFileW(wide_from_utf8(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + path);
    return h;
}

// The command line goes to the program as UTF-16, as Explorer and every shell of Windows
// hand it over, so that names outside the ANSI code page reach it.
run_result run_command_line(const std::string& command, unsigned long creation_flags,
                            const std::string& folder) {
    const scratch_dir io;
    std::wstring wide_command = wide_from_utf8(command);

    HANDLE in = inheritable_file("NUL", GENERIC_READ, OPEN_EXISTING);
    HANDLE out = inheritable_file(io.file("out"), GENERIC_WRITE, CREATE_ALWAYS);
    HANDLE err = inheritable_file(io.file("err"), GENERIC_WRITE, CREATE_ALWAYS);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const std::wstring wide_folder = wide_from_utf8(folder);
    const wchar_t* in_folder = folder.empty() ? nullptr : wide_folder.c_str();
    // CreateProcessW may write to the command line it is given, hence the modifiable wide_command.
    const BOOL started = CreateProcessW(nullptr, &wide_command[0], nullptr, nullptr, TRUE,
                                        creation_flags, nullptr, in_folder, &startup, &process);
    // The child holds its own inherited handles, so these are closed before the check, on failure
    // too.
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    if (!started) throw std::runtime_error("did not run: " + command);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // A crash code has the top bit set and turns negative here: 0xC0000005 becomes -1073741819.
    return run_result{int(status), read_text(io.file("out")), read_text(io.file("err"))};
}

run_result run_tamrik(const std::vector<std::string>& args, const std::string& prefix) {
    std::string command = prefix.empty() ? program_under_test() : prefix + " " + program_under_test();
    for (const std::string& a : args) command += " " + quote_argument(a);
    return run_command_line(command);
}

#else

std::string shell_quoted(const std::string& s) {
    std::string q = "'";
    // Nothing can be escaped inside single quotes, so each one closes the word, adds \' and opens
    // it again: it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

int run_script(const scratch_dir& dir, const std::string& script) {
    const std::string path = dir.file("script.sh");
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before bash reads it.
    std::ofstream(path) << script;
    const int raw = std::system(("bash " + path).c_str());
    return raw != -1 && WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

std::string slurp(const std::string& path) {
    return read_text(path);
}

std::string program_under_test() {
    const char* configured = std::getenv("TAMRIK_UNDER_TEST");
    if (configured != nullptr && *configured != '\0') return configured;
    return shell_quoted(TAMRIK_PROGRAM);
}

run_result run_tamrik(const std::vector<std::string>& args, const std::string& prefix) {
    const scratch_dir io;
    std::string command = prefix + " " + program_under_test();
    for (const std::string& a : args) command += " " + shell_quoted(a);
    command += " </dev/null >" + shell_quoted(io.file("out")) + " 2>" + shell_quoted(io.file("err"));
    const int raw = std::system(command.c_str());
    // A program that the shell cannot find does not throw: the shell itself exits, with status
    // 127.
    if (raw == -1 || !WIFEXITED(raw)) throw std::runtime_error("did not run: " + command);
    return run_result{WEXITSTATUS(raw), read_text(io.file("out")), read_text(io.file("err"))};
}

std::string under_strace(const std::string& options) {
    return "env ASAN_OPTIONS=detect_leaks=0 strace -f -qq -o /dev/null " + options;
}

#endif

std::string as_stderr_text(const std::string& text) {
#ifdef _WIN32
    // Standard error is a text stream on Windows: each "\n" arrives as "\r\n".
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return crlf;
#else
    return text;
#endif
}
