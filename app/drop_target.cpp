// drop_target.cpp - the drop target's resolution from its name, and when it waits.
#include "drop_target.h"

#include "options.h"
#include "platform/ascii_case.h"

namespace {

// Where the digits that end at end begin.
size_t digits_from(const std::string& name, size_t end) {
    while (end > 0 && name[end - 1] >= '0' && name[end - 1] <= '9') --end;
    return end;
}

// The digits of [begin, end) as a resolution; 0 for none, for 0, and past INT32_MAX, where
// the rewrite would read the number as negative.
int32_t number_in(const std::string& name, size_t begin, size_t end) {
    int64_t value = 0;
    for (size_t i = begin; i < end; ++i) {
        value = value * 10 + (name[i] - '0');
        if (value > INT32_MAX) return 0;
    }
    return int32_t(value);
}

}  // namespace

std::string program_file_name(const std::string& program_path) {
    const size_t folder_end = program_path.find_last_of("\\/:");
    return folder_end == std::string::npos ? program_path : program_path.substr(folder_end + 1);
}

target_resolution resolution_in_program_name(const std::string& program_path) {
    std::string name = program_file_name(program_path);
    if (ends_with_without_case(name, ".exe")) name.resize(name.size() - 4);
    size_t end = name.size();
    const bool centimetres = ends_with_without_case(name, "cm");
    if (centimetres) end -= 2;
    const size_t down_from = digits_from(name, end);
    const int32_t down = number_in(name, down_from, end);
    size_t from = down_from;
    int32_t across = down;
    if (down_from > 1 && ascii_lower(name[down_from - 1]) == 'x' && digits_from(name, down_from - 1) < down_from - 1) {
        from = digits_from(name, down_from - 1);
        across = number_in(name, from, down_from - 1);
    }
    const bool pair = from != down_from;
    // The pair and centimetres stand alone after the last '-'; any other name is read as it
    // always was, by the number at its very end.
    if ((pair || centimetres) && from > 0 && name[from - 1] == '-' && across > 0 && down > 0)
        return {across, down, centimetres ? density_unit::centimetre : density_unit::inch};
    const int32_t number = number_in(name, digits_from(name, name.size()), name.size());
    return per_inch(number > 0 ? number : default_resolution);
}

bool waits_for_key(unsigned processes_on_console) {
    return processes_on_console == 1;
}
