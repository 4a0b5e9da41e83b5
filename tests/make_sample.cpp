// make_sample.cpp - writes a small TIFF to try tamrik on: 16 by 16 pixels of 8-bit grey in
// one uncompressed strip, 72 dots per centimetre, laid out with the tests' byte builder.
#include <cstdio>

#include "tiff_builder.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: tamrik_sample FILE\n", stderr);
        return 2;
    }
    constexpr uint32_t side = 16;
    constexpr uint32_t x_at = 8 + 2 + 12 * 12 + 4;  // after the header and the directory
    constexpr uint32_t y_at = x_at + 8;
    constexpr uint32_t pixels_at = y_at + 8;
    constexpr uint16_t t_long = 4;
    bytes b = {'I', 'I'};
    put16(b, 2, 42);
    put32(b, 4, 8);
    put_directory(b, 8,
                  {{256, t_short, 1, side},
                   {257, t_short, 1, side},
                   {258, t_short, 1, 8},
                   {259, t_short, 1, 1},  // no compression
                   {262, t_short, 1, 1},  // black is zero
                   {273, t_long, 1, pixels_at},
                   {277, t_short, 1, 1},
                   {278, t_short, 1, side},
                   {279, t_long, 1, side * side},
                   {282, t_rational, 1, x_at},
                   {283, t_rational, 1, y_at},
                   {296, t_short, 1, 3}});  // centimetre
    put32(b, x_at, 72);
    put32(b, x_at + 4, 1);
    put32(b, y_at, 72);
    put32(b, y_at + 4, 1);
    for (uint32_t i = 0; i < side * side; ++i) b.push_back(uint8_t(i));

    std::FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr || std::fwrite(b.data(), 1, b.size(), f) != b.size() || std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
