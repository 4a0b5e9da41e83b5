// every_copy_plan.cpp - the decision of -a: the chain of pages, their tags and the copies of
// the resolution that Photoshop and XMP keep, all before the file is touched.
#include "every_copy_plan.h"

#include <algorithm>
#include <cinttypes>
#include <map>
#include <optional>
#include <tuple>
#include <utility>

#include "directory.h"
#include "file_head.h"
#include "photoshop_resources.h"
#include "xmp_packet.h"

namespace {

constexpr uint16_t tag_new_subfile_type = 254;
constexpr uint16_t tag_subfile_type = 255;
// Enough for the directories that writers commonly make, a few dozen entries.
constexpr uint64_t entries_read_at_once = 64;
// A resource block or a packet is read whole; real ones are kilobytes.
constexpr uint64_t max_embedded_size = 64u << 20;
// Real chains run to some hundred thousand pages; a longer one is a crafted loop that only
// looks new at each step.
constexpr uint64_t max_pages = 1000000;

rewrite_plan refuse(std::string problem) {
    return rewrite_plan{rewrite_result::damaged, std::move(problem), {}, {}};
}

// The size of one value of a TIFF type; 0 when the type is unknown.
size_t type_size(uint16_t type) {
    switch (type) {
    case 1:  // BYTE
    case 2:  // ASCII
    case 6:  // SBYTE
    case 7:  // UNDEFINED
        return 1;
    case 3:  // SHORT
    case 8:  // SSHORT
        return 2;
    case 4:   // LONG
    case 9:   // SLONG
    case 11:  // FLOAT
    case 13:  // IFD
        return 4;
    case 5:   // RATIONAL
    case 10:  // SRATIONAL
    case 12:  // DOUBLE
    case 16:  // LONG8
    case 17:  // SLONG8
    case 18:  // IFD8
        return 8;
    default:
        return 0;
    }
}

bool is_integer_type(uint16_t type) {
    return type != 2 && type != 5 && type != 10 && type != 11 && type != 12 && type_size(type) != 0;
}

// A number placed as TIFF places a value in its field: left-justified, in the file's order.
void place_number(uint8_t* field, size_t size, uint64_t v, byte_order order) {
    switch (size) {
    case 1:
        field[0] = uint8_t(v);
        break;
    case 2:
        store_u16(field, uint16_t(v), order);
        break;
    case 4:
        store_u32(field, uint32_t(v), order);
        break;
    default:
        store_u64(field, v, order);
        break;
    }
}

uint64_t field_number(const walked_entry& e, const directory_layout& layout, byte_order order) {
    const size_t size = type_size(e.type);
    if (!is_integer_type(e.type) || size > layout.value_size) return 0;
    switch (size) {
    case 1:
        return e.field[0];
    case 2:
        return load_u16(e.field, order);
    case 4:
        return load_u32(e.field, order);
    default:
        return load_u64(e.field, order);
    }
}

// Inch in the unit entry's own type: 00 02 00 00 for a SHORT in MM, 00 00 00 02 for a LONG.
// A type that holds no integer, or none that fits the field, is taken as TIFF's SHORT.
std::vector<uint8_t> inch_field(const walked_entry& e, const directory_layout& layout,
                                byte_order order) {
    std::vector<uint8_t> field(layout.value_size, 0);
    size_t size = type_size(e.type);
    if (!is_integer_type(e.type) || size > layout.value_size) size = 2;
    place_number(field.data(), size, resolution_unit_inch, order);
    return field;
}

// The union of the directories walked, for the chain's loop check and for the writes that
// must stay clear of them.
struct walked_spans {
    std::map<uint64_t, uint64_t> spans;  // begin -> end, disjoint
};

void add_span(walked_spans& w, uint64_t begin, uint64_t end) {
    auto it = w.spans.upper_bound(begin);
    if (it != w.spans.begin() && std::prev(it)->second >= begin) {
        --it;
        begin = it->first;
        end = std::max(end, it->second);
        it = w.spans.erase(it);
    }
    while (it != w.spans.end() && it->first <= end) {
        end = std::max(end, it->second);
        it = w.spans.erase(it);
    }
    w.spans.emplace(begin, end);
}

bool overlaps(const walked_spans& w, uint64_t begin, uint64_t end) {
    auto it = w.spans.upper_bound(begin);
    if (it != w.spans.begin() && std::prev(it)->second > begin) return true;
    return it != w.spans.end() && it->first < end;
}

// What one part decided: pages and copies are parts, and only writes of the same part may
// overwrite each other (X and Y of one page, later winning, as without -a).
struct planned_write {
    patch p;
    uint64_t part;
    bool clear_of_directories;  // must not touch the header or any directory
    // False for a field that holds its bytes already: not written, but still checked, since
    // another part's write over it would leave it wrong.
    bool written = true;
};

// A tag's value that a reader decided on: a write of another part inside it would change
// what was decided, and a second run would decide otherwise.
struct decided_span {
    uint64_t begin;
    uint64_t end;
    uint64_t part;
};

struct chain_state {
    const byte_source& source;
    const header_verdict& verdict;
    int32_t resolution;
    walked_spans directories;
    std::vector<planned_write> writes;
    std::vector<decided_span> decided;
    std::vector<page_report> reports;  // of the pages set, in chain order
    // Values already decided, by tag, offset and size: pages that share one are read once.
    std::map<std::tuple<uint16_t, uint64_t, uint64_t>, std::pair<bool, std::string>> decided_values;
    bool holds_resolution = false;
    std::string problem;
    bool read_failed = false;
};

bool read_into(chain_state& s, uint64_t offset, std::vector<uint8_t>& buf, size_t& got) {
    if (s.source.read(s.source.context, offset, buf.data(), buf.size(), got) != 0) {
        s.read_failed = true;
        return false;
    }
    return true;
}

struct directory_bytes {
    uint64_t declared;
    size_t walked;  // whole entries the file holds, at most the count
    bool has_next;
    uint64_t next;
    std::vector<uint8_t> bytes;
};

// The count, the entries and the next offset, in one read for a directory of the common
// size. offset + count_size lies inside the file.
bool read_directory(chain_state& s, uint64_t offset, directory_bytes& d) {
    const directory_layout& layout = s.verdict.layout;
    const byte_order order = s.verdict.order;
    const uint64_t room = (s.source.size - offset - layout.count_size) / layout.entry_size;
    const uint64_t first = std::min(room, entries_read_at_once);
    d.bytes.assign(layout.count_size + layout.entry_size * size_t(first) + layout.next_offset_size, 0);
    size_t got = 0;
    if (!read_into(s, offset, d.bytes, got)) return false;
    d.declared = got >= layout.count_size ? load_count(layout, order, d.bytes.data()) : 0;
    // A count that no directory can hold is refused without reading more entries.
    const bool impossible = layout.big && d.declared > big_tiff_max_entries;
    const uint64_t fits = impossible ? 0 : std::min(d.declared, room);
    const size_t entries_end = layout.count_size + layout.entry_size * size_t(fits);
    const size_t wanted = entries_end + (fits == d.declared ? layout.next_offset_size : 0);
    if (wanted > got && got == d.bytes.size()) {
        d.bytes.resize(wanted);
        size_t more = 0;
        std::vector<uint8_t> rest(wanted - got);
        if (!read_into(s, offset + got, rest, more)) return false;
        std::copy(rest.begin(), rest.begin() + long(more), d.bytes.begin() + long(got));
        got += more;
    }
    d.bytes.resize(got);
    d.walked = got >= entries_end ? size_t(fits) : (got - std::min(got, layout.count_size)) / layout.entry_size;
    d.has_next = d.walked == d.declared && got >= entries_end + layout.next_offset_size;
    d.next = 0;
    if (d.has_next) {
        const uint8_t* p = d.bytes.data() + entries_end;
        d.next = layout.big ? load_u64(p, order) : load_u32(p, order);
    }
    return true;
}

std::string page_name(uint64_t page, const char* what) {
    return page == 1 ? std::string(what) : format_problem("page %" PRIu64 "'s %s", page, what);
}

// A tag's value as a span of the file: in the entry's own field when it fits there.
struct value_span {
    uint64_t at;
    uint64_t size;
    bool in_field;
};

bool span_of(chain_state& s, const walked_entry& e, uint64_t page, value_span& span) {
    const directory_layout& layout = s.verdict.layout;
    const size_t size = type_size(e.type);
    const std::string name = page_name(page, format_problem("tag %u", unsigned{e.tag}).c_str());
    if (size == 0) {
        s.problem = format_problem("%s has type %u, whose size is unknown", name.c_str(), unsigned{e.type});
        return false;
    }
    if (e.count > max_embedded_size / size) {
        s.problem = format_problem("%s holds %" PRIu64 " values, more than tamrik reads", name.c_str(), e.count);
        return false;
    }
    span.size = e.count * size;
    span.in_field = span.size <= layout.value_size;
    span.at = span.in_field ? e.value_at : e.value;
    if (!span.in_field && (span.at > s.source.size || span.size > s.source.size - span.at)) {
        s.problem = format_problem("the value of %s runs past the end of the file", name.c_str());
        return false;
    }
    return true;
}

// Photoshop's record or the XMP packet of one page: read whole, decided by its own reader.
bool plan_embedded(chain_state& s, const walked_entry& e, uint64_t page, uint64_t part) {
    value_span span{};
    if (!span_of(s, e, page, span)) return false;
    // A value outside the entry that another page names too was decided, and its writes
    // planned, when that page was; doing it again would cost pages times its size.
    if (!span.in_field) {
        const auto key = std::make_tuple(e.tag, span.at, span.size);
        const auto seen = s.decided_values.find(key);
        if (seen != s.decided_values.end()) {
            if (seen->second.first) s.holds_resolution = true;
            (e.tag == tag_photoshop ? s.reports.back().photoshop : s.reports.back().xmp) = seen->second.second;
            return true;
        }
    }
    std::vector<uint8_t> data(size_t(span.size));
    if (span.in_field) {
        std::copy(e.field, e.field + span.size, data.begin());
    } else {
        size_t got = 0;
        if (!read_into(s, span.at, data, got)) return false;
        if (got != data.size()) {
            s.problem = format_problem("the value of %s runs past the end of the file",
                                       page_name(page, format_problem("tag %u", unsigned{e.tag}).c_str()).c_str());
            return false;
        }
    }
    const embedded_plan plan = e.tag == tag_photoshop
                                   ? plan_photoshop_resources(data.data(), data.size(), s.resolution)
                                   : plan_xmp_packet(data.data(), data.size(), s.resolution);
    (e.tag == tag_photoshop ? s.reports.back().photoshop : s.reports.back().xmp) = plan.current;
    if (!plan.problem.empty()) {
        s.problem = page == 1 ? plan.problem : page_name(page, "") + plan.problem;
        return false;
    }
    if (plan.holds_resolution) s.holds_resolution = true;
    if (!span.in_field)
        s.decided_values.emplace(std::make_tuple(e.tag, span.at, span.size),
                                 std::make_pair(plan.holds_resolution, plan.current));
    s.decided.push_back({span.at, span.at + span.size, part});
    for (const span_patch& sp : plan.patches)
        s.writes.push_back({{span.at + sp.offset, sp.bytes}, part, !span.in_field});
    return true;
}

// The tags a page's walk loads whole: the resolution's three, the two that tell a reduced
// image, and the two that hold copies of the resolution.
bool is_read_by_page(uint16_t tag) {
    switch (tag) {
    case tag_x_resolution:
    case tag_y_resolution:
    case tag_resolution_unit:
    case tag_new_subfile_type:
    case tag_subfile_type:
    case tag_photoshop:
    case tag_xmp:
        return true;
    default:
        return false;
    }
}

// One page: its units, its rationals and its embedded copies, unless it is a reduced image.
bool plan_page(chain_state& s, uint64_t page, uint64_t dir_begin, const directory_bytes& d) {
    const directory_layout& layout = s.verdict.layout;
    const byte_order order = s.verdict.order;
    std::optional<walked_entry> x, y, new_subfile, subfile, photoshop, xmp;
    std::vector<walked_entry> units;
    for (size_t i = 0; i < d.walked; ++i) {
        const size_t at = layout.count_size + layout.entry_size * i;
        // In a large directory the tag alone rules out nearly every entry.
        if (!is_read_by_page(load_u16(d.bytes.data() + at, order))) continue;
        const walked_entry e = load_entry(layout, order, d.bytes.data() + at, dir_begin + at);
        // Of several entries with one tag, the last decides.
        if (e.tag == tag_x_resolution) x = e;
        if (e.tag == tag_y_resolution) y = e;
        if (e.tag == tag_resolution_unit) units.push_back(e);
        if (e.tag == tag_new_subfile_type) new_subfile = e;
        if (e.tag == tag_subfile_type) subfile = e;
        if (e.tag == tag_photoshop) photoshop = e;
        if (e.tag == tag_xmp) xmp = e;
    }
    // Thumbnails and pyramid levels keep what they hold; the first page is always set.
    const bool reduced = page > 1 && ((new_subfile && (field_number(*new_subfile, layout, order) & 1)) ||
                                      (subfile && field_number(*subfile, layout, order) == 2));
    if (reduced) return true;

    s.reports.push_back(report_of_page(page));
    if (!units.empty()) s.reports.back().unit = unit_text(units.back(), layout, order);
    // What the rationals hold now: for the report, and so that a field that holds n/1 already
    // is not written again.
    std::vector<uint8_t> x_now;
    std::vector<uint8_t> y_now;
    if (!read_rationals(s.source, layout, rational_present(layout, x) ? &*x : nullptr,
                        rational_present(layout, y) ? &*y : nullptr, x_now, y_now)) {
        s.read_failed = true;
        return false;
    }
    s.reports.back().x = rational_text(x_now, order);
    s.reports.back().y = rational_text(y_now, order);

    const uint64_t part = page * 3;
    for (const walked_entry& u : units) {
        std::vector<uint8_t> inch = inch_field(u, layout, order);
        if (!std::equal(inch.begin(), inch.end(), u.field))
            s.writes.push_back({{u.value_at, std::move(inch)}, part, false});
    }
    const uint64_t dir_end =
        dir_begin + layout.count_size + layout.entry_size * d.walked + layout.next_offset_size;
    const std::string dir_name = page == 1 ? "the first directory" : page_name(page, "directory");
    struct deciding {
        const char* name;
        const std::optional<walked_entry>& e;
        const std::vector<uint8_t>& now;
    };
    const deciding resolutions[] = {{"XResolution", x, x_now}, {"YResolution", y, y_now}};
    std::optional<patch> x_written;
    for (const deciding& r : resolutions) {
        const char* name = r.name;
        const std::optional<walked_entry>& e = r.e;
        if (!rational_present(layout, e)) continue;
        const std::string shown = page_name(page, name);
        std::string problem = rational_problem(shown.c_str(), layout, *e, s.source.size, dir_begin,
                                               dir_end, dir_name.c_str());
        if (!problem.empty()) {
            s.problem = std::move(problem);
            return false;
        }
        patch p = rational_patch(rational_offset(layout, *e), s.resolution, order);
        const bool needed = rational_needs_write(p, r.now, x_written);
        if (needed && &r == &resolutions[0]) x_written = p;
        s.writes.push_back({std::move(p), part, !layout.big, needed});
        s.holds_resolution = true;
    }
    if (photoshop && !plan_embedded(s, *photoshop, page, part + 1)) return false;
    if (xmp && !plan_embedded(s, *xmp, page, part + 2)) return false;
    return true;
}

// The next offset of a page, judged before it is followed.
bool judge_next(chain_state& s, uint64_t page, uint64_t next) {
    const directory_layout& layout = s.verdict.layout;
    const char* problem = nullptr;
    if (next < layout.header_size)
        problem = "overlaps the header";
    else if (overlaps(s.directories, next, next + 1))
        problem = "points into a directory already walked";
    else if (next > s.source.size - layout.count_size)
        problem = "lies past the end of the file";
    else if (page >= max_pages)
        problem = "makes the chain longer than tamrik walks";
    if (problem == nullptr) return true;
    s.problem = format_problem("the next directory offset %" PRIu64 " of page %" PRIu64 " %s", next,
                               page, problem);
    return false;
}

// Bytes of different parts that would overwrite each other with other content, or a write
// that lands on the header or a directory, would leave a file that no longer says n.
bool writes_are_clear(chain_state& s) {
    // The same bytes at the same place, as when every page names one shared rational, are one
    // write; the first of them keeps its place in the order.
    std::map<std::pair<uint64_t, std::vector<uint8_t>>, size_t> seen;
    std::vector<planned_write> distinct;
    for (planned_write& w : s.writes) {
        const auto [at, fresh] = seen.emplace(std::make_pair(w.p.offset, w.p.bytes), distinct.size());
        if (fresh)
            distinct.push_back(std::move(w));
        else if (w.written)
            distinct[at->second].written = true;
    }
    s.writes = std::move(distinct);
    const directory_layout& layout = s.verdict.layout;
    for (const planned_write& w : s.writes) {
        const uint64_t end = w.p.offset + w.p.bytes.size();
        if (w.clear_of_directories && (w.p.offset < layout.header_size || overlaps(s.directories, w.p.offset, end))) {
            s.problem = format_problem("the bytes to set at offset %" PRIu64 " overlap the header or a directory",
                                       w.p.offset);
            return false;
        }
    }
    // The decided spans by where they begin, with the furthest end so far, so that each write
    // looks back only as far as a span can reach it.
    std::sort(s.decided.begin(), s.decided.end(),
              [](const decided_span& a, const decided_span& b) { return a.begin < b.begin; });
    std::vector<uint64_t> reach(s.decided.size());
    for (size_t i = 0; i < s.decided.size(); ++i)
        reach[i] = std::max(s.decided[i].end, i > 0 ? reach[i - 1] : 0);
    for (const planned_write& w : s.writes) {
        const uint64_t end = w.p.offset + w.p.bytes.size();
        size_t i = size_t(std::partition_point(s.decided.begin(), s.decided.end(),
                                               [&](const decided_span& d) { return d.begin < end; }) -
                          s.decided.begin());
        for (; i > 0 && reach[i - 1] > w.p.offset; --i) {
            const decided_span& d = s.decided[i - 1];
            if (d.part == w.part || d.end <= w.p.offset) continue;
            s.problem = format_problem("the bytes to set at offset %" PRIu64
                                       " lie inside a tag's value that is set as well",
                                       w.p.offset);
            return false;
        }
    }
    std::vector<size_t> order(s.writes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return s.writes[a].p.offset < s.writes[b].p.offset;
    });
    for (size_t i = 0; i < order.size(); ++i) {
        const planned_write& a = s.writes[order[i]];
        const uint64_t a_end = a.p.offset + a.p.bytes.size();
        for (size_t j = i + 1; j < order.size() && s.writes[order[j]].p.offset < a_end; ++j) {
            const planned_write& b = s.writes[order[j]];
            if (a.part == b.part) continue;
            const uint64_t from = b.p.offset;
            const uint64_t to = std::min(a_end, b.p.offset + b.p.bytes.size());
            for (uint64_t k = from; k < to; ++k) {
                if (a.p.bytes[size_t(k - a.p.offset)] != b.p.bytes[size_t(k - b.p.offset)]) {
                    s.problem = format_problem("two of the places to set overlap at offset %" PRIu64, k);
                    return false;
                }
            }
        }
    }
    return true;
}

std::vector<patch> patches_of(std::vector<planned_write>& writes) {
    std::vector<patch> patches;
    for (planned_write& w : writes)
        if (w.written) patches.push_back(std::move(w.p));
    return patches;
}

// A refusal keeps what the pages read so far hold, for a report.
rewrite_plan refuse_with(chain_state& s, std::string problem) {
    rewrite_plan plan = refuse(std::move(problem));
    plan.pages = std::move(s.reports);
    return plan;
}

}  // namespace

rewrite_plan decide_every_copy(const byte_source& file, int32_t resolution) {
    const rewrite_plan read_failed{rewrite_result::io_error, {}, {}, {}};
    file_head head;
    if (!read_file_head(file, head)) return read_failed;
    const byte_source source = through_head(head);
    const header_verdict verdict = read_header(source, accepted_orders::both);
    if (verdict.result != rewrite_result::ok) return rewrite_plan{verdict.result, verdict.problem, {}, {}};

    chain_state s{source, verdict, resolution, {}, {}, {}, {}, {}, false, {}, false};
    uint64_t offset = verdict.ifd_offset;
    for (uint64_t page = 1;; ++page) {
        directory_bytes d{};
        if (!read_directory(s, offset, d)) return read_failed;
        const directory_layout& layout = verdict.layout;
        if (layout.big && d.declared > big_tiff_max_entries)
            return refuse_with(s, format_problem("%s declares %" PRIu64 " entries, more than there are tags",
                                                 page == 1 ? "first directory" : page_name(page, "directory").c_str(),
                                                 d.declared));
        const uint64_t dir_end = offset + layout.count_size + layout.entry_size * d.walked + layout.next_offset_size;
        // Directories that share bytes would have one page's writes change another's entries.
        if (page > 1 && overlaps(s.directories, offset, dir_end))
            return refuse_with(s, format_problem("page %" PRIu64 "'s directory overlaps a directory already walked", page));
        add_span(s.directories, offset, dir_end);
        if (!plan_page(s, page, offset, d)) return s.read_failed ? read_failed : refuse_with(s, s.problem);
        // A directory cut short by the end of the file ends the chain.
        if (!d.has_next || d.next == 0) break;
        if (!judge_next(s, page, d.next)) return refuse_with(s, s.problem);
        offset = d.next;
    }
    if (!writes_are_clear(s)) return refuse_with(s, s.problem);
    rewrite_plan plan{s.holds_resolution ? rewrite_result::ok : rewrite_result::not_found, {}, patches_of(s.writes), std::move(s.reports)};
    return plan;
}
