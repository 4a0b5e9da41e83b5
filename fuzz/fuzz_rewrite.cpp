// fuzz_rewrite.cpp - hands arbitrary bytes to the rewrite as a file and aborts when any rule
// that every rewrite must respect is broken, -g's among them.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <zlib.h>

#include "app/rewrite_file.h"
#include "tests/rewrite_properties.h"
#include "tests/test_files.h"

namespace {

std::string scratch_path;

[[noreturn]] void breach(const std::string& what) {
    std::fprintf(stderr, "rewrite rule broken: %s\n", what.c_str());
    std::abort();
}

// set_resolution reports on standard error, where the fuzzer reports too, and a dry run's
// line goes to standard output; both go to /dev/null for the length of the call only.
rewrite_result quiet_set_resolution(const char* path, const target_resolution& resolution, rewrite_scope scope,
                                    rewrite_pass pass = rewrite_pass::real,
                                    missing_entries missing = missing_entries::left) {
    std::fflush(stdout);
    std::fflush(stderr);
    const int saved_out = dup(1);
    const int saved_err = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    close(null);
    rewrite_request request;
    request.file_name = path;
    request.resolution = resolution;
    request.form = message_form::single;
    request.scope = scope;
    request.pass = pass;
    request.missing = missing;
    const rewrite_result result = set_resolution(request);
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    close(saved_out);
    close(saved_err);
    return result;
}

// A mutated PNG chunk almost always has a wrong CRC, which refuses the file before its copy is
// read: most PNG inputs get every CRC up to IEND made right first, so that the readers of the
// chunks are reached; the rest keep theirs, so that a wrong CRC is met too.
bytes with_crcs_mended(bytes b) {
    static const uint8_t signature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (b.size() < sizeof signature || std::memcmp(b.data(), signature, sizeof signature) != 0) return b;
    for (size_t at = sizeof signature; at + 12 <= b.size();) {
        const uint64_t size = uint64_t(b[at]) << 24 | uint64_t(b[at + 1]) << 16 | uint64_t(b[at + 2]) << 8 | b[at + 3];
        if (size > b.size() - at - 12) break;
        const uint32_t crc = uint32_t(crc32(0, b.data() + at + 4, uInt(size + 4)));
        for (size_t i = 0; i < 4; ++i) b[at + 8 + size + i] = uint8_t(crc >> (24 - 8 * i));
        if (std::memcmp(b.data() + at + 4, "IEND", 4) == 0) break;
        at += 12 + size;
    }
    return b;
}

void write_scratch(const uint8_t* data, size_t size) {
    FILE* f = std::fopen(scratch_path.c_str(), "wb");
    if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
        breach("cannot write the scratch file " + scratch_path);
}

void remove_scratch() {
    unlink(scratch_path.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    scratch_path = std::string(tmp != nullptr ? tmp : "/tmp") + "/tamrik-fuzz-" +
                   std::to_string(getpid()) + ".tif";
    std::atexit(remove_scratch);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The resolution follows from the input, so that no fixed pattern passes for n/1. Most of
    // them fit Photoshop's ResolutionInfo (1 to 32767) and some more a JFIF density (1 to
    // 65535): a JPEG that holds one refuses any other. Half the inputs are set per
    // centimetre, where Photoshop takes up to 12900, and three in four have a Y of their own
    // (-y), drawn alike from a second hash.
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    const uint32_t hash_y = (hash ^ 0x9E3779B9u) * 16777619u;
    const density_unit unit = (hash >> 12) % 2 == 0 ? density_unit::inch : density_unit::centimetre;
    const auto value_of = [unit](uint32_t h) {
        const uint32_t draw = h >> 4;
        const uint32_t photoshop_most = unit == density_unit::inch ? 32767 : 12900;
        return (h >> 29) == 0   ? int32_t(h)
               : (h >> 29) == 1 ? int32_t(1 + draw % 65535)
                                : int32_t(1 + draw % photoshop_most);
    };
    const int32_t x = value_of(hash);
    const target_resolution resolution{x, (hash >> 14) % 4 == 0 ? x : value_of(hash_y), unit};
    const bytes before = (hash >> 8) % 4 != 0 ? with_crcs_mended(bytes(data, data + size)) : bytes(data, data + size);

    const rewrite_plan plan = plan_in_memory(before, resolution);
    const bytes planned = apply_patches(before, plan.patches);
    const std::string why = rewrite_property_breach(before, planned, plan.result, resolution);
    if (!why.empty()) breach(why);
    const rewrite_plan every = plan_every_copy_in_memory(before, resolution);
    const std::string why_every = every_copy_breach(before, every, resolution);
    if (!why_every.empty()) breach("-a: " + why_every);
    // -g, with and without -a: the copies appended at the end and the pointers switched.
    rewrite_plan grown[2];
    for (int every_copy = 0; every_copy < 2; ++every_copy) {
        grown[every_copy] = plan_grown_in_memory(before, resolution, every_copy == 1);
        const std::string why_grown = growth_breach(before, grown[every_copy], resolution, every_copy == 1);
        if (!why_grown.empty()) breach((every_copy == 1 ? "-a -g: " : "-g: ") + why_grown);
    }

    // A share of the inputs also goes through the real file, with -a as a dry run too, whose
    // report reads what the decision kept.
    if (hash % 16 != 0) return 0;
    write_scratch(before.data(), before.size());
    const rewrite_result on_disk = quiet_set_resolution(scratch_path.c_str(), resolution, rewrite_scope::first_directory);
    if (on_disk != plan.result) breach("set_resolution met another outcome than the plan");
    const bytes after = read_file(scratch_path);
    if (after != planned) breach("set_resolution wrote other bytes than the plan");
    write_scratch(before.data(), before.size());
    if (quiet_set_resolution(scratch_path.c_str(), resolution, rewrite_scope::every_copy, rewrite_pass::dry_run) !=
        every.result)
        breach("-a -n: set_resolution met another outcome than the plan");
    if (read_file(scratch_path) != before) breach("-a -n: set_resolution wrote to the file");
    if (quiet_set_resolution(scratch_path.c_str(), resolution, rewrite_scope::every_copy) != every.result)
        breach("-a: set_resolution met another outcome than the plan");
    if (read_file(scratch_path) != apply_patches(before, every.patches))
        breach("-a: set_resolution wrote other bytes than the plan");
    for (int every_copy = 0; every_copy < 2; ++every_copy) {
        const rewrite_scope scope = every_copy == 1 ? rewrite_scope::every_copy : rewrite_scope::first_directory;
        const std::string name = every_copy == 1 ? "-a -g" : "-g";
        write_scratch(before.data(), before.size());
        if (quiet_set_resolution(scratch_path.c_str(), resolution, scope, rewrite_pass::dry_run, missing_entries::added) !=
            grown[every_copy].result)
            breach(name + " -n: set_resolution met another outcome than the plan");
        if (read_file(scratch_path) != before) breach(name + " -n: set_resolution wrote to the file");
        if (quiet_set_resolution(scratch_path.c_str(), resolution, scope, rewrite_pass::real, missing_entries::added) !=
            grown[every_copy].result)
            breach(name + ": set_resolution met another outcome than the plan");
        if (read_file(scratch_path) != apply_plan(before, grown[every_copy]))
            breach(name + ": set_resolution wrote other bytes than the plan");
    }
    return 0;
}
