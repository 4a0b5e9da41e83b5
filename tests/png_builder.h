// png_builder.h - lays out PNG fixtures chunk by chunk, independently of the code under test:
// their CRCs come from zlib.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tiff_builder.h"

// The length, the type, the data and the CRC over type and data.
bytes png_chunk_of(const std::string& type, const bytes& data);

// pHYs: X and Y big-endian, then the unit.
bytes phys_data(uint32_t x, uint32_t y, uint8_t unit);
// An iTXt of keyword XML:com.adobe.xmp holding the packet, deflated where compressed.
bytes itxt_data(const std::string& keyword, const std::string& packet, bool compressed);

// The signature, an IHDR of 1 x 1 grey, the chunks, an IDAT of one deflated row, the chunks
// after the image data and IEND.
bytes make_png(const std::vector<bytes>& chunks, const std::vector<bytes>& after_image_data = {});
