// make_corpus.cpp - writes the fuzzers' seed files, TIFFs, JPEGs and PNGs built with the tests'
// byte builders and lists, so that no binary seed is kept in the repository.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/name_list.h"
#include "tests/chain_builder.h"
#include "tests/jpeg_builder.h"
#include "tests/png_builder.h"
#include "tests/tiff_builder.h"
#include "tiff/little_endian.h"

namespace {

std::vector<entry_spec> resolution_entries(uint32_t unit) {
    return {{256, t_short, 1, 16}, {282, t_rational, 1, 200}, {283, t_rational, 1, 208},
            {296, t_short, 1, unit}};
}

bytes with(bytes b, size_t at, const bytes& v) {
    put_bytes(b, at, v);
    return b;
}

bytes cut(bytes b, size_t size) {
    b.resize(size);
    return b;
}

// A list as fuzz_name_list reads its input: the separator's byte, the seed of the piece
// sizes, then the content.
bytes list_input(list_separator separator, uint32_t seed, const std::string& content) {
    bytes b(5 + content.size());
    b[0] = separator == list_separator::nul ? 1 : 0;
    store_u32_le(b.data() + 1, seed);
    std::copy(content.begin(), content.end(), b.begin() + 5);
    return b;
}

std::vector<std::pair<std::string, bytes>> list_seeds() {
    using namespace std::string_literals;
    constexpr list_separator lines = list_separator::line;
    constexpr list_separator nuls = list_separator::nul;
    // Lines at the length where a name stops fitting, with and without the CR that raw
    // keeps room for.
    const std::string path(max_name_bytes, 'p');
    const std::string mark = "\xEF\xBB\xBF";
    return {
        {"lines", list_input(lines, 1, "a.tif\nb c.tif\n\n-f\nlast.tif")},
        {"crlf", list_input(lines, 2, "a.tif\r\n\r\nb\rc.tif\r\r\n\r\n")},
        {"mark", list_input(lines, 3, mark + "a.tif\n" + mark + "b.tif\n")},
        {"mark-only", list_input(lines, 4, mark)},
        {"nul-in-line", list_input(lines, 5, "a.tif\0b.tif\0\nc\0\r\n\0\n"s)},
        {"longest-lines", list_input(lines, 6, path + "\r\n" + path + "\n" + path + "x\r\n")},
        {"too-long-lines",
         list_input(lines, 7, path + "x\n" + path + "\r\r\n" + path + "xx\0\nb\n"s)},
        {"nuls", list_input(nuls, 8, "a.tif\0\0b\nc.tif\r\0\r\n\0last.tif"s)},
        {"nuls-mark", list_input(nuls, 9, mark + "a.tif\0"s + mark + "\0"s)},
        {"nuls-long", list_input(nuls, 10, path + "\0"s + path + "\r\0x\0"s)},
    };
}

// Files of several pages in every form, one with Photoshop's record and an XMP packet, so
// that -a's chain, byte orders and embedded readers are reached from the start.
std::vector<std::pair<std::string, bytes>> chain_seeds() {
    const bytes record = {'8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 16,
                          0, 72, 0, 0, 0, 2, 0, 2, 0, 72, 0, 0, 0, 2, 0, 2};
    const std::string xmp = "<x:xmpmeta xmlns:tiff='http://ns.adobe.com/tiff/1.0/'><rdf:Description "
                            "tiff:XResolution='72/1' tiff:ResolutionUnit='3'/></x:xmpmeta>     <?xpacket end='w'?>";
    std::vector<std::pair<std::string, bytes>> seeds;
    for (const tiff_form& f : all_forms) {
        std::vector<page_spec> pages;
        for (size_t p = 0; p < 3; ++p) {
            page_spec page{16 + 150 * p, {{256, t_short, 1, 16}, {254, 4, 1, p == 2 ? 1u : 0u}}};
            if (f.big_tiff) {
                page.entries.push_back({282, t_rational, 1, 0, rational_bytes(f, 72)});
                page.entries.push_back({283, t_rational, 1, 0, rational_bytes(f, 72)});
            } else {
                page.entries.push_back({282, t_rational, 1, 500 + 16 * p});
                page.entries.push_back({283, t_rational, 1, 508 + 16 * p});
            }
            page.entries.push_back({296, t_short, 1, 3});
            if (p == 0) {
                page.entries.push_back({34377, 7, record.size(), 600});
                page.entries.push_back({700, 1, xmp.size(), 640});
            }
            pages.push_back(page);
        }
        bytes b = make_pages(f, pages, 900);
        put_bytes(b, 600, record);
        put_bytes(b, 640, bytes(xmp.begin(), xmp.end()));
        std::string name = std::string("pages-") + (f.big_endian ? "mm" : "ii") + (f.big_tiff ? "-big" : "");
        seeds.push_back({name, b});
    }
    return seeds;
}

// Files for -g in every form: pages without one, two or all three entries, a thumbnail among
// them, a SubIFDs entry, odd sizes, and next offsets at and past the end of the file, so that
// the copies, their order and the refusals are reached from the start.
std::vector<std::pair<std::string, bytes>> growth_seeds() {
    std::vector<std::pair<std::string, bytes>> seeds;
    for (const tiff_form& f : all_forms) {
        const std::string form = std::string(f.big_endian ? "mm" : "ii") + (f.big_tiff ? "-big" : "");
        const page_entry x = f.big_tiff ? page_entry{282, t_rational, 1, 0, rational_bytes(f, 72)}
                                        : page_entry{282, t_rational, 1, 500};
        const page_entry y = f.big_tiff ? page_entry{283, t_rational, 1, 0, rational_bytes(f, 72)}
                                        : page_entry{283, t_rational, 1, 508};
        const std::vector<page_spec> pages = {
            {16, {{256, t_short, 1, 16}, x, {273, 4, 1, 520}, {279, 4, 1, 8}}},
            {166, {{254, 4, 1, 1}, {256, t_short, 1, 8}, {296, t_short, 1, 3}}},
            {316, {{256, t_short, 1, 16}, {330, 4, 1, 166}, y}},
        };
        seeds.push_back({"grow-pages-" + form, make_pages(f, pages, 601)});
        seeds.push_back({"grow-next-at-the-end-" + form, make_pages(f, {{16, {{256, t_short, 1, 16}}, 300}}, 300)});
        seeds.push_back({"grow-strip-past-the-end-" + form,
                         make_pages(f, {{16, {{256, t_short, 1, 16}, {273, 4, 1, 290}, {279, 4, 1, 64}}}}, 300)});
    }
    return seeds;
}

// A packet of ASCII text in UTF-16LE with its mark, as a few writers store XMP.
bytes utf16_le(const std::string& text) {
    bytes b = {0xFF, 0xFE};
    for (char c : text) {
        b.push_back(uint8_t(c));
        b.push_back(0);
    }
    return b;
}

// One page whose copies take the forms the embedded readers tell apart: the record's own
// XMP resource beside its ResolutionInfo, tiff properties in a default namespace, a packet in
// UTF-16, a tag 34377 that is no resource block.
std::vector<std::pair<std::string, bytes>> embedded_seeds() {
    const std::string inner = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                              "<rdf:Description xmlns='http://ns.adobe.com/tiff/1.0/'><XResolution>72/1</XResolution>"
                              "<ResolutionUnit>3</ResolutionUnit></rdf:Description></x:xmpmeta>      <?xpacket end='w'?>";
    bytes record = {'8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 16,
                    0, 72, 0, 0, 0, 2, 0, 2, 0, 72, 0, 0, 0, 2, 0, 2,
                    '8', 'B', 'I', 'M', 0x04, 0x24, 0, 0, 0, 0, 0, 0};
    store_u32_be(record.data() + record.size() - 4, uint32_t(inner.size()));
    record.insert(record.end(), inner.begin(), inner.end());
    if (inner.size() % 2 != 0) record.push_back(0);
    const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:Description rdf:about='' "
                            "xmlns='http://ns.adobe.com/tiff/1.0/' XResolution='72/1'><XResolution>72/1</XResolution>"
                            "<dc:x xmlns=''><YResolution>72/1</YResolution></dc:x></rdf:Description></x:xmpmeta>     "
                            "<?xpacket end='w'?>";
    const std::string no_block = "Photoshop 3.0";
    const auto page = [](const tiff_form& f, const bytes& photoshop, const bytes& packet) {
        page_spec one{16, {{256, t_short, 1, 16}}};
        if (f.big_tiff) {
            one.entries.push_back({282, t_rational, 1, 0, rational_bytes(f, 72)});
            one.entries.push_back({283, t_rational, 1, 0, rational_bytes(f, 72)});
        } else {
            one.entries.push_back({282, t_rational, 1, 500});
            one.entries.push_back({283, t_rational, 1, 508});
        }
        one.entries.push_back({296, t_short, 1, 3});
        one.entries.push_back({34377, 7, photoshop.size(), 600});
        one.entries.push_back({700, 1, packet.size(), 1000});
        bytes b = make_pages(f, {one}, 1600);
        put_bytes(b, 600, photoshop);
        put_bytes(b, 1000, packet);
        return b;
    };
    std::vector<std::pair<std::string, bytes>> seeds;
    for (const tiff_form& f : all_forms) {
        const std::string name = std::string("embedded-") + (f.big_endian ? "mm" : "ii") + (f.big_tiff ? "-big" : "");
        seeds.push_back({name, page(f, record, bytes(xmp.begin(), xmp.end()))});
    }
    seeds.push_back({"xmp-utf16", page(all_forms[0], record, utf16_le(xmp))});
    seeds.push_back({"photoshop-not-a-block", page(all_forms[0], bytes(no_block.begin(), no_block.end()),
                                                   bytes(xmp.begin(), xmp.end()))});
    return seeds;
}

// An EXIF structure of 200 bytes in the form's order: a first directory at 8 with X and Y
// at 132 and 140 and a unit of 3, the extra entries given, then a thumbnail's directory at
// 100 with rationals of its own at 148 and 156.
bytes exif_structure(const tiff_form& f, std::vector<page_entry> more = {}) {
    std::vector<page_entry> entries = {{256, t_short, 1, 16}, {282, t_rational, 1, 132}, {283, t_rational, 1, 140},
                                       {296, t_short, 1, 3}};
    entries.insert(entries.end(), more.begin(), more.end());
    bytes b = make_pages(f, {{8, entries}, {100, {{282, t_rational, 1, 148}, {283, t_rational, 1, 156}}}}, 200);
    for (size_t at : {132, 140, 148, 156}) put_bytes(b, at, rational_bytes(f, 72));
    b.resize(200);
    return b;
}

bytes text(const std::string& s) {
    return bytes(s.begin(), s.end());
}

bytes joined(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// JPEGs holding each copy the decision of -a reads, in the forms its walk and readers tell
// apart: both EXIF orders with Photoshop and XMP tags inside, a Photoshop block continued
// over two APP13 segments with a record cut between them, fill bytes and markers without a
// length, extended XMP in parts out of order, two JFIF headers, and the refusals nearby.
std::vector<std::pair<std::string, bytes>> jpeg_seeds() {
    const std::string packet = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:Description rdf:about='' "
                               "xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:XResolution='72/1' "
                               "tiff:YResolution='72/1' tiff:ResolutionUnit='2'/></x:xmpmeta>          "
                               "<?xpacket end='w'?>";
    const bytes tables = jpeg_segment_of(dqt, bytes(65, 1));
    const bytes jfif = jpeg_segment_of(app0, jfif_data(0, 1, 1));
    const bytes xmp = jpeg_segment_of(app1, xmp_data(packet));
    // A block of ResolutionInfo and Photoshop's own XMP resource, cut after the first byte of hRes.
    bytes block = resolution_info(72, 72);
    bytes inner = {'8', 'B', 'I', 'M', 0x04, 0x24, 0, 0, 0, 0, 0, 0};
    store_u32_be(inner.data() + 8, uint32_t(packet.size()));
    inner = joined(inner, text(packet));
    if (packet.size() % 2 != 0) inner.push_back(0);
    block = joined(block, inner);
    const bytes split_block = joined(jpeg_segment_of(app13, photoshop_data(bytes(block.begin(), block.begin() + 13))),
                                     jpeg_segment_of(app13, photoshop_data(bytes(block.begin() + 13, block.end()))));
    const tiff_form& ii = all_forms[0];
    const tiff_form& mm = all_forms[1];
    // MM with tags 34377 and 700 of its own: the record at 164, the packet after the structure.
    bytes mm_tiff = exif_structure(mm, {{34377, 7, 28, 164}, {700, 1, packet.size(), 200}});
    put_bytes(mm_tiff, 164, bytes(block.begin(), block.begin() + 28));
    mm_tiff = joined(mm_tiff, text(packet));
    const std::string whole = "<x:xmpmeta xmlns:t='http://ns.adobe.com/tiff/1.0/'><rdf:Description>"
                              "<t:XResolution>72/1</t:XResolution></rdf:Description></x:xmpmeta>";
    const size_t half = whole.size() / 2;
    bytes shared = exif_structure(ii);
    put32(shared, 8 + 2 + 12 * 2 + 8, 136);  // Y 4 bytes into X
    bytes past = exif_structure(ii);
    put32(past, 8 + 2 + 12 * 1 + 8, 196);  // X over the structure's end
    const bytes full = make_jpeg({jfif, jpeg_segment_of(app1, exif_data(exif_structure(ii))), xmp, tables});
    return {
        {"jpeg-jfif-exif-ii-xmp", full},
        // A short segment between two long ones: the buffer their first bytes are read into
        // shrinks, then grows inside what it holds.
        {"jpeg-xmp-jfif-exif", make_jpeg({xmp, jfif, jpeg_segment_of(app1, exif_data(exif_structure(ii)))})},
        // Without JFIF, so that resolutions past a JFIF density are set too.
        {"jpeg-exif-ii", make_jpeg({jpeg_segment_of(app1, exif_data(exif_structure(ii))), tables})},
        {"jpeg-exif-mm-xmp", make_jpeg({jpeg_segment_of(app1, exif_data(exif_structure(mm))), xmp})},
        {"jpeg-exif-mm-embedded",
         make_jpeg({jpeg_segment_of(app0, jfif_data(2, 28, 28)), jpeg_segment_of(app1, exif_data(mm_tiff)), tables})},
        {"jpeg-photoshop-split", make_jpeg({jfif, split_block, tables})},
        {"jpeg-fill-and-restarts", make_jpeg({jfif, tables}, {0xFF, 0xFF, 0xFF, 0x01, 0xFF, 0xD0, 0xFF, 0xD7, 0xFF})},
        {"jpeg-extended-xmp",
         make_jpeg({xmp, jpeg_segment_of(app1, extended_xmp_data(whole.substr(half), uint32_t(whole.size()), uint32_t(half))),
                    jpeg_segment_of(app1, extended_xmp_data(whole.substr(0, half), uint32_t(whole.size()), 0))})},
        {"jpeg-extended-xmp-header-cut", make_jpeg({xmp, jpeg_segment_of(app1, cut(extended_xmp_data("", 0, 0), 60))})},
        {"jpeg-two-jfif", make_jpeg({jfif, jpeg_segment_of(app0, jfif_data(0, 1, 2)), tables})},
        {"jpeg-no-copy", make_jpeg({tables, jpeg_segment_of(app1, exif_data(make_tiff({{296, t_short, 1, 3}})))})},
        {"jpeg-exif-shared-rational", make_jpeg({jpeg_segment_of(app1, exif_data(shared))})},
        {"jpeg-exif-past-the-segment", make_jpeg({jpeg_segment_of(app1, exif_data(past)), tables})},
        {"jpeg-cut-in-a-segment", bytes(full.begin(), full.begin() + 40)},
        {"jpeg-end-before-the-scan", joined(bytes(full.begin(), full.begin() + 20), {0xFF, 0xD9})},
    };
}

// PNGs holding each chunk the decision of -a reads: pHYs of either unit, eXIf in both byte
// orders before and after the image data, XMP in iTXt plain and compressed, other text, data
// after IEND, and the refusals nearby. Their CRCs are right; the fuzzer mends most mutants'.
std::vector<std::pair<std::string, bytes>> png_seeds() {
    const std::string packet = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                               "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
                               "rdf:about='' xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:XResolution='72/1' "
                               "tiff:YResolution='72/1' tiff:ResolutionUnit='2'/></rdf:RDF></x:xmpmeta>          "
                               "<?xpacket end='w'?>";
    const std::string other = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><dc:title>72/1</dc:title></x:xmpmeta>";
    const bytes phys = png_chunk_of("pHYs", phys_data(2835, 2835, 1));
    const bytes square = png_chunk_of("pHYs", phys_data(1, 1, 0));
    const bytes exif_ii = png_chunk_of("eXIf", exif_structure(all_forms[0]));
    const bytes exif_mm = png_chunk_of("eXIf", exif_structure(all_forms[1]));
    const bytes xmp = png_chunk_of("iTXt", itxt_data("XML:com.adobe.xmp", packet, false));
    const bytes compressed = png_chunk_of("iTXt", itxt_data("XML:com.adobe.xmp", packet, true));
    const bytes left = png_chunk_of("iTXt", itxt_data("XML:com.adobe.xmp", other, true));
    const bytes comment = png_chunk_of("tEXt", text(std::string("Comment\0hello", 13)));
    const bytes full = make_png({phys, exif_ii, xmp});
    // A packet that inflates to text the XMP reader cannot read: UTF-16 with its mark.
    const bytes utf16 = utf16_le(packet);
    const bytes unreadable = png_chunk_of("iTXt", itxt_data("XML:com.adobe.xmp", std::string(utf16.begin(), utf16.end()), true));
    return {
        {"png-phys", make_png({phys})},
        {"png-phys-square-no-unit", make_png({square, comment})},
        {"png-phys-exif-ii-xmp", full},
        {"png-exif-mm-phys", make_png({exif_mm, phys})},
        {"png-phys-exif-after-the-image", make_png({phys}, {exif_mm})},
        {"png-phys-compressed-xmp-left", make_png({phys, left, xmp})},
        {"png-phys-compressed-xmp", make_png({phys, compressed})},
        {"png-no-phys", make_png({exif_ii, xmp})},
        {"png-phys-aspect", make_png({png_chunk_of("pHYs", phys_data(2, 3, 0))})},
        {"png-phys-after-the-image", make_png({}, {phys})},
        {"png-compressed-xmp-utf16", make_png({phys, unreadable})},
        {"png-data-after-iend", joined(make_png({phys, exif_mm}), text("trailing bytes"))},
        {"png-cut-before-iend", bytes(full.begin(), full.end() - 12)},
    };
}

bool write_seeds(const std::string& folder, const std::vector<std::pair<std::string, bytes>>& seeds,
                 const char* suffix) {
    for (const auto& [name, content] : seeds) {
        const std::string path = folder + "/" + name + suffix;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f == nullptr || std::fwrite(content.data(), 1, content.size(), f) != content.size() ||
            std::fclose(f) != 0) {
            std::fprintf(stderr, "make_corpus: cannot write %s\n", path.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: make_corpus tiff_folder list_folder\n", stderr);
        return 2;
    }
    const bytes valid = make_tiff(resolution_entries(3));
    const std::vector<std::pair<std::string, bytes>> seeds = {
        {"valid-centimetre", valid},
        {"valid-inch", make_tiff(resolution_entries(2))},
        {"only-x", make_tiff({{282, t_rational, 1, 200}})},
        {"no-entries", make_tiff({})},
        {"unit-without-resolution", make_tiff({{296, t_short, 1, 3}})},
        {"truncated-directory", cut(with(valid, 8, {10, 0}), 60)},
        {"duplicate-tags", make_tiff({{282, t_rational, 1, 200}, {282, t_rational, 1, 216},
                                      {296, t_short, 1, 3}, {296, t_short, 1, 1},
                                      {283, t_rational, 1, 0}, {283, t_rational, 1, 208}})},
        {"shared-rational", make_tiff({{282, t_rational, 1, 200}, {283, t_rational, 1, 204}})},
        {"rational-at-the-end", make_tiff({{282, t_rational, 1, 248}})},
        {"rational-over-the-directory", make_tiff({{282, t_rational, 1, 20}})},
        {"directory-at-the-end", cut(make_tiff({}, 104, 98), 100)},
        {"second-directory", with(make_tiff(resolution_entries(3)), 58, {100, 0, 0, 0})},
        {"big-tiff", make_big_tiff({{256, t_short, 1, 16}, {282, t_rational, 1, inline_rational(72, 1)},
                                    {283, t_rational, 1, inline_rational(72, 1)},
                                    {296, t_short, 1, 3}})},
        {"big-tiff-truncated", cut(make_big_tiff({{282, t_rational, 1, 0}, {296, t_short, 1, 3}}), 60)},
        {"big-tiff-header-only", cut(make_big_tiff({}), 16)},
        {"big-endian", with(valid, 0, {'M', 'M', 0, 42})},
        {"short-header", cut(valid, 5)},
    };
    const bool written = write_seeds(argv[1], seeds, ".tif") && write_seeds(argv[1], chain_seeds(), ".tif") &&
                         write_seeds(argv[1], growth_seeds(), ".tif") &&
                         write_seeds(argv[1], embedded_seeds(), ".tif") && write_seeds(argv[1], jpeg_seeds(), ".jpg") &&
                         write_seeds(argv[1], png_seeds(), ".png") &&
                         write_seeds(argv[2], list_seeds(), ".list");
    return written ? 0 : 1;
}
