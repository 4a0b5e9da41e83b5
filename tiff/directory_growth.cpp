// directory_growth.cpp - the copies that -g appends, and the pointers that switch to them.
#include "directory_growth.h"

#include <cinttypes>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "tiff_type.h"

namespace {

// A SubIFDs array is a handful of offsets; one larger than this is no writer's.
constexpr uint64_t max_sub_ifds = 1u << 20;
// Offsets in a classic file are 32-bit: every byte of a copy must lie below 4 GiB.
constexpr uint64_t classic_file_limit = uint64_t{1} << 32;

const uint16_t grown_tags[] = {tag_x_resolution, tag_y_resolution, tag_resolution_unit};

uint64_t copy_size(const directory_layout& layout, const growing_page& g) {
    const uint64_t rationals = layout.big ? 0 : 2 * rational_size;
    return layout.count_size + (g.walked + g.missing) * layout.entry_size + layout.next_offset_size + rationals;
}

void store_offset(uint8_t* p, uint64_t value, size_t size, byte_order order) {
    if (size == 8)
        store_u64(p, value, order);
    else
        store_u32(p, uint32_t(value), order);
}

// The entry that holds a grown tag's new value. A classic rational lies at rational_at; a
// BigTIFF one in the entry. The unit is a SHORT (2 inch, 3 centimetre), left-justified in
// its field.
void store_grown_entry(uint8_t* p, uint16_t tag, const directory_layout& layout, byte_order order,
                       const target_resolution& resolution, uint64_t rational_at) {
    std::memset(p, 0, layout.entry_size);
    store_u16(p, tag, order);
    store_u16(p + 2, uint16_t(tag == tag_resolution_unit ? tiff_type::short_ : tiff_type::rational), order);
    store_offset(p + 4, 1, layout.big ? 8 : 4, order);
    uint8_t* field = p + layout.value_offset;
    if (tag == tag_resolution_unit) {
        store_u16(field, uint16_t(tiff_unit_of(resolution.unit)), order);
    } else if (layout.big) {
        store_u32(field, uint32_t(tag == tag_y_resolution ? resolution.y : resolution.x), order);
        store_u32(field + 4, 1, order);
    } else {
        store_u32(field, uint32_t(rational_at + (tag == tag_y_resolution ? rational_size : 0)), order);
    }
}

bool is_grown_tag(uint16_t tag) {
    return tag == tag_x_resolution || tag == tag_y_resolution || tag == tag_resolution_unit;
}

// The bytes of the offsets a SubIFDs or EXIF entry holds, or 0 where it names no directory a
// reader finds: of another type, too many, or an array past the end of the file.
uint64_t offset_bytes(const byte_source& source, const directory_layout& layout, const walked_entry& e) {
    const size_t size = type_size(e.type);
    if ((size != 4 && size != 8) || !is_integer_type(e.type) || e.count == 0 || e.count > max_sub_ifds) return 0;
    const uint64_t bytes = e.count * size;
    if (bytes > layout.value_size && (e.value > source.size || bytes > source.size - e.value)) return 0;
    return bytes;
}

// Every directory offset a SubIFDs or EXIF entry names. 0, or the error of the read.
int named_directories(const byte_source& source, const directory_layout& layout, byte_order order,
                      const walked_entry& e, std::vector<uint64_t>& named) {
    const uint64_t bytes = offset_bytes(source, layout, e);
    if (bytes == 0) return 0;
    const size_t size = type_size(e.type);
    std::vector<uint8_t> values;
    if (bytes <= layout.value_size) {
        values.assign(e.field, e.field + bytes);
    } else {
        const int error = read_whole(source, e.value, size_t(bytes), values);
        if (error != 0) return error;
    }
    for (uint64_t i = 0; i < e.count; ++i)
        named.push_back(size == 8 ? load_u64(&values[i * 8], order) : load_u32(&values[i * 4], order));
    return 0;
}

// Why the pages cannot grow as the walk found them, or empty.
std::string page_problem(const directory_layout& layout, const growing_page& g) {
    const std::string name = directory_name(g.page);
    if (g.walked < g.declared || !g.has_next)
        return format_problem(
            "%s runs past the end of the file: it cannot be copied whole to add the missing "
            "resolution entries",
            name.c_str());
    const uint64_t most = layout.big ? big_tiff_max_entries : 65535;
    if (g.walked + g.missing > most)
        return format_problem("%s holds %" PRIu64
                              " entries: with the %u missing resolution entries it would pass "
                              "the %" PRIu64 " a directory can hold",
                              name.c_str(), g.walked, g.missing, most);
    // A next offset into the page's own directory was refused as the chain was walked.
    return {};
}

}  // namespace

growth_plan plan_growth(const byte_source& source, const directory_layout& layout, byte_order order,
                        const target_resolution& resolution, const std::vector<growing_page>& pages,
                        const std::vector<directory_pointer>& pointers) {
    growth_plan plan;
    for (const growing_page& g : pages) {
        plan.problem = page_problem(layout, g);
        if (!plan.problem.empty()) return plan;
    }
    // Another pointer to an old directory would go on reading it, without the entries added.
    // An array that several pages name is read once; in a sound file the others lie apart,
    // and hold no more bytes than the file.
    std::map<uint64_t, uint64_t> growing_at;  // directory -> page
    for (const growing_page& g : pages) growing_at.emplace(g.directory, g.page);
    std::set<std::tuple<uint16_t, uint64_t, uint64_t>> arrays_seen;
    uint64_t arrays_read = 0;
    for (const directory_pointer& p : pointers) {
        const uint64_t bytes = offset_bytes(source, layout, p.entry);
        if (bytes > layout.value_size) {
            if (!arrays_seen.emplace(p.entry.type, p.entry.count, p.entry.value).second) continue;
            arrays_read += bytes;
            if (arrays_read > source.size) {
                plan.problem = "the values of tags 330 and 34665 of its pages add up to more than the file holds";
                return plan;
            }
        }
        std::vector<uint64_t> named;
        plan.read_error = named_directories(source, layout, order, p.entry, named);
        if (plan.read_error != 0) return plan;
        for (uint64_t at : named) {
            const auto g = growing_at.find(at);
            if (g == growing_at.end()) continue;
            plan.problem = format_problem(
                "%s is named by tag %u of %s too, which would go on reading it "
                "without the resolution entries added",
                directory_name(g->second).c_str(), unsigned{p.entry.tag},
                p.page == 1 ? "the first page" : format_problem("page %" PRIu64, p.page).c_str());
            return plan;
        }
    }

    growth& grown = plan.grown;
    grown.at = source.size;
    // Where each copy lies: known before any is laid out, since a copy names the next one.
    const uint64_t first = source.size + (source.size & 1);
    std::vector<uint64_t> copy_at;
    uint64_t end = first;
    for (const growing_page& g : pages) {
        copy_at.push_back(end);
        end += copy_size(layout, g);
    }
    if (!layout.big && end > classic_file_limit) {
        plan.problem = format_problem("the %" PRIu64
                                      " bytes that the missing resolution entries add would take it "
                                      "past the 4 GiB that a classic TIFF file can address",
                                      end - source.size);
        return plan;
    }
    grown.bytes.assign(size_t(end - source.size), 0);

    for (size_t i = 0; i < pages.size(); ++i) {
        const growing_page& g = pages[i];
        std::vector<uint8_t> old;
        const size_t entries_at = layout.count_size;
        plan.read_error = read_whole(source, g.directory, size_t(entries_at + g.walked * layout.entry_size), old);
        if (plan.read_error != 0) return plan;
        uint8_t* out = grown.bytes.data() + (copy_at[i] - source.size);
        const uint64_t count = g.walked + g.missing;
        if (layout.big)
            store_u64(out, count, order);
        else
            store_u16(out, uint16_t(count), order);
        uint8_t* entry = out + layout.count_size;
        const uint64_t rational_at = copy_at[i] + copy_size(layout, g) - 2 * rational_size;
        // Tags it has no entry of, in the order they are added.
        std::vector<uint16_t> absent;
        for (uint16_t tag : grown_tags) {
            bool seen = false;
            for (uint64_t k = 0; k < g.walked && !seen; ++k)
                seen = load_u16(&old[entries_at + k * layout.entry_size], order) == tag;
            if (!seen) absent.push_back(tag);
        }
        size_t next_absent = 0;
        for (uint64_t k = 0; k < g.walked; ++k) {
            const uint8_t* e = &old[entries_at + k * layout.entry_size];
            const uint16_t tag = load_u16(e, order);
            // Each added entry goes before the first entry of a larger tag, so that a sorted
            // directory stays sorted.
            for (; next_absent < absent.size() && absent[next_absent] < tag; ++next_absent, entry += layout.entry_size)
                store_grown_entry(entry, absent[next_absent], layout, order, resolution, rational_at);
            if (is_grown_tag(tag))
                store_grown_entry(entry, tag, layout, order, resolution, rational_at);
            else
                std::memcpy(entry, e, layout.entry_size);
            entry += layout.entry_size;
        }
        for (; next_absent < absent.size(); ++next_absent, entry += layout.entry_size)
            store_grown_entry(entry, absent[next_absent], layout, order, resolution, rational_at);
        const bool next_grows = i + 1 < pages.size() && pages[i + 1].page == g.page + 1;
        store_offset(entry, next_grows ? copy_at[i + 1] : g.next, layout.next_offset_size, order);
        if (!layout.big) {
            const patch x = rational_patch(0, resolution.x, order);
            const patch y = rational_patch(0, resolution.y, order);
            std::memcpy(entry + layout.next_offset_size, x.bytes.data(), rational_size);
            std::memcpy(entry + layout.next_offset_size + rational_size, y.bytes.data(), rational_size);
        }
        // A page whose page before grows too is named by that one's copy.
        if (i > 0 && pages[i - 1].page + 1 == g.page) continue;
        patch commit{g.pointer_at, std::vector<uint8_t>(layout.next_offset_size)};
        store_offset(commit.bytes.data(), copy_at[i], layout.next_offset_size, order);
        grown.commits.push_back(std::move(commit));
    }
    return plan;
}

std::string chain_end_problem(const directory_layout& layout, uint64_t file_size, const growth& grown,
                              uint64_t page, const directory& last) {
    if (grown.bytes.empty()) return {};
    const std::string name = directory_name(page);
    if (last.walked < last.declared || !last.has_next)
        return format_problem(
            "%s runs past the end of the file, where the missing resolution entries would "
            "go: readers would take them for the rest of it",
            name.c_str());
    const uint64_t end = grown.at + grown.bytes.size();
    if (last.next != 0 && last.next > file_size - layout.count_size && last.next < end)
        return format_problem("the next directory offset %" PRIu64
                              " of %s points past the end of the file, "
                              "where the missing resolution entries would go: readers would take them for "
                              "a directory",
                              last.next, name.c_str());
    return {};
}
