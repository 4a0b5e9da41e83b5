// every_copy_test.cpp - what -a decides, page by page, in both byte orders and both layouts,
// checked on whole files.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "chain_builder.h"
#include "rewrite_properties.h"
#include "run_program.h"

namespace {

// Field types and tag numbers are those of the TIFF standard. The builder header supplies t_short
// and t_rational; BYTE (1) and ASCII (2) appear below as plain numbers.
constexpr uint16_t t_long = 4;
constexpr uint16_t t_undefined = 7;
constexpr uint16_t tag_x = 282;
constexpr uint16_t tag_y = 283;
constexpr uint16_t tag_unit = 296;
// A set of bits: bit 0 marks a reduced image, bit 1 a page of a multi-page file. So a value of 1
// makes a page a thumbnail and 2 does not.
constexpr uint16_t tag_new_subfile = 254;
// The older tag is an enumeration, not bits: here the value 2 is the one that means a reduced
// image.
constexpr uint16_t tag_subfile = 255;
// Three digits on purpose for the XMP cases: 300/1 is one character longer than 72/1, so setting a
// packet has to take one byte from its padding.
constexpr int32_t n = 300;

// A page with X and Y at the given offsets (inline in BigTIFF) and a unit of the given type.
page_spec page_at(const tiff_form& f, size_t at, size_t x, size_t y, uint16_t unit_type = t_short,
                  std::vector<page_entry> more = {}) {
    // Entry 0 is a tag that is not to be touched. The extra entries follow from index 1, and X, Y
    // and the unit close the list, so expect_set can find these three by counting back from the
    // end. The entries are therefore not sorted by tag when extras with higher numbers are given.
    std::vector<page_entry> entries = {{256, t_short, 1, 16}};
    for (page_entry& e : more) entries.push_back(e);
    // A rational takes eight bytes, which is the size of a BigTIFF value field, so it lies in the
    // entry itself and x and y go unused. Cases about where a rational lies in the file therefore
    // make sense in classic TIFF only.
    if (f.big_tiff) {
        entries.push_back({tag_x, t_rational, 1, 0, rational_bytes(f, 72)});
        entries.push_back({tag_y, t_rational, 1, 0, rational_bytes(f, 72)});
    } else {
        entries.push_back({tag_x, t_rational, 1, x});
        entries.push_back({tag_y, t_rational, 1, y});
    }
    // Unit 3 is the centimetre, so a page that gets set must show a change to inch, and a page
    // left alone is told apart by its unit as well.
    entries.push_back({tag_unit, unit_type, 1, 3});
    return {at, entries};
}

// What a set page looks like: X and Y n/1, the unit inch.
void expect_set(const tiff_form& f, bytes& b, const page_spec& page, size_t x, size_t y,
                uint16_t unit_type = t_short) {
    // Relies on the order page_at gives: X, Y and the unit are the last three entries. A page with
    // one extra entry has five, so last is 4, X is entry 2 and Y entry 3. Pages built by hand with
    // fewer entries cannot be passed here.
    const size_t last = page.entries.size() - 1;
    if (f.big_tiff) {
        put_bytes(b, field_at(f, page.at, last - 2), rational_bytes(f, n));
        put_bytes(b, field_at(f, page.at, last - 1), rational_bytes(f, n));
    } else {
        put_bytes(b, x, rational_bytes(f, n));
        put_bytes(b, y, rational_bytes(f, n));
    }
    // The whole value field is compared, not just the number, so the bytes after a SHORT in a
    // wider field count too.
    put_bytes(b, field_at(f, page.at, last), inch_field_bytes(f, unit_type));
}

void put_text(bytes& b, size_t at, const std::string& text) {
    put_bytes(b, at, bytes(text.begin(), text.end()));
}

// An XMP packet of one tiff:XResolution, with padding spaces before its trailer.
std::string xmp_packet(const std::string& x, size_t padding) {
    // The total length is fixed by the text of x plus the padding. 72/1 with 4 spaces and 300/1
    // with 3 are equally long, which is how the cases express that a packet is set in place
    // without changing the tag's count.
    return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
           "<rdf:Description rdf:about='' xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:XResolution='" +
           x + "'/></rdf:RDF></x:xmpmeta>" + std::string(padding, ' ') + "<?xpacket end='w'?>";
}

// A page whose ImageDescription of size bytes lies at 700.
page_spec imagej_page(const tiff_form& f, size_t size) {
    // The description is one extra entry, so it takes index 1 and moves X, Y and the unit up by
    // one. Expectations for ImageJ files must be built from this same page.
    return page_at(f, 16, 600, 608, t_short, {{270, 2, size, 700}});
}

// A one-page file whose description is text, NUL-terminated and padded to 48 bytes.
bytes imagej_file(const tiff_form& f, const std::string& text) {
    bytes b = make_pages(f, {imagej_page(f, 48)});
    // The text must not be longer than 48 bytes, since the copy below does not check. The longest
    // one used here has 45, which leaves three NUL bytes at its end.
    bytes description(48, 0);
    std::copy(text.begin(), text.end(), description.begin());
    put_bytes(b, 700, description);
    return b;
}

// One row of the table. The row is built anew for each form, because offsets, field sizes and byte
// order all depend on it. A build that returns no bytes at all says that the case has no meaning
// in that form.
struct chain_case {
    const char* name;
    // Builds the file and, into after, what it must become; an empty after means refused.
    std::function<bytes(const tiff_form&, bytes& after)> build;
    // Both ok and not_found are followed by a comparison of the patched bytes with after; only
    // damaged calls for a problem text and no patches.
    rewrite_result result;
    std::string problem;  // a part of the problem text, when refused
};

std::vector<chain_case> chain_cases() {
    return {
        {"one page, a SHORT unit",
         [](const tiff_form& f, bytes& after) {
             const page_spec p = page_at(f, 16, 600, 608);
             const bytes b = make_pages(f, {p});
             after = b;
             expect_set(f, after, p, 600, 608);
             return b;
         },
         rewrite_result::ok, ""},
        {"a LONG unit",
         [](const tiff_form& f, bytes& after) {
             const page_spec p = page_at(f, 16, 600, 608, t_long);
             const bytes b = make_pages(f, {p});
             after = b;
             expect_set(f, after, p, 600, 608, t_long);
             return b;
         },
         rewrite_result::ok, ""},
        {"three pages, every one set",
         [](const tiff_form& f, bytes& after) {
             // The rationals lie back to back, 600 to 648, eight bytes each. Places that touch
             // must not be taken for places that overlap.
             const std::vector<page_spec> pages = {page_at(f, 16, 600, 608), page_at(f, 200, 616, 624),
                                                   page_at(f, 400, 632, 640)};
             const bytes b = make_pages(f, pages);
             after = b;
             expect_set(f, after, pages[0], 600, 608);
             expect_set(f, after, pages[1], 616, 624);
             expect_set(f, after, pages[2], 632, 640);
             return b;
         },
         rewrite_result::ok, ""},
        {"a thumbnail and a reduced level are left, the first page always set",
         [](const tiff_form& f, bytes& after) {
             // Page 1 is marked reduced and is set all the same. Page 2 is left because of bit 0
             // of the new tag, page 3 because of the value 2 in the old one. Page 4 carries 2 in
             // the new tag, where bit 0 is clear, and is set.
             const std::vector<page_spec> pages = {
                 page_at(f, 16, 600, 608, t_short, {{tag_new_subfile, t_long, 1, 1}}),
                 page_at(f, 200, 616, 624, t_short, {{tag_new_subfile, t_long, 1, 1}}),
                 page_at(f, 400, 632, 640, t_short, {{tag_subfile, t_short, 1, 2}}),
                 page_at(f, 800, 648, 656, t_short, {{tag_new_subfile, t_long, 1, 2}})};
             const bytes b = make_pages(f, pages);
             after = b;
             expect_set(f, after, pages[0], 600, 608);
             expect_set(f, after, pages[3], 648, 656);  // a page of a multi-page file (bit 1)
             return b;
         },
         rewrite_result::ok, ""},
        {"one shared rational for every page",
         [](const tiff_form& f, bytes& after) {
             // X and Y of both pages name the same eight bytes, four references in all. The same
             // place with the same new content is no conflict, unlike the partly overlapping
             // places refused further down.
             const std::vector<page_spec> pages = {page_at(f, 16, 600, 600), page_at(f, 200, 600, 600)};
             const bytes b = make_pages(f, pages);
             after = b;
             expect_set(f, after, pages[0], 600, 600);
             expect_set(f, after, pages[1], 600, 600);
             return b;
         },
         rewrite_result::ok, ""},
        {"a page of a hundred entries, most of them look-alikes of the tags read",
         [](const tiff_form& f, bytes& after) {
             // The tags -a reads, with their two bytes swapped, then page 2's own entries past
             // the first read of its directory. Taken for the tags they look like, these would
             // make page 2 a thumbnail, set another unit, or refuse the file.
             const uint16_t look_alikes[] = {0x1A01, 0x1B01, 0x2801, 0xFE00, 0xFF00, 0x4986, 0xBC02};
             std::vector<page_entry> more;
             // 96 extra entries and the four of page_at make a hundred. The seven tags take turns,
             // so look-alikes are spread over the whole directory. For example, 282 is 0x011A and
             // its swapped twin 0x1A01.
             for (size_t i = 0; more.size() < 96; ++i) {
                 const uint16_t tag = look_alikes[i % 7];
                 // The value is chosen to do harm if the tag is misread: 2 marks a reduced image
                 // under the old subfile tag, 1 does so under the new one.
                 more.push_back({tag, t_long, 1, tag == 0xFF00 ? 2u : 1u});
             }
             // The real X, Y and unit come last, as entries 97 to 99, so they are found only if
             // the whole directory is read.
             const std::vector<page_spec> pages = {page_at(f, 16, 600, 608), page_at(f, 2000, 616, 624, t_short, more)};
             // In BigTIFF the second directory takes 8 + 100 * 20 + 8 bytes and ends at 4016,
             // hence a file larger than the default.
             const bytes b = make_pages(f, pages, 4200);
             after = b;
             expect_set(f, after, pages[0], 600, 608);
             expect_set(f, after, pages[1], 616, 624);
             return b;
         },
         rewrite_result::ok, ""},
        {"no resolution on any page: units set, not found",
         [](const tiff_form& f, bytes& after) {
             // The units are entry 1 here and entry 0 on the second page. There is no X or Y to
             // count back from, so the expected bytes are written directly and not by expect_set.
             const page_spec p{16, {{256, t_short, 1, 16}, {tag_unit, t_short, 1, 3}}};
             const page_spec q{200, {{tag_unit, t_short, 1, 1}}};
             const bytes b = make_pages(f, {p, q});
             after = b;
             put_bytes(after, field_at(f, 16, 1), inch_field_bytes(f, t_short));
             put_bytes(after, field_at(f, 200, 0), inch_field_bytes(f, t_short));
             // not_found does not mean that nothing is written: the plan still holds the patches
             // for both units, and the table test applies them.
             return b;
         },
         rewrite_result::not_found, ""},
        {"a page cut short by the end of the file ends the chain",
         [](const tiff_form& f, bytes& after) {
             // The rationals all lie below 700, so cutting the file inside the second directory
             // leaves them whole.
             const std::vector<page_spec> pages = {page_at(f, 16, 600, 608), page_at(f, 700, 616, 624)};
             // The second directory claims many more entries than the file holds: it ends
             // right after the real ones.
             const size_t end = 700 + (f.big_tiff ? 8 + 20 * 4 : 2 + 12 * 4);
             // Built with eight bytes to spare, so that the link after the last entry has room in
             // either layout. The resize then cuts the link off: the classic file ends at 750, the
             // BigTIFF one at 788.
             bytes b = make_pages(f, pages, end + 8);
             b.resize(end);
             if (f.big_tiff)
                 put_n64(b, 700, 1000, f);
             else
                 put_n16(b, 700, 1000, f);
             after = b;
             expect_set(f, after, pages[0], 600, 608);
             expect_set(f, after, pages[1], 616, 624);
             return b;
         },
         rewrite_result::ok, ""},
        {"a loop back to the first page",
         [](const tiff_form& f, bytes&) {
             page_spec q = page_at(f, 200, 616, 624);
             // The second page links back to the first. Without a check the walk would go round
             // for ever.
             q.next = 16;
             return make_pages(f, {page_at(f, 16, 600, 608), q});
         },
         rewrite_result::damaged, "points into a directory already walked"},
        {"a next offset inside a directory walked",
         [](const tiff_form& f, bytes&) {
             page_spec p = page_at(f, 16, 600, 608);
             // 20 lies within the directory that starts at 16 but is not its start, so remembering
             // the start offsets alone would not catch it.
             p.next = 20;
             return make_pages(f, {p});
         },
         rewrite_result::damaged, "points into a directory already walked"},
        {"a next offset inside the header",
         [](const tiff_form& f, bytes&) {
             page_spec p = page_at(f, 16, 600, 608);
             p.next = 4;
             return make_pages(f, {p});
         },
         rewrite_result::damaged, "overlaps the header"},
        {"a next offset at or past the end ends the chain, as readers end it",
         [](const tiff_form& f, bytes& after) {
             page_spec p = page_at(f, 16, 600, 608);
             // The default file is 1024 bytes long. The page already read is still set, and the
             // bad link itself must stay as it is.
             p.next = 5000;
             const bytes b = make_pages(f, {p});
             after = b;
             expect_set(f, after, p, 600, 608);
             return b;
         },
         rewrite_result::ok, ""},
        {"a next offset where no entry count fits ends it too",
         [](const tiff_form& f, bytes& after) {
             page_spec p = page_at(f, 16, 600, 608);
             // The offset is inside the file, but the count takes two bytes in classic TIFF and
             // eight in BigTIFF, and only one is left.
             p.next = 1023;  // one byte before the end
             const bytes b = make_pages(f, {p});
             after = b;
             expect_set(f, after, p, 600, 608);
             return b;
         },
         rewrite_result::ok, ""},
        {"a later page's resolution that is not one RATIONAL refuses the whole file",
         [](const tiff_form& f, bytes&) {
             page_spec q = page_at(f, 200, 616, 624);
             // With no extra entries X is entry 1. The first page is sound, yet no patch for it
             // may come out: a file is set on all the pages that need it or not at all.
             q.entries[1].count = 2;
             return make_pages(f, {page_at(f, 16, 600, 608), q});
         },
         rewrite_result::damaged, "page 2's XResolution is not one RATIONAL"},
        {"a later page's rational on the first directory",
         [](const tiff_form& f, bytes&) {
             if (f.big_tiff) return bytes{};  // inline there
             // The second page's X would be written at 20 to 28, over entries of the directory at
             // 16.
             return make_pages(f, {page_at(f, 16, 600, 608), page_at(f, 200, 20, 624)});
         },
         rewrite_result::damaged, "overlap"},
        {"a rational that holds n already, under another page's rational",
         [](const tiff_form& f, bytes&) {
             if (f.big_tiff) return bytes{};  // inline there
             // Y of the first page needs no write, but the second page's X would change it.
             bytes b = make_pages(f, {page_at(f, 16, 600, 608), page_at(f, 200, 612, 624)});
             // Y of the first page takes 608 to 616 and the other page's X 612 to 620. Writing
             // 300/1 at 612 would turn this Y from 300/1 into 300/300. The overlap check must
             // therefore count places that need no write as well.
             put_bytes(b, 608, rational_bytes(f, n));
             return b;
         },
         rewrite_result::damaged, "two of the places to set overlap"},
        {"a later directory over an earlier one",
         [](const tiff_form& f, bytes&) {
             // The second page begins just before the first and runs into it: its count and
             // the start of its one entry lie before 200, the rest is the first page's.
             const size_t second = 190;
             // The directory at 200 is walked first and links backwards to 190, so the overlap is
             // found at the end of the later directory, not at its start.
             page_spec first = page_at(f, 200, 600, 608);
             first.next = second;
             bytes b = make_pages(f, {first});
             const bytes other = make_pages(f, {{second, {{tag_unit, t_short, 1, 3}}}});
             // Ten bytes are taken over, 190 to 200. In classic TIFF they are the count and the
             // tag, type and count of the entry; in BigTIFF the count fills eight of them and only
             // the tag follows.
             std::copy(other.begin() + second, other.begin() + 200, b.begin() + second);
             return b;
         },
         rewrite_result::damaged, "overlaps a directory already walked"},
        {"a later page's rational inside the first page's XMP packet",
         [](const tiff_form& f, bytes&) {
             if (f.big_tiff) return bytes{};  // inline there
             // The packet holds no resolution, so nothing in it needs setting. The second page's X
             // at 704 is refused just because writing it would damage the packet's text.
             const std::string xmp = "<x:xmpmeta/>          <?xpacket end='w'?>";
             const page_entry packet{700, 1, xmp.size(), 700};
             bytes b = make_pages(f, {page_at(f, 16, 600, 608, t_short, {packet}), page_at(f, 200, 704, 624)});
             put_bytes(b, 700, bytes(xmp.begin(), xmp.end()));
             return b;
         },
         rewrite_result::damaged, "inside a tag's value"},
        {"two XResolution entries: both set, since readers differ in which they take",
         [](const tiff_form& f, bytes& after) {
             // The extra entry comes at index 1, ahead of the usual X at index 2. In classic TIFF
             // it has its own rational at 700.
             const page_entry second = f.big_tiff ? page_entry{tag_x, t_rational, 1, 0, rational_bytes(f, 72)}
                                                  : page_entry{tag_x, t_rational, 1, 700};
             const page_spec p = page_at(f, 16, 600, 608, t_short, {second});
             const bytes b = make_pages(f, {p});
             after = b;
             expect_set(f, after, p, 600, 608);
             // expect_set covers the last X only, so the earlier one is added by hand, in the
             // entry or at 700 depending on the layout.
             put_bytes(after, f.big_tiff ? field_at(f, 16, 1) : 700, rational_bytes(f, n));
             return b;
         },
         rewrite_result::ok, ""},
        {"a second XResolution that is not one RATIONAL refuses the file",
         [](const tiff_form& f, bytes&) {
             // The usual X that follows is a proper rational. One good entry does not make up for
             // a bad one of the same tag, since some reader may take the bad one.
             return make_pages(f, {page_at(f, 16, 600, 608, t_short, {{tag_x, t_short, 1, 5}})});
         },
         rewrite_result::damaged, "XResolution is not one RATIONAL"},
        {"two XMP packets: both set",
         [](const tiff_form& f, bytes& after) {
             const std::string first = xmp_packet("72/1", 4);
             const std::string second = xmp_packet("96/1", 4);
             // Both entries carry tag 700 in the same directory. The second packet starts at 1000
             // and runs past the default 1024 bytes, so a larger file is asked for.
             const page_spec p = page_at(f, 16, 600, 608, t_short,
                                         {{700, 1, first.size(), 700}, {700, 1, second.size(), 1000}});
             bytes b = make_pages(f, {p}, 1400);
             put_text(b, 700, first);
             put_text(b, 1000, second);
             after = b;
             expect_set(f, after, p, 600, 608);
             // Each packet keeps its length: one more character in the value, one space fewer
             // before the trailer. A write that shifted the trailer would fail the comparison.
             put_text(after, 700, xmp_packet("300/1", 3));
             put_text(after, 1000, xmp_packet("300/1", 3));
             return b;
         },
         rewrite_result::ok, ""},
        {"XMP in the tiff namespace by default",
         [](const tiff_form& f, bytes& after) {
             // The name has no prefix here, and the value is the text of an element instead of an
             // attribute. It can only be recognised by following the default namespace
             // declaration, not by looking for the text tiff:XResolution.
             const auto packet = [](const std::string& x, size_t padding) {
                 return "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
                        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
                        "xmlns='http://ns.adobe.com/tiff/1.0/'><XResolution>" +
                        x + "</XResolution></rdf:Description></rdf:RDF></x:xmpmeta>" + std::string(padding, ' ') +
                        "<?xpacket end='w'?>";
             };
             const std::string before = packet("72/1", 4);
             const page_spec p = page_at(f, 16, 600, 608, t_short, {{700, 1, before.size(), 700}});
             bytes b = make_pages(f, {p}, 1400);
             put_text(b, 700, before);
             after = b;
             expect_set(f, after, p, 600, 608);
             put_text(after, 700, packet("300/1", 3));
             return b;
         },
         rewrite_result::ok, ""},
        {"a later page's packet that cannot be set names the page and the tag",
         [](const tiff_form& f, bytes&) {
             // With no padding there is no spare byte for 300/1 in place of 72/1, so the packet
             // cannot be set within its length.
             const std::string packet = xmp_packet("72/1", 0);
             const page_spec q = page_at(f, 200, 616, 624, t_short, {{700, 1, packet.size(), 700}});
             bytes b = make_pages(f, {page_at(f, 16, 600, 608), q}, 1400);
             put_text(b, 700, packet);
             return b;
         },
         rewrite_result::damaged, "page 2's tag 700: XMP packet"},
        {"a UTF-16 XMP packet refuses the file",
         [](const tiff_form& f, bytes&) {
             // A little-endian byte order mark and the start of a packet. It is the same in every
             // form, since the bytes of an XMP packet do not follow the byte order of the TIFF
             // file.
             const bytes utf16 = {0xFF, 0xFE, '<', 0, '?', 0, 'x', 0, 'p', 0};
             bytes b = make_pages(f, {page_at(f, 16, 600, 608, t_short, {{700, 1, utf16.size(), 700}})});
             put_bytes(b, 700, utf16);
             return b;
         },
         rewrite_result::damaged, "XMP packet is UTF-16"},
        {"XMP inside Photoshop's record",
         [](const tiff_form& f, bytes& after) {
             // Wraps a packet as a single resource: signature, identifier, an empty name of two
             // bytes, the length and the data.
             const auto block = [](const std::string& packet) {
                 bytes r = {'8', 'B', 'I', 'M', 0x04, 0x24, 0, 0};
                 // The length is written high byte first even in a little-endian TIFF file,
                 // because the resource format has its own fixed order.
                 for (int shift = 24; shift >= 0; shift -= 8) r.push_back(uint8_t(packet.size() >> shift));
                 r.insert(r.end(), packet.begin(), packet.end());
                 // Resources are padded to an even length, and the padding byte is not part of the
                 // length written before.
                 if (r.size() % 2 != 0) r.push_back(0);
                 return r;
             };
             const bytes before = block(xmp_packet("72/1", 4));
             const page_spec p = page_at(f, 16, 600, 608, t_short, {{34377, t_undefined, before.size(), 700}});
             bytes b = make_pages(f, {p}, 1400);
             put_bytes(b, 700, before);
             after = b;
             expect_set(f, after, p, 600, 608);
             // The new packet is as long as the old one, so the length field and the padding come
             // out the same and only the packet's bytes differ.
             put_bytes(after, 700, block(xmp_packet("300/1", 3)));
             return b;
         },
         rewrite_result::ok, ""},
        {"a tag 34377 that is no resource block is left, as readers leave it",
         [](const tiff_form& f, bytes& after) {
             // It lacks the signature a resource begins with. The page is still set, and these
             // bytes must be the same afterwards.
             const bytes junk = {'n', 'o', 't', ' ', 'a', ' ', 'b', 'l', 'o', 'c', 'k'};
             const page_spec p = page_at(f, 16, 600, 608, t_short, {{34377, t_undefined, junk.size(), 700}});
             bytes b = make_pages(f, {p});
             put_bytes(b, 700, junk);
             after = b;
             expect_set(f, after, p, 600, 608);
             return b;
         },
         rewrite_result::ok, ""},
        {"a rational inside the page's strip",
         [](const tiff_form& f, bytes&) {
             if (f.big_tiff) return bytes{};  // inline there
             // The strip runs from 590 to 690 and covers both rationals. Writing them would change
             // pixels.
             return make_pages(f, {page_at(f, 16, 600, 608, t_short, {{273, t_long, 1, 590}, {279, t_long, 1, 100}})});
         },
         rewrite_result::damaged, "inside the image data"},
        {"a later page's rational inside the first page's strips, whose arrays lie apart",
         [](const tiff_form& f, bytes&) {
             if (f.big_tiff) return bytes{};  // inline there
             // Three SHORT offsets at 800, three BYTE counts in the field: 500 to 620.
             bytes counts(field_size(f), 0);
             counts[0] = counts[1] = counts[2] = 40;
             const page_spec p = page_at(f, 16, 700, 708, t_short, {{273, t_short, 3, 800}, {279, 1, 3, 0, counts}});
             // The strips are 500 to 540, 540 to 580 and 580 to 620. The second page's X at 600
             // lies in the third, so each page's places have to be checked against the image data
             // of all pages, not just its own.
             bytes b = make_pages(f, {p, page_at(f, 200, 600, 624)});
             for (size_t i = 0; i < 3; ++i) put_n16(b, 800 + 2 * i, uint16_t(500 + 40 * i), f);
             return b;
         },
         rewrite_result::damaged, "inside the image data"},
        {"strips right before and after the rationals",
         [](const tiff_form& f, bytes& after) {
             // The tile ends at 600, where X begins, and the strip of the second page begins at
             // 632, where its Y ends. Ranges exclude their end, and an off-by-one in the check
             // would refuse this file.
             const page_spec p =
                 page_at(f, 16, 600, 608, t_short, {{324, t_long, 1, 560}, {325, t_long, 1, 40}});
             const page_spec q = page_at(f, 200, 616, 624, t_short, {{273, t_long, 1, 632}, {279, t_long, 1, 50}});
             const bytes b = make_pages(f, {p, q});
             after = b;
             expect_set(f, after, p, 600, 608);
             expect_set(f, after, q, 616, 624);
             return b;
         },
         rewrite_result::ok, ""},
        {"a reduced page that shares a rational with a page set is set whole",
         [](const tiff_form& f, bytes& after) {
             if (f.big_tiff) return bytes{};  // inline there
             const page_spec p = page_at(f, 16, 600, 608);
             // Its X is the rational of the first page and so changes anyway. Its own Y at 624 and
             // its unit must follow, or the page would end up with 300 in one direction, the old
             // value in the other and a unit that fits only one of them.
             const page_spec thumbnail = page_at(f, 200, 600, 624, t_short, {{tag_new_subfile, t_long, 1, 1}});
             // Reduced as well, but it shares nothing with a page that is set, so it stays as it
             // was.
             const page_spec alone = page_at(f, 400, 632, 640, t_short, {{tag_new_subfile, t_long, 1, 1}});
             const bytes b = make_pages(f, {p, thumbnail, alone});
             after = b;
             expect_set(f, after, p, 600, 608);
             expect_set(f, after, thumbnail, 600, 624);
             return b;
         },
         rewrite_result::ok, ""},
        {"a rational over the page's strip offsets",
         [](const tiff_form& f, bytes&) {
             if (f.big_tiff) return bytes{};  // inline there
             // Setting X would move the first two strips: readers would show other bytes.
             bytes b = make_pages(f, {page_at(f, 16, 700, 608, t_short, {{273, t_long, 4, 700}, {279, t_long, 4, 720}})});
             // The strips themselves lie at 900 to 964, away from any rational. It is the array of
             // their offsets at 700 that X falls on, so the arrays need guarding as well as the
             // data they point to.
             for (size_t i = 0; i < 4; ++i) put_n32(b, 700 + 4 * i, uint32_t(900 + 16 * i), f), put_n32(b, 720 + 4 * i, 16, f);
             return b;
         },
         rewrite_result::damaged, "inside the image data"},
        {"a rational over a tile's byte count",
         [](const tiff_form& f, bytes&) {
             if (f.big_tiff) return bytes{};  // inline there
             // Y at 728 covers the last two of the four byte counts, which start at 720. Neither
             // the offsets array nor the tiles are touched.
             bytes b = make_pages(f, {page_at(f, 16, 600, 728, t_short, {{324, t_long, 4, 700}, {325, t_long, 4, 720}})});
             for (size_t i = 0; i < 4; ++i) put_n32(b, 700 + 4 * i, uint32_t(900 + 16 * i), f), put_n32(b, 720 + 4 * i, 16, f);
             return b;
         },
         rewrite_result::damaged, "inside the image data"},
        {"a reduced page's rational inside the first page's XMP packet",
         [](const tiff_form& f, bytes&) {
             if (f.big_tiff) return bytes{};  // inline there
             // Setting the packet alone would leave the thumbnail's X neither kept nor set.
             const std::string xmp = xmp_packet("72/1", 4);
             // The file offset of the value's text within the packet. The thumbnail's X starts at
             // exactly the bytes that setting the packet rewrites.
             const size_t x_value = 700 + xmp.find("72/1");
             const page_spec p = page_at(f, 16, 600, 608, t_short, {{700, 1, xmp.size(), 700}});
             const page_spec thumbnail = page_at(f, 200, x_value, 624, t_short, {{tag_new_subfile, t_long, 1, 1}});
             bytes b = make_pages(f, {p, thumbnail}, 1400);
             put_text(b, 700, xmp);
             return b;
         },
         rewrite_result::damaged, "inside a tag's value that is set as well"},
        {"reduced pages that share rationals one with the next, in reverse order, are all set",
         [](const tiff_form& f, bytes& after) {
             if (f.big_tiff) return bytes{};  // inline there
             // The second page of the chain shares 632 with the third, the third 624 with the
             // fourth, the fourth 616 with the fifth, and only the fifth shares 608 with the first
             // page. One pass in page order would add just the fifth, so the search must go on
             // until nothing new turns up.
             const page_entry reduced{tag_new_subfile, t_long, 1, 1};
             const std::vector<page_spec> pages = {page_at(f, 16, 600, 608), page_at(f, 200, 632, 640, t_short, {reduced}),
                                                   page_at(f, 300, 624, 632, t_short, {reduced}),
                                                   page_at(f, 400, 616, 624, t_short, {reduced}),
                                                   page_at(f, 500, 608, 616, t_short, {reduced})};
             const bytes b = make_pages(f, pages);
             after = b;
             for (size_t i = 0; i < pages.size(); ++i) {
                 // Pages 1 to 4 have X at 632, 624, 616 and 608, and Y eight bytes on, where the X
                 // of the page before them lies.
                 const size_t x = i == 0 ? 600 : 640 - 8 * i;
                 expect_set(f, after, pages[i], x, x + 8);
             }
             return b;
         },
         rewrite_result::ok, ""},
        {"pages whose strip arrays overlap add up to more than the file",
         [](const tiff_form& f, bytes&) {
             // Each array, shifted by a value from the last, is new to the walk; a thousand
             // pages of them would have it read the same bytes a thousand times.
             std::vector<page_spec> pages;
             // Each array takes 200 * 4 = 800 bytes. The three different ones add up to 2400, more
             // than the file's 2048, though together they cover only 1000 to 1808. The limit is on
             // the bytes to be read, not on where they lie.
             for (size_t i = 0; i < 3; ++i)
                 pages.push_back(page_at(f, 16 + 160 * i, 600 + 16 * i, 608 + 16 * i, t_short,
                                         {{273, t_long, 200, 1000 + 4 * i}, {279, t_long, 200, 1000 + 4 * i}}));
             return make_pages(f, pages, 2048);
         },
         rewrite_result::damaged, "strip and tile arrays"},
        {"pages that name one strip array read it once",
         [](const tiff_form& f, bytes& after) {
             std::vector<page_spec> pages;
             // The same pages as in the case above, except that all the arrays start at 1000.
             // Counted once they take 800 bytes and stay within the limit, so a file is not
             // refused merely because many pages share one array.
             for (size_t i = 0; i < 3; ++i)
                 pages.push_back(page_at(f, 16 + 160 * i, 600 + 16 * i, 608 + 16 * i, t_short,
                                         {{273, t_long, 200, 1000}, {279, t_long, 200, 1000}}));
             const bytes b = make_pages(f, pages, 2048);
             after = b;
             for (size_t i = 0; i < 3; ++i) expect_set(f, after, pages[i], 600 + 16 * i, 608 + 16 * i);
             return b;
         },
         rewrite_result::ok, ""},
        {"pages whose XMP packets overlap add up to more than the file",
         [](const tiff_form& f, bytes&) {
             std::vector<page_spec> pages;
             // Three packets of 700 bytes make 2100, just over the 2048 of the file, while two
             // would still fit. The ranges differ by a single byte each, so they do not count as
             // one shared value.
             for (size_t i = 0; i < 3; ++i)
                 pages.push_back(page_at(f, 16 + 160 * i, 600 + 16 * i, 608 + 16 * i, t_short, {{700, 1, 700, 1000 + i}}));
             return make_pages(f, pages, 2048);
         },
         rewrite_result::damaged, "values of tags 34377 and 700"},
        {"an ImageJ file calibrated in microns",
         [](const tiff_form& f, bytes&) { return imagej_file(f, "ImageJ=1.53t\nimages=1\nunit=micron\nloop=false\n"); },
         rewrite_result::damaged, "its ImageJ calibration is in unit=micron"},
        {"an ImageJ unit outside printable ASCII is shown escaped",
         [](const tiff_form& f, bytes&) { return imagej_file(f, "ImageJ=1.53t\nunit=\xB5m\x1B\n"); },
         rewrite_result::damaged, "unit=?m?:"},
        {"an ImageJ file calibrated in inches, or not at all",
         [](const tiff_form& f, bytes& after) {
             // The page is described again just to locate its entries; it has to match the one
             // imagej_file builds, down to the size of 48.
             const page_spec p = imagej_page(f, 48);
             bytes b = imagej_file(f, "ImageJ=1.53t\nunit=inch\n");
             after = b;
             expect_set(f, after, p, 600, 608);
             return b;
         },
         rewrite_result::ok, ""},
        {"an ImageJ file with a blank unit",
         [](const tiff_form& f, bytes& after) {
             const page_spec p = imagej_page(f, 48);
             // A space and a carriage return are all that follows the equals sign. Both must be
             // trimmed, or a file with Windows line ends would be refused for a unit nobody can
             // see.
             bytes b = imagej_file(f, "ImageJ=1.53t\nunit= \r\nmin=0.0\n");
             after = b;
             expect_set(f, after, p, 600, 608);
             return b;
         },
         rewrite_result::ok, ""},
        {"not TIFF",
         [](const tiff_form&, bytes&) { return bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1}; },
         rewrite_result::damaged, "not a TIFF file"},
        {"one byte",
         [](const tiff_form&, bytes&) { return bytes{'I'}; },
         rewrite_result::damaged, "not a TIFF file"},
    };
}

// Runs each row in each form. Whole files are compared, so a byte changed where it should not be
// fails the test just as a missing change does.
TEST(every_copy_test, chain_table) {
    for (const tiff_form& f : all_forms) {
        for (const chain_case& c : chain_cases()) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.name);
            bytes after;
            const bytes before = c.build(f, after);
            // The case does not apply to this form, for instance because the rationals of BigTIFF
            // lie inline.
            if (before.empty()) continue;
            const rewrite_plan plan = plan_every_copy_in_memory(before, n);
            EXPECT_EQ(plan.result, c.result) << plan.problem;
            if (c.result == rewrite_result::damaged) {
                EXPECT_NE(plan.problem.find(c.problem), std::string::npos) << plan.problem;
                // A refusal must leave nothing to apply, even for pages that were found sound
                // before the problem came up.
                EXPECT_TRUE(plan.patches.empty());
            } else {
                EXPECT_EQ(apply_patches(before, plan.patches), after);
            }
        }
    }
}

// A number of the type's size placed in a field, in the form's order.
bytes number_field(const tiff_form& f, uint16_t type, uint64_t v) {
    bytes field(field_size(f), 0);
    // Types 1 and 6 take one byte, 3 and 8 two, 4 and 9 four. What is left, 16 and 17, takes eight
    // and belongs in a BigTIFF field only.
    const size_t size = type == 1 || type == 6 ? 1 : type == 3 || type == 8 ? 2 : type == 4 || type == 9 ? 4 : 8;
    for (size_t i = 0; i < size; ++i) field[f.big_endian ? size - 1 - i : i] = uint8_t(v >> (8 * i));
    return field;
}

// The strip arrays may hold any integer type, signed and byte types too: in each, a strip
// over what -a would write refuses the file.
TEST(every_copy_test, image_data_in_every_integer_type) {
    const uint16_t types[] = {1, 3, 4, 6, 8, 9, 16, 17};
    for (const tiff_form& f : all_forms) {
        for (uint16_t offsets_type : types) {
            for (uint16_t counts_type : types) {
                SCOPED_TRACE(std::string(f.name) + ": offsets of type " + std::to_string(offsets_type) +
                             ", counts of type " + std::to_string(counts_type));
                const bool eight = offsets_type >= 16 || counts_type >= 16;
                // Classic: over the rational at 600; BigTIFF, whose rationals lie in the
                // directory: over the directory.
                const uint64_t begin = f.big_tiff ? 16 : 596;
                // In classic TIFF the strip 596 to 604 reaches half way into X. In BigTIFF it runs
                // from 16 to 136, which takes in the inline X at 96 and Y at 116. Both lengths
                // stay below 128, so they can be held even by a signed byte.
                const uint64_t length = f.big_tiff ? 120 : 8;
                // A classic field has no room for eight-byte types, and the offset 596 does not
                // fit a byte. That leaves 24 of the 64 pairs for a classic form and all 64 for a
                // BigTIFF one.
                const bool fits = (f.big_tiff || !eight) && (begin < 128 || (offsets_type != 1 && offsets_type != 6));
                if (!fits) continue;
                const page_spec p = page_at(f, 16, 600, 608, t_short,
                                            {{273, offsets_type, 1, 0, number_field(f, offsets_type, begin)},
                                             {279, counts_type, 1, 0, number_field(f, counts_type, length)}});
                const rewrite_plan plan = plan_every_copy_in_memory(make_pages(f, {p}), n);
                EXPECT_EQ(plan.result, rewrite_result::damaged);
                EXPECT_NE(plan.problem.find("inside the image data"), std::string::npos) << plan.problem;
            }
        }
    }
}

// Without -a the first directory is set as it always was: the last of two entries decides,
// and neither the strips nor an ImageJ calibration are read.
TEST(every_copy_test, without_it_no_guard) {
    // The strip from 590 to 690 lies over the rationals, which -a refuses. The extra X at 700
    // comes before the usual one, and expect_set expects a change only at the last, so the one at
    // 700 must keep its bytes.
    const tiff_form& f = all_forms[0];
    const page_spec p = page_at(f, 16, 600, 608, t_short,
                                {{tag_x, t_rational, 1, 700}, {273, t_long, 1, 590}, {279, t_long, 1, 100}});
    const bytes before = make_pages(f, {p});
    bytes after = before;
    expect_set(f, after, p, 600, 608);
    EXPECT_EQ(apply_patches(before, plan_in_memory(before, n).patches), after);

    // The same calibration that makes -a refuse the file is passed over here, and the page is set.
    const bytes imagej = imagej_file(f, "ImageJ=1.53t\nunit=micron\n");
    bytes imagej_after = imagej;
    expect_set(f, imagej_after, imagej_page(f, 48), 600, 608);
    EXPECT_EQ(apply_patches(imagej, plan_in_memory(imagej, n).patches), imagej_after);
}

// Photoshop's record, big-endian in every file: one page's own copy, and a later page's.
bytes resource_block(uint32_t fixed_res) {
    // This resource takes 14 bytes and the head of the next one 12, so the resolution data starts
    // at 26. The test below counts on that. The resource in front checks that a reader steps over
    // what it does not look for.
    bytes b = {'8', 'B', 'I', 'M', 0x04, 0x04, 0, 0, 0, 0, 0, 2, 'x', 'y',  // another resource
               '8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 16};
    // Two halves of eight bytes, horizontal and vertical: the value as 16.16 fixed point, then the
    // unit of the resolution and the unit for display, two bytes each. 72 is thus stored as 72 <<
    // 16.
    for (int half = 0; half < 2; ++half) {
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(fixed_res >> shift));
        for (uint8_t unit : {0, 2, 0, 2}) b.push_back(unit);  // per cm, shown in cm
    }
    return b;
}

TEST(every_copy_test, photoshop_records_of_every_page) {
    for (const tiff_form& f : all_forms) {
        SCOPED_TRACE(f.name);
        const bytes block = resource_block(72u << 16);
        const page_entry record{34377, t_undefined, block.size(), 700};
        // A block is 42 bytes long, so the first ends at 742 and leaves the second at 760 clear of
        // it.
        const page_entry record2{34377, t_undefined, block.size(), 760};
        const std::vector<page_spec> pages = {page_at(f, 16, 600, 608, t_short, {record}),
                                              page_at(f, 200, 616, 624, t_short, {record2})};
        bytes before = make_pages(f, pages);
        put_bytes(before, 700, block);
        put_bytes(before, 760, block);
        bytes after = before;
        expect_set(f, after, pages[0], 600, 608);
        expect_set(f, after, pages[1], 616, 624);
        bytes set = resource_block(uint32_t(n) << 16);
        // The data starts at 26, and the unit follows the four-byte value in each half. Only this
        // unit goes from cm to inch; the display unit two bytes further on is the user's choice of
        // view and must stay.
        for (size_t at : {size_t(26 + 4), size_t(26 + 12)}) set[at] = 0, set[at + 1] = 1;  // per inch
        put_bytes(after, 700, set);
        put_bytes(after, 760, set);
        const rewrite_plan plan = plan_every_copy_in_memory(before, n);
        EXPECT_EQ(plan.result, rewrite_result::ok) << plan.problem;
        EXPECT_EQ(apply_patches(before, plan.patches), after);

        // Pages that share one record: set once, the same bytes.
        const std::vector<page_spec> sharing = {page_at(f, 16, 600, 608, t_short, {record}),
                                                page_at(f, 200, 616, 624, t_short, {record})};
        bytes shared = make_pages(f, sharing);
        put_bytes(shared, 700, block);
        bytes shared_after = shared;
        expect_set(f, shared_after, sharing[0], 600, 608);
        expect_set(f, shared_after, sharing[1], 616, 624);
        put_bytes(shared_after, 700, set);
        const rewrite_plan shared_plan = plan_every_copy_in_memory(shared, n);
        EXPECT_EQ(shared_plan.result, rewrite_result::ok) << shared_plan.problem;
        EXPECT_EQ(apply_patches(shared, shared_plan.patches), shared_after);

        // A record past the end of the file refuses the file.
        bytes cut = before;
        // Both directories and their rationals end before 720, so the records are the only thing
        // the cut damages: the first is cut short and the second is gone.
        cut.resize(720);
        EXPECT_EQ(plan_every_copy_in_memory(cut, n).result, rewrite_result::damaged);
        // A resolution Photoshop's record cannot hold refuses it too.
        EXPECT_EQ(plan_every_copy_in_memory(before, 40000).result, rewrite_result::damaged);

        // A record alone is a resolution found.
        const page_spec only{16, {{tag_unit, t_short, 1, 3}, record}};
        bytes lone = make_pages(f, {only});
        put_bytes(lone, 700, block);
        EXPECT_EQ(plan_every_copy_in_memory(lone, n).result, rewrite_result::ok);
    }
}

// Without -a nothing of this is read: the first directory's three entries only, as always.
TEST(every_copy_test, without_it_the_first_directory_alone) {
    const tiff_form& f = all_forms[0];
    // The second page is built just like the first, so the only reason for it to stay unchanged is
    // that the chain is not followed.
    const std::vector<page_spec> pages = {page_at(f, 16, 600, 608), page_at(f, 200, 616, 624)};
    const bytes before = make_pages(f, pages);
    bytes after = before;
    expect_set(f, after, pages[0], 600, 608);
    EXPECT_EQ(apply_patches(before, plan_in_memory(before, n).patches), after);
}

// The command line: -a takes big-endian files and names what is not TIFF; without it the
// fixed message of a big-endian file stays.
TEST(every_copy_test, on_the_command_line) {
    // The files are made in a scratch directory, and the program is run as a user would run it, so
    // exit status, messages and the files on disk are checked together.
    const scratch_dir dir;
    const tiff_form& mm = all_forms[1];
    const std::vector<page_spec> pages = {page_at(mm, 16, 600, 608), page_at(mm, 200, 616, 624)};
    const bytes before = make_pages(mm, pages);
    bytes after = before;
    expect_set(mm, after, pages[0], 600, 608);
    expect_set(mm, after, pages[1], 616, 624);
    const std::string path = dir.file("mm.tif");
    const std::string gif = dir.file("drawing.gif");
    // A GIF header, used twice: for the message about a single file and as the entry that fails in
    // a list.
    write_file(gif, {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0});

    write_file(path, before);
    // This run comes first, while the file is still as built. It must be refused without a byte
    // changed, which also leaves it ready for the run with -a.
    const run_result plain = run_tamrik({"-f", path});
    EXPECT_EQ(plain.status, 1);
    EXPECT_EQ(plain.err, as_stderr_text("Unsupported MM format TIFF\n"));
    EXPECT_EQ(read_file(path), before);

    const run_result all = run_tamrik({"-a", "-f", path});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.err, "");
    EXPECT_EQ(read_file(path), after);

    const std::string calibrated = dir.file("cells.tif");
    write_file(calibrated, imagej_file(mm, "ImageJ=1.53t\nunit=micron\n"));
    const run_result imagej = run_tamrik({"-a", "-f", calibrated});
    EXPECT_EQ(imagej.status, 1);
    // The whole message is compared, with the path and the closing words, so any change of wording
    // has to be made here too.
    EXPECT_EQ(imagej.err, as_stderr_text("tamrik: " + calibrated +
                                         ": its ImageJ calibration is in unit=micron: ImageJ reads XResolution as "
                                         "pixels per that unit, not per inch; file left unchanged\n"));
    EXPECT_EQ(read_file(calibrated), imagej_file(mm, "ImageJ=1.53t\nunit=micron\n"));

    const run_result not_tiff = run_tamrik({"-a", "-f", gif});
    EXPECT_EQ(not_tiff.status, 1);
    EXPECT_EQ(not_tiff.err, as_stderr_text("tamrik: " + gif + ": not a TIFF file; file left unchanged\n"));

    // The earlier run with -a has already set this file. It is put back, or the list run would
    // pass without having done anything.
    write_file(path, before);
    const std::string list = path + "\n" + gif + "\n";
    write_file(dir.file("list.txt"), bytes(list.begin(), list.end()));
    const run_result listed = run_tamrik({"-a", "-l", dir.file("list.txt")});
    // One failure is enough for status 1, but it does not hold up the rest: the first file of the
    // list is set and the summary counts both.
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(listed.err, as_stderr_text("tamrik: " + gif + ": not a TIFF file; file left unchanged\n"
                                         "tamrik: 1 set, 1 not set\n"));
    EXPECT_EQ(read_file(path), after);
}

}  // namespace
