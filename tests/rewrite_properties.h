// rewrite_properties.h - what every rewrite must respect, whatever file it is handed; shared
// by the property test and the fuzzer.
#pragma once

#include <cstdint>
#include <string>

#include "tiff/resolution_walk.h"
#include "tiff/rewrite_plan.h"
#include "tiff_builder.h"

// A file held in memory as the decisions read a file; file must outlive it.
byte_source memory_source(const bytes& file);

// The whole decision, reads included, made on a file held in memory.
rewrite_plan plan_in_memory(const bytes& file, int32_t resolution);
// -a: a JPEG goes to the JPEG decision and a PNG to the PNG decision, as the program sends them.
rewrite_plan plan_every_copy_in_memory(const bytes& file, int32_t resolution);

bytes apply_patches(bytes file, const std::vector<patch>& patches);

// Empty when before and after respect every rule for the outcome met; else what broke.
// The rules are checked against the file's own layout, decoded here independently of the
// code under test:
// - the length never changes;
// - a changed byte lies in the value field of a ResolutionUnit entry of the first
//   directory or in the 8 bytes of the deciding XResolution or YResolution rational;
// - a refused file changes no byte;
// - after ok, each deciding rational that was present lies clear of the header and the
//   first directory and holds resolution/1, and after ok or not_found every
//   ResolutionUnit entry holds 2.
// The same for -a, from its plan: a refused file has no writes; every write lies inside the
// file and inside a copy of the resolution (a unit field, a rational, the value of tag 34377
// or 700 of a directory of the chain) and outside every strip and tile of the chain, as
// the first StripOffsets/StripByteCounts and TileOffsets/TileByteCounts of each directory
// name them, and outside those arrays; and the result is set for good: a second decision on
// it meets the same outcome and changes nothing.
// A JPEG (FF D8 FF) under -a, against its segments up to the first scan as their markers and
// lengths give them: every changed byte lies before that scan and inside a copy (the units
// byte and the densities of a JFIF APP0, the ranges above of the first directory of an EXIF
// APP1's structure, cut at the segment's end, the data of a Photoshop APP13 and of an XMP
// APP1 after their identifiers) and outside the strips of that directory; not_found writes
// nothing; and an accepted file reaches a scan, holds no JFIF header cut short or of unequal
// densities without units, and after it every JFIF header reads n dots per inch, every EXIF
// XResolution and YResolution present n/1 (with not_found there is none), and after ok every
// SHORT ResolutionUnit of EXIF inch. A PNG under -a, against its chunks up to IEND as their
// lengths give them: every changed byte lies inside the data or the CRC of a pHYs, in the
// ranges above of an eXIf structure's first directory or its CRC, or in the text of an iTXt
// of XMP that is not compressed or its CRC, and outside the strips of eXIf (so IDAT and what
// follows IEND never change); every chunk changed had a right CRC and has one after (zlib's
// crc32 tells); it is never not_found; and an accepted file reaches IEND, holds one pHYs of
// 9 bytes before IDAT that gives no aspect, and after it that pHYs reads
// round(n * 10000 / 254) twice and unit 1 and every eXIf XResolution and YResolution present
// n/1. Without -a, a file that does not begin "II" is refused
// as not little-endian.
std::string every_copy_breach(const bytes& before, const rewrite_plan& plan, int32_t resolution);

std::string rewrite_property_breach(const bytes& before, const bytes& after,
                                    rewrite_result result, int32_t resolution);
