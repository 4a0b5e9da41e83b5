// photo.h - the files of the JPEG benchmark: a photo-like picture saved as a camera saves a
// JPEG (JFIF, then EXIF with a thumbnail, then an XMP packet) and as an uncompressed TIFF
// holding the same metadata.
#pragma once

#include <cstdint>
#include <string>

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
