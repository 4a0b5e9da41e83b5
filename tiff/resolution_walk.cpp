// resolution_walk.cpp - one walk for every scope: the first directory alone, or the chain of
// pages with their tags and the copies of the resolution that Photoshop and XMP keep.
#include "resolution_walk.h"

#include <algorithm>
#include <cinttypes>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "directory_growth.h"
#include "file_head.h"
#include "image_data.h"
#include "imagej.h"
#include "photoshop_resources.h"
#include "span_set.h"
#include "tiff_type.h"
#include "write_checks.h"
#include "xmp_packet.h"

namespace {

constexpr uint16_t tag_new_subfile_type = 254;
constexpr uint16_t tag_subfile_type = 255;
constexpr uint16_t tag_image_description = 270;
constexpr uint16_t tag_strip_offsets = 273;
constexpr uint16_t tag_strip_byte_counts = 279;
constexpr uint16_t tag_tile_offsets = 324;
constexpr uint16_t tag_tile_byte_counts = 325;
// A resource block, a packet or a description is read whole; real ones are kilobytes.
constexpr uint64_t max_embedded_size = 64u << 20;
// Real chains run to some hundred thousand pages; a longer one is a crafted loop that only
// looks new at each step.
constexpr uint64_t max_pages = 1000000;

// The entries of one directory that the scope reads, in directory order.
struct page_entries {
    std::vector<walked_entry> read;
};

std::vector<walked_entry> with_tag(const page_entries& pe, uint16_t tag) {
    std::vector<walked_entry> found;
    for (const walked_entry& e : pe.read)
        if (e.tag == tag) found.push_back(e);
    return found;
}

// Of several entries with one tag, a reader of the first directory takes the last; a
// guarded walk sets them all.
std::vector<walked_entry> deciding(const walk_scope& scope, std::vector<walked_entry> entries) {
    if (!scope.guarded && entries.size() > 1) entries.erase(entries.begin(), entries.end() - 1);
    return entries;
}

bool is_read(const walk_scope& scope, uint16_t tag) {
    switch (tag) {
    case tag_x_resolution:
    case tag_y_resolution:
    case tag_resolution_unit:
        return true;
    case tag_new_subfile_type:
    case tag_subfile_type:
        return scope.pages == page_reach::every_page;
    case tag_photoshop:
    case tag_xmp:
        return scope.embedded_copies;
    case tag_sub_ifds:
    case tag_exif_ifd:
        return scope.grow;
    case tag_image_description:
    case tag_strip_offsets:
    case tag_strip_byte_counts:
    case tag_tile_offsets:
    case tag_tile_byte_counts:
        return scope.guarded;
    default:
        return false;
    }
}

// A reduced-resolution page whose fields share no byte with a page set keeps what it holds.
struct reduced_page {
    uint64_t page;
    uint64_t dir_begin;
    uint64_t dir_end;
    page_entries entries;
    bool set;
};

struct walk_state {
    const byte_source& source;
    const walk_scope& scope;
    const directory_layout& layout;
    byte_order order;
    target_resolution resolution;
    span_set directories;
    span_set image_data;
    // The strip and tile arrays read so far, and how many bytes of the file they took.
    std::set<std::tuple<uint16_t, uint64_t, uint64_t, uint16_t, uint64_t, uint64_t>> image_arrays_seen;
    uint64_t image_arrays_read = 0;
    std::vector<planned_write> writes;
    std::vector<decided_value> decided;
    std::vector<page_report> reports;  // of the pages set
    std::vector<reduced_page> reduced;
    // Values already decided, by tag, offset and size: pages that share one are read once.
    std::map<std::tuple<uint16_t, uint64_t, uint64_t>, std::pair<bool, held_values>> decided_values;
    uint64_t embedded_read = 0;  // and the bytes of the file read to decide them
    bool holds_resolution = false;
    // -g: the offset field that names the directory being walked, the pages that grow, and
    // the entries of the pages walked that name directories too.
    uint64_t pointer_at = 0;
    // The last directory read, and its page: where the chain ends.
    uint64_t last_page = 0;
    directory last{};
    std::vector<growing_page> growing;
    std::vector<directory_pointer> directory_pointers;
    std::string problem;
    int read_error = 0;
};

// How a step of the walk ended.
enum class step {
    done,
    refused,      // problem says why
    read_failed,  // read_error says what happened
};

step refuse(walk_state& s, std::string problem) {
    s.problem = std::move(problem);
    return step::refused;
}

step failed_read(walk_state& s, int error) {
    s.read_error = error;
    return step::read_failed;
}

std::string page_name(uint64_t page, const char* what) {
    return page == 1 ? std::string(what) : format_problem("page %" PRIu64 "'s %s", page, what);
}

// Where a directory lies and where it leads, without the entries kept of it: what the walk
// keeps of the last directory read, and what the reading of the rest of a chain starts from.
directory head_of(const directory& d) {
    return {d.offset, d.declared, d.walked, d.has_next, d.next, {}};
}

std::string tag_name(uint64_t page, uint16_t tag) {
    return page_name(page, format_problem("tag %u", unsigned{tag}).c_str());
}

// Keeps, of the n entries at p, the first of them entry first, those of the tags the scope
// reads.
void keep_read_entries(const void* state, const uint8_t* p, size_t n, uint64_t first, directory& d) {
    const walk_state& s = *static_cast<const walk_state*>(state);
    for (size_t i = 0; i < n; ++i, p += s.layout.entry_size)
        if (is_read(s.scope, load_u16(p, s.order))) keep_entry(s.layout, s.order, p, first + i, d);
}

// The directory's reader kept the entries of the tags the scope reads, and no other.
page_entries entries_of(directory& d) {
    return {std::move(d.kept)};
}

// Thumbnails and pyramid levels; the first page is always set.
bool is_reduced(const walk_state& s, uint64_t page, const page_entries& pe) {
    if (page == 1) return false;
    const std::vector<walked_entry> new_subfile = with_tag(pe, tag_new_subfile_type);
    const std::vector<walked_entry> subfile = with_tag(pe, tag_subfile_type);
    return (!new_subfile.empty() && (field_number(new_subfile.back(), s.layout, s.order) & 1)) ||
           (!subfile.empty() && field_number(subfile.back(), s.layout, s.order) == 2);
}

// The unit in the entry's own type: inch is 00 02 00 00 for a SHORT in MM, 00 00 00 02 for a
// LONG. A type that holds no integer, or none that fits the field, is taken as TIFF's SHORT.
// In a little-endian file each of these is 02 00 00 00, or 02 and seven 00 in BigTIFF: the
// whole value field becomes the unit, and 02 00 FF FF is not inch.
// field holds value_size bytes.
void place_unit(uint8_t* field, const walked_entry& e, const directory_layout& layout, byte_order order,
                uint32_t unit) {
    std::fill(field, field + layout.value_size, uint8_t{0});
    size_t size = type_size(e.type);
    if (!is_integer_type(e.type) || size > layout.value_size) size = 2;
    switch (size) {
    case 1:
        field[0] = uint8_t(unit);
        break;
    case 2:
        store_u16(field, uint16_t(unit), order);
        break;
    case 4:
        store_u32(field, unit, order);
        break;
    default:
        store_u64(field, unit, order);
        break;
    }
}

// A tag's value as a span of the file: in the entry's own field when it fits there.
struct value_span {
    uint64_t at;
    uint64_t size;
    bool in_field;
};

bool span_of(walk_state& s, const walked_entry& e, uint64_t page, value_span& span) {
    const size_t size = type_size(e.type);
    const std::string name = tag_name(page, e.tag);
    if (size == 0) {
        s.problem = format_problem("%s has type %u, whose size is unknown", name.c_str(), unsigned{e.type});
        return false;
    }
    if (e.count > max_embedded_size / size) {
        s.problem = format_problem("%s holds %" PRIu64 " values, more than tamrik reads", name.c_str(), e.count);
        return false;
    }
    span.size = e.count * size;
    span.in_field = span.size <= s.layout.value_size;
    span.at = span.in_field ? e.value_at : e.value;
    if (!span.in_field && (span.at > s.source.size || span.size > s.source.size - span.at)) {
        s.problem = format_problem("the value of %s runs past the end of the file", name.c_str());
        return false;
    }
    return true;
}

// The value's bytes: from the entry's field, or read whole from the file.
step read_value(walk_state& s, const walked_entry& e, uint64_t page, const value_span& span,
                std::vector<uint8_t>& data) {
    data.assign(size_t(span.size), 0);
    if (span.in_field) {
        std::copy(e.field, e.field + span.size, data.begin());
        return step::done;
    }
    size_t got = 0;
    const int error = s.source.read(s.source.context, span.at, data.data(), data.size(), got);
    if (error != 0) return failed_read(s, error);
    if (got != data.size())
        return refuse(s, format_problem("the value of %s runs past the end of the file", tag_name(page, e.tag).c_str()));
    return step::done;
}

// Photoshop's record or the XMP packet of one page: read whole, decided by its own reader.
step plan_embedded(walk_state& s, const walked_entry& e, uint64_t page, const part& owner) {
    value_span span{};
    if (!span_of(s, e, page, span)) return step::refused;
    held_values& shown = e.tag == tag_photoshop ? s.reports.back().photoshop : s.reports.back().xmp;
    // A value outside the entry that another page names too was decided, and its writes
    // planned, when that page was; doing it again would cost pages times its size.
    const auto key = std::make_tuple(e.tag, span.at, span.size);
    if (!span.in_field) {
        const auto seen = s.decided_values.find(key);
        if (seen != s.decided_values.end()) {
            if (seen->second.first) s.holds_resolution = true;
            shown = seen->second.second;
            return step::done;
        }
        // The values of a sound file's pages lie apart, so they hold no more bytes than the
        // file; values that overlap, each a byte on from the last, would have every page read
        // the same bytes again.
        s.embedded_read += span.size;
        if (s.embedded_read > s.source.size)
            return refuse(s, "the values of tags 34377 and 700 of its pages add up to more than the file holds");
    }
    std::vector<uint8_t> data;
    const step read = read_value(s, e, page, span, data);
    if (read != step::done) return read;
    const embedded_plan plan = e.tag == tag_photoshop ? plan_photoshop_resources(data.data(), data.size(), s.resolution)
                                                      : plan_xmp_packet(data.data(), data.size(), s.resolution);
    shown = plan.current;
    // A later page's names the tag too: its problem may be about the run, not the page.
    if (!plan.problem.empty()) return refuse(s, page == 1 ? plan.problem : tag_name(page, e.tag) + ": " + plan.problem);
    if (plan.holds_resolution) s.holds_resolution = true;
    if (!span.in_field) s.decided_values.emplace(key, std::make_pair(plan.holds_resolution, plan.current));
    s.decided.push_back({span.at, span.at + span.size, owner});
    const placement where = span.in_field ? placement::anywhere : placement::clear_of_directories;
    for (const span_patch& sp : plan.patches) s.writes.push_back({{span.at + sp.offset, sp.bytes}, owner, where, need::write});
    return step::done;
}

// ImageJ keeps its calibration in the first page's description; a unit other than the inch
// makes XResolution pixels per that unit, which no resolution per inch may replace.
step check_imagej(walk_state& s, const page_entries& pe) {
    for (const walked_entry& e : with_tag(pe, tag_image_description)) {
        // A description held in its field is too short to be ImageJ's, and one that runs
        // past the end of the file is no reader's.
        const value_span span{e.value, e.count, false};
        if (type_size(e.type) != 1 || e.count <= s.layout.value_size || e.count > max_embedded_size ||
            e.value > s.source.size || e.count > s.source.size - e.value)
            continue;
        // Most descriptions are not ImageJ's: their first bytes say so.
        const value_span mark{span.at, imagej_mark_size, false};
        std::vector<uint8_t> text;
        step read = read_value(s, e, 1, mark, text);
        if (read != step::done) return read;
        if (!std::equal(text.begin(), text.end(), imagej_mark)) continue;
        read = read_value(s, e, 1, span, text);
        if (read != step::done) return read;
        const std::string unit = imagej_foreign_unit(text.data(), text.size(), s.resolution.unit);
        if (!unit.empty())
            return refuse(s, format_problem("its ImageJ calibration is in unit=%s: ImageJ reads XResolution as "
                                            "pixels per that unit, not per %s",
                                            unit.c_str(),
                                            s.resolution.unit == density_unit::inch ? "inch" : "centimetre"));
    }
    return step::done;
}

// What readers take for a unit: one integer in the entry's field. libtiff passes over any
// other entry as if it were missing, and exiftool shows it as unknown.
bool holds_one_integer(const walked_entry& e, const directory_layout& layout) {
    return e.count == 1 && is_integer_type(e.type) && type_size(e.type) <= layout.value_size;
}

// A page's units and rationals: set, or the file refused. may_grow: -g gives the page the
// entries it lacks, in a copy.
step plan_fields(walk_state& s, uint64_t page, uint64_t dir_begin, uint64_t dir_end, const page_entries& pe,
                 bool may_grow) {
    const directory_layout& layout = s.layout;
    s.reports.push_back(report_of_page(page));
    // Of each tag the last entry, which a reader of the first directory takes. This runs for
    // every file of a list, so it looks at the entries where they are, copying none.
    const walked_entry* last_x = nullptr;
    const walked_entry* last_y = nullptr;
    const walked_entry* last_unit = nullptr;
    for (const walked_entry& e : pe.read) {
        if (e.tag == tag_x_resolution) last_x = &e;
        if (e.tag == tag_y_resolution) last_y = &e;
        if (e.tag == tag_resolution_unit) last_unit = &e;
    }
    if (last_unit != nullptr) s.reports.back().unit = unit_text(*last_unit, layout, s.order);
    auto counted = [&](const walked_entry& e, const walked_entry* last) {
        return (s.scope.guarded || &e == last) && rational_present(layout, e);
    };
    // The report shows the last entry counted of each tag.
    const walked_entry* shown_x = nullptr;
    const walked_entry* shown_y = nullptr;
    for (const walked_entry& e : pe.read) {
        if (e.tag == tag_x_resolution && counted(e, last_x)) shown_x = &e;
        if (e.tag == tag_y_resolution && counted(e, last_y)) shown_y = &e;
    }
    // What the rationals hold now: for the report, and so that a field that holds n/1 already
    // is not written again. The two shown in one read.
    std::vector<uint8_t> x_now;
    std::vector<uint8_t> y_now;
    const int error = read_rationals(s.source, layout, shown_x, shown_y, x_now, y_now);
    if (error != 0) return failed_read(s, error);
    s.reports.back().x = rational_text(x_now, s.order);
    s.reports.back().y = rational_text(y_now, s.order);
    // An entry at offset 0 counts as absent, as it does for -g; one counted that gave no bytes
    // is there but cannot be read.
    s.reports.back().unreadable = (shown_x != nullptr && x_now.empty()) || (shown_y != nullptr && y_now.empty()) ||
                                  (last_unit != nullptr && !holds_one_integer(*last_unit, layout));
    // Readers take a missing unit as inch: without an entry, no rational can say centimetres.
    if (s.resolution.unit == density_unit::centimetre && last_unit == nullptr && !may_grow &&
        (shown_x != nullptr || shown_y != nullptr))
        return refuse(s, format_problem("%s has no ResolutionUnit entry, and readers take a missing unit as inch: "
                                        "dots per centimetre need one%s",
                                        directory_name(page).c_str(),
                                        s.scope.in_other_format ? "" : " (-g adds it)"));
    // An entry that holds no single integer is passed over by readers as if it were missing:
    // set to 3, it would still read as inch, and -g leaves a page that has the entry.
    if (s.resolution.unit == density_unit::centimetre && (shown_x != nullptr || shown_y != nullptr))
        for (const walked_entry& u : pe.read)
            if (u.tag == tag_resolution_unit && (s.scope.guarded || &u == last_unit) &&
                !holds_one_integer(u, layout))
                return refuse(s, format_problem("%s's ResolutionUnit entry holds %" PRIu64
                                                " values of type %u, which readers pass over as no unit, taking "
                                                "inch: dots per centimetre need one integer there",
                                                directory_name(page).c_str(),
                                                u.count, unsigned{u.type}));

    const part owner{page, copy_kind::tags, 0};
    for (const walked_entry& u : pe.read) {
        if (u.tag != tag_resolution_unit) continue;
        uint8_t unit[sizeof u.field];
        place_unit(unit, u, layout, s.order, tiff_unit_of(s.resolution.unit));
        if (!std::equal(unit, unit + layout.value_size, u.field))
            s.writes.push_back(
                {{u.value_at, std::vector<uint8_t>(unit, unit + layout.value_size)}, owner, placement::anywhere, need::write});
    }
    const std::string dir_name = directory_name(page);
    struct named {
        uint16_t tag;
        const char* name;
        int32_t value;
        const walked_entry* last;
        const walked_entry* shown;
        const std::vector<uint8_t>& now;
    };
    // X before Y, as they have always been written: where they overlap, Y wins.
    const named resolutions[] = {{tag_x_resolution, "XResolution", s.resolution.x, last_x, shown_x, x_now},
                                 {tag_y_resolution, "YResolution", s.resolution.y, last_y, shown_y, y_now}};
    // The page's rationals are written from here on in s.writes; a later one that overlaps
    // one written before it must be written too, since it wins there.
    const size_t rationals_from = s.writes.size();
    std::vector<uint8_t> other_now;
    std::vector<uint8_t> unused;
    for (const named& r : resolutions) {
        for (const walked_entry& e : pe.read) {
            if (e.tag != r.tag || !counted(e, r.last)) continue;
            const std::string problem =
                rational_problem(page_name(page, r.name).c_str(), layout, e, s.source.size,
                                 dir_begin, dir_end, dir_name.c_str());
            if (!problem.empty()) return refuse(s, problem);
            // A second entry of the tag names bytes of its own.
            if (&e != r.shown) {
                const int other_error = read_rationals(s.source, layout, &e, nullptr, other_now, unused);
                if (other_error != 0) return failed_read(s, other_error);
            }
            patch p = rational_patch(rational_offset(layout, e), r.value, s.order);
            bool needed = p.bytes != (&e == r.shown ? r.now : other_now);
            for (size_t i = rationals_from; i < s.writes.size(); ++i) {
                if (!overlap(s.writes[i].p, p)) continue;
                if (s.scope.overlapping_rationals_refused && s.writes[i].p.offset != p.offset)
                    return refuse(s, format_problem("%s and the rational before it share bytes at offset %" PRIu64
                                                    ": they cannot both read the value",
                                                    r.name, p.offset));
                // Writers that point XResolution and YResolution at one rational leave it one
                // value, in every scope: the later written would stand for both, and every
                // later run would write it again. Where they are equal it is one copy, as it
                // always was.
                if (s.resolution.x != s.resolution.y && s.writes[i].p.offset != p.offset)
                    return refuse(s, format_problem("%s and the rational before it share bytes at offset %" PRIu64
                                                    ": they cannot hold different values",
                                                    r.name, p.offset));
                if (s.resolution.x != s.resolution.y && s.writes[i].p.bytes != p.bytes)
                    return refuse(s, format_problem("%s and %s are one rational at offset %" PRIu64
                                                    ", which cannot read both %" PRIu32 " and %" PRIu32,
                                                    page_name(page, "XResolution").c_str(),
                                                    r.name, p.offset, uint32_t(s.resolution.x), uint32_t(s.resolution.y)));
                needed = needed || s.writes[i].what == need::write;
            }
            const need what = needed ? need::write : need::keep;
            const placement where = layout.big ? placement::anywhere : placement::clear_of_directories;
            s.writes.push_back({std::move(p), owner, where, what});
            s.holds_resolution = true;
        }
    }
    return step::done;
}

// How many of the three tags a page has no entry of; and whether it lacks one of them as a
// reader takes them: an XResolution or YResolution that counts as absent is lacking too. A
// guarded walk sets every entry of a tag, since readers differ in which of two they take: a
// page is lacking where any of them counts as absent, as a reader that takes that one finds
// no resolution.
unsigned absent_tags(const walk_state& s, const page_entries& pe, bool& lacking) {
    unsigned absent = 0;
    lacking = false;
    for (uint16_t tag : {tag_x_resolution, tag_y_resolution, tag_resolution_unit}) {
        const std::vector<walked_entry> entries = deciding(s.scope, with_tag(pe, tag));
        if (entries.empty()) ++absent;
        bool present = !entries.empty();
        for (const walked_entry& e : entries) present = present && (tag == tag_resolution_unit || rational_present(s.layout, e));
        lacking = lacking || !present;
    }
    return absent;
}

// -g: a page that lacks an entry is set in its copy, not in place: its old directory and
// values stay as they were.
void grow_if_lacking(walk_state& s, uint64_t page, const directory& d, const page_entries& pe, size_t writes_from) {
    bool lacking = false;
    const unsigned absent = absent_tags(s, pe, lacking);
    if (!lacking) return;
    s.writes.resize(writes_from);
    s.growing.push_back({page, d.offset, d.declared, d.walked, d.has_next, d.next, s.pointer_at, absent});
    s.holds_resolution = true;
}

// A page set: its fields, then its embedded copies.
step plan_page(walk_state& s, uint64_t page, const directory& d, const page_entries& pe) {
    const size_t writes_from = s.writes.size();
    step done = plan_fields(s, page, d.offset, directory_end(d, s.layout), pe, s.scope.grow);
    if (done != step::done) return done;
    if (s.scope.grow) grow_if_lacking(s, page, d, pe, writes_from);
    if (!s.scope.embedded_copies) return done;
    for (uint16_t tag : {tag_photoshop, tag_xmp}) {
        const std::vector<walked_entry> values = deciding(s.scope, with_tag(pe, tag));
        for (size_t i = 0; done == step::done && i < values.size(); ++i)
            done = plan_embedded(s, values[i], page, {page, tag == tag_photoshop ? copy_kind::photoshop : copy_kind::xmp, i});
        if (done != step::done) return done;
    }
    if (page == 1 && s.scope.guarded) return check_imagej(s, pe);
    return step::done;
}

// An array held in its entry's field costs no read: it need not be told from others.
bool in_field(const walk_state& s, const walked_entry& e) {
    return e.count <= s.layout.value_size && e.count * type_size(e.type) <= s.layout.value_size;
}

// The strips and tiles of a page, reduced ones included: no write may land inside them. Arrays
// that other pages name too are read once. In a sound file the arrays of the pages lie apart,
// so they hold no more bytes than the file; arrays that overlap, each a value on from the
// last, would have every page read the same bytes again.
step note_image_data(walk_state& s, const page_entries& pe) {
    const std::pair<uint16_t, uint16_t> arrays[] = {{tag_strip_offsets, tag_strip_byte_counts},
                                                    {tag_tile_offsets, tag_tile_byte_counts}};
    for (const auto& [offsets_tag, counts_tag] : arrays) {
        const std::vector<walked_entry> offsets = with_tag(pe, offsets_tag);
        const std::vector<walked_entry> counts = with_tag(pe, counts_tag);
        for (size_t i = 0; i < offsets.size() && i < counts.size(); ++i) {
            const walked_entry& o = offsets[i];
            const walked_entry& c = counts[i];
            if (!in_field(s, o) || !in_field(s, c)) {
                const auto key = std::make_tuple(o.type, o.count, o.value, c.type, c.count, c.value);
                if (!s.image_arrays_seen.insert(key).second) continue;
            }
            const int error = add_image_data(s.source, s.layout, s.order, o, c, s.image_data, s.image_arrays_read);
            if (error != 0) return failed_read(s, error);
            if (s.image_arrays_read > s.source.size)
                return refuse(s, "the strip and tile arrays of its pages add up to more than the file holds");
        }
    }
    return step::done;
}

// A reduced page whose rational lies under a byte that the pages set write, or inside a value
// they decide, is set whole: left, it would hold neither what it held nor the new value.
// Setting it brings what lies under its own writes in turn, so the reduced pages are found by
// where their rationals lie, each once: a chain of them costs no pass over them all per page.
step set_sharing_reduced_pages(walk_state& s) {
    span_set touched;
    for (const planned_write& w : s.writes) add_span(touched, w.p.offset, w.p.offset + w.p.bytes.size());
    for (const decided_value& d : s.decided) add_span(touched, d.begin, d.end);
    std::multimap<uint64_t, size_t> by_rational;
    std::set<size_t> due;  // in chain order
    for (size_t i = 0; i < s.reduced.size(); ++i)
        for (const walked_entry& e : s.reduced[i].entries.read)
            if ((e.tag == tag_x_resolution || e.tag == tag_y_resolution) && rational_present(s.layout, e)) {
                const uint64_t at = rational_offset(s.layout, e);
                if (overlaps(touched, at, at + rational_size))
                    due.insert(i);
                else
                    by_rational.emplace(at, i);
            }
    while (!due.empty()) {
        reduced_page& r = s.reduced[*due.begin()];
        due.erase(due.begin());
        if (r.set) continue;
        r.set = true;
        const size_t planned = s.writes.size();
        const step done = plan_fields(s, r.page, r.dir_begin, r.dir_end, r.entries, false);
        if (done != step::done) return done;
        for (size_t w = planned; w < s.writes.size(); ++w) {
            const patch& p = s.writes[w].p;
            // A rational that begins up to 7 bytes before a write still reaches it.
            auto it = by_rational.lower_bound(p.offset < rational_size ? 0 : p.offset - rational_size + 1);
            while (it != by_rational.end() && it->first < p.offset + p.bytes.size()) {
                due.insert(it->second);
                it = by_rational.erase(it);
            }
        }
    }
    std::stable_sort(s.reports.begin(), s.reports.end(),
                     [](const page_report& a, const page_report& b) { return a.page < b.page; });
    return step::done;
}

// The next offset of a page, judged before it is followed: false to end the chain there.
bool follow_next(walk_state& s, uint64_t page, uint64_t next, step& outcome) {
    const char* problem = nullptr;
    if (next < s.layout.header_size)
        problem = "overlaps the header";
    else if (overlaps(s.directories, next, next + 1))
        problem = "points into a directory already walked";
    else if (next > s.source.size - s.layout.count_size)
        return false;  // no count can be read there: the chain ends, as readers end it
    else if (page >= max_pages)
        problem = "makes the chain longer than tamrik walks";
    if (problem == nullptr) return true;
    outcome = refuse(s, format_problem("the next directory offset %" PRIu64 " of page %" PRIu64 " %s", next, page, problem));
    return false;
}

// A guarded walk of the first directory alone (a JPEG's EXIF) leaves the next one, a
// thumbnail's, as it is: no write may land on its entries. Where the next offset leads
// nowhere a directory could lie, as writers' damaged ones do, nothing is guarded and nothing
// refused: no reader finds a directory there either.
step guard_next_directory(walk_state& s, const directory& first) {
    const uint64_t next = first.next;
    if (next < s.layout.header_size || next > s.source.size - s.layout.count_size ||
        overlaps(s.directories, next, next + s.layout.count_size))
        return step::done;
    directory d{};
    const entry_filter none{[](const void*, const uint8_t*, size_t, uint64_t, directory&) {}, nullptr};
    const int error = read_directory(s.source, s.layout, s.order, next, next_offset::left, none, d);
    if (error != 0) return failed_read(s, error);
    add_span(s.directories, next, directory_end(d, s.layout));
    return step::done;
}

// Without -a the first directory alone is read; when -g grows it, the rest of the chain is read
// too, each directory's count and next offset: a later next offset that names the first
// directory would go on reading the old one, after the copy, as a page of its own, and the
// chain's end may reach where the copies go. It ends where readers end it: at a next offset
// where no count can be read, or one that names a directory already read (a loop, which reads
// as before). A directory that shares bytes with one read before is refused, as -a refuses
// it: readers take it for a page of its own, which may run on into the copies.
step follow_rest_of_chain(walk_state& s, const directory& first) {
    const directory_layout& layout = s.layout;
    const entry_filter none{[](const void*, const uint8_t*, size_t, uint64_t, directory&) {}, nullptr};
    span_set read;
    add_span(read, first.offset, directory_end(first, layout));
    std::set<uint64_t> starts{first.offset};
    directory d = head_of(first);
    for (uint64_t page = 2; d.has_next && d.next != 0 && page <= max_pages; ++page) {
        const uint64_t next = d.next;
        // The first directory's own next offset is judged as -a judges it.
        if (page == 2 && overlaps(read, next, next + 1))
            return refuse(s, format_problem("the next directory offset %" PRIu64
                                            " of page 1 points into a directory already walked",
                                            next));
        if (next == first.offset)
            return refuse(s, format_problem("the first directory is named by the next directory offset of page %" PRIu64
                                            " too, which would go on reading it without the resolution entries added",
                                            page - 1));
        if (next < layout.header_size || next > s.source.size - layout.count_size || starts.count(next) != 0) break;
        const int error = read_directory(s.source, layout, s.order, next, next_offset::read, none, d);
        if (error != 0) return failed_read(s, error);
        s.last_page = page;
        s.last = head_of(d);
        const uint64_t end = directory_end(d, layout);
        if (overlaps(read, next, end))
            return refuse(s, format_problem("page %" PRIu64 "'s directory overlaps a directory already walked", page));
        add_span(read, next, end);
        starts.insert(next);
    }
    return step::done;
}

step walk_chain(walk_state& s, uint64_t offset) {
    const directory_layout& layout = s.layout;
    // The header's offset of the first directory follows its byte order, version and, in
    // BigTIFF, the offset size and a reserved field.
    s.pointer_at = layout.header_size - layout.next_offset_size;
    for (uint64_t page = 1;; ++page) {
        directory d{};
        // A copy that -g appends carries the next offset on.
        const next_offset next = s.scope.pages == page_reach::every_page || s.scope.guarded || s.scope.grow
                                     ? next_offset::read
                                     : next_offset::left;
        const int error = read_directory(s.source, layout, s.order, offset, next, {keep_read_entries, &s}, d);
        if (error != 0) return failed_read(s, error);
        s.last_page = page;
        s.last = head_of(d);
        if (layout.big && d.declared > big_tiff_max_entries)
            return refuse(s, format_problem("%s declares %" PRIu64 " entries, more than there are tags",
                                            page == 1 ? "first directory" : page_name(page, "directory").c_str(),
                                            d.declared));
        const uint64_t dir_end = directory_end(d, layout);
        // Directories that share bytes would have one page's writes change another's entries.
        if (page > 1 && overlaps(s.directories, offset, dir_end))
            return refuse(s, format_problem("page %" PRIu64 "'s directory overlaps a directory already walked", page));
        // Only a chain can come back to a directory; a guarded walk checks its writes, the
        // embedded copies' among them, against every directory it read.
        if (s.scope.pages == page_reach::every_page || s.scope.guarded) add_span(s.directories, offset, dir_end);
        page_entries pe = entries_of(d);
        if (s.scope.grow)
            for (const walked_entry& e : pe.read)
                if (e.tag == tag_sub_ifds || e.tag == tag_exif_ifd) s.directory_pointers.push_back({page, e});
        step done = s.scope.guarded ? note_image_data(s, pe) : step::done;
        if (done != step::done) return done;
        if (is_reduced(s, page, pe)) {
            if (s.scope.guarded) s.reduced.push_back({page, offset, dir_end, std::move(pe), false});
        } else {
            done = plan_page(s, page, d, pe);
            if (done != step::done) return done;
        }
        // A directory cut short by the end of the file ends the chain.
        if (!d.has_next || d.next == 0) break;
        if (s.scope.pages == page_reach::first_page) {
            if (s.scope.guarded) return guard_next_directory(s, d);
            return s.scope.grow && !s.growing.empty() ? follow_rest_of_chain(s, d) : step::done;
        }
        if (!follow_next(s, page, d.next, done)) return done;
        s.pointer_at = dir_end - layout.next_offset_size;
        offset = d.next;
    }
    return s.scope.guarded ? set_sharing_reduced_pages(s) : step::done;
}

// Bytes of different parts that would overwrite each other with other content, or a write
// that lands on the header, a directory or the image data, would leave a file that no longer
// says n, or damage it.
step check_writes(walk_state& s) {
    // The first directory alone is one part whose rationals were kept clear of the header and
    // of the directory as they were planned: nothing is left to check, and a list of many
    // files saves the work.
    if (s.scope.pages == page_reach::first_page && !s.scope.embedded_copies && !s.scope.guarded)
        return step::done;
    merge_equal_writes(s.writes);
    if (const auto at = write_on_header_or_directory(s.writes, s.layout.header_size, s.directories))
        return refuse(s, format_problem("the bytes to set at offset %" PRIu64 " overlap the header or a directory", *at));
    if (const auto at = write_inside_image_data(s.writes, s.image_data))
        return refuse(s, format_problem("the bytes to set at offset %" PRIu64 " lie inside the image data", *at));
    if (const auto at = write_inside_other_value(s.writes, s.decided))
        return refuse(s, format_problem("the bytes to set at offset %" PRIu64 " lie inside a tag's value that is set as well", *at));
    if (const auto at = writes_disagree(s.writes))
        return refuse(s, format_problem("two of the places to set overlap at offset %" PRIu64, *at));
    return step::done;
}

// Why -g's copies, where the old file ended, would be read as part of what readers found
// there before (where nothing could be read), or its pointers switched inside what a page
// reads; or empty.
std::string reach_problem(const walk_state& s, const growth& grown) {
    std::string problem = chain_end_problem(s.layout, s.source.size, grown, s.last_page, s.last);
    if (!problem.empty()) return problem;
    if (overlaps(s.image_data, grown.at, grown.at + grown.bytes.size()))
        return "the image data of a page runs past the end of the file, where the missing resolution entries "
               "would go: readers would take them for its pixels";
    // A pointer lies in the header or a directory, where a sound file holds no strip array or
    // embedded value; a damaged one that does would read another strip or value after it.
    std::vector<planned_write> pointers;
    for (const patch& p : grown.commits) pointers.push_back({p, {0, copy_kind::tags, 0}, placement::anywhere, need::write});
    if (const auto at = write_inside_image_data(pointers, s.image_data))
        return format_problem("the pointer to switch at offset %" PRIu64 " lies inside the image data", *at);
    if (const auto at = write_inside_other_value(pointers, s.decided))
        return format_problem("the pointer to switch at offset %" PRIu64 " lies inside a tag's value that is set as well",
                              *at);
    return {};
}

}  // namespace

rewrite_plan decide_rewrite(const byte_source& file, const walk_scope& scope, const target_resolution& resolution) {
    file_head head;
    const int head_error = read_file_head(file, head);
    if (head_error != 0) return read_failed_plan(head_error);
    return decide_rewrite_from_head(head, scope, resolution);
}

rewrite_plan decide_rewrite_from_head(file_head& head, const walk_scope& scope, const target_resolution& resolution) {
    const byte_source source = through_head(head);
    int header_error = 0;
    const header_verdict verdict = read_header(source, scope.orders, header_error);
    if (verdict.result == rewrite_result::io_error) return read_failed_plan(header_error);
    if (verdict.result != rewrite_result::ok) return rewrite_plan{verdict.result, verdict.problem, {}, {}};

    walk_state s{source, scope, verdict.layout, verdict.order, resolution, {}, {}, {}, 0, {}, {}, {}, {}, {}, 0, false, 0, 0, {}, {}, {}, {}, 0};
    // A page's units and its two rationals, and its report: each list grows once, if at all.
    s.writes.reserve(4);
    s.reports.reserve(1);
    step done = walk_chain(s, verdict.ifd_offset);
    if (done == step::done) done = check_writes(s);
    growth grown;
    if (done == step::done && !s.growing.empty()) {
        growth_plan g = plan_growth(source, s.layout, s.order, resolution, s.growing, s.directory_pointers);
        if (g.read_error != 0) return read_failed_plan(g.read_error);
        if (g.problem.empty()) g.problem = reach_problem(s, g.grown);
        if (!g.problem.empty()) done = refuse(s, std::move(g.problem));
        grown = std::move(g.grown);
    }
    switch (done) {
    case step::done:
        break;
    case step::read_failed:
        return read_failed_plan(s.read_error);
    case step::refused:
        // A refusal keeps what the pages read so far hold, for a report.
        return rewrite_plan{rewrite_result::damaged, std::move(s.problem), {}, std::move(s.reports)};
    }
    rewrite_plan plan{s.holds_resolution ? rewrite_result::ok : rewrite_result::not_found, {}, patches_of(s.writes), std::move(s.reports)};
    plan.grown = std::move(grown);
    return plan;
}
