// make_corpus.cpp - writes the fuzzer's seed files into a folder, built with the tests'
// byte builder, so that no binary seed is kept in the repository.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/tiff_builder.h"

namespace {

std::vector<entry_spec> resolution_entries(uint32_t unit) {
    return {{256, t_short, 1, 16}, {282, t_rational, 1, 200}, {283, t_rational, 1, 208},
            {296, t_short, 1, unit}};
}

bytes with(bytes b, size_t at, const bytes& v) {
    put_bytes(b, at, v);
    return b;
}

bytes cut(bytes b, size_t size) {
    b.resize(size);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: make_corpus folder\n", stderr);
        return 2;
    }
    const std::string folder = argv[1];
    const bytes valid = make_tiff(resolution_entries(3));
    const std::vector<std::pair<std::string, bytes>> seeds = {
        {"valid-centimetre", valid},
        {"valid-inch", make_tiff(resolution_entries(2))},
        {"only-x", make_tiff({{282, t_rational, 1, 200}})},
        {"no-entries", make_tiff({})},
        {"unit-without-resolution", make_tiff({{296, t_short, 1, 3}})},
        {"truncated-directory", cut(with(valid, 8, {10, 0}), 60)},
        {"duplicate-tags", make_tiff({{282, t_rational, 1, 200}, {282, t_rational, 1, 216},
                                      {296, t_short, 1, 3}, {296, t_short, 1, 1},
                                      {283, t_rational, 1, 0}, {283, t_rational, 1, 208}})},
        {"shared-rational", make_tiff({{282, t_rational, 1, 200}, {283, t_rational, 1, 204}})},
        {"rational-at-the-end", make_tiff({{282, t_rational, 1, 248}})},
        {"rational-over-the-directory", make_tiff({{282, t_rational, 1, 20}})},
        {"directory-at-the-end", cut(make_tiff({}, 104, 98), 100)},
        {"second-directory", with(make_tiff(resolution_entries(3)), 58, {100, 0, 0, 0})},
        {"big-tiff", make_big_tiff({{256, t_short, 1, 16}, {282, t_rational, 1, inline_rational(72, 1)},
                                    {283, t_rational, 1, inline_rational(72, 1)},
                                    {296, t_short, 1, 3}})},
        {"big-tiff-truncated", cut(make_big_tiff({{282, t_rational, 1, 0}, {296, t_short, 1, 3}}), 60)},
        {"big-tiff-header-only", cut(make_big_tiff({}), 16)},
        {"big-endian", with(valid, 0, {'M', 'M', 0, 42})},
        {"short-header", cut(valid, 5)},
    };
    for (const auto& [name, content] : seeds) {
        const std::string path = folder + "/" + name + ".tif";
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr || std::fwrite(content.data(), 1, content.size(), f) != content.size() ||
            std::fclose(f) != 0) {
            std::fprintf(stderr, "make_corpus: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
