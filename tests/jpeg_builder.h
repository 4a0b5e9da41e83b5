// jpeg_builder.h - lays out JPEG fixtures segment by segment, independently of the code under
// test: the start-of-image marker, the segments given, a scan and the end-of-image marker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tiff_builder.h"

constexpr uint8_t app0 = 0xE0;
constexpr uint8_t app1 = 0xE1;
constexpr uint8_t app13 = 0xED;
constexpr uint8_t dqt = 0xDB;

// FF, the marker, the big-endian length (which counts itself) and the data.
bytes jpeg_segment_of(uint8_t marker, const bytes& data);

// A JFIF header: version 1.02, the units byte, the two densities, no thumbnail.
bytes jfif_data(uint8_t units, uint16_t x_density, uint16_t y_density);
// "Exif\0\0" and a TIFF structure.
bytes exif_data(const bytes& tiff);
// XMP's identifier and the packet.
bytes xmp_data(const std::string& packet);
// Photoshop's identifier and resources.
bytes photoshop_data(const bytes& resources);
// An 8BIM ResolutionInfo resource with hRes and vRes in whole dots per inch, units 1.
bytes resolution_info(uint16_t h_res, uint16_t v_res);
// One part of an extended XMP packet of full_size bytes, at offset in it.
bytes extended_xmp_data(const std::string& part, uint32_t full_size, uint32_t offset);

// The start-of-image marker, then before the first segment the given bytes (fill bytes,
// markers without a length), the segments, a start-of-scan segment and some entropy-coded
// bytes (FF 00 stuffing, a restart marker) and the end-of-image marker.
bytes make_jpeg(const std::vector<bytes>& segments, const bytes& before = {});

// Where needle first lies in haystack; the fixtures place every value where it is unique.
size_t offset_of(const bytes& haystack, const bytes& needle);
