// xmp_packet.h - the XMP packet of TIFF tag 700, whose tiff: properties some programs
// (ImageMagick, Windows Explorer) show before or instead of the TIFF tags.
#pragma once

#include <cstddef>
#include <cstdint>

#include "embedded_plan.h"
#include "target_resolution.h"

constexpr uint16_t tag_xmp = 700;

// data holds the tag's whole value, size bytes, read as bytes (UTF-8). tiff:XResolution and
// tiff:YResolution get the texts "x/1" and "y/1", each as the TIFF rational holds it (its
// 32-bit pattern, unsigned), and tiff:ResolutionUnit "2" or "3", under whatever
// prefix the packet binds to http://ns.adobe.com/tiff/1.0/, as attributes or simple
// elements, and as unprefixed simple elements where that is the default namespace
// (xmlns="..." on the element or the nearest ancestor that declares one; an unprefixed
// attribute is in no namespace and is left). The packet keeps its length: the difference comes from, or goes to, the
// whitespace right before <?xpacket end='w'?>. A problem when a packet holding one of them
// has no end='w' trailer or too little padding, and for any packet in UTF-16 (it begins with
// FF FE or FE FF, or a '<' stands next to a NUL byte), which cannot be set as bytes.
embedded_plan plan_xmp_packet(const uint8_t* data, size_t size, const target_resolution& resolution);
