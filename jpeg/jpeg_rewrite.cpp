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
#include "tiff/embedded_tiff.h"
#include "tiff/photoshop_resources.h"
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

// Real files hold a few such segments, a large Photoshop block or extended packet some
// hundreds of them; a block or a packet is read whole, and real ones are kilobytes.
constexpr uint64_t max_copy_segments = 65536;
constexpr uint64_t max_gathered_size = uint64_t(64) << 20;

enum class step {
    done,
    refused,
    read_failed,
};

// A piece of Photoshop's block: where in the file the data after the identifier lie.
struct block_piece {
    uint64_t at;
    size_t size;
};

// A part of an extended packet: the digest that names its packet, its offset in it, its text.
struct extended_part {
    std::string digest;
    uint32_t offset;
    std::string text;
};

struct jpeg_state {
    const byte_source& file;
    target_resolution resolution;
    std::vector<patch> patches;
    page_report report = report_of_page(1);
    bool exif_seen = false;
    bool holds_resolution = false;
    std::string problem{};
    int read_error = 0;
    step outcome = step::done;  // of the segments taken so far
    uint64_t copy_segments = 0;
    // The Photoshop block being gathered: its first segment, its pieces so far, and the number
    // the next segment has if it carries the block on.
    bool in_block = false;
    jpeg_segment block_start{};
    std::vector<block_piece> pieces{};
    uint64_t block_size = 0;
    uint64_t block_next_index = 0;
    // The extended XMP's parts, and the first segment that holds one.
    std::vector<extended_part> extended_parts{};
    uint64_t extended_size = 0;
    bool extended_seen = false;
    jpeg_segment first_extended{};
    std::vector<uint8_t> head{};  // the first bytes of the segment taken
};

step refuse(jpeg_state& s, const jpeg_segment& seg, const char* what, const std::string& problem) {
    s.problem = format_problem("its %s %s segment at offset %" PRIu64 ": %s", marker_name(seg.marker).c_str(), what,
                               seg.at, problem.c_str());
    return step::refused;
}

// n bytes of the file at offset, all of them: the walk saw the segments lie inside it.
step read_bytes(jpeg_state& s, uint64_t offset, size_t n, std::vector<uint8_t>& out) {
    s.read_error = read_whole(s.file, offset, n, out);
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
    rewrite_plan plan = decide_embedded_tiff(s.file, seg.data_at + exif_identifier_size,
                                             seg.data_size - exif_identifier_size, s.resolution);
    if (plan.result == rewrite_result::io_error) {
        s.read_error = plan.read_error;
        return step::read_failed;
    }
    // Readers take the first EXIF segment; a later one is set all the same. The report gives
    // what the directory holds whether or not it can be set, as for a TIFF file.
    if (!s.exif_seen) report_embedded_tiff(plan, s.report);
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
    // A unit without a resolution is set as well, where another copy is set: a reader that
    // takes EXIF's unit with JFIF's density must read them in the unit they were set in.
    for (patch& p : plan.patches) s.patches.push_back(std::move(p));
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

step gather_extended(jpeg_state& s, const jpeg_segment& seg) {
    const std::vector<uint8_t>& head = s.head;
    if (head.size() < sizeof extended_xmp_identifier + extended_part_header)
        return refuse(s, seg, "extended XMP", "it is too short to hold the header of a part");
    const uint64_t part_at = seg.data_at + sizeof extended_xmp_identifier + extended_part_header;
    const size_t part_size = size_t(seg.data_at + seg.data_size - part_at);
    s.extended_size += part_size;
    if (s.extended_size > max_gathered_size)
        return refuse(s, s.first_extended, "extended XMP", "its parts add up to more than tamrik reads");
    std::vector<uint8_t> part;
    if (read_bytes(s, part_at, part_size, part) != step::done) return step::read_failed;
    const uint8_t* digest = head.data() + sizeof extended_xmp_identifier;
    s.extended_parts.push_back({std::string(digest, digest + digest_size), load_u32_be(digest + digest_size + 4),
                                std::string(part.begin(), part.end())});
    return step::done;
}

step gather_block(jpeg_state& s, const jpeg_segment& seg) {
    if (!s.in_block) {
        s.in_block = true;
        s.block_start = seg;
        s.block_size = 0;
    }
    const size_t size = size_t(seg.data_size - sizeof photoshop_identifier);
    s.block_size += size;
    if (s.block_size > max_gathered_size)
        return refuse(s, s.block_start, "Photoshop", "its block adds up to more than tamrik reads");
    s.pieces.push_back({seg.data_at + sizeof photoshop_identifier, size});
    s.block_next_index = seg.index + 1;
    return step::done;
}

step end_block(jpeg_state& s) {
    if (!s.in_block) return step::done;
    s.in_block = false;
    const step done = plan_photoshop_block(s, s.block_start, s.pieces);
    s.pieces.clear();
    return done;
}

// One segment, as the walk reaches it: decided at once where it is a copy of its own, kept
// as a piece where it is part of a block or an extended packet.
step take_segment(jpeg_state& s, const jpeg_segment& seg) {
    if (seg.marker != marker_app0 && seg.marker != marker_app1 && seg.marker != marker_app13) return end_block(s);
    // A block ends at the first segment that does not carry it on.
    if (s.in_block && !(seg.marker == marker_app13 && seg.index == s.block_next_index)) {
        const step done = end_block(s);
        if (done != step::done) return done;
    }
    const size_t head_size = size_t(std::min<uint64_t>(seg.data_size, longest_identifier + extended_part_header));
    if (read_bytes(s, seg.data_at, head_size, s.head) != step::done) return step::read_failed;
    const std::vector<uint8_t>& head = s.head;
    const bool jfif =
        seg.marker == marker_app0 && begins_with(head, reinterpret_cast<const char*>(jfif_identifier), sizeof jfif_identifier);
    const bool exif = seg.marker == marker_app1 && begins_with(head, exif_identifier, exif_identifier_size);
    const bool xmp = seg.marker == marker_app1 && begins_with(head, xmp_identifier, sizeof xmp_identifier);
    const bool extended =
        seg.marker == marker_app1 && begins_with(head, extended_xmp_identifier, sizeof extended_xmp_identifier);
    const bool block = seg.marker == marker_app13 && begins_with(head, photoshop_identifier, sizeof photoshop_identifier);
    if (!(jfif || exif || xmp || extended || block)) return step::done;
    if (++s.copy_segments > max_copy_segments) {
        s.problem = format_problem("its %s segment at offset %" PRIu64 " is one more than the %" PRIu64
                                   " segments of copies of the resolution that tamrik reads",
                                   marker_name(seg.marker).c_str(), seg.at, max_copy_segments);
        return step::refused;
    }
    if (jfif) return plan_jfif_segment(s, seg, head);
    if (exif) return plan_exif(s, seg);
    if (xmp) return plan_xmp(s, seg);
    if (extended) {
        if (!s.extended_seen) {
            s.extended_seen = true;
            s.first_extended = seg;
        }
        return gather_extended(s, seg);
    }
    return gather_block(s, seg);
}

// After a refusal the segments are still taken, for the report alone, so that -n shows what
// those after the refused one hold: the first problem stays, nothing is planned, and a read
// that fails or one segment of copies too many ends it.
template <typename take>
bool for_the_report(jpeg_state& s, take taken) {
    std::string first_problem = std::move(s.problem);
    const step done = taken();
    s.problem = std::move(first_problem);
    s.patches.clear();
    if (done == step::read_failed) s.outcome = done;
    return done != step::read_failed && s.copy_segments <= max_copy_segments;
}

bool visit_segment(void* context, const jpeg_segment& seg) {
    jpeg_state& s = *static_cast<jpeg_state*>(context);
    if (s.outcome != step::done) return for_the_report(s, [&] { return take_segment(s, seg); });
    s.outcome = take_segment(s, seg);
    return s.outcome != step::read_failed;
}

// What is decided once every segment is taken: the last block, and the extended packets.
step finish_copies(jpeg_state& s) {
    const step done = end_block(s);
    if (done != step::done || !s.extended_seen) return done;
    // A file may hold the parts of more than one packet: each is joined in the order of its
    // own offsets, so that another's parts do not cut a name between two of its own.
    std::vector<extended_part>& parts = s.extended_parts;
    std::stable_sort(parts.begin(), parts.end(), [](const extended_part& a, const extended_part& b) {
        return std::tie(a.digest, a.offset) < std::tie(b.digest, b.offset);
    });
    std::string extended;
    for (const extended_part& part : parts) extended += part.text;
    if (extended_xmp_names_resolution(extended))
        return refuse(s, s.first_extended, "extended XMP",
                      "it holds a tiff: resolution property, which cannot be changed without breaking the "
                      "digest the main packet keeps of it");
    return step::done;
}

}  // namespace

rewrite_plan decide_jpeg_rewrite(const byte_source& file, const target_resolution& resolution) {
    jpeg_state s{file, resolution, {}};
    const segment_walk walk = walk_segments(file, visit_segment, &s);
    if (walk.read_error != 0) return read_failed_plan(walk.read_error);
    // A segment refused before the walk met damage further on is the file's first problem.
    if (!walk.problem.empty() && s.outcome == step::done)
        return rewrite_plan{rewrite_result::damaged, walk.problem, {}, {std::move(s.report)}};
    if (s.outcome == step::done)
        s.outcome = finish_copies(s);
    else if (s.outcome == step::refused && !walk.stopped)
        for_the_report(s, [&] { return finish_copies(s); });
    switch (s.outcome) {
    case step::done:
        break;
    case step::read_failed:
        return read_failed_plan(s.read_error);
    case step::refused:
        return rewrite_plan{rewrite_result::damaged, std::move(s.problem), {}, {std::move(s.report)}};
    }
    if (!s.holds_resolution) return rewrite_plan{rewrite_result::not_found, {}, {}, {std::move(s.report)}};
    return rewrite_plan{rewrite_result::ok, {}, std::move(s.patches), {std::move(s.report)}};
}
