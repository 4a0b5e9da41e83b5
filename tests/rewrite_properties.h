// rewrite_properties.h - what every rewrite must respect, whatever file it is handed; shared
// by the property test and the fuzzer.
#pragma once

#include <cstdint>
#include <string>

#include "tiff/resolution_walk.h"
#include "tiff/rewrite_plan.h"
#include "tiff/target_resolution.h"
#include "tiff_builder.h"

// A file held in memory as the decisions read a file; file must outlive it.
byte_source memory_source(const bytes& file);

// The whole decision, reads included, made on a file held in memory.
rewrite_plan plan_in_memory(const bytes& file, const target_resolution& resolution);
rewrite_plan plan_in_memory(const bytes& file, int32_t resolution);
// -a: a JPEG goes to the JPEG decision and a PNG to the PNG decision, as the program sends them.
rewrite_plan plan_every_copy_in_memory(const bytes& file, const target_resolution& resolution);
rewrite_plan plan_every_copy_in_memory(const bytes& file, int32_t resolution);

bytes apply_patches(bytes file, const std::vector<patch>& patches);

// -g: the decision of the first directory, or with every_copy -a's (a JPEG and a PNG sent to
// their own decisions, which add nothing), with the missing entries added.
rewrite_plan plan_grown_in_memory(const bytes& file, const target_resolution& resolution, bool every_copy);
rewrite_plan plan_grown_in_memory(const bytes& file, int32_t resolution, bool every_copy);

// The file as the owner leaves it: the patches in place, then the growth's bytes at its end,
// then its pointers.
bytes apply_plan(const bytes& file, const rewrite_plan& plan);

// Each check takes the target as -d, -y and -c give it (the int32_t forms are n across and
// down per inch): wherever a rule below says n/1, inch (2), n dots per inch or pixels per
// metre, it reads x/1 for XResolution and y/1 for YResolution, the unit 2 or 3, JFIF units 1
// or 2 with Xdensity x and Ydensity y, pHYs x and y in pixels per metre (exactly 100 times
// per centimetre). After ok under -a on a TIFF file, every page that is not reduced also
// holds the target in each of its entries (where two rationals of a page overlap in part,
// the later wins), a ResolutionUnit where it is set per centimetre, and in each ResolutionInfo
// of its Photoshop block, and of a JPEG's APP13, hRes and vRes as 16.16 pixels per inch
// (times 2.54 from centimetres, rounded to nearest) with units 1 or 2.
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
std::string every_copy_breach(const bytes& before, const rewrite_plan& plan, const target_resolution& resolution);
std::string every_copy_breach(const bytes& before, const rewrite_plan& plan, int32_t resolution);

// -g, from its plan, against the chain of directories as it is decoded here (both byte
// orders, both layouts), before and after:
// - a refused file has no writes and no growth; a TIFF file is never not_found;
// - without growth the plan is the one made without -g, unless that one refuses;
// - growth is appended at the old end, and names one pointer for each run of grown pages: the
//   header's first-directory offset or a next offset of the chain; below the old end the
//   result differs from the file patched in place only at those pointers, and the patches
//   keep -a's rules (without -a there are none: the first page is the only page);
// - after it, the chain has as many pages and ends as it did (a next offset that led to no
//   directory still leads to none, none leads into itself); every page holds its entries
//   other than XResolution, YResolution and ResolutionUnit byte for byte and in their order,
//   a grown page lies at an even offset past the old end, each added entry before the first
//   entry of a larger tag, its X and Y one RATIONAL (in a classic file past the old end), its
//   unit a SHORT 2 with the rest of its field 0;
// - every page set (the first; with -a each that is not reduced) holds the three entries,
//   each X and Y that a reader may take n/1 and each unit inch;
// - a second decision under -g on the result adds nothing and changes nothing (under -a an X
//   that Y overlaps in part is written again, to the same bytes).
std::string growth_breach(const bytes& before, const rewrite_plan& plan, const target_resolution& resolution, bool every_copy);
std::string growth_breach(const bytes& before, const rewrite_plan& plan, int32_t resolution, bool every_copy);

std::string rewrite_property_breach(const bytes& before, const bytes& after,
                                    rewrite_result result, const target_resolution& resolution);
std::string rewrite_property_breach(const bytes& before, const bytes& after,
                                    rewrite_result result, int32_t resolution);
