// fixtures.cpp - the small TIFF file that the end-to-end tests patch.
#include "fixtures.h"

bytes good_file() {
    bytes b = make_tiff({{282, t_rational, 1, 200}, {283, t_rational, 1, 208}, {296, t_short, 1, 3}});
    put32(b, 200, 72);
    put32(b, 204, 1);
    put32(b, 208, 72);
    put32(b, 212, 1);
    return b;
}

bytes patched(bytes b, int32_t dpi) {
    put32(b, value_field_at(8, 2), 2);
    put32(b, 200, uint32_t(dpi));
    put32(b, 208, uint32_t(dpi));
    return b;
}
