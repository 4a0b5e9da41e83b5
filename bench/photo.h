// photo.h - the files of the JPEG benchmark: a photo-like picture saved as a camera saves a
// JPEG (JFIF, then EXIF with a thumbnail, then an XMP packet) and as an uncompressed TIFF
// holding the same metadata.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The program that compresses the pictures: "cjpeg", or "Pillow" through a python3 that has
// it, or "" when neither is installed.
std::string jpeg_encoder();

struct photo_files {
    std::string jpeg;
    std::string tiff;
};

// Both files of a width x height picture at 72 dpi in every copy, made with encoder (from
// jpeg_encoder()); scratch names a file the pictures pass through. "" when they were made,
// else what went wrong.
std::string write_photo_files(const photo_files& to, uint32_t width, uint32_t height, const std::string& encoder,
                              const std::string& scratch);

// The picture itself, RGB, 3 bytes a pixel, row after row: a sky with clouds, hills and
// grass, with a sensor's noise, the same scene at every size.
std::vector<uint8_t> photo_pixels(uint32_t width, uint32_t height);
// The EXIF structure of the JPEG's segment without its thumbnail (big-endian: the first
// directory at 72 dpi and the EXIF sub-directory), as PNG writers store it in eXIf.
std::vector<uint8_t> photo_exif(uint32_t width, uint32_t height);
// The JPEG's XMP packet: the tiff: properties at 72 dpi as elements, 2 KiB of padding.
std::string photo_xmp_packet();
// The pixels as the JPEG benchmark's uncompressed TIFF, with the same metadata; false when
// it could not be written.
bool write_tiff_photo(const std::string& path, const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height);
// The python3 that has Pillow, or "" when none has it.
std::string python_with_pillow();
