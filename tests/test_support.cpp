// test_support.cpp - scratch files and runs of the built program for the tests.
#include "test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace fs = std::filesystem;

// mkdtemp replaces the six X's inside the string it is given, so it needs a writable buffer, and
// pattern holds the real name only after the call. The directory starts out open to its owner
// alone, which is why the permissions are widened afterwards.
scratch_dir::scratch_dir() {
    std::string pattern = (fs::temp_directory_path() / "tamrik-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
    // Others must reach into it when a test drops its privileges.
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
}

scratch_dir::~scratch_dir() {
    // Passing an error code keeps remove_all from throwing out of the destructor; what cannot be
    // removed stays behind silently.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

void write_file(const std::string& path, const bytes& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string& path) {
    std::error_code ignored;
    // The link itself is examined, not its target, so a dangling symbolic link counts as existing.
    return fs::exists(fs::symlink_status(path, ignored));
}

static std::string shell_quote(const std::string& s) {
    std::string q = "'";
    // A single quote cannot be escaped inside single quotes, so the quoting closes, adds an
    // escaped quote and reopens: a'b becomes 'a'\''b'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

static std::string read_text(const std::string& path) {
    const bytes b = read_file(path);
    return std::string(b.begin(), b.end());
}

std::string program_under_test() {
    const char* configured = std::getenv("TAMRIK_UNDER_TEST");
    // Returned unquoted, so the variable may hold a command with its own arguments; an empty value
    // counts as unset.
    if (configured != nullptr && *configured != '\0') return configured;
    return shell_quote(TAMRIK_PROGRAM);
}

// The prefix goes into the command as raw shell text, so its caller must quote it. Both output
// files are read before io goes out of scope and removes them.
run_result run_tamrik(const std::vector<std::string>& args, const std::string& prefix) {
    const scratch_dir io;
    std::string command = prefix + " " + program_under_test();
    for (const std::string& a : args) command += " " + shell_quote(a);
    command += " </dev/null >" + shell_quote(io.file("out")) + " 2>" + shell_quote(io.file("err"));
    const int raw = std::system(command.c_str());
    // A nonzero exit is a result, not an error: a program the shell cannot find comes back as
    // status 127.
    if (raw == -1 || !WIFEXITED(raw)) throw std::runtime_error("did not run: " + command);
    return run_result{WEXITSTATUS(raw), read_text(io.file("out")), read_text(io.file("err"))};
}
