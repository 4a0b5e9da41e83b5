// property_test.cpp - thousands of seeded random files, valid and mutated, against the rules
// every rewrite must respect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

#include "chain_builder.h"
#include "jpeg_builder.h"
#include "png_builder.h"
#include "rewrite_properties.h"
#include "test_files.h"
#include "app/rewrite_file.h"

namespace {

// A file that is often a plausible TIFF and then often damaged: tags, types, counts and
// offsets are drawn so that the resolution fields, their boundaries and their overlaps
// come up often.
bytes random_file(std::mt19937& rng) {
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    const bool big = pick(4) == 0;
    const uint32_t header = big ? 16 : 8, count_size = big ? 8 : 2, entry_size = big ? 20 : 12;
    const uint32_t n = pick(10);
    const uint32_t ifd = header + pick(4) * 4 + (pick(4) == 0 ? pick(64) : 0);
    // Values mostly land after the directory, where rationals belong, some on its edges.
    const uint32_t data_start = ifd + count_size + entry_size * n + count_size * 2;
    const uint32_t size = pick(6) == 0 ? 8 + pick(data_start + 32) : data_start + 8 + pick(64);
    std::vector<big_entry_spec> entries;
    const uint32_t tags[] = {256, 282, 283, 296, 296, 282, 283, 273};
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t tag = uint16_t(tags[pick(8)]);
        const uint16_t type = pick(10) == 0 ? uint16_t(pick(13)) : tag == 296 || tag == 256 ? 3 : 5;
        const uint32_t count = pick(10) == 0 ? pick(3) : 1;
        uint64_t value = data_start + pick(size >= data_start + 8 ? size - data_start - 7 : 1);
        switch (pick(9)) {
        case 0: value = pick(4); break;                  // absent, or a unit of 0 to 3
        case 1: value = pick(size + 8); break;           // anywhere, header and directory too
        case 2: value = size - 9 + pick(3); break;       // on the end of the file
        case 3: value = data_start - 1 + pick(3); break; // on the end of the directory
        case 4: value = uint64_t(rng()) << 32 | 2; break; // a unit of 2 with high bytes set
        default: break;
        }
        entries.push_back({tag, type, count, value});
    }
    bytes b;
    if (big) {
        b = make_big_tiff(entries, size, ifd);
    } else {
        std::vector<entry_spec> classic;
        for (const big_entry_spec& e : entries)
            classic.push_back({e.tag, e.type, uint32_t(e.count), uint32_t(e.value)});
        b = make_tiff(classic, size, ifd);
    }
    if (b.size() > size && pick(4) != 0) b.resize(size);
    switch (pick(12)) {
    case 0: put16(b, 2, uint16_t(pick(2) == 0 ? 43 - big : pick(65536))); break;  // version
    case 1: b[pick(2)] = 'M'; break;                                              // byte order
    case 2: b.resize(pick(uint32_t(b.size()) + 1)); break;                        // cut anywhere
    case 3: put16(b, ifd, uint16_t(pick(65536))); break;                          // wild count
    case 4: put16(b, 4 + 2 * pick(2), uint16_t(pick(9))); break;  // BigTIFF's offset size
    default: break;
    }
    for (uint32_t flips = pick(4) == 0 ? pick(6) : 0; flips > 0 && !b.empty(); --flips)
        b[pick(uint32_t(b.size()))] = uint8_t(rng());
    return b;
}

// A chain of pages in either byte order and layout, often plausible and then often damaged,
// drawn for -g: pages without XResolution, YResolution or ResolutionUnit, or with one that
// counts as absent, twice or out of order; thumbnails; SubIFDs and EXIF pointers to the
// chain's own directories; an XMP packet; the last next offset at 0, at or near the end of
// the file, past it, into its own directory or back into the chain; odd sizes; cuts; and
// now and then a directory of nearly 65,535 entries.
bytes random_chain(std::mt19937& rng) {
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    const tiff_form& f = all_forms[pick(4)];
    const size_t header = f.big_tiff ? 16 : 8, count_size = f.big_tiff ? 8 : 2, entry_size = f.big_tiff ? 20 : 12;
    const size_t field = field_size(f);
    const uint32_t page_count = 1 + pick(4);
    const std::string packet = "<?xpacket begin=''?><x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:Description rdf:about='' "
                               "xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:XResolution='72/1'/></x:xmpmeta>" +
                               std::string(8 + pick(8), ' ') + "<?xpacket end='w'?>";
    // What each page holds, its values placed once the directories are laid out.
    enum value_kind { plain, rational, strip, page_pointer, xmp };
    struct drawn {
        page_entry e;
        value_kind kind;
    };
    std::vector<std::vector<drawn>> entries(page_count);
    for (uint32_t p = 0; p < page_count; ++p) {
        std::vector<drawn>& d = entries[p];
        d.push_back({{256, t_short, 1, 16}, plain});
        if (p > 0 && pick(3) == 0) d.push_back({{254, 4, 1, pick(2)}, plain});
        if (pick(2) == 0) {
            d.push_back({{273, 4, 1, 0}, strip});
            d.push_back({{279, 4, 1, 8}, plain});
        }
        for (uint16_t tag : {282, 283}) {
            for (uint32_t copies = pick(8) == 0 ? 2 : 1, k = 0; k < copies; ++k) {
                switch (pick(5)) {
                case 0: break;                                                                 // missing
                case 1: d.push_back({{tag, t_rational, 1, 0}, f.big_tiff ? rational : plain}); break;  // absent
                default: d.push_back({{tag, t_rational, 1, 0}, rational}); break;
                }
            }
        }
        if (pick(3) != 0) d.push_back({{296, uint16_t(pick(4) == 0 ? 4 : t_short), 1, 1 + pick(3)}, plain});
        if (pick(8) == 0) d.push_back({{296, t_short, 1, 2}, plain});
        if (pick(8) == 0) d.push_back({{330, 4, 1, 0}, page_pointer});
        if (pick(8) == 0) d.push_back({{34665, 4, 1, 0}, page_pointer});
        if (p == 0 && pick(6) == 0) d.push_back({{700, 7, packet.size(), 0}, xmp});
        // Now and then a directory that has no room left for the entries to add.
        if (p == 0 && !f.big_tiff && pick(400) == 0)
            for (uint32_t more = 65532 + pick(4) - uint32_t(d.size()); more > 0; --more)
                d.push_back({{65000, 7, 1, 0}, plain});
        if (pick(4) != 0)
            std::stable_sort(d.begin(), d.end(), [](const drawn& a, const drawn& b) { return a.e.tag < b.e.tag; });
        else
            std::shuffle(d.begin(), d.end(), rng);
    }
    std::vector<size_t> dirs;
    size_t at = header + 2 * pick(4);
    for (uint32_t p = 0; p < page_count; ++p) {
        dirs.push_back(at);
        at += count_size + entry_size * entries[p].size() + field + 2 * pick(3);
    }
    size_t data = at;
    std::vector<page_spec> pages;
    for (uint32_t p = 0; p < page_count; ++p) {
        page_spec spec{dirs[p], {}};
        for (drawn& d : entries[p]) {
            page_entry e = d.e;
            switch (d.kind) {
            case plain: break;
            case rational:
                if (f.big_tiff)
                    e.raw_field = rational_bytes(f, 72);
                else
                    e.value = pick(8) == 0 && p > 0 ? data - 8 : (data += 8) - 8;  // now and then a page's before
                break;
            case strip: e.value = (data += 8) - 8; break;
            case page_pointer: e.value = pick(4) == 0 ? pick(uint32_t(data)) : dirs[pick(page_count)]; break;
            case xmp: e.value = data; data += packet.size(); break;
            }
            spec.entries.push_back(e);
        }
        pages.push_back(spec);
    }
    const size_t size = data + (pick(3) == 0 ? pick(2) : pick(40));
    const size_t last_dir = dirs.back();
    uint64_t next = 0;
    switch (pick(12)) {
    case 0: next = size; break;
    case 1: next = size - 1; break;
    case 2: next = size + 1 + pick(300); break;
    case 3: next = size + 100000; break;
    case 4: next = last_dir + pick(uint32_t(count_size + entry_size)); break;  // into its own directory
    case 5: next = dirs[pick(page_count)]; break;                             // back into the chain
    case 6: next = pick(uint32_t(header)); break;
    default: break;
    }
    pages.back().next = next;
    bytes b = make_pages(f, pages, size);
    for (const page_spec& p : pages)
        for (const page_entry& e : p.entries)
            if (e.tag == 700) put_bytes(b, size_t(e.value), bytes(packet.begin(), packet.end()));
    b.resize(size);
    if (pick(10) == 0) b.resize(b.size() - pick(uint32_t(std::min<size_t>(b.size(), 48))));  // a cut, often in the last page
    for (uint32_t flips = pick(8) == 0 ? 1 + pick(3) : 0; flips > 0 && !b.empty(); --flips)
        b[pick(uint32_t(b.size()))] = uint8_t(rng());
    return b;
}

// A JPEG that often holds each copy -a sets, and then often is damaged: JFIF headers of every
// units byte, cut short or of unequal densities, EXIF structures in both orders whose
// rationals lie inside, across or past their segment, XMP packets with and without room,
// Photoshop blocks cut into two APP13 segments anywhere, extended XMP, other segments, fill
// bytes and markers without a length; then lengths, cuts and bytes changed at random.
bytes random_jpeg(std::mt19937& rng) {
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    std::vector<bytes> segments;
    const uint32_t count = 1 + pick(6);
    for (uint32_t i = 0; i < count; ++i) {
        switch (pick(8)) {
        case 0: {
            const uint16_t x = uint16_t(pick(3) == 0 ? 1 + pick(65535) : 72);
            const uint16_t y = pick(4) == 0 ? uint16_t(1 + pick(3)) : x;
            bytes data = jfif_data(uint8_t(pick(4)), x, y);
            if (pick(8) == 0) data.resize(5 + pick(10));
            segments.push_back(jpeg_segment_of(app0, data));
            break;
        }
        case 1:
        case 2: {
            const tiff_form& f = all_forms[pick(2)];
            const uint32_t size = 72 + pick(60);
            // Rationals mostly after the directory, some anywhere, over it and past the end too.
            auto value = [&]() { return pick(6) == 0 ? pick(size + 16) : 64 + pick(size - 71); };
            std::vector<page_entry> entries = {{256, t_short, 1, 16}};
            if (pick(5) != 0) entries.push_back({282, t_rational, 1, value()});
            if (pick(5) != 0) entries.push_back({283, t_rational, 1, value()});
            if (pick(4) != 0) entries.push_back({296, uint16_t(pick(6) == 0 ? 4 : 3), 1, 1 + pick(3)});
            bytes tiff = make_pages(f, {{8, entries}}, size);
            tiff.resize(size);
            segments.push_back(jpeg_segment_of(app1, exif_data(tiff)));
            break;
        }
        case 3: {
            const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:Description rdf:about='' "
                                       "xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:XResolution='72/1' "
                                       "tiff:ResolutionUnit='3'/></x:xmpmeta>" +
                                       std::string(pick(16), ' ') + "<?xpacket end='w'?>";
            segments.push_back(jpeg_segment_of(app1, xmp_data(packet)));
            break;
        }
        case 4: {
            const bytes block = resolution_info(uint16_t(1 + pick(600)), 72);
            const size_t cut = pick(3) == 0 ? block.size() : pick(uint32_t(block.size()));
            segments.push_back(jpeg_segment_of(app13, photoshop_data(bytes(block.begin(), block.begin() + long(cut)))));
            if (cut < block.size())
                segments.push_back(jpeg_segment_of(app13, photoshop_data(bytes(block.begin() + long(cut), block.end()))));
            break;
        }
        case 5: {
            const std::string part = pick(2) == 0 ? "<r xmlns:t='http://ns.adobe.com/tiff/1.0/'><t:XResolution/></r>"
                                                  : "<r xmlns:t='http://ns.adobe.com/tiff/1.0/'><t:Make/></r>";
            segments.push_back(jpeg_segment_of(app1, extended_xmp_data(part, uint32_t(part.size()), 0)));
            break;
        }
        case 6:
            segments.push_back(jpeg_segment_of(uint8_t(pick(2) == 0 ? dqt : 0xE2 + pick(12)), bytes(pick(20), 7)));
            break;
        default:
            segments.push_back(bytes(1 + pick(3), 0xFF));
            segments.back().push_back(uint8_t(pick(2) == 0 ? 0x01 : 0xD0 + pick(8)));
            break;
        }
    }
    bytes b = make_jpeg(segments, pick(4) == 0 ? bytes{0xFF, 0xFF, 0xD3} : bytes{});
    switch (pick(10)) {
    case 0: b.resize(3 + pick(uint32_t(b.size()) - 2)); break;                    // cut anywhere
    case 1: b[4 + pick(uint32_t(b.size()) - 8)] = uint8_t(pick(3)); break;        // a length byte, often
    case 2: b[2 + pick(uint32_t(b.size()) - 2)] = 0xFF; break;                    // a marker where none was
    default: break;
    }
    for (uint32_t flips = pick(4) == 0 ? pick(4) : 0; flips > 0 && b.size() > 3; --flips)
        b[3 + pick(uint32_t(b.size()) - 3)] = uint8_t(rng());
    return b;
}

// A PNG that often holds each chunk -a sets, and then often is damaged: pHYs of either unit,
// of an aspect, of other lengths, twice or after the image data; eXIf structures in both
// orders whose rationals lie inside, across or past their chunk; XMP iTXt plain with and
// without room and compressed with and without a resolution; other chunks; data after IEND;
// then CRCs, lengths, cuts and bytes changed at random.
bytes random_png(std::mt19937& rng) {
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    std::vector<bytes> chunks;
    std::vector<bytes> after_image;
    const uint32_t count = 1 + pick(5);
    for (uint32_t i = 0; i < count; ++i) {
        bytes c;
        // Most files open with a pHYs, which every accepted one holds.
        switch (i == 0 && pick(4) != 0 ? 0 : pick(10)) {
        case 0: {
            const uint32_t x = pick(3) == 0 ? rng() : 2835;
            const uint32_t y = pick(8) == 0 ? rng() : x;
            bytes data = phys_data(x, y, uint8_t(pick(3)));
            if (pick(8) == 0) data.resize(pick(12));
            c = png_chunk_of("pHYs", data);
            break;
        }
        case 1:
        case 2: {
            const tiff_form& f = all_forms[pick(2)];
            const uint32_t size = 72 + pick(60);
            // Rationals mostly apart after the directory, some anywhere, over it and past the end.
            auto value = [&](uint32_t apart) { return pick(6) == 0 ? pick(size + 16) : 64 + apart; };
            std::vector<page_entry> entries = {{256, t_short, 1, 16}};
            if (pick(5) != 0) entries.push_back({282, t_rational, 1, value(0)});
            if (pick(5) != 0) entries.push_back({283, t_rational, 1, value(8)});
            if (pick(4) != 0) entries.push_back({296, uint16_t(pick(6) == 0 ? 4 : 3), 1, 1 + pick(3)});
            bytes tiff = make_pages(f, {{8, entries}}, size);
            tiff.resize(size);
            c = png_chunk_of("eXIf", tiff);
            break;
        }
        case 3: {
            const std::string property = pick(3) == 0 ? "dc:format='72/1'" : "tiff:XResolution='72/1'";
            const std::string packet = "<?xpacket begin=''?><x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:Description "
                                       "rdf:about='' xmlns:tiff='http://ns.adobe.com/tiff/1.0/' " +
                                       property + " tiff:ResolutionUnit='3'/></x:xmpmeta>" +
                                       std::string(pick(16), ' ') + "<?xpacket end='w'?>";
            c = png_chunk_of("iTXt", itxt_data(pick(6) == 0 ? "Comment" : "XML:com.adobe.xmp", packet, pick(3) == 0));
            break;
        }
        case 4:
        case 5:
        case 6: c = png_chunk_of(pick(2) == 0 ? "tEXt" : "sRGB", bytes(pick(20), 7)); break;
        case 7:
        case 8: c = png_chunk_of("IDAT", bytes(pick(8), 0)); break;
        default: c = png_chunk_of(pick(2) == 0 ? "eXIf" : "iTXt", bytes(pick(30), uint8_t(pick(256)))); break;
        }
        (pick(5) == 0 ? after_image : chunks).push_back(c);
    }
    bytes b = make_png(chunks, after_image);
    if (pick(6) == 0) b.insert(b.end(), 1 + pick(20), 0x42);  // after IEND
    switch (pick(10)) {
    case 0: b.resize(8 + pick(uint32_t(b.size()) - 7)); break;  // cut anywhere
    case 1: b[8 + pick(uint32_t(b.size()) - 8)] ^= uint8_t(1 + pick(255)); break;  // one byte, often a CRC's or a length's
    case 2: b[8 + pick(uint32_t(b.size()) - 8)] = uint8_t(pick(2) == 0 ? 0x7F : 0x80); break;
    default: break;
    }
    for (uint32_t flips = pick(6) == 0 ? pick(4) : 0; flips > 0 && b.size() > 8; --flips)
        b[8 + pick(uint32_t(b.size()) - 8)] = uint8_t(rng());
    return b;
}

// Resolutions that every copy can hold, that only some can, and any.
int32_t random_resolution(std::mt19937& rng) {
    switch (rng() % 4) {
    case 0: return 300;
    case 1: return int32_t(1 + rng() % 32767);
    case 2: return int32_t(1 + rng() % 65535);
    default: return int32_t(rng());
    }
}

uint32_t base_seed() {
    const char* configured = std::getenv("TAMRIK_PROPERTY_SEED");
    return configured != nullptr ? uint32_t(std::strtoul(configured, nullptr, 10)) : 20261220u;
}

// A target other than one number per inch: -y's own Y in three of four, per centimetre in
// half of them, each value drawn as random_resolution draws it, now and then at the edge of
// Photoshop's range per centimetre (12900, 12901).
target_resolution random_target(std::mt19937& rng) {
    const density_unit unit = rng() % 2 == 0 ? density_unit::inch : density_unit::centimetre;
    const auto value = [&] { return rng() % 8 == 0 ? int32_t(12900 + rng() % 2) : random_resolution(rng); };
    const int32_t x = value();
    return {x, rng() % 4 == 0 ? x : value(), unit};
}

std::string target_text(const target_resolution& r) {
    return std::to_string(r.x) + " x " + std::to_string(r.y) + (r.unit == density_unit::inch ? " dpi" : " per cm");
}

// The real file set as a run sets it, its lines kept off the test's output.
rewrite_result set_quietly(const std::string& path, const target_resolution& resolution, rewrite_scope scope,
                           missing_entries missing = missing_entries::left, rewrite_pass pass = rewrite_pass::real) {
    testing::internal::CaptureStderr();
    if (pass == rewrite_pass::dry_run) testing::internal::CaptureStdout();
    rewrite_request request;
    request.file_name = path.c_str();
    request.resolution = resolution;
    request.scope = scope;
    request.missing = missing;
    request.pass = pass;
    const rewrite_result result = set_resolution(request);
    if (pass == rewrite_pass::dry_run) testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return result;
}

rewrite_result set_quietly(const std::string& path, int32_t resolution, rewrite_scope scope,
                           missing_entries missing = missing_entries::left, rewrite_pass pass = rewrite_pass::real) {
    return set_quietly(path, per_inch(resolution), scope, missing, pass);
}

// -g on one file, in both scopes, against its rules; through the real file too when asked,
// a dry run first, which must leave it as it was.
void expect_growth_by_the_rules(const bytes& before, const target_resolution& resolution, const std::string& path, bool real,
                                const std::string& what) {
    for (bool every_copy : {false, true}) {
        const rewrite_plan plan = plan_grown_in_memory(before, resolution, every_copy);
        const std::string scope = every_copy ? " -a -g, " : " -g, ";
        ASSERT_EQ(growth_breach(before, plan, resolution, every_copy), "") << what << scope;
        if (!real) continue;
        const rewrite_scope s = every_copy ? rewrite_scope::every_copy : rewrite_scope::first_directory;
        write_file(path, before);
        ASSERT_EQ(set_quietly(path, resolution, s, missing_entries::added, rewrite_pass::dry_run), plan.result) << what << scope << "-n";
        ASSERT_EQ(read_file(path), before) << what << scope << "-n";
        ASSERT_EQ(set_quietly(path, resolution, s, missing_entries::added), plan.result) << what << scope;
        ASSERT_EQ(read_file(path), apply_plan(before, plan)) << what << scope;
    }
}

TEST(rewrite_property_test, random_files_respect_every_rule) {
    const scratch_dir dir;
    const std::string path = dir.file("random.tif");
    const uint32_t first = base_seed();
    for (uint32_t seed = first; seed < first + 4000; ++seed) {
        std::mt19937 rng(seed);
        const bytes before = random_file(rng);
        const int32_t resolution = int32_t(rng());
        const rewrite_plan plan = plan_in_memory(before, resolution);
        const std::string breach = rewrite_property_breach(
            before, apply_patches(before, plan.patches), plan.result, resolution);
        ASSERT_EQ(breach, "") << "seed " << seed << " (rerun with TAMRIK_PROPERTY_SEED=" << seed << ")";
        const rewrite_plan every = plan_every_copy_in_memory(before, resolution);
        ASSERT_EQ(every_copy_breach(before, every, resolution), "") << "-a, seed " << seed;
        // In a little-endian file -a reads the first directory as the rewrite without it does.
        if (plan.result == rewrite_result::damaged) {
            ASSERT_EQ(every.result, rewrite_result::damaged) << "-a, seed " << seed;
        }

        // Every eighth file also goes through the real file.
        if (seed % 8 != 0) continue;
        write_file(path, before);
        const rewrite_result result = set_quietly(path, resolution, rewrite_scope::first_directory);
        const bytes after = read_file(path);
        ASSERT_EQ(result, plan.result) << "seed " << seed;
        ASSERT_EQ(rewrite_property_breach(before, after, result, resolution), "") << "seed " << seed;
        ASSERT_EQ(after, apply_patches(before, plan.patches)) << "seed " << seed;

        write_file(path, before);
        ASSERT_EQ(set_quietly(path, resolution, rewrite_scope::every_copy), every.result) << "-a, seed " << seed;
        ASSERT_EQ(read_file(path), apply_patches(before, every.patches)) << "-a, seed " << seed;
    }
}

// The same random files under -g, most of whose first directories lack an entry, every eighth
// also set through the real file.
TEST(rewrite_property_test, random_files_grow_by_the_rules) {
    const scratch_dir dir;
    const std::string path = dir.file("random.tif");
    const uint32_t first = base_seed();
    for (uint32_t seed = first; seed < first + 4000; ++seed) {
        std::mt19937 rng(seed);
        const bytes before = random_file(rng);
        const int32_t resolution = int32_t(rng());
        expect_growth_by_the_rules(before, per_inch(resolution), path, seed % 8 == 0,
                                   "seed " + std::to_string(seed) + " (rerun with TAMRIK_PROPERTY_SEED=" +
                                       std::to_string(seed) + ")");
        if (HasFatalFailure()) return;
    }
}

// Chains of pages under -g, with and without -a, against the rules of -g and of the runs
// without it.
TEST(rewrite_property_test, random_chains_grow_by_the_rules) {
    const scratch_dir dir;
    const std::string path = dir.file("chain.tif");
    const uint32_t first = base_seed();
    for (uint32_t seed = first; seed < first + 4000; ++seed) {
        std::mt19937 rng(seed);
        const bytes before = random_chain(rng);
        const int32_t resolution = random_resolution(rng);
        const std::string what = "seed " + std::to_string(seed) + " (rerun with TAMRIK_PROPERTY_SEED=" +
                                 std::to_string(seed) + ")";
        const rewrite_plan plan = plan_in_memory(before, resolution);
        ASSERT_EQ(rewrite_property_breach(before, apply_patches(before, plan.patches), plan.result, resolution), "")
            << what;
        ASSERT_EQ(every_copy_breach(before, plan_every_copy_in_memory(before, resolution), resolution), "")
            << "-a, " << what;
        expect_growth_by_the_rules(before, per_inch(resolution), path, seed % 8 == 0, what);
        if (HasFatalFailure()) return;
    }
}

// 4,000 files of another format from one generator, each decided with and without -a against
// the rules of both, every eighth also set through the real file under -a.
void expect_random_files_respect_every_rule(const std::string& name, bytes (*random_file_of)(std::mt19937&),
                                            int32_t (*resolution_of)(std::mt19937&)) {
    const scratch_dir dir;
    const std::string path = dir.file(name);
    const uint32_t first = base_seed();
    for (uint32_t seed = first; seed < first + 4000; ++seed) {
        std::mt19937 rng(seed);
        const bytes before = random_file_of(rng);
        const int32_t resolution = resolution_of(rng);
        const rewrite_plan plan = plan_in_memory(before, resolution);
        ASSERT_EQ(rewrite_property_breach(before, apply_patches(before, plan.patches), plan.result, resolution), "")
            << "seed " << seed << " (rerun with TAMRIK_PROPERTY_SEED=" << seed << ")";
        const rewrite_plan every = plan_every_copy_in_memory(before, resolution);
        ASSERT_EQ(every_copy_breach(before, every, resolution), "") << "-a, seed " << seed;

        if (seed % 8 != 0) continue;
        write_file(path, before);
        ASSERT_EQ(set_quietly(path, resolution, rewrite_scope::every_copy), every.result) << "-a, seed " << seed;
        ASSERT_EQ(read_file(path), apply_patches(before, every.patches)) << "-a, seed " << seed;
    }
}

TEST(rewrite_property_test, random_jpegs_respect_every_rule) {
    expect_random_files_respect_every_rule("random.jpg", random_jpeg, random_resolution);
}

TEST(rewrite_property_test, random_pngs_respect_every_rule) {
    // Now and then one that pHYs cannot hold.
    expect_random_files_respect_every_rule("random.png", random_png, [](std::mt19937& rng) {
        return rng() % 12 == 0 ? int32_t(rng()) : int32_t(1 + rng() % 65535);
    });
}

// Every generator's files under targets of their own (X apart from Y, per centimetre): each
// copy that -a sets holds the target in its own form and a second decision plans nothing,
// without -a the first directory holds it, and -g keeps its rules; every eighth through the
// real file under -a, a dry run first.
TEST(rewrite_property_test, random_files_take_targets_of_their_own) {
    const scratch_dir dir;
    const std::string path = dir.file("target");
    struct generator {
        const char* name;
        bytes (*make)(std::mt19937&);
    };
    const generator generators[] = {
        {"file", random_file}, {"chain", random_chain}, {"jpeg", random_jpeg}, {"png", random_png}};
    const uint32_t first = base_seed();
    for (const generator& g : generators) {
        for (uint32_t seed = first; seed < first + 2000; ++seed) {
            std::mt19937 rng(seed);
            const bytes before = g.make(rng);
            const target_resolution target = random_target(rng);
            const std::string what = std::string(g.name) + ", " + target_text(target) + ", seed " + std::to_string(seed) +
                                     " (rerun with TAMRIK_PROPERTY_SEED=" + std::to_string(seed) + ")";
            const rewrite_plan plan = plan_in_memory(before, target);
            ASSERT_EQ(rewrite_property_breach(before, apply_patches(before, plan.patches), plan.result, target), "")
                << what;
            const rewrite_plan every = plan_every_copy_in_memory(before, target);
            ASSERT_EQ(every_copy_breach(before, every, target), "") << "-a, " << what;
            expect_growth_by_the_rules(before, target, path, false, what);
            if (HasFatalFailure()) return;

            if (seed % 8 != 0) continue;
            write_file(path, before);
            ASSERT_EQ(set_quietly(path, target, rewrite_scope::every_copy, missing_entries::left, rewrite_pass::dry_run),
                      every.result)
                << "-a -n, " << what;
            ASSERT_EQ(read_file(path), before) << "-a -n, " << what;
            ASSERT_EQ(set_quietly(path, target, rewrite_scope::every_copy), every.result) << "-a, " << what;
            ASSERT_EQ(read_file(path), apply_patches(before, every.patches)) << "-a, " << what;
        }
    }
}

}  // namespace
