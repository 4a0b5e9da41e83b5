// printable_name.h - a file name, or a text or a value quoted from a file, as a message or
// the report of -n may show it.
#pragma once

#include <string>
#include <string_view>

// The text with every control byte (0x00 to 0x1F and 0x7F) written out as \n, \r, \t or
// \xHH, and every UTF-8 C1 control (U+0080 to U+009F, the bytes C2 80 to C2 9F) as \u0080
// to \u009F, so that it can neither start a line of its own in a log nor send a terminal
// control. Every other byte, other UTF-8 sequences and a backslash included, stays as it is.
// A NUL byte shows as \x00: a list's line may hold one, and it must not end the text shown.
std::string printable_text(std::string_view text);

// A file name: as printable_text, and where a backslash is an ordinary byte of a name (POSIX
// systems) a backslash as \\, so that every name shown reads back to exactly one name. On
// Windows a backslash separates folders and no name holds a control byte, so a name shows
// as it is, a C1 control aside.
std::string printable_name(std::string_view name);

// One value of a key=value field of the report: as printable_text, with a backslash as
// \\ and a colon, which separates the values, as \: on every system; a value that is exactly
// "-" as \x2D, since a lone "-" stands for a value that is absent. Every field then splits
// back into its values.
std::string printable_value(std::string_view value);
