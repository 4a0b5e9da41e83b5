// printable_name.h - a file name as a message may show it.
#pragma once

#include <string>
#include <string_view>

// The name with every control byte (0x00 to 0x1F and 0x7F) written out as \n, \r, \t or
// \xHH, so that a name can neither start a line of its own in a log nor send a terminal
// control. Every other byte, a backslash or a UTF-8 sequence included, stays as it is. A NUL
// byte shows as \x00: a list's line may hold one, and it must not end the name shown.
std::string printable_name(std::string_view name);
