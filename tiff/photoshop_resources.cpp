// photoshop_resources.cpp - walks Photoshop's image resource block and sets each ResolutionInfo.
#include "photoshop_resources.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "directory.h"
#include "little_endian.h"
#include "xmp_packet.h"

namespace {

constexpr size_t signature_size = 4;
constexpr uint16_t resolution_info_id = 0x03ED;
constexpr uint16_t xmp_id = 0x0424;
constexpr size_t resolution_info_size = 16;
// hRes and vRes are Photoshop's signed 16.16 Fixed, whose whole number tops out at 32767.
constexpr int32_t max_resolution = 32767;
constexpr uint32_t fixed_one = 0x10000;
// hResUnit and vResUnit say how Photoshop shows the resolution; hRes and vRes are pixels per
// inch either way.
constexpr uint16_t unit_per_inch = 1;
constexpr uint16_t unit_per_centimetre = 2;
// Where hRes + hResUnit and vRes + vResUnit lie inside a ResolutionInfo; the display unit
// after each is left as it is.
constexpr size_t h_res_at = 0;
constexpr size_t v_res_at = 8;
constexpr size_t res_and_unit_size = 6;

// 8BIM is Photoshop's own; the others were written by ImageReady, PhotoDeluxe and other
// Adobe programs into the same block, each with ids of its own.
constexpr const char* known_signatures[] = {"8BIM", "MeSa", "PHUT", "AgHg", "DCSR"};

// A read position in the block: take() hands out bytes only when they are all there, so no
// read goes past the end of the tag's value.
struct cursor {
    const uint8_t* data;
    size_t size;
    size_t at;
};

// The next n bytes, or nullptr, leaving the cursor where it was, when fewer are left.
const uint8_t* take(cursor& c, size_t n) {
    if (n > c.size - c.at) return nullptr;
    const uint8_t* p = c.data + c.at;
    c.at += n;
    return p;
}

struct resource {
    size_t at;  // of its signature, from the start of the block
    const uint8_t* signature;
    uint16_t id;
    uint32_t data_size;
    const uint8_t* data;
};

// A ResolutionInfo found in the block: where its 16 bytes are, and what they hold now.
struct resolution_info {
    size_t data_at;
    const uint8_t* data;
};

// A signed 16.16 fixed number in decimal, as a report shows it: ten-thousandths rounded to
// nearest (halves away from zero), so that 72 reads "72" and 72.5 "72.5", with no trailing
// zeros. The sign is read apart so that a damaged value reads as the negative Photoshop
// would take it for, and one rounding to 0 reads "0", not "-0".
std::string fixed_text(uint32_t value) {
    const bool negative = (value & 0x80000000u) != 0;
    const uint64_t magnitude = negative ? (uint64_t{1} << 32) - value : value;
    const uint64_t ten_thousandths = (magnitude * 10000 + 0x8000) >> 16;
    std::string text = (negative && ten_thousandths != 0 ? "-" : "") + std::to_string(ten_thousandths / 10000);
    const uint64_t fraction = ten_thousandths % 10000;
    if (fraction == 0) return text;
    std::string digits = std::to_string(fraction);
    digits.insert(0, 4 - digits.size(), '0');
    digits.erase(digits.find_last_not_of('0') + 1);
    return text + "." + digits;
}

// hRes, or hRes and vRes when they differ.
held_values resolution_texts(const uint8_t* info) {
    const uint32_t h_res = load_u32_be(info + h_res_at);
    const uint32_t v_res = load_u32_be(info + v_res_at);
    if (h_res == v_res) return {fixed_text(h_res)};
    return {fixed_text(h_res), fixed_text(v_res)};
}

// A signature goes into a message as text, with any byte that is not plain ASCII as \xNN so
// that a damaged block cannot put control bytes on the terminal.
std::string printable_signature(const uint8_t* p) {
    std::string text;
    for (size_t i = 0; i < signature_size; ++i) {
        if (p[i] >= 0x20 && p[i] < 0x7F && p[i] != '"' && p[i] != '\\')
            text += char(p[i]);
        else
            text += format_problem("\\x%02X", unsigned{p[i]});
    }
    return text;
}

bool known_signature(const uint8_t* p) {
    return std::any_of(std::begin(known_signatures), std::end(known_signatures),
                       [p](const char* s) { return std::memcmp(p, s, signature_size) == 0; });
}

std::string runs_past(const resource& r, bool id_read) {
    if (!id_read)
        return format_problem("Photoshop resource at offset %" PRIu64 " runs past the end of its tag",
                              uint64_t{r.at});
    return format_problem("Photoshop resource 0x%04X at offset %" PRIu64 " runs past the end of its tag",
                          unsigned{r.id}, uint64_t{r.at});
}

// The end of the block: where the next resource would begin, only zero bytes may be left,
// any number of them. Writers pad the tag's value with zeros (to a word, or more), and zeros
// cannot hold a resource, so none is missed; any other leftover is a damaged block.
bool at_end_of_block(cursor c) {
    const size_t left = c.size - c.at;
    const uint8_t* rest = take(c, left);
    return left == 0 || std::all_of(rest, rest + left, [](uint8_t b) { return b == 0; });
}

// Reads the resource at the cursor, or says why it cannot; the problem is empty on success.
std::string read_resource(cursor& c, resource& r) {
    r.at = c.at;
    r.signature = take(c, signature_size);
    if (!r.signature) return runs_past(r, false);
    if (!known_signature(r.signature))
        return format_problem("Photoshop resource at offset %" PRIu64 " has the signature \"%s\"",
                              uint64_t{r.at}, printable_signature(r.signature).c_str());
    const uint8_t* id = take(c, 2);
    if (!id) return runs_past(r, false);
    r.id = load_u16_be(id);

    // The name is a Pascal string whose length byte and text together take an even size:
    // the text and its pad are the length rounded up to odd.
    const uint8_t* name_size = take(c, 1);
    if (!name_size || !take(c, size_t{name_size[0]} | 1)) return runs_past(r, true);
    const uint8_t* data_size = take(c, 4);
    if (!data_size) return runs_past(r, true);
    r.data_size = load_u32_be(data_size);
    r.data = take(c, r.data_size);
    if (!r.data) return runs_past(r, true);
    // The pad byte after odd-sized data; writers differ on whether the last resource of the
    // block has one, so a missing one at the very end is no problem (take leaves the cursor
    // at the end).
    if (r.data_size % 2 != 0) take(c, 1);
    return {};
}

// The ids of the other signatures are not Photoshop's, so only 8BIM 0x03ED is ResolutionInfo
// and only 8BIM 0x0424 XMP.
bool is_photoshop(const resource& r, uint16_t id) {
    return r.id == id && std::memcmp(r.signature, "8BIM", signature_size) == 0;
}

// The packet in resource 0x0424 is XMP like tag 700's, and readers take it for the image's
// metadata as they do that one: it is set by the same rules, within the resource's data.
// Its problem refuses the block, named as the resource's, so that the user can tell it from
// tag 700's.
std::string plan_xmp_resource(const uint8_t* block, const resource& r, const target_resolution& resolution,
                              std::vector<span_patch>& patches, bool& holds_resolution) {
    embedded_plan xmp = plan_xmp_packet(r.data, r.data_size, resolution);
    if (!xmp.problem.empty())
        return format_problem("Photoshop resource 0x%04X at offset %" PRIu64 ": ", unsigned{r.id}, uint64_t{r.at}) +
               xmp.problem;
    if (xmp.holds_resolution) holds_resolution = true;
    for (span_patch& p : xmp.patches) {
        p.offset += size_t(r.data - block);
        patches.push_back(std::move(p));
    }
    return {};
}

// One patch over the bytes of a resolution and its unit that differ from what is wanted.
void add_changes(std::vector<span_patch>& patches, size_t at, const uint8_t* now, uint32_t fixed,
                 uint16_t unit) {
    uint8_t wanted[res_and_unit_size];
    store_u32_be(wanted, fixed);
    store_u16_be(wanted + 4, unit);
    size_t first = 0;
    while (first < res_and_unit_size && now[first] == wanted[first]) ++first;
    if (first == res_and_unit_size) return;
    size_t end = res_and_unit_size;
    while (now[end - 1] == wanted[end - 1]) --end;
    patches.push_back(span_patch{at + first, std::vector<uint8_t>(wanted + first, wanted + end)});
}

// A resolution as hRes or vRes holds it: pixels per inch in 16.16 fixed, from dots per
// centimetre times 2.54 rounded to the nearest step. Empty where it does not fit 1 to 32767.
std::optional<uint32_t> fixed_per_inch(int32_t value, density_unit unit) {
    if (value < 1) return std::nullopt;
    if (unit == density_unit::inch) {
        if (value > max_resolution) return std::nullopt;
        return uint32_t(value) << 16;
    }
    const uint64_t fixed = (uint64_t(value) * 254 * fixed_one + 50) / 100;
    if (fixed < fixed_one || fixed > uint64_t(max_resolution) * fixed_one) return std::nullopt;
    return uint32_t(fixed);
}

std::string does_not_fit(int32_t value, density_unit unit) {
    if (unit == density_unit::inch)
        return format_problem("resolution %" PRId32 " does not fit Photoshop's ResolutionInfo (1 to 32767)", value);
    return format_problem("resolution %" PRId32
                          " per centimetre does not fit Photoshop's ResolutionInfo (1 to 32767 per inch)",
                          value);
}

}  // namespace

embedded_plan plan_photoshop_resources(const uint8_t* data, size_t size, const target_resolution& resolution) {
    // A value that does not open with a signature is no resource block at all, whatever
    // wrote it: it holds no copy of the resolution, and refusing the file for it would keep
    // the TIFF entries from being set.
    if (size < signature_size || !known_signature(data)) return embedded_plan{{}, {}, false, {}};
    cursor c{data, size, 0};
    std::vector<resolution_info> infos;
    // The first ResolutionInfo is the one Photoshop reads, so it is the one a report shows.
    held_values current;
    embedded_plan plan{{}, {}, false, {}};
    while (!at_end_of_block(c)) {
        resource r{};
        std::string problem = read_resource(c, r);
        if (!problem.empty()) return refused_part(std::move(problem), std::move(current));
        if (is_photoshop(r, xmp_id)) {
            problem = plan_xmp_resource(data, r, resolution, plan.patches, plan.holds_resolution);
            if (!problem.empty()) return refused_part(std::move(problem), std::move(current));
            continue;
        }
        if (!is_photoshop(r, resolution_info_id)) continue;
        if (r.data_size != resolution_info_size)
            return refused_part(format_problem("Photoshop ResolutionInfo is %" PRIu64 " bytes, not 16",
                                               uint64_t{r.data_size}),
                                std::move(current));
        if (infos.empty()) current = resolution_texts(r.data);
        infos.push_back(resolution_info{size_t(r.data - data), r.data});
    }
    // The range is ResolutionInfo's own: an XMP packet alone takes any resolution.
    if (infos.empty()) return plan;
    const std::optional<uint32_t> h_res = fixed_per_inch(resolution.x, resolution.unit);
    const std::optional<uint32_t> v_res = fixed_per_inch(resolution.y, resolution.unit);
    if (!h_res) return refused_part(does_not_fit(resolution.x, resolution.unit), std::move(current));
    if (!v_res) return refused_part(does_not_fit(resolution.y, resolution.unit), std::move(current));
    const uint16_t unit = resolution.unit == density_unit::inch ? unit_per_inch : unit_per_centimetre;

    plan.holds_resolution = true;
    plan.current = std::move(current);
    for (const resolution_info& info : infos) {
        add_changes(plan.patches, info.data_at + h_res_at, info.data + h_res_at, *h_res, unit);
        add_changes(plan.patches, info.data_at + v_res_at, info.data + v_res_at, *v_res, unit);
    }
    // Each resource's patches lie inside its own bytes, so ordered by offset they stay apart.
    std::sort(plan.patches.begin(), plan.patches.end(),
              [](const span_patch& a, const span_patch& b) { return a.offset < b.offset; });
    return plan;
}
