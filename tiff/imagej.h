// imagej.h - ImageJ's calibration, which it keeps in the first page's ImageDescription
// ("ImageJ=1.53t\nunit=micron\n...") and which gives XResolution its unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "target_resolution.h"

// The bytes a description must begin with to be ImageJ's.
constexpr char imagej_mark[] = "ImageJ=";
constexpr size_t imagej_mark_size = sizeof imagej_mark - 1;

// The unit an ImageJ description names other than the one set (the inch, or with -c the
// centimetre), with bytes that are not printable ASCII shown as '?', or empty: not ImageJ's,
// or no unit, a blank one, or the unit set. ImageJ and Fiji read XResolution as pixels per
// that unit, so a resolution per inch written there would be read as pixels per micron.
std::string imagej_foreign_unit(const uint8_t* text, size_t size, density_unit set);
