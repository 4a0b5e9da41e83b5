// jpeg_builder.cpp - JPEG fixtures, big-endian by hand.
#include "jpeg_builder.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Emits the low size bytes of v, highest first: 0x012C with size 2 shifts by 8, then 0, giving 01
// 2C. Higher bits are dropped silently, and size must not exceed 4.
void append_be(bytes& b, uint32_t v, int size) {
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}

bytes text_bytes(const std::string& s) {
    return bytes(s.begin(), s.end());
}

bytes joined(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

bytes jpeg_segment_of(uint8_t marker, const bytes& data) {
    bytes b{0xFF, marker};
    // The two added bytes are the length field itself, so six data bytes give 00 08. Data must
    // stay within 65533 bytes to fit the field.
    append_be(b, uint32_t(data.size() + 2), 2);
    return joined(b, data);
}

bytes jfif_data(uint8_t units, uint16_t x_density, uint16_t y_density) {
    bytes b{'J', 'F', 'I', 'F', 0, 1, 2, units};
    append_be(b, x_density, 2);
    append_be(b, y_density, 2);
    b.push_back(0);
    b.push_back(0);
    return b;
}

bytes exif_data(const bytes& tiff) {
    return joined({'E', 'x', 'i', 'f', 0, 0}, tiff);
}

bytes xmp_data(const std::string& packet) {
    // The NUL is appended separately because building a string from a literal stops at the first
    // NUL.
    return joined(text_bytes(std::string("http://ns.adobe.com/xap/1.0/") + '\0'), text_bytes(packet));
}

bytes photoshop_data(const bytes& resources) {
    return joined(text_bytes(std::string("Photoshop 3.0") + '\0'), resources);
}

bytes resolution_info(uint16_t h_res, uint16_t v_res) {
    bytes b{'8', 'B', 'I', 'M', 0x03, 0xED, 0, 0};
    // Counts the bytes that follow: 4+2+2 for each of the two resolutions.
    append_be(b, 16, 4);
    // 16.16 fixed point: 300 becomes 0x012C0000.
    append_be(b, uint32_t{h_res} << 16, 4);
    append_be(b, 1, 2);
    append_be(b, 2, 2);
    append_be(b, uint32_t{v_res} << 16, 4);
    append_be(b, 1, 2);
    append_be(b, 2, 2);
    return b;
}

bytes extended_xmp_data(const std::string& part, uint32_t full_size, uint32_t offset) {
    bytes b = text_bytes(std::string("http://ns.adobe.com/xmp/extension/") + '\0');
    // A fixed filler digest, not computed from the packet, so every part carries the same one.
    const std::string digest(32, 'A');
    b.insert(b.end(), digest.begin(), digest.end());
    append_be(b, full_size, 4);
    append_be(b, offset, 4);
    return joined(b, text_bytes(part));
}

bytes make_jpeg(const std::vector<bytes>& segments, const bytes& before) {
    bytes b = joined({0xFF, 0xD8}, before);
    for (const bytes& s : segments) b = joined(b, s);
    b = joined(b, jpeg_segment_of(0xDA, {1, 1, 0, 0, 63, 0}));
    // Scan data has no length; only FF D9 ends it here.
    return joined(b, {0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD0, 0x56, 0xFF, 0xD9});
}

size_t offset_of(const bytes& haystack, const bytes& needle) {
    const auto it = std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end());
    if (it == haystack.end()) throw std::logic_error("a fixture's value is not where the test put it");
    return size_t(it - haystack.begin());
}
