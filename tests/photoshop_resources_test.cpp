// photoshop_resources_test.cpp - Photoshop's resource block, checked whole after the patches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tiff/photoshop_resources.h"

namespace {

using bytes = std::vector<uint8_t>;

// hRes, or hRes:vRes, as the tables write them.
std::string joined(const held_values& values) {
    std::string text;
    for (const std::optional<std::string>& v : values) text += (text.empty() ? "" : ":") + v.value_or("-");
    return text;
}

// The block's big-endian numbers, laid out here by hand rather than by the code under test.
void append_be(bytes& b, uint32_t v, int size) {
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}

// One resource as a writer lays it out: the name padded so that its length byte and text
// take an even size, the data padded to an even size.
bytes resource(const char* signature, uint16_t id, const std::string& name, const bytes& data) {
    bytes b(signature, signature + 4);
    append_be(b, id, 2);
    b.push_back(uint8_t(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    if (name.size() % 2 == 0) b.push_back(0);
    append_be(b, uint32_t(data.size()), 4);
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() % 2 != 0) b.push_back(0);
    return b;
}

bytes cat(std::initializer_list<bytes> pieces) {
    bytes b;
    for (const bytes& p : pieces) b.insert(b.end(), p.begin(), p.end());
    return b;
}

bytes cut(bytes b, size_t size) {
    b.resize(size);
    return b;
}

constexpr uint32_t fixed(uint32_t whole) {
    return whole << 16;
}

// hRes, hResUnit, widthUnit, vRes, vResUnit, heightUnit.
bytes res_info(uint32_t h_res, uint16_t h_unit, uint16_t width_unit, uint32_t v_res,
               uint16_t v_unit, uint16_t height_unit) {
    bytes b;
    append_be(b, h_res, 4);
    append_be(b, h_unit, 2);
    append_be(b, width_unit, 2);
    append_be(b, v_res, 4);
    append_be(b, v_unit, 2);
    append_be(b, height_unit, 2);
    return b;
}

// ResolutionInfo as Photoshop writes it for 300 dpi, hRes shown in cm and vRes in picas
// (units 2 and 4); and what it must become at 72 dpi: both units per inch, display units kept.
const bytes info_300 = resource("8BIM", 0x03ED, "", res_info(fixed(300), 2, 2, fixed(300), 1, 4));
const bytes info_72 = resource("8BIM", 0x03ED, "", res_info(fixed(72), 1, 2, fixed(72), 1, 4));
// 16 bytes, so that whatever follows it begins at offset 16.
const bytes iptc = resource("8BIM", 0x0404, "", {0x1C, 0x02, 0x00, 0x00});
// Names of both parities and odd-sized data, so the pads decide where the next one begins.
const bytes padded = cat({resource("8BIM", 0x0406, "ab", {1, 2, 3}),
                          resource("8BIM", 0x040A, "a", {4}),
                          resource("8BIM", 0x0FA0, "plug", {5, 6, 7, 8, 9})});
const bytes image_ready = resource("MeSa", 0x1B58, "x", {0x11, 0x22, 0x33});
// An id is the signature's own: ImageReady's 0x03ED is not ResolutionInfo, whatever its size.
const bytes image_ready_03ed = resource("MeSa", 0x03ED, "", bytes(14, 0x33));
const bytes info_14 = resource("8BIM", 0x03ED, "", bytes(14, 0));
const bytes info_18 = resource("8BIM", 0x03ED, "", cat({res_info(fixed(300), 1, 1, fixed(300), 1, 1), {0, 0}}));
// The last resource has odd-sized data and no pad byte after it.
const bytes unpadded_tail = cut(resource("8BIM", 0x0404, "", {0x1C, 0x02, 0x00}), 15);

bytes text_bytes(const std::string& text) {
    return bytes(text.begin(), text.end());
}

// An XMP packet as Photoshop keeps it in resource 0x0424, its tiff: properties at x and unit
// and padding spaces before the trailer.
bytes xmp_text(const std::string& x, const std::string& unit, size_t padding,
               const std::string& trailer = "<?xpacket end='w'?>") {
    const std::string text =
        "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>"
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:XResolution='" + x +
        "' tiff:YResolution='" + x + "' tiff:ResolutionUnit='" + unit + "'/></rdf:RDF></x:xmpmeta>" +
        std::string(padding, ' ') + trailer;
    return text_bytes(text);
}

bytes xmp_resource(const bytes& packet, const std::string& name = "") {
    return resource("8BIM", 0x0424, name, packet);
}

// At 72 dpi each value is a byte shorter, and the padding takes the two bytes.
const bytes xmp_300 = xmp_resource(xmp_text("300/1", "3", 4));
const bytes xmp_72 = xmp_resource(xmp_text("72/1", "2", 6));
// Odd-sized data, with its pad byte after it in the block.
const bytes xmp_300_odd = xmp_resource(xmp_text("300/1", "3", 5), "XMP");
const bytes xmp_72_odd = xmp_resource(xmp_text("72/1", "2", 7), "XMP");
const bytes xmp_no_trailer = xmp_resource(xmp_text("300/1", "3", 4, ""));
const bytes xmp_utf16 = xmp_resource({0xFF, 0xFE, '<', 0, '?', 0, 'x', 0});
// ResolutionUnit alone, in the tiff namespace by default, is set though it is no resolution.
const bytes xmp_unit_only = xmp_resource(
    text_bytes("<x xmlns='http://ns.adobe.com/tiff/1.0/'><ResolutionUnit>3</ResolutionUnit></x><?xpacket end='w'?>"));
const bytes xmp_unit_set = xmp_resource(
    text_bytes("<x xmlns='http://ns.adobe.com/tiff/1.0/'><ResolutionUnit>2</ResolutionUnit></x><?xpacket end='w'?>"));
const bytes xmp_none = xmp_resource(text_bytes("<x:xmpmeta/>"));

const char* const runs_past_16 = "Photoshop resource at offset 16 runs past the end of its tag";
const char* const runs_past_0404 = "Photoshop resource 0x0404 at offset 0 runs past the end of its tag";

struct plan_case {
    const char* name;
    bytes block;
    int32_t resolution;
    bytes expected;  // the block after the patches; the block itself when it is refused
    bool holds_resolution;
    const char* problem;  // empty when the block can be set
    const char* current;  // what the first ResolutionInfo holds, problem or not, once read whole
};

const plan_case plan_cases[] = {
    {"only ResolutionInfo, 300 to 72 dpi", info_300, 72, info_72, true, "", "300"},
    {"after odd names and odd data", cat({iptc, padded, info_300}), 72, cat({iptc, padded, info_72}), true, "", "300"},
    {"after an ImageReady resource", cat({image_ready, info_300}), 72, cat({image_ready, info_72}), true, "", "300"},
    {"before other resources", cat({info_300, padded}), 72, cat({info_72, padded}), true, "", "300"},
    {"every ResolutionInfo of the block", cat({info_300, iptc, info_300}), 72, cat({info_72, iptc, info_72}), true, "", "300"},
    {"the first ResolutionInfo is the one reported", cat({info_72, iptc, info_300}), 72, cat({info_72, iptc, info_72}), true, "", "72"},
    {"display units kept, whatever they are",
     resource("8BIM", 0x03ED, "", res_info(fixed(96), 3, 5, fixed(150), 2, 0xFFFF)), 300,
     resource("8BIM", 0x03ED, "", res_info(fixed(300), 1, 5, fixed(300), 1, 0xFFFF)), true, "", "96:150"},
    {"a fraction cleared", resource("8BIM", 0x03ED, "", res_info(fixed(72) | 0x8000, 1, 1, fixed(72), 1, 1)), 72,
     resource("8BIM", 0x03ED, "", res_info(fixed(72), 1, 1, fixed(72), 1, 1)), true, "", "72.5:72"},
    {"only vRes differs", resource("8BIM", 0x03ED, "", res_info(fixed(72), 1, 1, fixed(300), 1, 1)), 72,
     resource("8BIM", 0x03ED, "", res_info(fixed(72), 1, 1, fixed(72), 1, 1)), true, "", "72:300"},
    {"already at the value", info_72, 72, info_72, true, "", "72"},
    {"n = 1", info_300, 1, resource("8BIM", 0x03ED, "", res_info(fixed(1), 1, 2, fixed(1), 1, 4)), true, "", "300"},
    {"n = 32767", info_300, 32767, resource("8BIM", 0x03ED, "", res_info(fixed(32767), 1, 2, fixed(32767), 1, 4)), true, "", "300"},
    {"n = 0", info_300, 0, info_300, false, "resolution 0 does not fit Photoshop's ResolutionInfo (1 to 32767)", "300"},
    {"n = 32768", info_300, 32768, info_300, false, "resolution 32768 does not fit Photoshop's ResolutionInfo (1 to 32767)", "300"},
    {"n = -1", info_300, -1, info_300, false, "resolution -1 does not fit Photoshop's ResolutionInfo (1 to 32767)", "300"},
    {"n = 0 without ResolutionInfo", cat({iptc, padded}), 0, cat({iptc, padded}), false, "", ""},
    {"n = 32768 without ResolutionInfo", iptc, 32768, iptc, false, "", ""},
    {"n = -1 without ResolutionInfo", image_ready, -1, image_ready, false, "", ""},
    {"ImageReady's 0x03ED is left alone", cat({image_ready_03ed, info_300}), 72, cat({image_ready_03ed, info_72}), true, "", "300"},
    {"empty block", {}, 72, {}, false, "", ""},
    {"empty block, n = 0", {}, 0, {}, false, "", ""},

    {"a signature of XXXX", cat({iptc, resource("XXXX", 0x03ED, "", bytes(16, 0)), info_300}), 72,
     cat({iptc, resource("XXXX", 0x03ED, "", bytes(16, 0)), info_300}), false,
     "Photoshop resource at offset 16 has the signature \"XXXX\"", ""},
    {"a signature of lower-case 8bim", cat({info_300, resource("8bim", 0x0404, "", {})}), 72,
     cat({info_300, resource("8bim", 0x0404, "", {})}), false,
     "Photoshop resource at offset 28 has the signature \"8bim\"", "300"},
    {"a signature of control bytes and quotes", cat({iptc, {0x1B, '"', '\\', 0x80, 0, 0, 0, 0}}), 72,
     cat({iptc, {0x1B, '"', '\\', 0x80, 0, 0, 0, 0}}), false,
     "Photoshop resource at offset 16 has the signature \"\\x1B\\x22\\x5C\\x80\"", ""},
    {"cut in its signature", cat({iptc, {'8', 'B', 'I'}}), 72, cat({iptc, {'8', 'B', 'I'}}), false, runs_past_16, ""},
    {"cut in its id", cat({iptc, {'8', 'B', 'I', 'M', 0x03}}), 72, cat({iptc, {'8', 'B', 'I', 'M', 0x03}}), false, runs_past_16, ""},
    {"cut before its name", cut(iptc, 6), 72, cut(iptc, 6), false, runs_past_0404, ""},
    {"cut in its name", cut(resource("8BIM", 0x0404, "name", {}), 9), 72, cut(resource("8BIM", 0x0404, "name", {}), 9), false, runs_past_0404, ""},
    {"cut in its name's pad byte", cut(resource("8BIM", 0x0404, "name", {}), 11), 72, cut(resource("8BIM", 0x0404, "name", {}), 11), false, runs_past_0404, ""},
    {"cut in its size", cut(iptc, 10), 72, cut(iptc, 10), false, runs_past_0404, ""},
    {"cut in its data", cut(iptc, 14), 72, cut(iptc, 14), false, runs_past_0404, ""},
    {"a size past the end", cat({{'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, bytes(8, 0)}), 72,
     cat({{'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, bytes(8, 0)}), false, runs_past_0404, ""},
    {"a ResolutionInfo cut short", cat({iptc, cut(info_300, 27)}), 72, cat({iptc, cut(info_300, 27)}), false,
     "Photoshop resource 0x03ED at offset 16 runs past the end of its tag", ""},
    {"a ResolutionInfo of 14 bytes", cat({info_14, info_300}), 72, cat({info_14, info_300}), false, "Photoshop ResolutionInfo is 14 bytes, not 16", ""},
    {"a ResolutionInfo of 18 bytes", cat({info_300, info_18}), 72, cat({info_300, info_18}), false, "Photoshop ResolutionInfo is 18 bytes, not 16", "300"},

    // Resource 0x0424 holds an XMP packet, set by the rules of tag 700 within its own bytes;
    // its problem refuses the block, named as the resource's.
    {"XMP after ResolutionInfo", cat({info_300, iptc, xmp_300}), 72, cat({info_72, iptc, xmp_72}), true, "", "300"},
    {"XMP of odd size, named, before ResolutionInfo", cat({xmp_300_odd, info_300}), 72, cat({xmp_72_odd, info_72}),
     true, "", "300"},
    {"XMP alone", xmp_300, 72, xmp_72, true, "", ""},
    {"XMP already at the value", cat({xmp_72, info_72}), 72, cat({xmp_72, info_72}), true, "", "72"},
    {"XMP holding only ResolutionUnit", xmp_unit_only, 72, xmp_unit_set, false, "", ""},
    {"XMP holding none of the properties", cat({xmp_none, info_300}), 72, cat({xmp_none, info_72}), true, "", "300"},
    {"XMP past ResolutionInfo's range", xmp_300, 40000, xmp_resource(xmp_text("40000/1", "2", 0)), true, "", ""},
    {"XMP under another signature is left", cat({resource("MeSa", 0x0424, "", xmp_text("300/1", "3", 4)), info_300}), 72,
     cat({resource("MeSa", 0x0424, "", xmp_text("300/1", "3", 4)), info_72}), true, "", "300"},
    {"XMP without a trailer", cat({info_300, xmp_no_trailer}), 72, cat({info_300, xmp_no_trailer}), false,
     "Photoshop resource 0x0424 at offset 28: XMP packet has no end='w' trailer", "300"},
    {"XMP without room to grow", xmp_300, 300000, xmp_300, false,
     "Photoshop resource 0x0424 at offset 0: XMP packet has 4 bytes of padding, 6 are needed", ""},
    {"XMP in UTF-16", cat({iptc, xmp_utf16, info_300}), 72, cat({iptc, xmp_utf16, info_300}), false,
     "Photoshop resource 0x0424 at offset 16: XMP packet is UTF-16, which tamrik does not set", ""},

    // A value that does not begin with a resource signature is no block and holds no
    // resolution; a block that does is read to its end, as above.
    {"a value that is no block", text_bytes("<x:xmpmeta/>"), 72, text_bytes("<x:xmpmeta/>"), false, "", ""},
    {"a lower-case 8bim first", resource("8bim", 0x03ED, "", res_info(fixed(300), 1, 1, fixed(300), 1, 1)), 72,
     resource("8bim", 0x03ED, "", res_info(fixed(300), 1, 1, fixed(300), 1, 1)), false, "", ""},
    {"three bytes of a signature", {'8', 'B', 'I'}, 72, {'8', 'B', 'I'}, false, "", ""},
    {"one byte", {1}, 72, {1}, false, "", ""},
    {"a signature alone", {'8', 'B', 'I', 'M'}, 72, {'8', 'B', 'I', 'M'}, false,
     "Photoshop resource at offset 0 runs past the end of its tag", ""},
    {"PhotoDeluxe's PHUT first", cat({resource("PHUT", 0x0001, "", {1, 2}), info_300}), 72,
     cat({resource("PHUT", 0x0001, "", {1, 2}), info_72}), true, "", "300"},
    {"AgHg first", cat({resource("AgHg", 0x0001, "", {1, 2}), info_300}), 72,
     cat({resource("AgHg", 0x0001, "", {1, 2}), info_72}), true, "", "300"},
    {"DCSR first", cat({resource("DCSR", 0x03ED, "", bytes(16, 0)), info_300}), 72,
     cat({resource("DCSR", 0x03ED, "", bytes(16, 0)), info_72}), true, "", "300"},

    // The end of the block: the last resource's pad byte may be missing, and zero bytes of
    // any number may follow the last resource; any other leftover is refused.
    {"the last pad byte missing", cat({info_300, unpadded_tail}), 72, cat({info_72, unpadded_tail}), true, "", "300"},
    {"a zero byte after the last resource", cat({info_300, {0}}), 72, cat({info_72, {0}}), true, "", "300"},
    {"three zero bytes after it", cat({info_300, {0, 0, 0}}), 72, cat({info_72, {0, 0, 0}}), true, "", "300"},
    {"more zero bytes than a resource", cat({info_300, bytes(40, 0)}), 72, cat({info_72, bytes(40, 0)}), true, "", "300"},
    {"only zero bytes", bytes(4, 0), 72, bytes(4, 0), false, "", ""},
    {"a pad byte and then a zero byte", cat({unpadded_tail, {0, 0}}), 72, cat({unpadded_tail, {0, 0}}), false, "", ""},
    {"a non-zero byte after the last resource", cat({iptc, {1}}), 72, cat({iptc, {1}}), false, runs_past_16, ""},
    {"zeros and then a non-zero byte", cat({iptc, {0, 0, 1}}), 72, cat({iptc, {0, 0, 1}}), false, runs_past_16, ""},
    {"zeros and then a non-zero byte, past a header", cat({iptc, bytes(12, 0), {1}}), 72, cat({iptc, bytes(12, 0), {1}}), false,
     "Photoshop resource at offset 16 has the signature \"\\x00\\x00\\x00\\x00\"", ""},
};

TEST(photoshop_resources_test, sets_every_resolution_info_and_no_other_byte) {
    for (const plan_case& c : plan_cases) {
        SCOPED_TRACE(c.name);
        // A buffer of exactly the block's size, so that AddressSanitizer sees any read past it.
        const std::unique_ptr<uint8_t[]> exact(new uint8_t[c.block.size()]);
        if (!c.block.empty()) std::memcpy(exact.get(), c.block.data(), c.block.size());

        const embedded_plan plan = plan_photoshop_resources(exact.get(), c.block.size(), per_inch(c.resolution));
        EXPECT_EQ(plan.problem, c.problem);
        EXPECT_EQ(plan.holds_resolution, c.holds_resolution);
        EXPECT_EQ(joined(plan.current), c.current);
        if (*c.problem != '\0') {
            EXPECT_TRUE(plan.patches.empty());
        }

        bytes after = c.block;
        size_t patched_up_to = 0;
        for (const span_patch& p : plan.patches) {
            SCOPED_TRACE("patch at " + std::to_string(p.offset));
            // In order, apart, inside the block, and from a changed byte to a changed byte.
            ASSERT_GE(p.offset, patched_up_to);
            ASSERT_FALSE(p.bytes.empty());
            ASSERT_LE(p.offset + p.bytes.size(), after.size());
            EXPECT_NE(p.bytes.front(), c.block[p.offset]);
            EXPECT_NE(p.bytes.back(), c.block[p.offset + p.bytes.size() - 1]);
            std::copy(p.bytes.begin(), p.bytes.end(), after.begin() + std::ptrdiff_t(p.offset));
            patched_up_to = p.offset + p.bytes.size();
        }
        EXPECT_EQ(after, c.expected);
    }
}

// hRes and vRes as the report writes them: decimals only for a fraction, at most 4 of them.
struct current_case {
    uint32_t h_res;  // 16.16 fixed
    uint32_t v_res;
    const char* current;
};

const current_case current_cases[] = {
    {fixed(72), fixed(72), "72"},
    {fixed(300), fixed(72), "300:72"},
    {fixed(72) | 0x8000, fixed(72) | 0x8000, "72.5"},
    {fixed(1) | 0x4000, fixed(2), "1.25:2"},
    {7, 7, "0.0001"},                      // 0.000107
    {6, 6, "0.0001"},                      // 0.0000916, rounded up
    {3, 3, "0"},                           // 0.0000458, rounded down to nothing
    {0x5555, 0x5555, "0.3333"},            // 0.333328
    {0x2AAB, 0x2AAB, "0.1667"},            // 0.166672
    {0x0800, 0x0800, "0.0313"},            // 0.03125 exactly, a half rounded up
    {fixed(1) | 0x199A, fixed(1) | 0x199A, "1.1"},  // 1.100006
    {fixed(72) | 0xFFFF, fixed(72) | 0xFFFF, "73"},  // 72.99998 carries into the whole
    {fixed(72) | 1, fixed(72), "72:72"},   // the numbers differ, though not at 4 decimals
    {0, 0, "0"},
    {0x7FFFFFFF, 0x7FFFFFFF, "32768"},
    // Photoshop's Fixed is signed, so a damaged value reads as the negative it is taken for.
    {0xFFFE8000, 0xFFFE8000, "-1.5"},
    {0xFFFFFFFF, 0xFFFFFFFF, "0"},        // -0.0000153 rounds to 0, with no sign
    {0x80000000, fixed(72), "-32768:72"},
};

TEST(photoshop_resources_test, reports_what_the_first_resolution_info_holds) {
    for (const current_case& c : current_cases) {
        SCOPED_TRACE(c.current);
        const bytes block = resource("8BIM", 0x03ED, "", res_info(c.h_res, 1, 1, c.v_res, 1, 1));
        EXPECT_EQ(joined(plan_photoshop_resources(block.data(), block.size(), per_inch(72)).current), c.current);
    }
}

}  // namespace
