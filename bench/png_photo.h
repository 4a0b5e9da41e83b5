// png_photo.h - the files of the PNG benchmark: the JPEG benchmark's photo saved as a PNG by
// Pillow or ImageMagick, its IDAT chunks as the writer cut them, with pHYs, eXIf and an XMP
// iTXt at 72 dpi before the image data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The PNG writers installed: "Pillow" (a python3 that has it) and "ImageMagick"
// (/usr/bin/convert itself, not a wrapper of the same name elsewhere on the PATH).
std::vector<std::string> png_writers();

struct png_made {
    std::string problem;  // "" when the file was made
    uint64_t length = 0;
    uint32_t chunks = 0;  // every chunk, IHDR to IEND
    uint32_t idat_chunks = 0;
    uint32_t largest_idat = 0;  // bytes of data
};

// A width x height PNG of rgb (3 bytes a pixel) written by writer; the chunks it writes that
// hold text, time or a resolution are dropped and pHYs (72 dpi, per metre), eXIf (the
// JPEG's EXIF without its thumbnail) and the XMP packet in an uncompressed iTXt put right
// after IHDR. scratch names a file the picture passes through.
png_made write_png_photo(const std::string& path, const std::vector<uint8_t>& rgb, uint32_t width, uint32_t height,
                         const std::string& writer, const std::string& scratch);
