// jpeg_rewrite.cpp - reads the segments that hold a copy of the resolution and decides each
// with the reader of its format.
#include "jpeg_rewrite.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "extended_xmp.h"
#include "jfif.h"
#include "tiff/photoshop_resources.h"
#include "tiff/resolution_walk.h"
#include "tiff/span_source.h"
#include "tiff/walk_scope.h"
#include "tiff/xmp_packet.h"

namespace {

// What an application segment's data begin with, each naming its format.
constexpr char exif_identifier[] = "Exif\0";  // and a second NUL: 6 bytes
constexpr size_t exif_identifier_size = 6;
constexpr char xmp_identifier[] = "http://ns.adobe.com/xap/1.0/";
constexpr char extended_xmp_identifier[] = "http://ns.adobe.com/xmp/extension/";
constexpr char photoshop_identifier[] = "Photoshop 3.0";
// An extended part: after its identifier, the digest of the whole (32 hex digits), the
// whole's length and the part's offset in it, 4 bytes each.
constexpr size_t digest_size = 32;
constexpr size_t extended_part_header = digest_size + 4 + 4;
constexpr size_t longest_identifier = sizeof extended_xmp_identifier;

bool is_read(uint8_t marker) {
    return marker == marker_app0 || marker == marker_app1 || marker == marker_app13;
}

struct jpeg_state {
    const byte_source& file;
    int32_t resolution;
    std::vector<patch> patches;
    page_report report = report_of_page(1);
    bool exif_seen = false;
    bool holds_resolution = false;
    std::string problem;
    int read_error = 0;
};

enum class step {
    done,
    refused,
    read_failed,
};

step refuse(jpeg_state& s, const jpeg_segment& seg, const char* what, const std::string& problem) {
    s.problem = format_problem("its %s %s segment at offset %" PRIu64 ": %s", marker_name(seg.marker).c_str(), what,
                               seg.at, problem.c_str());
    return step::refused;
}

// n bytes of the file at offset, all of them: the walk saw the segments lie inside it.
step read_bytes(jpeg_state& s, uint64_t offset, size_t n, std::vector<uint8_t>& out) {
    out.resize(n);
    size_t got = 0;
    const int error = s.file.read(s.file.context, offset, out.data(), n, got);
    if (error == 0 && got != n) s.read_error = short_read;
    if (error != 0) s.read_error = error;
    return s.read_error == 0 ? step::done : step::read_failed;
}

bool begins_with(const std::vector<uint8_t>& data, const char* text, size_t size) {
    return data.size() >= size && std::memcmp(data.data(), text, size) == 0;
}

// The patches of a reader of one segment's data, moved to where that data lies.
void add_patches(jpeg_state& s, uint64_t data_at, const std::vector<span_patch>& patches) {
    for (const span_patch& p : patches) s.patches.push_back({data_at + p.offset, p.bytes});
}

step plan_jfif_segment(jpeg_state& s, const jpeg_segment& seg, const std::vector<uint8_t>& head) {
    const embedded_plan plan = plan_jfif(head.data(), head.size(), s.resolution);
    if (s.report.density_key.empty()) {
        s.report.density_key = "jfif";
        s.report.density = plan.current;
    }
    if (!plan.problem.empty()) return refuse(s, seg, "JFIF", plan.problem);
    s.holds_resolution = true;
    add_patches(s, seg.data_at, plan.patches);
    return step::done;
}

// The TIFF structure after the identifier, walked as -a walks a file's first directory.
step plan_exif(jpeg_state& s, const jpeg_segment& seg) {
    const span_source_context span{&s.file, seg.data_at + exif_identifier_size, seg.data_size - exif_identifier_size};
    rewrite_plan plan = decide_rewrite(span_source(span), embedded_tiff_scope, s.resolution);
    if (plan.result == rewrite_result::io_error) {
        s.read_error = plan.read_error;
        return step::read_failed;
    }
    // Readers take the first EXIF segment; a later one is set all the same. The report gives
    // what the directory holds whether or not it can be set, as for a TIFF file.
    if (!s.exif_seen && !plan.pages.empty()) {
        const page_report& first = plan.pages.front();
        s.report.x = first.x;
        s.report.y = first.y;
        s.report.unit = first.unit;
        if (s.report.photoshop.empty()) s.report.photoshop = first.photoshop;
        if (s.report.xmp.empty()) s.report.xmp = first.xmp;
    }
    s.exif_seen = true;
    switch (plan.result) {
    case rewrite_result::ok:
        s.holds_resolution = true;
        break;
    case rewrite_result::not_found:
        break;
    default:
        return refuse(s, seg, "EXIF", plan.problem);
    }
    // A unit without a resolution becomes inch as well, where another copy is set: a reader
    // that takes EXIF's unit with JFIF's density must not read them per centimetre.
    for (patch& p : plan.patches) s.patches.push_back({span.begin + p.offset, std::move(p.bytes)});
    return step::done;
}

step plan_xmp(jpeg_state& s, const jpeg_segment& seg) {
    const uint64_t packet_at = seg.data_at + sizeof xmp_identifier;
    std::vector<uint8_t> packet;
    if (read_bytes(s, packet_at, size_t(seg.data_size - sizeof xmp_identifier), packet) != step::done)
        return step::read_failed;
    const embedded_plan plan = plan_xmp_packet(packet.data(), packet.size(), s.resolution);
    if (s.report.xmp.empty()) s.report.xmp = plan.current;
    if (!plan.problem.empty()) return refuse(s, seg, "XMP", plan.problem);
    if (plan.holds_resolution) s.holds_resolution = true;
    add_patches(s, packet_at, plan.patches);
    return step::done;
}

// A piece of Photoshop's block: where in the file the data after the identifier lie.
struct block_piece {
    uint64_t at;
    size_t size;
};

// Photoshop's block over consecutive APP13 segments, read as one; a write that crosses from
// one segment into the next is made in both parts.
step plan_photoshop_block(jpeg_state& s, const jpeg_segment& first, const std::vector<block_piece>& pieces) {
    std::vector<uint8_t> block;
    std::vector<uint8_t> piece;
    for (const block_piece& p : pieces) {
        if (read_bytes(s, p.at, p.size, piece) != step::done) return step::read_failed;
        block.insert(block.end(), piece.begin(), piece.end());
    }
    const embedded_plan plan = plan_photoshop_resources(block.data(), block.size(), s.resolution);
    if (s.report.photoshop.empty()) s.report.photoshop = plan.current;
    if (!plan.problem.empty()) return refuse(s, first, "Photoshop", plan.problem);
    if (plan.holds_resolution) s.holds_resolution = true;
    // Where each piece ends in the block: a write is placed by a search, since a block of a
    // piece per byte and a record per 28 bytes would cost the pieces times the writes.
    std::vector<size_t> ends(pieces.size());
    size_t end = 0;
    for (size_t i = 0; i < pieces.size(); ++i) ends[i] = end += pieces[i].size;
    for (const span_patch& sp : plan.patches) {
        const size_t to = sp.offset + sp.bytes.size();
        for (size_t from = sp.offset; from < to;) {
            const size_t i = size_t(std::upper_bound(ends.begin(), ends.end(), from) - ends.begin());
            const size_t until = std::min(to, ends[i]);
            s.patches.push_back({pieces[i].at + (from - (ends[i] - pieces[i].size)),
                                 std::vector<uint8_t>(sp.bytes.begin() + long(from - sp.offset),
                                                      sp.bytes.begin() + long(until - sp.offset))});
            from = until;
        }
    }
    return step::done;
}

rewrite_plan failed(int error) {
    rewrite_plan plan{rewrite_result::io_error, {}, {}, {}};
    plan.read_error = error;
    return plan;
}

// A part of an extended packet: the digest that names its packet, its offset in it, its text.
struct extended_part {
    std::string digest;
    uint32_t offset;
    std::string text;
};

step walk_copies(jpeg_state& s, const std::vector<jpeg_segment>& segments) {
    std::vector<block_piece> pieces;  // of the Photoshop block being gathered
    const jpeg_segment* block_start = nullptr;
    uint64_t block_next_index = 0;
    std::string extended;  // the extended XMP's parts, by packet and offset
    std::vector<extended_part> extended_parts;
    const jpeg_segment* first_extended = nullptr;
    std::vector<uint8_t> head;
    for (const jpeg_segment& seg : segments) {
        // A block ends at the first segment that does not carry it on.
        const bool carries_block = seg.marker == marker_app13 && block_start != nullptr && seg.index == block_next_index;
        if (block_start != nullptr && !carries_block) {
            const step done = plan_photoshop_block(s, *block_start, pieces);
            if (done != step::done) return done;
            block_start = nullptr;
            pieces.clear();
        }
        const size_t head_size = size_t(std::min<uint64_t>(seg.data_size, longest_identifier + extended_part_header));
        if (read_bytes(s, seg.data_at, head_size, head) != step::done) return step::read_failed;
        step done = step::done;
        if (seg.marker == marker_app0 && begins_with(head, reinterpret_cast<const char*>(jfif_identifier), sizeof jfif_identifier)) {
            done = plan_jfif_segment(s, seg, head);
        } else if (seg.marker == marker_app1 && begins_with(head, exif_identifier, exif_identifier_size)) {
            done = plan_exif(s, seg);
        } else if (seg.marker == marker_app1 && begins_with(head, xmp_identifier, sizeof xmp_identifier)) {
            done = plan_xmp(s, seg);
        } else if (seg.marker == marker_app1 && begins_with(head, extended_xmp_identifier, sizeof extended_xmp_identifier)) {
            if (head.size() < sizeof extended_xmp_identifier + extended_part_header)
                return refuse(s, seg, "extended XMP", "it is too short to hold the header of a part");
            std::vector<uint8_t> part;
            const uint64_t part_at = seg.data_at + sizeof extended_xmp_identifier + extended_part_header;
            if (read_bytes(s, part_at, size_t(seg.data_at + seg.data_size - part_at), part) != step::done)
                return step::read_failed;
            const uint8_t* digest = head.data() + sizeof extended_xmp_identifier;
            extended_parts.push_back({std::string(digest, digest + digest_size),
                                      load_u32_be(digest + digest_size + 4), std::string(part.begin(), part.end())});
            if (first_extended == nullptr) first_extended = &seg;
        } else if (seg.marker == marker_app13 && begins_with(head, photoshop_identifier, sizeof photoshop_identifier)) {
            if (block_start == nullptr) block_start = &seg;
            pieces.push_back({seg.data_at + sizeof photoshop_identifier, size_t(seg.data_size - sizeof photoshop_identifier)});
            block_next_index = seg.index + 1;
        }
        if (done != step::done) return done;
    }
    if (block_start != nullptr) {
        const step done = plan_photoshop_block(s, *block_start, pieces);
        if (done != step::done) return done;
    }
    if (first_extended != nullptr) {
        // A file may hold the parts of more than one packet: each is joined in the order of its
        // own offsets, so that another's parts do not cut a name between two of its own.
        std::stable_sort(extended_parts.begin(), extended_parts.end(), [](const extended_part& a, const extended_part& b) {
            return std::tie(a.digest, a.offset) < std::tie(b.digest, b.offset);
        });
        for (const extended_part& part : extended_parts) extended += part.text;
        if (extended_xmp_names_resolution(extended))
            return refuse(s, *first_extended, "extended XMP",
                          "it holds a tiff: resolution property, which cannot be changed without breaking the "
                          "digest the main packet keeps of it");
    }
    return step::done;
}

}  // namespace

rewrite_plan decide_jpeg_rewrite(const byte_source& file, int32_t resolution) {
    const segment_walk walk = walk_segments(file, is_read);
    if (walk.read_error != 0) return failed(walk.read_error);
    if (!walk.problem.empty()) return rewrite_plan{rewrite_result::damaged, walk.problem, {}, {}};
    jpeg_state s{file, resolution, {}, report_of_page(1), false, false, {}, 0};
    switch (walk_copies(s, walk.segments)) {
    case step::done:
        break;
    case step::read_failed:
        return failed(s.read_error);
    case step::refused:
        return rewrite_plan{rewrite_result::damaged, std::move(s.problem), {}, {std::move(s.report)}};
    }
    if (!s.holds_resolution) return rewrite_plan{rewrite_result::not_found, {}, {}, {std::move(s.report)}};
    return rewrite_plan{rewrite_result::ok, {}, std::move(s.patches), {std::move(s.report)}};
}
