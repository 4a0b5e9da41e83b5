// held_values.h - what a copy of the resolution inside a tag's value holds now, for a report.
#pragma once

#include <optional>
#include <string>
#include <vector>

// Each value apart, in the copy's order, as the copy holds it, none for one it lacks: a
// report separates them and must tell a value that holds its separator, or is a lone "-",
// from two values or from none. Empty when the tag's value holds no such copy.
using held_values = std::vector<std::optional<std::string>>;
