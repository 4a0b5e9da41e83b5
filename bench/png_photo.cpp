// png_photo.cpp - the files of the PNG benchmark: a photo as Pillow or ImageMagick writes it,
// with the metadata a camera's JPEG carries moved into pHYs, eXIf and iTXt.
#include "png_photo.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "bench_util.h"
#include "photo.h"
#include "tests/png_builder.h"

namespace {

// The probe in png_writers and the command in write_png_photo share this path, so the program
// found is the one run.
const char* const imagemagick_convert = "/usr/bin/convert";

// Checks no bounds: the caller must have four bytes at at. The casts come before the shifts
// because a byte of 0x80 or more shifted by 24 would overflow int.
uint32_t be32(const bytes& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// A file that cannot be opened gives empty bytes, which write_png_photo's size check then reports
// as a failed writer.
bytes read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_all(const std::string& path, const bytes& head, const std::vector<uint8_t>& body) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
    out.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
    return bool(out);
}

// The chunks a writer adds of its own that would stand beside the benchmark's copies: its
// own density, its dates and its text (ImageMagick's date:create, Pillow's nothing).
bool dropped(const std::string& type) {
    for (const char* t : {"pHYs", "eXIf", "iTXt", "tEXt", "zTXt", "tIME"})
        if (type == t) return true;
    return false;
}

// 72 dpi in pixels per metre, rounded as PNG writers round it.
constexpr uint32_t per_metre_72 = 2835;

// Returns three whole chunks back to back; write_png_photo adds 3 to its count for them, so the
// two must change together.
bytes metadata_chunks(uint32_t width, uint32_t height) {
    bytes m = png_chunk_of("pHYs", phys_data(per_metre_72, per_metre_72, 1));
    const bytes exif = png_chunk_of("eXIf", photo_exif(width, height));
    m.insert(m.end(), exif.begin(), exif.end());
    const bytes xmp = png_chunk_of("iTXt", itxt_data("XML:com.adobe.xmp", photo_xmp_packet(), false));
    m.insert(m.end(), xmp.begin(), xmp.end());
    return m;
}

}  // namespace

std::vector<std::string> png_writers() {
    std::vector<std::string> w;
    if (!python_with_pillow().empty()) w.push_back("Pillow");
    if (access(imagemagick_convert, X_OK) == 0) w.push_back("ImageMagick");
    return w;
}

// Passes the pixels through a PPM to the writer, then copies the result chunk by chunk without
// decompressing it, so the IDAT data and its cuts stay the writer's. The size of rgb is not
// checked against width and height. On failure problem is set and length stays 0, though the chunk
// counts may be partly filled.
png_made write_png_photo(const std::string& path, const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height,
                         const std::string& writer, const std::string& scratch) {
    png_made made;
    const std::string ppm = scratch + ".ppm", written = scratch + ".png";
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    if (!write_all(ppm, bytes(header.begin(), header.end()), rgb)) {
        made.problem = "cannot write " + ppm;
        return made;
    }
    // Each at its default compression, as a user's save is.
    const command c = writer == "Pillow"
                          ? command{python_with_pillow(), "-c",
                                    "import sys; from PIL import Image; Image.open(sys.argv[1]).save(sys.argv[2])",
                                    ppm, written}
                          : command{imagemagick_convert, ppm, written};
    const bool ok = run(c) == 0;
    const bytes png = ok ? read_all(written) : bytes{};
    // Both scratch files go before the checks below, so a failed run leaves neither behind.
    std::remove(ppm.c_str());
    std::remove(written.c_str());
    // 8 bytes of signature and 25 of IHDR: length 4, type 4, data 13, CRC 4.
    if (png.size() < 8 + 25 || std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8) != 0) {
        made.problem = writer + " did not write the PNG";
        return made;
    }

    bytes out(png.begin(), png.begin() + 8);
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t length = be32(png, at);
        // The loop's condition keeps this subtraction from wrapping. With 100 bytes and at 33, a
        // length of 55 just fits and 56 is refused.
        if (length > png.size() - at - 12) {
            made.problem = writer + "'s PNG has a chunk past its end";
            return made;
        }
        const std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
        const size_t end = at + 12 + length;
        if (!dropped(type)) {
            // The CRC covers only type and data, so a chunk copied whole stays valid at its new
            // offset.
            out.insert(out.end(), png.begin() + long(at), png.begin() + long(end));
            ++made.chunks;
            if (type == "IDAT") {
                ++made.idat_chunks;
                made.largest_idat = std::max(made.largest_idat, length);
            }
        }
        // PNG wants pHYs before the first IDAT, and IHDR comes first, so this place suits any
        // writer's order.
        if (type == "IHDR") {
            const bytes m = metadata_chunks(width, height);
            out.insert(out.end(), m.begin(), m.end());
            made.chunks += 3;
        }
        at = end;
        if (type == "IEND") break;
    }
    if (!write_all(path, out, {})) {
        made.problem = "cannot write " + path;
        return made;
    }
    made.length = out.size();
    return made;
}
