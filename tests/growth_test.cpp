// growth_test.cpp - -g: a page set that lacks XResolution, YResolution or ResolutionUnit gets
// a copy of its directory with them after the end of the file, and the one pointer that named
// the old directory names the copy. Each file is decided in memory and set by the program,
// in both layouts and byte orders, and checked whole against the file it must become.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "chain_builder.h"
#include "rewrite_properties.h"
#include "run_program.h"
#include "tiff/resolution_walk.h"

namespace {

constexpr uint16_t t_ascii = 2;
constexpr uint16_t t_long = 4;
constexpr uint16_t t_srational = 10;
constexpr uint16_t t_ifd = 13;
constexpr uint16_t t_long8 = 16;
constexpr uint16_t t_ifd8 = 18;
constexpr uint16_t tag_new_subfile = 254;
constexpr uint16_t tag_x = 282;
constexpr uint16_t tag_y = 283;
constexpr uint16_t tag_unit = 296;
constexpr uint16_t tag_sub_ifds = 330;
constexpr uint16_t tag_exif = 34665;
constexpr int32_t n = 300;

const std::string not_found = "Not found  Resolusion TAG\n";

const tiff_form& ii_classic = all_forms[0];
const tiff_form& ii_big = all_forms[2];

walk_scope growing_scope(bool every) {
    walk_scope scope = every ? every_copy_scope : first_directory_scope;
    scope.grow = true;
    return scope;
}

rewrite_plan decide_growing(const bytes& file, bool every, int32_t resolution = n) {
    return decide_rewrite(memory_source(file), growing_scope(every), per_inch(resolution));
}

// The file as the owner leaves it after a plan: the writes in place, the copies appended
// where the file ended, then the pointers.
bytes carried_out(const bytes& before, const rewrite_plan& plan) {
    bytes after = apply_patches(before, plan.patches);
    if (plan.grown.bytes.empty()) return after;
    EXPECT_EQ(plan.grown.at, before.size());
    after.insert(after.end(), plan.grown.bytes.begin(), plan.grown.bytes.end());
    return apply_patches(after, plan.grown.commits);
}

size_t count_size(const tiff_form& f) {
    return f.big_tiff ? 8 : 2;
}

size_t entry_size(const tiff_form& f) {
    return f.big_tiff ? 20 : 12;
}

// Where the next offset of a directory of count entries at dir lies.
size_t next_field_at(const tiff_form& f, size_t dir, size_t count) {
    return dir + count_size(f) + entry_size(f) * count;
}

size_t next_field_at(const tiff_form& f, const page_spec& p) {
    return next_field_at(f, p.at, p.entries.size());
}

// The header's offset of the first directory.
size_t header_pointer(const tiff_form& f) {
    return f.big_tiff ? 8 : 4;
}

void point(const tiff_form& f, bytes& file, size_t at, uint64_t to) {
    if (f.big_tiff)
        put_n64(file, at, to, f);
    else
        put_n32(file, at, uint32_t(to), f);
}

// In a list of tags: an XResolution entry whose value is 0, in a classic file.
constexpr uint16_t x_at_zero = 0xF11A;

struct page_look {
    uint16_t unit_type = t_short;
    bool rationals_at_zero = false;  // classic X and Y entries whose value is 0
};

// An entry of each tag a page holds: X and Y 72/1 (in a classic file at rationals and
// rationals + 8), the unit centimetre, and a plain value for any other tag.
page_entry entry_of(const tiff_form& f, uint16_t tag, size_t rationals, const page_look& look) {
    switch (tag) {
    case x_at_zero:
        return {tag_x, t_rational, 1, 0};
    case tag_x:
    case tag_y:
        if (f.big_tiff) return {tag, t_rational, 1, 0, rational_bytes(f, 72)};
        return {tag, t_rational, 1, look.rationals_at_zero ? 0 : rationals + (tag == tag_y ? 8 : 0)};
    case tag_unit:
        return {tag, look.unit_type, 1, 3};
    case 256:
        return {tag, t_short, 1, 64};
    case 257:
        return {tag, t_short, 1, 48};
    case 273:
        return {tag, t_long, 1, 900};
    case 279:
        return {tag, t_long, 1, 64};
    case 305:
        return {tag, t_ascii, 12, 700};
    default:
        return {tag, t_long, 1, tag};
    }
}

page_spec page(const tiff_form& f, size_t at, const std::vector<uint16_t>& tags, size_t rationals = 600,
               const page_look& look = {}) {
    page_spec p{at, {}};
    for (uint16_t tag : tags) p.entries.push_back(entry_of(f, tag, rationals, look));
    return p;
}

// The pages laid out, every classic X and Y pointing at a rational of 72/1.
bytes file_of(const tiff_form& f, const std::vector<page_spec>& pages, size_t size = 1024) {
    bytes b = make_pages(f, pages, size);
    for (const page_spec& p : pages)
        for (const page_entry& e : p.entries)
            if (!f.big_tiff && (e.tag == tag_x || e.tag == tag_y) && e.type == t_rational && e.value != 0)
                put_bytes(b, e.value, rational_bytes(f, 72));
    return b;
}

// A page set where it lies, as tamrik has always set one: every X and Y that it holds n/1,
// every unit inch; without -a only the last entry of each tag, the one a reader of the first
// directory takes.
void set_in_place(const tiff_form& f, bytes& file, const page_spec& p, bool every = true) {
    for (size_t i = 0; i < p.entries.size(); ++i) {
        const page_entry& e = p.entries[i];
        bool later = false;
        for (size_t k = i + 1; k < p.entries.size(); ++k) later = later || p.entries[k].tag == e.tag;
        if (later && !every) continue;
        if (e.tag == tag_unit) put_bytes(file, field_at(f, p.at, i), inch_field_bytes(f, e.type));
        if (e.tag != tag_x && e.tag != tag_y) continue;
        if (f.big_tiff)
            put_bytes(file, field_at(f, p.at, i), rational_bytes(f, n));
        else if (e.value != 0)
            put_bytes(file, e.value, rational_bytes(f, n));
    }
}

// Appends the copy that -g must make of a page whose entries were old: at an even offset (a
// zero byte first where the file's size is odd), the entries of tags in that order, X and Y
// one RATIONAL n/1 each and the unit a SHORT 2 in the first bytes of a zeroed field, every
// other entry byte for byte as it was, then the next offset and, in a classic file, the two
// rationals, X's then Y's. Returns where the copy lies.
size_t append_copy(const tiff_form& f, bytes& file, const std::vector<page_entry>& old,
                   const std::vector<uint16_t>& tags, uint64_t next) {
    if (file.size() % 2 != 0) file.push_back(0);
    const size_t at = file.size();
    const size_t rationals = next_field_at(f, at, tags.size()) + field_size(f);
    std::vector<page_entry> entries;
    std::map<uint16_t, size_t> searched_to;  // by tag: the old entries before it are taken
    for (uint16_t tag : tags) {
        if (tag == tag_unit) {
            entries.push_back({tag, t_short, 1, 2});
        } else if ((tag == tag_x || tag == tag_y) && f.big_tiff) {
            entries.push_back({tag, t_rational, 1, 0, rational_bytes(f, n)});
        } else if (tag == tag_x || tag == tag_y) {
            entries.push_back({tag, t_rational, 1, rationals + (tag == tag_y ? 8 : 0)});
        } else {
            size_t& i = searched_to[tag];
            while (i < old.size() && old[i].tag != tag) ++i;
            if (i == old.size()) {
                ADD_FAILURE() << "the copy of a page names tag " << tag << " more often than the page holds it";
                return at;
            }
            entries.push_back(old[i++]);
        }
    }
    const bytes laid = make_pages(f, {{at, entries, next}}, rationals);
    file.insert(file.end(), laid.begin() + long(at), laid.end());
    if (!f.big_tiff)
        for (int i = 0; i < 2; ++i) {
            const bytes r = rational_bytes(f, n);
            file.insert(file.end(), r.begin(), r.end());
        }
    return at;
}

// The decision in memory and the program on a real file both make after of before, and the
// result is set for good: a second decision finds nothing to write or add.
void expect_grown(const bytes& before, const bytes& after, bool every) {
    const rewrite_plan plan = decide_growing(before, every);
    ASSERT_EQ(plan.result, rewrite_result::ok) << plan.problem;
    EXPECT_FALSE(plan.grown.bytes.empty());
    EXPECT_EQ(carried_out(before, plan), after);
    const rewrite_plan again = decide_growing(after, every);
    EXPECT_EQ(again.result, rewrite_result::ok) << again.problem;
    EXPECT_TRUE(again.patches.empty());
    EXPECT_TRUE(again.grown.bytes.empty());
    EXPECT_TRUE(again.grown.commits.empty());

    const scratch_dir dir;
    const std::string path = dir.file("scan.tif");
    write_file(path, before);
    std::vector<std::string> args = {"-g", "-d", std::to_string(n), "-f", path};
    if (every) args.insert(args.begin(), "-a");
    const run_result r = run_tamrik(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(path), after);
}

// The scopes a form is set under: the first directory without -a, every page with it; only
// -a reads a big-endian file.
std::vector<bool> scopes_of(const tiff_form& f) {
    if (f.big_endian) return {true};
    return {false, true};
}

struct lacking_case {
    const char* name;
    std::vector<uint16_t> held;  // the page's tags, in the directory's order
    std::vector<uint16_t> copy;  // the copy's tags, in its order
    page_look look = {};
    size_t file_size = 1024;
    bool classic_only = false;
};

const std::vector<uint16_t> sorted_page = {256, 257, 273, 279, 282, 283, 296, 305};

const lacking_case lacking_cases[] = {
    {"XResolution missing", {256, 257, 273, 279, 283, 296, 305}, sorted_page},
    {"YResolution missing", {256, 257, 273, 279, 282, 296, 305}, sorted_page},
    {"ResolutionUnit missing", {256, 257, 273, 279, 282, 283, 305}, sorted_page},
    {"all three missing", {256, 257, 273, 279, 305}, sorted_page},
    {"all three missing, an odd-sized file", {256, 257, 273, 279, 305}, sorted_page, {}, 1023},
    {"all three missing, every tag smaller", {256, 257, 273, 279}, {256, 257, 273, 279, 282, 283, 296}},
    {"all three missing, every tag larger", {305, 306, 315}, {282, 283, 296, 305, 306, 315}, {}, 1021},
    {"only the unit", {296}, {282, 283, 296}},
    {"no entry at all", {}, {282, 283, 296}},
    // An XResolution and YResolution whose value is 0 name no rational: a reader finds none.
    {"X and Y at offset 0", {256, 257, 273, 279, 282, 283, 296, 305}, sorted_page, {t_short, true}, 1024, true},
    // A reader that takes the later of two finds none; one that takes the first finds 72/1.
    {"a second XResolution at offset 0", {256, 282, x_at_zero, 283, 296}, {256, 282, 282, 283, 296}, {}, 1024, true},
    // The unit becomes TIFF's own SHORT in the copy.
    {"a LONG unit, YResolution missing", {256, 282, 296, 305}, {256, 282, 283, 296, 305}, {t_long}},
    // Each added entry goes before the first entry of a larger tag, wherever it lies.
    {"an unsorted directory, all three missing", {305, 256, 279, 273}, {282, 283, 296, 305, 256, 279, 273}},
    {"an unsorted directory, XResolution missing", {256, 296, 273, 283}, {256, 282, 296, 273, 283}},
};

// Each form is a test of its own, so that a slow run (under Wine) shares its time out.
struct growth_in_form_test : ::testing::TestWithParam<tiff_form> {};

TEST_P(growth_in_form_test, a_page_without_an_entry_gets_a_copy_with_all_three) {
    const tiff_form& f = GetParam();
    for (const lacking_case& c : lacking_cases) {
        if (c.classic_only && f.big_tiff) continue;
        for (bool every : scopes_of(f)) {
            SCOPED_TRACE(std::string(c.name) + (every ? ", -a" : ""));
            const page_spec p = page(f, 16, c.held, 600, c.look);
            const bytes before = file_of(f, {p}, c.file_size);
            bytes after = before;
            const size_t copy = append_copy(f, after, p.entries, c.copy, 0);
            point(f, after, header_pointer(f), copy);
            EXPECT_EQ(after.size() - before.size(),
                      before.size() % 2 + next_field_at(f, 0, c.copy.size()) + field_size(f) + (f.big_tiff ? 0 : 16));
            expect_grown(before, after, every);
        }
    }
}

// Without -g the same files are set as they always were: in place, the length kept, and
// Not found where neither X nor Y can be set.
TEST_P(growth_in_form_test, without_g_nothing_is_added) {
    const tiff_form& f = GetParam();
    for (const lacking_case& c : lacking_cases) {
        if (c.classic_only && f.big_tiff) continue;
        for (bool every : scopes_of(f)) {
            SCOPED_TRACE(std::string(c.name) + (every ? ", -a" : ""));
            const page_spec p = page(f, 16, c.held, 600, c.look);
            const bytes before = file_of(f, {p}, c.file_size);
            bytes after = before;
            set_in_place(f, after, p, every);
            const bool holds_x_or_y =
                std::any_of(c.held.begin(), c.held.end(), [](uint16_t t) { return t == tag_x || t == tag_y; }) &&
                (f.big_tiff || !c.look.rationals_at_zero);
            const scratch_dir dir;
            const std::string path = dir.file("scan.tif");
            write_file(path, before);
            std::vector<std::string> args = {"-d", std::to_string(n), "-f", path};
            if (every) args.insert(args.begin(), "-a");
            const run_result r = run_tamrik(args);
            EXPECT_EQ(r.status, holds_x_or_y ? 0 : 1);
            EXPECT_EQ(r.err, holds_x_or_y ? "" : as_stderr_text(not_found));
            EXPECT_EQ(read_file(path), after);
        }
    }
}

void put_text(bytes& b, size_t at, const std::string& text) {
    put_bytes(b, at, bytes(text.begin(), text.end()));
}

// An XMP packet of one tiff:XResolution, with padding spaces before its trailer.
std::string xmp_packet(const std::string& x, size_t padding) {
    return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
           "<rdf:Description rdf:about='' xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:XResolution='" +
           x + "'/></rdf:RDF></x:xmpmeta>" + std::string(padding, ' ') + "<?xpacket end='w'?>";
}

struct chain_growth_case {
    const char* name;
    bool without_a;  // the first directory alone, in little-endian files
    bool with_a;     // every page, in both byte orders
    // Builds the file and, into after, what it must become.
    std::function<bytes(const tiff_form&, bytes& after)> build;
};

const std::vector<uint16_t> lacking_all = {256, 257, 273, 279};
const std::vector<uint16_t> lacking_all_grown = {256, 257, 273, 279, 282, 283, 296};
const std::vector<uint16_t> whole = {256, 282, 283, 296};

const chain_growth_case chain_cases[] = {
    {"two pages that grow are linked copy to copy, under one pointer", false, true,
     [](const tiff_form& f, bytes& after) {
         const page_spec p1 = page(f, 16, lacking_all);
         const page_spec p2 = page(f, 200, {256, 257, 283, 296}, 616);
         const page_spec p3 = page(f, 400, whole, 632);
         const bytes b = file_of(f, {p1, p2, p3});
         after = b;
         set_in_place(f, after, p3);
         const size_t c1 = append_copy(f, after, p1.entries, lacking_all_grown, 0);
         const size_t c2 = append_copy(f, after, p2.entries, {256, 257, 282, 283, 296}, p3.at);
         point(f, after, next_field_at(f, c1, lacking_all_grown.size()), c2);
         point(f, after, header_pointer(f), c1);
         return b;
     }},
    {"a page set in place between two that grow, each grown one under its own pointer", false, true,
     [](const tiff_form& f, bytes& after) {
         const page_spec p1 = page(f, 16, {256, 282, 283});
         const page_spec p2 = page(f, 200, whole, 616);
         const page_spec p3 = page(f, 400, lacking_all, 632);
         const bytes b = file_of(f, {p1, p2, p3}, 1023);
         after = b;
         set_in_place(f, after, p2);
         const size_t c1 = append_copy(f, after, p1.entries, {256, 282, 283, 296}, p2.at);
         const size_t c3 = append_copy(f, after, p3.entries, lacking_all_grown, 0);
         point(f, after, header_pointer(f), c1);
         point(f, after, next_field_at(f, p2), c3);
         return b;
     }},
    {"a reduced-resolution page is never grown", false, true,
     [](const tiff_form& f, bytes& after) {
         const page_spec p1 = page(f, 16, whole);
         page_spec p2 = page(f, 200, {256});
         p2.entries.insert(p2.entries.begin(), {tag_new_subfile, t_long, 1, 1});
         page_spec p3 = page(f, 400, {256, 305});
         p3.entries.insert(p3.entries.begin(), {tag_new_subfile, t_long, 1, 2});  // a page of a multi-page file
         const bytes b = file_of(f, {p1, p2, p3});
         after = b;
         set_in_place(f, after, p1);
         const size_t c3 = append_copy(f, after, p3.entries, {tag_new_subfile, 256, 282, 283, 296, 305}, 0);
         point(f, after, next_field_at(f, p2), c3);
         return b;
     }},
    {"the first page grows though marked reduced, as it is always set", false, true,
     [](const tiff_form& f, bytes& after) {
         page_spec p1 = page(f, 16, {256});
         p1.entries.insert(p1.entries.begin(), {tag_new_subfile, t_long, 1, 1});
         page_spec p2 = page(f, 200, {256});
         p2.entries.insert(p2.entries.begin(), {tag_new_subfile, t_long, 1, 1});
         const bytes b = file_of(f, {p1, p2});
         after = b;
         const size_t c1 = append_copy(f, after, p1.entries, {tag_new_subfile, 256, 282, 283, 296}, p2.at);
         point(f, after, header_pointer(f), c1);
         return b;
     }},
    {"without -a the first page alone grows, its copy naming the second page", true, false,
     [](const tiff_form& f, bytes& after) {
         const page_spec p1 = page(f, 16, lacking_all);
         const page_spec p2 = page(f, 200, lacking_all);
         const bytes b = file_of(f, {p1, p2});
         after = b;
         const size_t c1 = append_copy(f, after, p1.entries, lacking_all_grown, p2.at);
         point(f, after, header_pointer(f), c1);
         return b;
     }},
    // The XMP packet of a page that grows lies outside its directory: it is set in place,
    // and the copy names it as the old directory did.
    {"a page's XMP packet set in place, its directory grown", false, true,
     [](const tiff_form& f, bytes& after) {
         const std::string packet = xmp_packet("72/1", 4);
         page_spec p1 = page(f, 16, {256, 296});
         p1.entries.push_back({700, 1, packet.size(), 700});
         bytes b = file_of(f, {p1});
         put_text(b, 700, packet);
         after = b;
         put_text(after, 700, xmp_packet("300/1", 3));
         const size_t c1 = append_copy(f, after, p1.entries, {256, 282, 283, 296, 700}, 0);
         point(f, after, header_pointer(f), c1);
         return b;
     }},
    // A SubIFD and an EXIF directory are no pages: they keep what they hold, and the copy
    // names them as the old directory did.
    {"a SubIFD and an EXIF directory, named as before, lacking what they lack", true, true,
     [](const tiff_form& f, bytes& after) {
         page_spec p1 = page(f, 16, {256, 257});
         p1.entries.push_back({tag_sub_ifds, f.big_tiff ? t_ifd8 : t_ifd, 1, 300});
         p1.entries.push_back({tag_exif, t_long, 1, 400});
         p1.next = 0;
         const page_spec sub{300, {{256, t_short, 1, 8}}, 0};
         const page_spec exif{400, {{36864, 7, 4, 0x30333230}}, 0};
         const bytes b = file_of(f, {p1, sub, exif});
         after = b;
         const size_t c1 = append_copy(f, after, p1.entries, {256, 257, 282, 283, 296, tag_sub_ifds, tag_exif}, 0);
         point(f, after, header_pointer(f), c1);
         return b;
     }},
};

TEST_P(growth_in_form_test, pages_of_a_chain) {
    const tiff_form& f = GetParam();
    for (const chain_growth_case& c : chain_cases)
        for (bool every : scopes_of(f)) {
            if (!(every ? c.with_a : c.without_a)) continue;
            SCOPED_TRACE(std::string(c.name) + (every ? ", -a" : ""));
            bytes after;
            const bytes before = c.build(f, after);
            expect_grown(before, after, every);
        }
}

// The entries of a directory of count: tag 1000 over and over, after X and Y.
page_spec large_page(const tiff_form& f, size_t count) {
    page_spec p = page(f, 24, {tag_x, tag_y}, 8);
    p.entries.resize(count, {1000, t_long, 1, 7});
    return p;
}

size_t large_file_size(const tiff_form& f, size_t count) {
    return next_field_at(f, 24, count) + field_size(f) + 8;
}

// A directory may hold 65,535 entries in a classic file and, as tamrik reads BigTIFF,
// 65,536 there: the unit added reaches that and no further.
TEST(growth_test, a_directory_grows_to_the_most_it_may_hold) {
    for (const tiff_form* f : {&ii_classic, &ii_big}) {
        SCOPED_TRACE(f->name);
        const size_t count = f->big_tiff ? 65535 : 65534;
        const page_spec p = large_page(*f, count);
        const bytes before = file_of(*f, {p}, large_file_size(*f, count));
        std::vector<uint16_t> tags = {tag_x, tag_y, tag_unit};
        tags.resize(count + 1, 1000);
        bytes after = before;
        point(*f, after, header_pointer(*f), append_copy(*f, after, p.entries, tags, 0));
        expect_grown(before, after, false);
    }
}

struct refusal_case {
    const char* name;
    std::function<bytes(const tiff_form&)> build;
    std::string problem;  // a part of the problem text
    bool every_only = false;
    bool classic_only = false;
    bool big_only = false;
};

// The next offset of the only page at the given place.
bytes with_next(const tiff_form& f, const std::vector<uint16_t>& tags, uint64_t next) {
    page_spec p = page(f, 16, tags);
    p.next = next;
    return file_of(f, {p});
}

const refusal_case refusal_cases[] = {
    {"a classic directory of 65,535 entries without a unit",
     [](const tiff_form& f) { return file_of(f, {large_page(f, 65535)}, large_file_size(f, 65535)); },
     "holds 65535 entries: with the 1 missing resolution entries it would pass the 65535 a directory can hold", false,
     true},
    {"a classic directory of 65,533 entries that lacks all three",
     [](const tiff_form& f) {
         page_spec p = page(f, 16, {});
         p.entries.resize(65533, {1000, t_long, 1, 7});
         return file_of(f, {p}, next_field_at(f, 16, 65533) + 4);
     },
     "holds 65533 entries: with the 3 missing resolution entries it would pass the 65535", false, true},
    {"a BigTIFF directory of 65,536 entries without a unit",
     [](const tiff_form& f) { return file_of(f, {large_page(f, 65536)}, large_file_size(f, 65536)); },
     "holds 65536 entries: with the 1 missing resolution entries it would pass the 65536", false, false, true},
    {"a next offset into its own entries", [](const tiff_form& f) { return with_next(f, lacking_all, 16 + 2 * entry_size(f)); },
     "points into"},
    {"a next offset to itself", [](const tiff_form& f) { return with_next(f, lacking_all, 16); }, "points into"},
    {"a directory cut short by the end of the file",
     [](const tiff_form& f) {
         bytes b = file_of(f, {page(f, 16, lacking_all)});
         if (f.big_tiff)
             put_n64(b, 16, 12, f);
         else
             put_n16(b, 16, 12, f);
         b.resize(next_field_at(f, 16, 6) + 3);
         return b;
     },
     "the first directory runs past the end of the file: it cannot be copied whole"},
    {"a next offset cut short by the end of the file",
     [](const tiff_form& f) {
         bytes b = file_of(f, {page(f, 16, {256, 296})});
         b.resize(next_field_at(f, 16, 2) + 2);
         return b;
     },
     "the first directory runs past the end of the file: it cannot be copied whole"},
    {"named by its own EXIF entry",
     [](const tiff_form& f) {
         page_spec p = page(f, 16, {256, 257});
         p.entries.push_back({tag_exif, f.big_tiff ? t_long8 : t_long, 1, 16});
         return file_of(f, {p});
     },
     "the first directory is named by tag 34665 of the first page too"},
    {"named by its own SubIFDs, in the entry's field",
     [](const tiff_form& f) {
         page_spec p = page(f, 16, {256, 257, 282});
         p.entries.push_back({tag_sub_ifds, f.big_tiff ? t_ifd8 : t_ifd, 1, 16});
         return file_of(f, {p});
     },
     "the first directory is named by tag 330 of the first page too"},
    {"named by its own SubIFDs, an array outside the entry",
     [](const tiff_form& f) {
         page_spec p = page(f, 16, {256, 257, 282, 283});
         p.entries.push_back({tag_sub_ifds, f.big_tiff ? t_long8 : t_long, 2, 800});
         bytes b = file_of(f, {p});
         for (uint64_t i = 0; i < 2; ++i) {
             const uint64_t named = i == 0 ? 400 : 16;
             if (f.big_tiff)
                 put_n64(b, 800 + 8 * i, named, f);
             else
                 put_n32(b, 800 + 4 * i, uint32_t(named), f);
         }
         return b;
     },
     "the first directory is named by tag 330 of the first page too"},
    {"page 2 named by the first page's SubIFDs",
     [](const tiff_form& f) {
         page_spec p1 = page(f, 16, whole);
         p1.entries.push_back({tag_sub_ifds, t_long, 1, 200});
         return file_of(f, {p1, page(f, 200, lacking_all)});
     },
     "page 2's directory is named by tag 330 of the first page too", true},
    {"the first page named by page 2's EXIF entry",
     [](const tiff_form& f) {
         page_spec p2 = page(f, 200, whole, 616);
         p2.entries.push_back({tag_exif, t_long, 1, 16});
         return file_of(f, {page(f, 16, lacking_all), p2});
     },
     "the first directory is named by tag 34665 of page 2 too", true},
    // What tamrik refuses without -g it refuses with it, the page that would grow too.
    {"a loop back to the first page",
     [](const tiff_form& f) {
         page_spec p2 = page(f, 200, whole, 616);
         p2.next = 16;
         return file_of(f, {page(f, 16, lacking_all), p2});
     },
     "points into a directory already walked", true},
    {"an XResolution of another type",
     [](const tiff_form& f) {
         page_spec p = page(f, 16, {256, 282, 296});
         p.entries[1].type = t_srational;
         return file_of(f, {p});
     },
     "XResolution is not one RATIONAL", true},
    {"an unknown version",
     [](const tiff_form& f) {
         bytes b = file_of(f, {page(f, 16, lacking_all)});
         put_n16(b, 2, 41, f);
         return b;
     },
     "unknown TIFF version 41"},
};

TEST_P(growth_in_form_test, refused_files_stay_as_they_were) {
    const tiff_form& f = GetParam();
    for (const refusal_case& c : refusal_cases) {
        if ((c.classic_only && f.big_tiff) || (c.big_only && !f.big_tiff)) continue;
        for (bool every : scopes_of(f)) {
            if (c.every_only && !every) continue;
            SCOPED_TRACE(std::string(c.name) + (every ? ", -a" : ""));
            const bytes before = c.build(f);
            const rewrite_plan plan = decide_growing(before, every);
            EXPECT_EQ(plan.result, rewrite_result::damaged);
            EXPECT_NE(plan.problem.find(c.problem), std::string::npos) << plan.problem;
            EXPECT_TRUE(plan.patches.empty());
            EXPECT_TRUE(plan.grown.bytes.empty());
            EXPECT_TRUE(plan.grown.commits.empty());

            const scratch_dir dir;
            const std::string path = dir.file("scan.tif");
            write_file(path, before);
            std::vector<std::string> args = {"-g", "-f", path};
            if (every) args.insert(args.begin(), "-a");
            const run_result r = run_tamrik(args);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, as_stderr_text("tamrik: " + path + ": " + plan.problem + "; file left unchanged\n"));
            EXPECT_EQ(read_file(path), before);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(forms, growth_in_form_test, ::testing::ValuesIn(all_forms),
                         [](const ::testing::TestParamInfo<tiff_form>& info) {
                             std::string name = info.param.name;
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// A file of size bytes that begins with head and reads as zeros after it, as a large scan's
// image data would, without a file of that size.
struct large_file {
    const bytes* head;
    uint64_t size;
};

int read_large(void* context, uint64_t offset, uint8_t* buf, size_t count, size_t& got) {
    const large_file& f = *static_cast<const large_file*>(context);
    got = offset >= f.size ? 0 : size_t(std::min<uint64_t>(count, f.size - offset));
    for (size_t i = 0; i < got; ++i) buf[i] = offset + i < f.head->size() ? (*f.head)[offset + i] : 0;
    return 0;
}

// Offsets in a classic file are 32 bits: its copy must end by 4 GiB. BigTIFF has no such
// bound.
TEST(growth_test, a_classic_file_grows_up_to_4_gib_and_no_further) {
    constexpr uint64_t limit = uint64_t{1} << 32;
    const page_spec p{16, {{256, t_short, 1, 64}, {257, t_short, 1, 48}}};
    const uint64_t classic_copy = next_field_at(ii_classic, 0, 5) + 4 + 16;
    const struct {
        const tiff_form* form;
        uint64_t size;
        bool grows;
    } cases[] = {
        {&ii_classic, limit - classic_copy, true},
        {&ii_classic, limit - classic_copy - 1, true},  // odd: a byte before the copy
        {&ii_classic, limit - classic_copy + 1, false},
        {&ii_classic, limit - classic_copy + 2, false},
        {&ii_classic, limit, false},
        {&ii_big, limit + 1, true},
    };
    for (const auto& c : cases)
        for (bool every : {false, true}) {
            const tiff_form& f = *c.form;
            SCOPED_TRACE(std::string(f.name) + ", " + std::to_string(c.size) + (every ? ", -a" : ""));
            const bytes head = file_of(f, {p});
            large_file file{&head, c.size};
            const rewrite_plan plan = decide_rewrite({read_large, &file, c.size}, growing_scope(every), per_inch(n));
            if (!c.grows) {
                EXPECT_EQ(plan.result, rewrite_result::damaged);
                EXPECT_NE(plan.problem.find("past the 4 GiB that a classic TIFF file can address"), std::string::npos)
                    << plan.problem;
                EXPECT_TRUE(plan.grown.bytes.empty());
                EXPECT_TRUE(plan.grown.commits.empty());
                continue;
            }
            ASSERT_EQ(plan.result, rewrite_result::ok) << plan.problem;
            EXPECT_TRUE(plan.patches.empty());
            EXPECT_EQ(plan.grown.at, c.size);
            // The copy as it would lie after the small head, its rationals' offsets moved to
            // where it lies past 4 GiB.
            const uint64_t copy = c.size + c.size % 2;
            bytes laid = head;
            const size_t laid_at = append_copy(f, laid, p.entries, {256, 257, 282, 283, 296}, 0);
            bytes expected(laid.begin() + long(laid_at), laid.end());
            if (c.size % 2 != 0) expected.insert(expected.begin(), 0);
            if (!f.big_tiff) {
                put_n32(expected, c.size % 2 + field_at(f, 0, 2), uint32_t(copy + classic_copy - 16), f);
                put_n32(expected, c.size % 2 + field_at(f, 0, 3), uint32_t(copy + classic_copy - 8), f);
            }
            EXPECT_EQ(plan.grown.bytes, expected);
            ASSERT_EQ(plan.grown.commits.size(), 1u);
            bytes pointer;
            point(f, pointer, 0, copy);
            EXPECT_EQ(plan.grown.commits[0].offset, header_pointer(f));
            EXPECT_EQ(plan.grown.commits[0].bytes, pointer);
        }
}

}  // namespace
