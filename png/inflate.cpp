// inflate.cpp - zlib's inflate, the library made for the format, in pieces up to a limit so
// that a small chunk that inflates to gigabytes costs no more than the limit.
#include "inflate.h"

#include <zlib.h>

namespace {

constexpr size_t piece_size = 64 * 1024;

}  // namespace

inflate_outcome inflate_stream(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out) {
    out.clear();
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return inflate_outcome::damaged;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    int status = Z_OK;
    while (status == Z_OK) {
        if (out.size() >= limit) {
            inflateEnd(&z);
            return inflate_outcome::too_large;
        }
        const size_t had = out.size();
        out.resize(had + piece_size);
        z.next_out = out.data() + had;
        z.avail_out = uInt(piece_size);
        status = inflate(&z, Z_NO_FLUSH);
        out.resize(had + piece_size - z.avail_out);
    }
    inflateEnd(&z);
    if (status != Z_STREAM_END) return inflate_outcome::damaged;
    return out.size() > limit ? inflate_outcome::too_large : inflate_outcome::inflated;
}
