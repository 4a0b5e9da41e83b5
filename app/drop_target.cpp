// drop_target.cpp - the drop target's resolution from its name, and when it waits.
#include "drop_target.h"

#include "options.h"

namespace {

bool ends_with_exe(const std::string& name) {
    static const char exe[] = ".exe";
    if (name.size() < 4) return false;
    for (size_t i = 0; i < 4; ++i) {
        char c = name[name.size() - 4 + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != exe[i]) return false;
    }
    return true;
}

}  // namespace

std::string program_file_name(const std::string& program_path) {
    const size_t folder_end = program_path.find_last_of("\\/:");
    return folder_end == std::string::npos ? program_path : program_path.substr(folder_end + 1);
}

int32_t resolution_in_program_name(const std::string& program_path) {
    std::string name = program_file_name(program_path);
    if (ends_with_exe(name)) name.resize(name.size() - 4);
    size_t first_digit = name.size();
    while (first_digit > 0 && name[first_digit - 1] >= '0' && name[first_digit - 1] <= '9')
        --first_digit;
    // Past INT32_MAX the rewrite would read the number as negative.
    int64_t value = 0;
    for (size_t i = first_digit; i < name.size(); ++i) {
        value = value * 10 + (name[i] - '0');
        if (value > INT32_MAX) return default_resolution;
    }
    return value > 0 ? int32_t(value) : default_resolution;
}

bool waits_for_key(unsigned processes_on_console) {
    return processes_on_console == 1;
}
