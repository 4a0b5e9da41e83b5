// wtf8.h - UTF-16 names as 8-bit strings and back, exactly.
#pragma once

#include <string>

// NTFS takes any sequence of 16-bit units as a name, unpaired surrogates included. Plain
// UTF-8 cannot hold those and a conversion would put U+FFFD in their place, which names
// another file. WTF-8 writes an unpaired surrogate as the three bytes its code point would
// take, so every UTF-16 string comes back from its 8-bit form unit for unit; for a string
// without unpaired surrogates it is plain UTF-8.
std::string wtf8_from_utf16(const std::u16string& text);

// The reverse. Bytes that are neither UTF-8 nor an encoded surrogate become U+FFFD each.
std::u16string utf16_from_wtf8(const std::string& text);
