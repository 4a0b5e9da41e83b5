// photo.cpp - the files of the JPEG benchmark: a photo-like picture saved as a camera saves a
// JPEG and as an uncompressed TIFF holding the same metadata.
#include "photo.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench_util.h"

namespace {

using byte_string = std::vector<uint8_t>;

// The picture. A flat or repeating one would compress to a few kilobytes and tell nothing
// of a camera's file; this one has a sky with clouds, hills and a field of grass, each with
// its texture, and a sensor's noise on every pixel, so that it compresses as a photo does
// (about 2.2 bits a pixel at quality 92: 5.5 MB at 20 megapixels).

uint32_t mix(uint32_t a) {
    a ^= a >> 16;
    a *= 0x7feb352dU;
    a ^= a >> 15;
    a *= 0x846ca68bU;
    a ^= a >> 16;
    return a;
}

uint32_t hash(int32_t x, int32_t y, uint32_t seed) {
    return mix(uint32_t(x) * 0x9E3779B1U ^ mix(uint32_t(y) + seed * 0x85EBCA77U));
}

// Value noise in 0 to 1, smooth between the points of a unit lattice.
double smooth_noise(double x, double y, uint32_t seed) {
    const double fx = std::floor(x), fy = std::floor(y);
    const int32_t ix = int32_t(fx), iy = int32_t(fy);
    double tx = x - fx, ty = y - fy;
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const double k = 1.0 / 4294967296.0;
    const double a = hash(ix, iy, seed) * k, b = hash(ix + 1, iy, seed) * k;
    const double c = hash(ix, iy + 1, seed) * k, d = hash(ix + 1, iy + 1, seed) * k;
    return a + (b - a) * tx + (c - a) * ty + (a - b - c + d) * tx * ty;
}

double fractal(double x, double y, uint32_t seed, int octaves) {
    double sum = 0, amplitude = 0.5, norm = 0;
    for (int k = 0; k < octaves; ++k) {
        sum += amplitude * smooth_noise(x, y, seed + uint32_t(k));
        norm += amplitude;
        x *= 2;
        y *= 2;
        amplitude *= 0.5;
    }
    return sum / norm;
}

uint8_t clamp8(double v) {
    return uint8_t(std::min(255.0, std::max(0.0, v)));
}

// RGB, 3 bytes a pixel, row after row. The scene is laid out in units of the height, so that
// a smaller picture is the same picture.
byte_string scene(uint32_t width, uint32_t height) {
    byte_string rgb(size_t(width) * height * 3);
    const double unit = 1.0 / height;
    for (uint32_t x = 0; x < width; ++x) {
        const double u = x * unit;
        const double ridge = 0.40 + 0.22 * (fractal(u * 2, 1.5, 21, 6) - 0.5);
        const double horizon = std::max(ridge + 0.03, 0.58 + 0.06 * (fractal(u * 3, 0.5, 11, 5) - 0.5));
        for (uint32_t y = 0; y < height; ++y) {
            const double v = y * unit;
            double r, g, b;
            // The texture of hills and grass is of the pixels' own scale, as a camera's
            // detail is, whatever the picture's size.
            const double detail = fractal(x / 3.0, y / 3.0, 71, 2) - 0.5;
            if (v < ridge) {
                const double t = v / ridge;
                r = 70 + 80 * t;
                g = 120 + 70 * t;
                b = 200 + 35 * t;
                const double cloud = std::min(1.0, std::max(0.0, (fractal(u * 3, v * 6, 31, 5) - 0.52) * 4));
                r += (238 - r) * cloud * 0.85;
                g += (238 - g) * cloud * 0.85;
                b += (242 - b) * cloud * 0.85;
            } else if (v < horizon) {
                const double shade = fractal(u * 20, v * 20, 41, 4) + 0.4 * detail;
                const double haze = (horizon - v) / (horizon - ridge);
                r = 50 + 70 * shade + 40 * haze;
                g = 75 + 75 * shade + 35 * haze;
                b = 60 + 50 * shade + 50 * haze;
            } else {
                const double t = fractal(u * 6, v * 6, 51, 4);
                const double grass = fractal(u * 300, v * 300, 61, 2) - 0.5 + 1.2 * detail;
                r = 70 + 60 * t + 50 * grass;
                g = 110 - 10 * t + 60 * grass;
                b = 40 + 20 * t + 30 * grass;
            }
            const uint32_t noise = hash(int32_t(x), int32_t(y), 99);
            uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
            p[0] = clamp8(r + double(noise & 15) - 7.5);
            p[1] = clamp8(g + double((noise >> 4) & 15) - 7.5);
            p[2] = clamp8(b + double((noise >> 8) & 15) - 7.5);
        }
    }
    return rgb;
}

bool write_bytes(const std::string& path, const byte_string& head, const byte_string& body) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
    out.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
    return bool(out);
}

byte_string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return byte_string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The Python that has Pillow (Debian's python3-pil is for the system's Python, which need not
// be the first python3 on the PATH), or "" when none has it.
std::string find_python_with_pillow() {
    for (const char* python : {"python3", "/usr/bin/python3"})
        if (std::system((std::string(python) + " -c 'import PIL' >/dev/null 2>&1").c_str()) == 0) return python;
    return "";
}

// The picture compressed at quality 92 with 2x2 chroma subsampling, as cameras save it; the
// JFIF segment comes first, as both encoders write it.
byte_string encode(const std::string& encoder, const byte_string& rgb, uint32_t width, uint32_t height,
                   const std::string& scratch) {
    const std::string ppm = scratch + ".ppm", jpg = scratch + ".jpg";
    const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    if (!write_bytes(ppm, byte_string(header.begin(), header.end()), rgb)) return {};
    const command c = encoder == "cjpeg"
                          ? command{"cjpeg", "-quality", "92", "-sample", "2x2", "-outfile", jpg, ppm}
                          : command{find_python_with_pillow(), "-c",
                                    "import sys; from PIL import Image; "
                                    "Image.open(sys.argv[1]).save(sys.argv[2], quality=92, subsampling=2)",
                                    ppm, jpg};
    const bool encoded = run(c) == 0;
    byte_string out = encoded ? read_bytes(jpg) : byte_string{};
    std::remove(ppm.c_str());
    std::remove(jpg.c_str());
    return out;
}

// A TIFF structure in either byte order: the fields of a directory, their values already in
// the structure's order, laid out as a directory and the values that do not fit an entry.
struct field {
    uint16_t tag;
    uint16_t type;
    uint32_t count;
    byte_string value;
};

void put_number(byte_string& b, size_t at, uint32_t v, int size, bool big) {
    if (b.size() < at + size) b.resize(at + size);
    for (int i = 0; i < size; ++i) b[at + i] = uint8_t(v >> 8 * (big ? size - 1 - i : i));
}

byte_string numbers(std::initializer_list<uint32_t> values, int size, bool big) {
    byte_string b;
    for (uint32_t v : values) put_number(b, b.size(), v, size, big);
    return b;
}

field shorts(uint16_t tag, std::initializer_list<uint32_t> values, bool big) {
    return {tag, 3, uint32_t(values.size()), numbers(values, 2, big)};
}

field one_long(uint16_t tag, uint32_t value, bool big) {
    return {tag, 4, 1, numbers({value}, 4, big)};
}

field rational(uint16_t tag, uint32_t numerator, uint32_t denominator, bool big) {
    return {tag, 5, 1, numbers({numerator, denominator}, 4, big)};
}

field ascii(uint16_t tag, const std::string& text) {
    byte_string b(text.begin(), text.end());
    b.push_back(0);
    return {tag, 2, uint32_t(b.size()), b};
}

field undefined(uint16_t tag, const std::string& data) {
    return {tag, 7, uint32_t(data.size()), byte_string(data.begin(), data.end())};
}

size_t directory_size(const std::vector<field>& fields) {
    return 2 + 12 * fields.size() + 4;
}

size_t values_size(const std::vector<field>& fields) {
    size_t n = 0;
    for (const field& f : fields)
        if (f.value.size() > 4) n += f.value.size() + f.value.size() % 2;
    return n;
}

// The directory at dir_at, its values from values_at on, each on a word boundary; b holds
// the structure from offset base on.
void put_directory(byte_string& b, uint64_t base, uint64_t dir_at, uint64_t values_at, const std::vector<field>& fields,
                   uint32_t next, bool big) {
    put_number(b, size_t(dir_at - base), uint32_t(fields.size()), 2, big);
    size_t entry = size_t(dir_at - base) + 2, value = size_t(values_at - base);
    for (const field& f : fields) {
        put_number(b, entry, f.tag, 2, big);
        put_number(b, entry + 2, f.type, 2, big);
        put_number(b, entry + 4, f.count, 4, big);
        if (f.value.size() <= 4) {
            put_number(b, entry + 8, 0, 4, big);
            std::copy(f.value.begin(), f.value.end(), b.begin() + long(entry + 8));
        } else {
            put_number(b, entry + 8, uint32_t(value + base), 4, big);
            if (b.size() < value + f.value.size()) b.resize(value + f.value.size());
            std::copy(f.value.begin(), f.value.end(), b.begin() + long(value));
            value += f.value.size() + f.value.size() % 2;
        }
        entry += 12;
    }
    put_number(b, entry, next, 4, big);
    if (b.size() < value) b.resize(value);
}

const char* const make = "Example Optics";
const char* const model = "EX-20";
const char* const software = "tamrik_bench";
const char* const date_time = "2026:12:21 12:00:00";

// The EXIF sub-directory a camera writes, the same in the JPEG and the TIFF.
std::vector<field> exif_fields(uint32_t width, uint32_t height, bool big) {
    return {rational(33434, 1, 250, big), rational(33437, 56, 10, big), shorts(34855, {200}, big),
            undefined(36864, "0232"),     ascii(36867, date_time),      undefined(37121, std::string("\1\2\3\0", 4)),
            undefined(40960, "0100"),     shorts(40961, {1}, big),      one_long(40962, width, big),
            one_long(40963, height, big)};
}

// The first directory's description of the picture and its resolution, 72 dpi; pointer, the
// EXIF sub-directory's offset, is the last field.
std::vector<field> described(bool big, uint32_t exif_at) {
    return {ascii(271, make),
            ascii(272, model),
            shorts(274, {1}, big),
            rational(282, 72, 1, big),
            rational(283, 72, 1, big),
            shorts(296, {2}, big),
            ascii(305, software),
            ascii(306, date_time),
            one_long(34665, exif_at, big)};
}

// The packet as Adobe's toolkit and exiftool write it, the tiff: properties as elements,
// with the 2 KiB of padding both leave for edits in place.
std::string packet_text() {
    std::string p = "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
                    "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
                    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n\n"
                    " <rdf:Description rdf:about=''\n"
                    "  xmlns:tiff='http://ns.adobe.com/tiff/1.0/'>\n"
                    "  <tiff:Make>" + std::string(make) + "</tiff:Make>\n"
                    "  <tiff:Model>" + std::string(model) + "</tiff:Model>\n"
                    "  <tiff:Orientation>1</tiff:Orientation>\n"
                    "  <tiff:ResolutionUnit>2</tiff:ResolutionUnit>\n"
                    "  <tiff:XResolution>72/1</tiff:XResolution>\n"
                    "  <tiff:YResolution>72/1</tiff:YResolution>\n"
                    " </rdf:Description>\n\n"
                    " <rdf:Description rdf:about=''\n"
                    "  xmlns:xmp='http://ns.adobe.com/xap/1.0/'>\n"
                    "  <xmp:CreateDate>2026-12-21T12:00:00</xmp:CreateDate>\n"
                    "  <xmp:CreatorTool>" + std::string(software) + "</xmp:CreatorTool>\n"
                    " </rdf:Description>\n"
                    "</rdf:RDF>\n"
                    "</x:xmpmeta>\n";
    for (int line = 0; line < 20; ++line) p += std::string(100, ' ') + "\n";
    return p + "<?xpacket end='w'?>";
}

byte_string segment(uint8_t marker, const std::string& signature, const byte_string& data) {
    const size_t length = 2 + signature.size() + data.size();
    byte_string s;
    s.reserve(2 + length);
    for (uint8_t b : {uint8_t(0xFF), marker, uint8_t(length >> 8), uint8_t(length)}) s.push_back(b);
    for (char c : signature) s.push_back(uint8_t(c));
    s.insert(s.end(), data.begin(), data.end());
    return s;
}

// EXIF as cameras write it, big-endian: the first directory, the sub-directory, the
// thumbnail's directory and the thumbnail, each directory with its values after it; without
// a thumbnail, the first directory and the sub-directory alone.
byte_string exif_structure(uint32_t width, uint32_t height, const byte_string& thumbnail) {
    const bool big = true;
    const std::vector<field> exif = exif_fields(width, height, big);
    std::vector<field> first = described(big, 0);
    const size_t first_at = 8;
    const size_t exif_at = first_at + directory_size(first) + values_size(first);
    first.back() = one_long(34665, uint32_t(exif_at), big);
    const size_t thumb_dir_at = exif_at + directory_size(exif) + values_size(exif);
    std::vector<field> thumb = {shorts(259, {6}, big),     rational(282, 72, 1, big),
                                rational(283, 72, 1, big), shorts(296, {2}, big),
                                one_long(513, 0, big),     one_long(514, uint32_t(thumbnail.size()), big)};
    const size_t thumb_at = thumb_dir_at + directory_size(thumb) + values_size(thumb);
    thumb[4] = one_long(513, uint32_t(thumb_at), big);

    byte_string t = {'M', 'M', 0, 42, 0, 0, 0, 8};
    put_directory(t, 0, first_at, first_at + directory_size(first), first,
                  thumbnail.empty() ? 0 : uint32_t(thumb_dir_at), big);
    put_directory(t, 0, exif_at, exif_at + directory_size(exif), exif, 0, big);
    if (thumbnail.empty()) return t;
    put_directory(t, 0, thumb_dir_at, thumb_dir_at + directory_size(thumb), thumb, 0, big);
    t.resize(thumb_at);
    t.insert(t.end(), thumbnail.begin(), thumbnail.end());
    return t;
}

byte_string exif_segment(uint32_t width, uint32_t height, const byte_string& thumbnail) {
    return segment(0xE1, std::string("Exif\0\0", 6), exif_structure(width, height, thumbnail));
}

// The encoder's output with the JFIF segment at 72 dpi, then EXIF and the XMP packet after
// it; "" when it is not a JPEG that begins with a JFIF segment.
std::string assemble_jpeg(byte_string& jpg, const byte_string& exif, const std::string& packet) {
    if (jpg.size() < 20 || jpg[0] != 0xFF || jpg[1] != 0xD8 || jpg[2] != 0xFF || jpg[3] != 0xE0 ||
        std::memcmp(&jpg[6], "JFIF", 5) != 0)
        return "the encoder wrote no JFIF segment first";
    const size_t jfif_end = 4 + (size_t(jpg[4]) << 8 | jpg[5]);
    jpg[13] = 1;
    put_number(jpg, 14, 72, 2, true);
    put_number(jpg, 16, 72, 2, true);
    byte_string added = exif;
    const byte_string xmp = segment(0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29),
                                    byte_string(packet.begin(), packet.end()));
    added.insert(added.end(), xmp.begin(), xmp.end());
    jpg.insert(jpg.begin() + long(jfif_end), added.begin(), added.end());
    return "";
}

// The thumbnail of the EXIF segment: a JPEG without a JFIF segment, as cameras store it.
byte_string without_jfif(const byte_string& jpg) {
    if (jpg.size() < 6 || jpg[3] != 0xE0) return jpg;
    const size_t jfif_end = 4 + (size_t(jpg[4]) << 8 | jpg[5]);
    byte_string out = {0xFF, 0xD8};
    out.insert(out.end(), jpg.begin() + long(jfif_end), jpg.end());
    return out;
}

// An uncompressed RGB TIFF as libtiff writes it, little-endian: the strips of about 8 KiB
// (whole rows), then the values of the first directory, the directory, and the EXIF
// sub-directory's values and directory.
bool write_tiff_of(const std::string& path, const byte_string& rgb, uint32_t width, uint32_t height,
                      const std::string& packet) {
    const bool big = false;
    const uint32_t row = width * 3;
    const uint32_t rows_per_strip = std::max<uint32_t>(1, 8192 / row);
    const uint32_t strips = (height + rows_per_strip - 1) / rows_per_strip;
    byte_string offsets, counts;
    for (uint32_t s = 0; s < strips; ++s) {
        const uint32_t rows = std::min(rows_per_strip, height - s * rows_per_strip);
        put_number(offsets, offsets.size(), 8 + s * rows_per_strip * row, 4, big);
        put_number(counts, counts.size(), rows * row, 4, big);
    }
    const std::vector<field> described_fields = described(big, 0);
    std::vector<field> first = {one_long(256, width, big),
                                one_long(257, height, big),
                                shorts(258, {8, 8, 8}, big),
                                shorts(259, {1}, big),
                                shorts(262, {2}, big),
                                described_fields[0],
                                described_fields[1],
                                {273, 4, strips, offsets},
                                described_fields[2],
                                shorts(277, {3}, big),
                                one_long(278, rows_per_strip, big),
                                {279, 4, strips, counts},
                                described_fields[3],
                                described_fields[4],
                                shorts(284, {1}, big),
                                described_fields[5],
                                described_fields[6],
                                described_fields[7],
                                {700, 1, uint32_t(packet.size()), byte_string(packet.begin(), packet.end())},
                                described_fields[8]};
    const std::vector<field> exif = exif_fields(width, height, big);
    const uint64_t meta_at = 8 + uint64_t(row) * height + (uint64_t(row) * height) % 2;
    const uint64_t first_dir_at = meta_at + values_size(first);
    const uint64_t exif_values_at = first_dir_at + directory_size(first);
    const uint64_t exif_dir_at = exif_values_at + values_size(exif);
    if (exif_dir_at + directory_size(exif) > UINT32_MAX) return false;
    first.back() = one_long(34665, uint32_t(exif_dir_at), big);

    // The metadata, from meta_at on.
    byte_string m;
    put_directory(m, meta_at, first_dir_at, meta_at, first, 0, big);
    put_directory(m, meta_at, exif_dir_at, exif_values_at, exif, 0, big);
    byte_string head = {'I', 'I', 42, 0};
    put_number(head, 4, uint32_t(first_dir_at), 4, big);
    byte_string body = rgb;
    if (body.size() % 2) body.push_back(0);
    body.insert(body.end(), m.begin(), m.end());
    return write_bytes(path, head, body);
}

}  // namespace

std::vector<uint8_t> photo_pixels(uint32_t width, uint32_t height) {
    return scene(width, height);
}

std::vector<uint8_t> photo_exif(uint32_t width, uint32_t height) {
    return exif_structure(width, height, {});
}

std::string photo_xmp_packet() {
    return packet_text();
}

bool write_tiff_photo(const std::string& path, const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height) {
    return write_tiff_of(path, rgb, width, height, packet_text());
}

std::string python_with_pillow() {
    return find_python_with_pillow();
}

std::string jpeg_encoder() {
    if (on_path("cjpeg")) return "cjpeg";
    if (!find_python_with_pillow().empty()) return "Pillow";
    return "";
}

std::string write_photo_files(const photo_files& to, uint32_t width, uint32_t height, const std::string& encoder,
                              const std::string& scratch) {
    const byte_string rgb = scene(width, height);
    byte_string jpg = encode(encoder, rgb, width, height, scratch);
    if (jpg.empty()) return encoder + " did not compress the picture";
    const uint32_t thumb_width = 160, thumb_height = std::max<uint32_t>(1, 160 * height / width);
    const byte_string thumbnail = without_jfif(encode(encoder, scene(thumb_width, thumb_height), thumb_width,
                                                      thumb_height, scratch));
    if (thumbnail.size() < 4) return encoder + " did not compress the thumbnail";
    if (thumbnail.size() > 60000) return "the thumbnail does not fit the EXIF segment";
    const std::string packet = packet_text();
    const std::string problem = assemble_jpeg(jpg, exif_segment(width, height, thumbnail), packet);
    if (!problem.empty()) return problem;
    if (!write_bytes(to.jpeg, {}, jpg)) return "cannot write " + to.jpeg;
    if (!write_tiff_of(to.tiff, rgb, width, height, packet)) return "cannot write " + to.tiff;
    return "";
}
