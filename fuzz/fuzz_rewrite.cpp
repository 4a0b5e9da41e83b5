// fuzz_rewrite.cpp - hands arbitrary bytes to the rewrite as a file and aborts when any rule
// that every rewrite must respect is broken.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/rewrite_file.h"
#include "tests/rewrite_properties.h"
#include "tests/test_files.h"

namespace {

std::string scratch_path;

[[noreturn]] void breach(const std::string& what) {
    std::fprintf(stderr, "rewrite rule broken: %s\n", what.c_str());
    std::abort();
}

// set_resolution reports on standard error, where the fuzzer reports too; its lines go to
// /dev/null for the length of the call only.
rewrite_result quiet_set_resolution(const char* path, int32_t resolution, rewrite_scope scope) {
    std::fflush(stderr);
    const int saved = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(null);
    rewrite_request request;
    request.file_name = path;
    request.resolution = resolution;
    request.form = message_form::single;
    request.scope = scope;
    const rewrite_result result = set_resolution(request);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    return result;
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
    const bytes before(data, data + size);
    // The resolution follows from the input, so that no fixed pattern passes for n/1.
    uint32_t hash = 2166136261u;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
    const int32_t resolution = int32_t(hash);

    const rewrite_plan plan = plan_in_memory(before, resolution);
    const bytes planned = apply_patches(before, plan.patches);
    const std::string why = rewrite_property_breach(before, planned, plan.result, resolution);
    if (!why.empty()) breach(why);
    const rewrite_plan every = plan_every_copy_in_memory(before, resolution);
    const std::string why_every = every_copy_breach(before, every, resolution);
    if (!why_every.empty()) breach("-a: " + why_every);

    // A share of the inputs also goes through the real file.
    if (hash % 16 != 0) return 0;
    FILE* f = std::fopen(scratch_path.c_str(), "wb");
    if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
        breach("cannot write the scratch file " + scratch_path);
    const rewrite_result on_disk = quiet_set_resolution(scratch_path.c_str(), resolution, rewrite_scope::first_directory);
    if (on_disk != plan.result) breach("set_resolution met another outcome than the plan");
    const bytes after = read_file(scratch_path);
    if (after != planned) breach("set_resolution wrote other bytes than the plan");
    f = std::fopen(scratch_path.c_str(), "wb");
    if (f == nullptr || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
        breach("cannot write the scratch file " + scratch_path);
    if (quiet_set_resolution(scratch_path.c_str(), resolution, rewrite_scope::every_copy) != every.result)
        breach("-a: set_resolution met another outcome than the plan");
    if (read_file(scratch_path) != apply_patches(before, every.patches))
        breach("-a: set_resolution wrote other bytes than the plan");
    return 0;
}
