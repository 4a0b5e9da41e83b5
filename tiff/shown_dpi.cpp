// shown_dpi.cpp - dots per inch from what the report shows of a page.
#include "shown_dpi.h"

#include <cstdint>
#include <optional>

namespace {

// ResolutionUnit's codes.
constexpr const char* no_unit = "1";
constexpr const char* per_inch = "2";
constexpr const char* per_centimetre = "3";

enum class reading {
    value,
    absent,
    unreadable,
};

struct dpi_value {
    reading state;
    uint64_t hundredths;
};

// A rational's part as rational_text writes it: decimal digits of a 32-bit number.
std::optional<uint64_t> whole_number(const std::string& text) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    uint64_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + uint64_t(c - '0');
    }
    if (n > UINT32_MAX) return std::nullopt;
    return n;
}

// Rounded to hundredths, half up, in whole numbers, so that a value that lies on a half
// rounds the same on every build; a numerator of 2^32 - 1 times 254 still fits 64 bits.
dpi_value dpi_of(const std::string& rational, bool centimetres) {
    if (rational == "-") return {reading::absent, 0};
    const size_t slash = rational.find('/');
    if (slash == std::string::npos) return {reading::unreadable, 0};
    const std::optional<uint64_t> n = whole_number(rational.substr(0, slash));
    const std::optional<uint64_t> d = whole_number(rational.substr(slash + 1));
    if (!n || !d || *d == 0) return {reading::unreadable, 0};
    const uint64_t scaled = *n * (centimetres ? 254 : 100);
    return {reading::value, (2 * scaled + *d) / (2 * *d)};
}

std::string decimal(uint64_t hundredths) {
    std::string text = std::to_string(hundredths / 100);
    const uint64_t rest = hundredths % 100;
    if (rest == 0) return text;
    text += "." + std::to_string(rest / 10);
    if (rest % 10 != 0) text += std::to_string(rest % 10);
    return text;
}

}  // namespace

// The field reads the texts the report shows, so that it says what fields 3 to 5 say for
// every kind of file, whichever reader filled them in.
std::string dpi_field(const page_report& page) {
    // Readers take a missing unit as inch.
    const bool centimetres = page.unit == per_centimetre;
    const bool known_unit = page.unit == "-" || page.unit == no_unit || page.unit == per_inch || centimetres;
    const dpi_value x = dpi_of(page.x, centimetres);
    const dpi_value y = dpi_of(page.y, centimetres);
    if (page.unreadable || !known_unit || x.state == reading::unreadable || y.state == reading::unreadable)
        return "dpi=?";
    if (x.state == reading::absent || y.state == reading::absent || page.unit == no_unit) return "dpi=-";
    const std::string shown_x = decimal(x.hundredths);
    const std::string shown_y = decimal(y.hundredths);
    return shown_x == shown_y ? "dpi=" + shown_x : "dpi=" + shown_x + "x" + shown_y;
}
