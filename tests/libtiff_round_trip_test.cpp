// libtiff_round_trip_test.cpp - a file written by libtiff, patched by tamrik, read back by libtiff.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "run_program.h"

namespace {

// What a page is written with and later checked against. The resolutions are per centimetre, since
// write_two_pages sets that unit for each page.
struct page {
    uint32_t width;
    uint32_t height;
    float x_resolution;
    float y_resolution;
};

// The pages differ in size and in all four resolutions, so a swapped X and Y or a mixed-up page
// shows. 118.11 per centimetre is about 300 per inch (118.11 * 2.54).
const page pages[] = {{64, 40, 118.11f, 59.0f}, {32, 20, 10.0f, 20.0f}};
// Splits both pages into several strips: 40 rows make 5, and 20 rows make 3, the last with 4 rows.
constexpr uint32_t rows_per_strip = 8;

// A pattern that can be computed again when the file is read back, so no image has to be kept. The
// sum wraps modulo 256: page 1 at x 31, y 19 gives 93 + 133 + 101 = 327, stored as 71. The page
// term keeps the same spot on the two pages different.
uint8_t pixel(size_t page_index, uint32_t x, uint32_t y) {
    return uint8_t(x * 3 + y * 7 + page_index * 101);
}

// Photoshop's record and an XMP packet, as a writer that keeps them puts them on a page.
struct page_copies {
    std::vector<uint8_t> photoshop;
    std::string xmp;
};

// Returns void because the ASSERT macros leave the function with a plain return. With copies null
// neither extra tag is written; otherwise both pages get the same record and packet.
void write_two_pages(const std::string& path, const char* mode, const page_copies* copies = nullptr) {
    TIFF* t = TIFFOpen(path.c_str(), mode);
    ASSERT_NE(t, nullptr);
    for (size_t p = 0; p < 2; ++p) {
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, pages[p].width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, pages[p].height);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, pages[p].x_resolution);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, pages[p].y_resolution);
        if (copies != nullptr) {
            // TIFFSetField takes variable arguments, so the count needs the exact type libtiff
            // reads for this tag; a bare size_t would not match it.
            TIFFSetField(t, TIFFTAG_PHOTOSHOP, uint32_t(copies->photoshop.size()), copies->photoshop.data());
            TIFFSetField(t, TIFFTAG_XMLPACKET, uint32_t(copies->xmp.size()), copies->xmp.data());
        }
        std::vector<uint8_t> row(pages[p].width);
        for (uint32_t y = 0; y < pages[p].height; ++y) {
            for (uint32_t x = 0; x < pages[p].width; ++x) row[x] = pixel(p, x, y);
            ASSERT_EQ(TIFFWriteScanline(t, row.data(), y, 0), 1);
        }
        // Ends this page and starts an empty one, which is why every tag is set again on each turn
        // of the loop.
        ASSERT_EQ(TIFFWriteDirectory(t), 1);
    }
    TIFFClose(t);
}

// Checks the directory t stands on now; p only picks the size and pixels to expect, so the caller
// must have moved t to page p first.
void expect_page(TIFF* t, size_t p, float x, float y, uint16_t unit) {
    float got_x = 0, got_y = 0;
    uint16_t got_unit = 0;
    ASSERT_EQ(TIFFGetField(t, TIFFTAG_XRESOLUTION, &got_x), 1);
    ASSERT_EQ(TIFFGetField(t, TIFFTAG_YRESOLUTION, &got_y), 1);
    // libtiff stores through the pointer in the tag's own type, 16 bits here, so got_unit must not
    // be wider or narrower.
    ASSERT_EQ(TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &got_unit), 1);
    EXPECT_FLOAT_EQ(got_x, x);
    EXPECT_FLOAT_EQ(got_y, y);
    EXPECT_EQ(got_unit, unit);
    std::vector<uint8_t> row(pages[p].width);
    for (uint32_t r = 0; r < pages[p].height; ++r) {
        ASSERT_EQ(TIFFReadScanline(t, row.data(), r, 0), 1);
        // Comparing every pixel catches a patch that landed in image data or in the tags that
        // locate the strips.
        for (uint32_t c = 0; c < pages[p].width; ++c) ASSERT_EQ(row[c], pixel(p, c, r));
    }
}

// "w" writes classic TIFF, "w8" BigTIFF, whose rationals sit in the entries themselves.
TEST(libtiff_round_trip_test, first_page_gets_the_resolution_in_inch) {
    for (const char* mode : {"w", "w8"}) {
        SCOPED_TRACE(mode);
        const scratch_dir dir;
        const std::string path = dir.file("two-pages.tif");
        write_two_pages(path, mode);
        const bytes before = read_file(path);
        // Byte 2 is the low byte of the version in a little-endian file. For "w", mode[1] is the
        // closing NUL, so 42 is expected.
        ASSERT_EQ(before[2], mode[1] == '8' ? 43 : 42);

        const run_result r = run_tamrik({"-d", "600", "-f", path});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");

        const bytes after = read_file(path);
        // Must stop the test on a mismatch, as the loop below indexes both buffers up to the old
        // size.
        ASSERT_EQ(after.size(), before.size());
        size_t differing = 0;
        for (size_t i = 0; i < before.size(); ++i) differing += before[i] != after[i];
        // Two numerators, two denominators and the low byte of the unit at the most.
        EXPECT_LE(differing, 2 * 8 + 1u);

        TIFF* t = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(t, nullptr);
        expect_page(t, 0, 600.0f, 600.0f, RESUNIT_INCH);
        ASSERT_EQ(TIFFReadDirectory(t), 1);
        // Without -a the second page has to keep its own values and its centimetre unit.
        expect_page(t, 1, pages[1].x_resolution, pages[1].y_resolution, RESUNIT_CENTIMETER);
        EXPECT_EQ(TIFFReadDirectory(t), 0);
        TIFFClose(t);
    }
}

// -a: every page, in either byte order and either layout, and the copies of the resolution
// that Photoshop's record and the XMP packet keep.
TEST(libtiff_round_trip_test, every_copy_of_every_page) {
    // Twelve bytes of header, the last four giving the length 16, then two groups of 8 bytes
    // starting at 12 and 20, one for each direction.
    std::vector<uint8_t> record = {'8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 16,
                                   0, 72, 0, 0, 0, 2, 0, 2, 0, 72, 0, 0, 0, 2, 0, 2};
    // Going from 72/1 to 600/1 adds one character to each resolution, two in all, while the unit
    // keeps its length. The 200 spaces give the packet room to take them up without growing.
    const std::string xmp =
        "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>"
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF "
        "xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description rdf:about='' "
        "xmlns:tiff='http://ns.adobe.com/tiff/1.0/' tiff:XResolution='72/1' "
        "tiff:YResolution='72/1' tiff:ResolutionUnit='3'/></rdf:RDF></x:xmpmeta>" +
        std::string(200, ' ') + "<?xpacket end='w'?>";
    const page_copies copies{record, xmp};
    // The letter l or b forces the byte order whatever the machine's own, and 8 selects BigTIFF.
    for (const char* mode : {"wl", "wb", "w8l", "w8b"}) {
        SCOPED_TRACE(mode);
        const scratch_dir dir;
        const std::string path = dir.file("two-pages.tif");
        write_two_pages(path, mode, &copies);
        const bytes before = read_file(path);
        ASSERT_EQ(before[0], std::string(mode).back() == 'b' ? 'M' : 'I');

        const run_result r = run_tamrik({"-a", "-d", "600", "-f", path});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        ASSERT_EQ(read_file(path).size(), before.size());

        TIFF* t = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(t, nullptr);
        for (size_t p = 0; p < 2; ++p) {
            SCOPED_TRACE(p);
            expect_page(t, p, 600.0f, 600.0f, RESUNIT_INCH);
            uint32_t size = 0;
            const uint8_t* data = nullptr;
            ASSERT_EQ(TIFFGetField(t, TIFFTAG_PHOTOSHOP, &size, &data), 1);
            // The data belongs to libtiff and may go once another directory is read, so it is
            // copied here.
            const std::vector<uint8_t> set_record(data, data + size);
            std::vector<uint8_t> expected_record = record;
            for (size_t at : {size_t(12), size_t(20)}) {
                // 600 is 2 * 256 + 88, so the two bytes become 2 and 88, high byte first even in a
                // little-endian TIFF.
                expected_record[at] = 600 >> 8;
                expected_record[at + 1] = 600 & 0xFF;
                expected_record[at + 5] = 1;  // per inch; the display unit stays
            }
            EXPECT_EQ(set_record, expected_record);
            ASSERT_EQ(TIFFGetField(t, TIFFTAG_XMLPACKET, &size, &data), 1);
            const std::string packet(reinterpret_cast<const char*>(data), size);
            EXPECT_EQ(packet.size(), xmp.size());
            EXPECT_NE(packet.find("tiff:XResolution='600/1' tiff:YResolution='600/1' tiff:ResolutionUnit='2'"),
                      std::string::npos)
                << packet;
            // Moves on only after the first page, so that the read after the loop is the one that
            // must find no third page.
            if (p == 0) {
                ASSERT_EQ(TIFFReadDirectory(t), 1);
            }
        }
        EXPECT_EQ(TIFFReadDirectory(t), 0);
        TIFFClose(t);
    }
}

// Collects standard output only. A command that cannot start gives an empty string and its exit
// status is dropped, so a failure shows as text that differs from the expected.
std::string output_of(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    return out;
}

// exiftool writes the XMP packet as it writes it for anybody; exiftool reads back every copy.
TEST(libtiff_round_trip_test, exiftool_reads_every_copy_set) {
    // A missing exiftool fails the test instead of skipping it.
    ASSERT_EQ(std::system("exiftool -ver >/dev/null 2>&1"), 0) << "exiftool is needed (libimage-exiftool-perl)";
    for (const char* mode : {"wl", "wb"}) {
        SCOPED_TRACE(mode);
        const scratch_dir dir;
        const std::string path = dir.file("scan.tif");
        write_two_pages(path, mode);
        ASSERT_EQ(std::system(("exiftool -q -overwrite_original -XMP-tiff:XResolution=72 -XMP-tiff:YResolution=72 "
                               "-XMP-tiff:ResolutionUnit=cm '" + path + "'").c_str()),
                  0);
        // Taken after exiftool has added its packet, since that changes the file's length; only
        // tamrik must keep it.
        const size_t size = read_file(path).size();

        const run_result r = run_tamrik({"-a", "-d", "300", "-f", path});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_file(path).size(), size);
        // With -s3 exiftool prints bare values, one a line, in the order asked: X, Y and unit for
        // the first page, the second page and then the XMP packet.
        EXPECT_EQ(output_of("exiftool -a -s3 -IFD0:XResolution -IFD0:YResolution -IFD0:ResolutionUnit "
                            "-IFD1:XResolution -IFD1:YResolution -IFD1:ResolutionUnit -XMP-tiff:XResolution "
                            "-XMP-tiff:YResolution -XMP-tiff:ResolutionUnit '" + path + "'"),
                  "300\n300\ninches\n300\n300\ninches\n300\n300\ninches\n");
    }
}

}  // namespace
