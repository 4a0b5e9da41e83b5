// options.cpp - reads -d, -y, -c, -f, -l, -0, -a, -n, -g and -j from the argument vector.
#include "options.h"

namespace {

bool is_space(char c) {
    // Only the C locale's white space: a byte from 0x80 up is never space, whatever the
    // console's code page.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// 1 to most in plain decimal digits, leading zeros allowed, or 0 for anything else: unlike
// -d, whose old forgiving reading scripts rely on, a new option can refuse what it cannot
// mean.
uint32_t convert_count(const char* text, uint32_t most) {
    // 64 bits, so that a digit more past most cannot wrap back below it before the check.
    uint64_t value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return 0;
        value = value * 10u + uint64_t(*p - '0');
        if (value > most) return 0;
    }
    return uint32_t(value);
}

}  // namespace

int32_t convert_resolution(const char* text) {
    const char* p = text;
    while (is_space(*p)) ++p;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') ++p;
    // Unsigned arithmetic wraps by definition; the result is the low 32 bits of the value.
    uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = value * 10u + uint32_t(*p - '0');
    if (negative) value = 0u - value;
    return int32_t(value);
}

command_line read_options(int argc, const char* const* argv) {
    command_line cl{action::usage, default_resolution, false, 0, density_unit::inch, {}, false, {}, false, false, rewrite_scope::first_directory, rewrite_pass::real, missing_entries::left, 0};
    int i = 1;
    for (; i < argc && argv[i] != nullptr && argv[i][0] == '-'; ++i) {
        const char option = argv[i][1];
        if (option == '0') {
            cl.nul_separated = true;
            continue;
        }
        if (option == 'a') {
            cl.scope = rewrite_scope::every_copy;
            continue;
        }
        if (option == 'n') {
            cl.pass = rewrite_pass::dry_run;
            continue;
        }
        if (option == 'g') {
            cl.missing = missing_entries::added;
            continue;
        }
        if (option == 'c') {
            cl.unit = density_unit::centimetre;
            continue;
        }
        if (option != 'd' && option != 'y' && option != 'f' && option != 'l' && option != 'j') {
            cl.action = option == 'h' || option == '?' ? action::help : action::usage;
            return cl;
        }
        // The value is the next element whatever it holds, but it must exist.
        if (i + 1 >= argc || argv[i + 1] == nullptr) return cl;
        ++i;
        if (option == 'd') {
            cl.resolution = convert_resolution(argv[i]);
            cl.has_resolution = true;
        } else if (option == 'y') {
            cl.y_resolution = int32_t(convert_count(argv[i], INT32_MAX));
            if (cl.y_resolution == 0) return cl;
        } else if (option == 'j') {
            cl.jobs = convert_count(argv[i], max_jobs);
            if (cl.jobs == 0) return cl;
        } else if (option == 'f') {
            cl.file_name = argv[i];
            cl.has_file = true;
        } else {
            cl.list_name = argv[i];
            cl.has_list = true;
        }
    }
    // -d's default is dots per inch: 300 per centimetre would be 762 dpi, the very mistake
    // that -c is there to avoid, so -c names its number.
    if (cl.unit == density_unit::centimetre && !cl.has_resolution) return cl;
    if (cl.has_file || cl.has_list) cl.action = action::rewrite;
    return cl;
}

target_resolution target_of(const command_line& cl) {
    return {cl.resolution, cl.y_resolution != 0 ? cl.y_resolution : cl.resolution, cl.unit};
}
