// writers_shell.cpp - the other programs run through sh, and what they read out.
#include "writers_shell.h"

#include <cstdint>
#include <cstdio>
#include <sstream>

// Runs command lines through popen's shell inside a scratch folder and turns exiftool's listing
// into strings that can be compared. exiftool_values goes through run_in_dir and then splits the
// text it caught. The status is -1 when popen gave no stream, otherwise what pclose returns, which
// is a wait status and not a plain exit code, so just zero is read as success here.
shell_result run_in_dir(const scratch_dir& dir, const std::string& assignments, const std::string& command) {
    // The newline before the brace ends the command even when it has no semicolon of its own.
    const std::string full = assignments + "; cd " + shell_quoted(dir.path) + " && { " + command + "\n} 2>&1";
    shell_result r{-1, ""};
    FILE* p = popen(full.c_str(), "r");
    if (p == nullptr) return r;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    r.status = pclose(p);
    return r;
}

bytes picture_ppm() {
    const int w = 48, h = 32;
    const std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    bytes b(head.begin(), head.end());
    // The casts wrap modulo 256: x * 11 is 264 at x = 24 and is stored as 8.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.insert(b.end(), {uint8_t(x * 5 + y * 3), uint8_t(x * 11), uint8_t(y * 13 + x)});
    return b;
}

std::vector<std::string> exiftool_values(const scratch_dir& dir, const std::string& exiftool, const std::string& name) {
    const shell_result r = run_in_dir(dir, "true", shell_quoted(exiftool) + " -G1 -a -s -n " + shell_quoted(name));
    std::vector<std::string> values;
    if (r.status != 0) {
        values.push_back("exiftool failed: " + r.out);
        return values;
    }
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        const size_t close = line.find(']');
        const size_t colon = line.find(" : ");
        if (line.empty() || line[0] != '[' || close == std::string::npos || colon == std::string::npos) {
            values.push_back(line);
            continue;
        }
        const std::string group = line.substr(1, close - 1);
        if (group == "System" || group == "ExifTool" || group == "Composite") continue;
        const size_t tag = line.find_first_not_of(' ', close + 1);
        const std::string tag_name = line.substr(tag, line.find(' ', tag) - tag);
        values.push_back(group + ":" + tag_name + "=" + line.substr(colon + 3));
    }
    return values;
}

std::string with_path(std::string s, const std::string& path) {
    // Each search starts again from the front, so path must hold no @ itself.
    for (size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, path);
    return s;
}
