// shown_dpi.h - the report's dpi= field: the first directory's resolution in dots per inch,
// which a reader of the report need not work out from rationals and a unit code.
#pragma once

#include <string>

#include "directory.h"

// "dpi=72", "dpi=204x196", "dpi=96.01"; "dpi=-" where the page holds no resolution or says
// it has no unit, "dpi=?" where what it holds cannot be read as one.
std::string dpi_field(const page_report& page);
