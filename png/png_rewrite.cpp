// png_rewrite.cpp - reads the chunks that hold a copy of the resolution and decides each with
// the reader of its format, then closes every chunk it changes with a new CRC.
#include "png_rewrite.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "crc32.h"
#include "inflate.h"
#include "phys.h"
#include "tiff/embedded_tiff.h"
#include "tiff/little_endian.h"
#include "tiff/xmp_packet.h"

namespace {

constexpr char xmp_keyword[] = "XML:com.adobe.xmp";
constexpr size_t type_size = 4;
constexpr size_t crc_size = 4;
// A packet or an eXIf structure is read whole, compressed or not; real ones are kilobytes.
// The compressed packets of a file inflate to no more than this in all: a chunk of 64 KiB
// can inflate to 64 MiB, and thousands of them would cost a thousand times the file.
constexpr size_t max_packet_size = size_t(64) << 20;
constexpr size_t phys_size = 9;

// Real files hold one pHYs, eXIf and XMP packet each; the limit keeps a crafted file of
// millions from costing more memory than the file.
constexpr uint64_t max_copy_chunks = 65536;

enum class step {
    done,
    refused,
    read_failed,
};

struct png_state {
    const byte_source& file;
    target_resolution resolution;
    std::vector<patch> patches;
    page_report report;
    bool phys_seen;
    bool exif_seen;
    std::string problem;
    int read_error;
    uint64_t copy_chunks;
    size_t inflated;  // by the compressed packets so far
    step outcome;     // of the chunks taken so far
};

step refuse(png_state& s, const png_chunk& c, const std::string& problem) {
    s.problem =
        format_problem("its %s chunk at offset %" PRIu64 ": %s", type_name(c.type).c_str(), c.at, problem.c_str());
    return step::refused;
}

// One more chunk that holds a copy; false past the number any real file holds.
bool count_copy(png_state& s, const png_chunk& c) {
    if (++s.copy_chunks <= max_copy_chunks) return true;
    s.problem = format_problem("its %s chunk at offset %" PRIu64 " is one more than the %" PRIu64
                               " chunks of copies of the resolution that tamrik reads",
                               type_name(c.type).c_str(), c.at, max_copy_chunks);
    return false;
}

// The chunk's type, data and CRC, all of them: the walk saw it lie inside the file.
step read_chunk(png_state& s, const png_chunk& c, std::vector<uint8_t>& out) {
    s.read_error = read_whole(s.file, c.data_at - type_size, type_size + c.data_size + crc_size, out);
    return s.read_error == 0 ? step::done : step::read_failed;
}

// The patches of a reader of the chunk's data and its new CRC, once the CRC it has is found
// right: a chunk with a wrong one is damaged, and a new CRC would hide that. They go out as
// one write, from the first byte that changes to the end of the CRC, the bytes between them
// as they are: a run stopped between two writes would leave a chunk whose CRC fails, which
// readers reject and a second run, finding the value set, would not mend.
bool crc_right(const png_chunk& c, const std::vector<uint8_t>& chunk) {
    const size_t crc_at = type_size + c.data_size;
    return crc32_of(0, chunk.data(), crc_at) == load_u32_be(chunk.data() + crc_at);
}

step refuse_damaged(png_state& s, const png_chunk& c) {
    return refuse(s, c, "its CRC does not match its bytes: the chunk is damaged");
}

step close_chunk(png_state& s, const png_chunk& c, std::vector<uint8_t>& chunk,
                 const std::vector<span_patch>& patches) {
    if (patches.empty()) return step::done;
    const size_t crc_at = type_size + c.data_size;
    if (!crc_right(c, chunk)) return refuse_damaged(s, c);
    size_t first = c.data_size;
    for (const span_patch& p : patches) {
        std::copy(p.bytes.begin(), p.bytes.end(), chunk.begin() + long(type_size + p.offset));
        first = std::min(first, p.offset);
    }
    store_u32_be(chunk.data() + crc_at, crc32_of(0, chunk.data(), crc_at));
    s.patches.push_back({c.data_at + first, std::vector<uint8_t>(chunk.begin() + long(type_size + first), chunk.end())});
    return step::done;
}

step plan_phys_chunk(png_state& s, const png_chunk& c) {
    if (!count_copy(s, c)) return step::refused;
    if (s.phys_seen) return refuse(s, c, "a second pHYs chunk, where PNG allows one");
    s.phys_seen = true;
    if (c.after_image_data) return refuse(s, c, "it comes after the image data, where PNG allows none");
    if (c.data_size != phys_size)
        return refuse(s, c, format_problem("it is %" PRIu32 " bytes, not the %zu of pHYs", c.data_size, phys_size));
    std::vector<uint8_t> chunk;
    if (read_chunk(s, c, chunk) != step::done) return step::read_failed;
    const embedded_plan plan = plan_phys(chunk.data() + type_size, c.data_size, s.resolution);
    s.report.density_key = "phys";
    s.report.density = plan.current;
    if (!plan.problem.empty()) return refuse(s, c, plan.problem);
    // Readers pass over a pHYs whose CRC fails: one that holds the value already is no more
    // set than one that does not, and is refused alike.
    if (!crc_right(c, chunk)) return refuse_damaged(s, c);
    return close_chunk(s, c, chunk, plan.patches);
}

// The TIFF structure of the chunk's data, walked as -a walks a file's first directory.
step plan_exif_chunk(png_state& s, const png_chunk& c) {
    if (!count_copy(s, c)) return step::refused;
    // The chunk is read whole for its CRC when it changes.
    if (c.data_size > max_packet_size) return refuse(s, c, "it is larger than tamrik reads");
    rewrite_plan plan = decide_embedded_tiff(s.file, c.data_at, c.data_size, s.resolution);
    if (plan.result == rewrite_result::io_error) {
        s.read_error = plan.read_error;
        return step::read_failed;
    }
    if (!s.exif_seen) report_embedded_tiff(plan, s.report);
    s.exif_seen = true;
    if (plan.result != rewrite_result::ok && plan.result != rewrite_result::not_found)
        return refuse(s, c, plan.problem);
    if (plan.patches.empty()) return step::done;
    std::vector<uint8_t> chunk;
    if (read_chunk(s, c, chunk) != step::done) return step::read_failed;
    std::vector<span_patch> patches;
    for (patch& p : plan.patches) patches.push_back({size_t(p.offset - c.data_at), std::move(p.bytes)});
    return close_chunk(s, c, chunk, patches);
}

// Where an iTXt's text begins, after its keyword, its compression flag and method, its
// language tag and its translated keyword, each text ended by a NUL; 0 when it is cut short.
size_t text_begin(const std::vector<uint8_t>& chunk, size_t data_size) {
    const uint8_t* data = chunk.data() + type_size;
    size_t at = sizeof xmp_keyword + 2;
    for (int field = 0; field < 2; ++field) {
        while (at < data_size && data[at] != 0) ++at;
        if (at >= data_size) return 0;
        ++at;
    }
    return at;
}

// An iTXt of XMP: set within its padding where it is not compressed; inflated to be read
// where it is, and refused when it holds a resolution, which its length cannot take back.
step plan_itxt_chunk(png_state& s, const png_chunk& c) {
    // Most iTXt chunks hold other text: their keyword says so in the first bytes.
    uint8_t keyword[sizeof xmp_keyword];
    size_t got = 0;
    const size_t asked = std::min<size_t>(sizeof keyword, c.data_size);
    const int error = s.file.read(s.file.context, c.data_at, keyword, asked, got);
    if (error != 0) {
        s.read_error = error;
        return step::read_failed;
    }
    if (got != sizeof keyword || std::memcmp(keyword, xmp_keyword, sizeof keyword) != 0) return step::done;
    if (!count_copy(s, c)) return step::refused;
    if (c.data_size > max_packet_size) return refuse(s, c, "its XMP packet is larger than tamrik reads");
    std::vector<uint8_t> chunk;
    if (read_chunk(s, c, chunk) != step::done) return step::read_failed;
    const uint8_t* data = chunk.data() + type_size;
    const size_t begin = text_begin(chunk, c.data_size);
    if (begin == 0) return refuse(s, c, "it ends inside its keywords, before its text");
    const bool compressed = data[sizeof xmp_keyword] != 0;
    if (compressed) {
        if (data[sizeof xmp_keyword + 1] != 0) return refuse(s, c, "its XMP packet is compressed by an unknown method");
        std::vector<uint8_t> packet;
        const size_t room = max_packet_size - s.inflated;
        const inflate_outcome inflated = inflate_stream(data + begin, c.data_size - begin, room, packet);
        s.inflated += std::min(packet.size(), room);
        switch (inflated) {
        case inflate_outcome::inflated:
            break;
        case inflate_outcome::too_large:
            return refuse(s, c, "its compressed XMP packet inflates to more than tamrik reads");
        case inflate_outcome::damaged:
            return refuse(s, c, "its compressed XMP packet cannot be inflated");
        }
        const embedded_plan plan = plan_xmp_packet(packet.data(), packet.size(), s.resolution);
        if (s.report.xmp.empty()) s.report.xmp = plan.current;
        // A packet refused for its padding still shows the values it holds; one that cannot be
        // read shows none, and may hold a resolution all the same.
        const bool holds = plan.holds_resolution ||
                           std::any_of(plan.current.begin(), plan.current.end(), [](const auto& v) { return v.has_value(); });
        if (holds)
            return refuse(s, c,
                          "its XMP packet is compressed and holds a resolution: set, it could not be compressed "
                          "back into the chunk's length");
        if (!plan.problem.empty()) return refuse(s, c, "its compressed XMP packet cannot be read: " + plan.problem);
        return step::done;
    }
    const embedded_plan plan = plan_xmp_packet(data + begin, c.data_size - begin, s.resolution);
    if (s.report.xmp.empty()) s.report.xmp = plan.current;
    if (!plan.problem.empty()) return refuse(s, c, plan.problem);
    std::vector<span_patch> patches;
    for (const span_patch& p : plan.patches) patches.push_back({begin + p.offset, p.bytes});
    return close_chunk(s, c, chunk, patches);
}

step take_chunk(png_state& s, const png_chunk& c) {
    if (c.type == type_phys) return plan_phys_chunk(s, c);
    if (c.type == type_exif) return plan_exif_chunk(s, c);
    if (c.type == type_itxt) return plan_itxt_chunk(s, c);
    return step::done;
}

// After a refusal the walk goes on for the report alone, so that -n shows what the chunks
// after the refused one hold: the first problem stays, nothing is planned, and a read that
// fails or one chunk of copies too many ends it.
bool visit_chunk(void* context, const png_chunk& c) {
    png_state& s = *static_cast<png_state*>(context);
    if (s.outcome == step::done) {
        s.outcome = take_chunk(s, c);
        return s.outcome != step::read_failed;
    }
    std::string first_problem = std::move(s.problem);
    const step done = take_chunk(s, c);
    s.problem = std::move(first_problem);
    s.patches.clear();
    if (done == step::read_failed) s.outcome = done;
    return done != step::read_failed && s.copy_chunks <= max_copy_chunks;
}

}  // namespace

rewrite_plan decide_png_rewrite(const byte_source& file, const target_resolution& resolution) {
    png_state s{file, resolution, {}, report_of_page(1), false, false, {}, 0, 0, 0, step::done};
    const chunk_walk walk = walk_chunks(file, visit_chunk, &s);
    if (walk.read_error != 0) return read_failed_plan(walk.read_error);
    // A chunk refused before the walk met damage further on is the file's first problem.
    if (!walk.problem.empty() && s.outcome == step::done)
        return rewrite_plan{rewrite_result::damaged, walk.problem, {}, {std::move(s.report)}};
    if (s.outcome == step::done && !s.phys_seen) {
        s.problem = "no pHYs chunk (adding one would move every byte after it)";
        s.outcome = step::refused;
    }
    switch (s.outcome) {
    case step::done:
        break;
    case step::read_failed:
        return read_failed_plan(s.read_error);
    case step::refused:
        return rewrite_plan{rewrite_result::damaged, std::move(s.problem), {}, {std::move(s.report)}};
    }
    return rewrite_plan{rewrite_result::ok, {}, std::move(s.patches), {std::move(s.report)}};
}
