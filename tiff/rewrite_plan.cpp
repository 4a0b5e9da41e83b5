// rewrite_plan.cpp - the decision half of the rewrite: pure, so a refused file is never half-patched.
#include "rewrite_plan.h"

#include <cinttypes>
#include <optional>
#include <utility>

#include "directory.h"
#include "file_head.h"

namespace {

rewrite_plan refuse(std::string problem) {
    return rewrite_plan{rewrite_result::damaged, std::move(problem), {}, {}};
}

// The whole value field becomes 2: 02 00 00 00, or 02 00 00 00 00 00 00 00 in BigTIFF.
patch unit_patch(const directory_layout& layout, uint64_t value_at) {
    patch p{value_at, std::vector<uint8_t>(layout.value_size)};
    store_u32_le(p.bytes.data(), resolution_unit_inch);
    return p;
}

// dir holds what the file has at ifd_offset: the entry count and then as many of the
// entries as the file holds, at most the count.
rewrite_plan plan_rewrite(const byte_source& source, const directory_layout& layout, uint64_t ifd_offset,
                          const uint8_t* dir, size_t dir_len, int32_t resolution) {
    const uint64_t file_size = source.size;
    if (dir_len < layout.count_size)
        return refuse("first directory lies past the end of the file");
    const uint64_t declared = load_count(layout, byte_order::little, dir);
    if (layout.big && declared > big_tiff_max_entries)
        return refuse(format_problem("first directory declares %" PRIu64
                                     " entries, more than there are tags",
                                     declared));

    // A directory cut short by the end of the file is walked as far as whole entries go.
    const uint64_t whole = (dir_len - layout.count_size) / layout.entry_size;
    const size_t walked = size_t(declared < whole ? declared : whole);

    rewrite_plan plan{rewrite_result::ok, {}, {}, {report_of_page(1)}};
    std::optional<walked_entry> x;
    std::optional<walked_entry> y;
    for (size_t i = 0; i < walked; ++i) {
        const size_t at = layout.count_size + layout.entry_size * i;
        // In a large directory nearly every entry is none of the three, and its tag alone
        // says so: only the three are loaded whole.
        const uint16_t tag = load_u16(dir + at, byte_order::little);
        if (tag != tag_x_resolution && tag != tag_y_resolution && tag != tag_resolution_unit) continue;
        const walked_entry e = load_entry(layout, byte_order::little, dir + at, ifd_offset + at);
        // Of several entries with one tag, the last decides.
        if (e.tag == tag_x_resolution) x = e;
        if (e.tag == tag_y_resolution) y = e;
        // The whole value field counts: 02 00 FF FF is not inch and is rewritten.
        if (e.tag == tag_resolution_unit) {
            plan.pages[0].unit = unit_text(e, layout, byte_order::little);
            if (e.value != resolution_unit_inch) plan.patches.push_back(unit_patch(layout, e.value_at));
        }
    }
    // What the rationals hold now: for the report, and so that a field that holds n/1 already
    // is not written again.
    std::vector<uint8_t> x_now;
    std::vector<uint8_t> y_now;
    if (!read_rationals(source, layout, rational_present(layout, x) ? &*x : nullptr, rational_present(layout, y) ? &*y : nullptr,
                        x_now, y_now))
        return rewrite_plan{rewrite_result::io_error, {}, {}, {}};
    plan.pages[0].x = rational_text(x_now, byte_order::little);
    plan.pages[0].y = rational_text(y_now, byte_order::little);

    const uint64_t dir_begin = ifd_offset;
    const uint64_t dir_end =
        dir_begin + layout.count_size + layout.entry_size * walked + layout.next_offset_size;
    struct deciding {
        const char* name;
        const std::optional<walked_entry>& e;
        const std::vector<uint8_t>& now;
    };
    const deciding resolutions[] = {{"XResolution", x, x_now}, {"YResolution", y, y_now}};
    std::optional<patch> x_written;
    for (const deciding& d : resolutions) {
        if (!rational_present(layout, d.e)) continue;
        std::string problem =
            rational_problem(d.name, layout, *d.e, file_size, dir_begin, dir_end, "the first directory");
        if (!problem.empty()) {
            rewrite_plan refused = refuse(std::move(problem));
            refused.pages = std::move(plan.pages);
            return refused;
        }
        patch p = rational_patch(rational_offset(layout, *d.e), resolution, byte_order::little);
        if (rational_needs_write(p, d.now, x_written)) {
            if (&d == &resolutions[0]) x_written = p;
            plan.patches.push_back(std::move(p));
        }
    }
    if (!rational_present(layout, x) && !rational_present(layout, y)) plan.result = rewrite_result::not_found;
    return plan;
}

// Enough for the directories that writers commonly make, a few dozen entries.
constexpr uint64_t entries_read_at_once = 64;

}  // namespace

bool rational_present(const directory_layout& layout, const std::optional<walked_entry>& e) {
    return e && (layout.big || e->value != 0);
}

uint64_t rational_offset(const directory_layout& layout, const walked_entry& e) {
    return layout.big ? e.value_at : e.value;
}

patch rational_patch(uint64_t at, int32_t resolution, byte_order order) {
    patch p{at, std::vector<uint8_t>(rational_size)};
    store_u32(p.bytes.data(), uint32_t(resolution), order);
    store_u32(p.bytes.data() + 4, 1, order);
    return p;
}

bool rational_needs_write(const patch& p, const std::vector<uint8_t>& now,
                          const std::optional<patch>& x_written) {
    return p.bytes != now || (x_written && overlap(*x_written, p));
}

rewrite_plan decide_rewrite(const byte_source& file, int32_t resolution) {
    const rewrite_plan read_failed{rewrite_result::io_error, {}, {}, {}};
    file_head head;
    if (!read_file_head(file, head)) return read_failed;
    const byte_source source = through_head(head);
    header_verdict verdict = read_header(source, accepted_orders::little_only);
    if (verdict.result != rewrite_result::ok)
        return rewrite_plan{verdict.result, std::move(verdict.problem), {}, {}};
    const directory_layout& layout = verdict.layout;

    // The count and, in the same read, as many entries as a directory commonly holds, as far
    // as the file goes; the rest only when the count declares more and the file holds them. A
    // run over a list saves a read per file, and the reads never grow with the file. Only the
    // entries the count declares are kept.
    const uint64_t room = (source.size - verdict.ifd_offset - layout.count_size) / layout.entry_size;
    const uint64_t first = room < entries_read_at_once ? room : entries_read_at_once;
    std::vector<uint8_t> dir(layout.count_size + layout.entry_size * size_t(first));
    // The buffer is cut to what the file held, so that no byte past its end is ever used.
    size_t got = 0;
    if (source.read(source.context, verdict.ifd_offset, dir.data(), dir.size(), got) != 0)
        return read_failed;
    if (got >= layout.count_size) {
        const uint64_t count = load_count(layout, byte_order::little, dir.data());
        const uint64_t fits = count < room ? count : room;
        // A count that no directory can hold is refused without reading more entries.
        const uint64_t wanted = layout.big && count > big_tiff_max_entries ? 0 : fits;
        const size_t wanted_size = layout.count_size + layout.entry_size * size_t(wanted);
        if (wanted_size > got && got == dir.size()) {
            dir.resize(wanted_size);
            size_t more = 0;
            if (source.read(source.context, verdict.ifd_offset + got, dir.data() + got,
                            dir.size() - got, more) != 0)
                return read_failed;
            got += more;
        }
        if (got > wanted_size) got = wanted_size;
    }
    dir.resize(got);
    return plan_rewrite(source, layout, verdict.ifd_offset, dir.data(), dir.size(), resolution);
}
