// extended_xmp.h - the extended XMP of a JPEG: a packet too large for one segment, split
// over APP1 segments and named by a digest in the main packet. A part cannot be changed
// without that digest failing, so a resolution held there cannot be set.
#pragma once

#include <string>

// text: the parts of the extended packet, in the order of their offsets. True when it names
// tiff:XResolution, tiff:YResolution or tiff:ResolutionUnit under a prefix bound anywhere in
// it to the tiff namespace, or unprefixed where that namespace is bound as the default. Read
// as text, comments included: a doubt refuses, it never writes.
bool extended_xmp_names_resolution(const std::string& text);
