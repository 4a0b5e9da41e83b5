// xmp_packet.cpp - sets the tiff: resolution properties of an XMP packet, keeping its length.
#include "xmp_packet.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A plain scanner rather than an XML library: the tool changes a few values inside bytes it
// must otherwise leave alone, so it needs where each name and value lies, not a tree, and a
// library would add a dependency to a tool that has none.
namespace {

// The tag's value as it lies in the file: it may stop anywhere, so every read below checks
// the end first.
struct packet {
    const uint8_t* data;
    size_t size;
};

constexpr size_t none = size_t(-1);

const char tiff_namespace[] = "http://ns.adobe.com/tiff/1.0/";

bool byte_is(const packet& p, size_t at, char c) {
    return at < p.size && p.data[at] == uint8_t(c);
}

bool text_at(const packet& p, size_t at, const char* text) {
    const size_t length = std::strlen(text);
    return at <= p.size && p.size - at >= length && std::memcmp(p.data + at, text, length) == 0;
}

size_t find_text(const packet& p, size_t from, const char* text) {
    for (size_t at = from; at < p.size; ++at) {
        if (text_at(p, at, text)) return at;
    }
    return none;
}

std::string text_of(const packet& p, size_t begin, size_t end) {
    return std::string(reinterpret_cast<const char*>(p.data + begin), end - begin);
}

bool span_is(const packet& p, size_t begin, size_t end, const std::string& text) {
    return end - begin == text.size() && std::memcmp(p.data + begin, text.data(), text.size()) == 0;
}

// XML's whitespace, which is also what fills a packet's padding.
bool is_space(uint8_t b) {
    return b == ' ' || b == '\t' || b == '\r' || b == '\n';
}

// Bytes from 0x80 up count as name bytes, so that a name in UTF-8 reads as one name.
bool is_name_start(uint8_t b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' || b == ':' || b >= 0x80;
}

bool is_name_byte(uint8_t b) {
    return is_name_start(b) || (b >= '0' && b <= '9') || b == '-' || b == '.';
}

size_t skip_spaces(const packet& p, size_t at) {
    while (at < p.size && is_space(p.data[at])) ++at;
    return at;
}

size_t skip_name(const packet& p, size_t at) {
    while (at < p.size && is_name_byte(p.data[at])) ++at;
    return at;
}

struct attribute {
    size_t name;
    size_t name_end;
    size_t value;  // between the quotes
    size_t value_end;
};

// Reads the name="value" pairs that follow at, each after whitespace, as a start tag and
// <?xpacket ...?> hold them. Returns where they stop (past any whitespace), or none when
// one is cut short.
size_t read_attributes(const packet& p, size_t at, std::vector<attribute>& out) {
    for (;;) {
        const size_t name = skip_spaces(p, at);
        if (name == at || name >= p.size || !is_name_start(p.data[name])) return name;
        attribute a{name, skip_name(p, name), 0, 0};
        size_t i = skip_spaces(p, a.name_end);
        if (!byte_is(p, i, '=')) return none;
        i = skip_spaces(p, i + 1);
        if (!byte_is(p, i, '\'') && !byte_is(p, i, '"')) return none;
        const uint8_t quote = p.data[i];
        a.value = i + 1;
        size_t close = a.value;
        // A value cannot hold '<': met before the closing quote, it shows the quote is
        // missing, and the value would otherwise swallow the markup after it.
        while (close < p.size && p.data[close] != quote && p.data[close] != '<') ++close;
        if (!byte_is(p, close, char(quote))) return none;
        a.value_end = close;
        out.push_back(a);
        at = close + 1;
    }
}

enum class markup_kind {
    text,
    start_tag,
    end_tag,
    instruction,
    other,  // a comment, a CDATA section or a declaration: nothing inside it is read
    malformed
};

// One piece of the packet: text up to the next '<', or one piece of markup.
struct markup {
    markup_kind kind;
    size_t begin;
    size_t end;   // past the last byte
    size_t name;  // of a tag, or an instruction's target
    size_t name_end;
    std::vector<attribute> attributes;  // of a start tag
    bool empty;                         // <name/>, which has no content and no end tag
    const char* what;                   // what is malformed
};

markup malformed(size_t at, const char* what) {
    return {markup_kind::malformed, at, none, 0, 0, {}, false, what};
}

// Markup whose inside is skipped, ending with close; names inside it are no names.
markup skipped(const packet& p, size_t at, size_t inside, const char* close, markup_kind kind,
               const char* what) {
    const size_t found = find_text(p, inside, close);
    if (found == none) return malformed(at, what);
    const size_t name_end = kind == markup_kind::instruction ? skip_name(p, inside) : inside;
    return {kind, at, found + std::strlen(close), inside, name_end, {}, false, nullptr};
}

markup read_end_tag(const packet& p, size_t at) {
    const size_t name = at + 2;
    const size_t name_end = skip_name(p, name);
    const size_t close = skip_spaces(p, name_end);
    if (name_end == name || !byte_is(p, close, '>')) return malformed(at, "tag");
    return {markup_kind::end_tag, at, close + 1, name, name_end, {}, false, nullptr};
}

markup read_start_tag(const packet& p, size_t at) {
    markup m{markup_kind::start_tag, at, none, at + 1, skip_name(p, at + 1), {}, false, nullptr};
    const size_t close = read_attributes(p, m.name_end, m.attributes);
    if (byte_is(p, close, '>')) {
        m.end = close + 1;
    } else if (byte_is(p, close, '/') && byte_is(p, close + 1, '>')) {
        m.end = close + 2;
        m.empty = true;
    } else {
        return malformed(at, "tag");
    }
    return m;
}

markup read_markup(const packet& p, size_t at) {
    if (!byte_is(p, at, '<')) {
        const size_t next = find_text(p, at, "<");
        return {markup_kind::text, at, next == none ? p.size : next, 0, 0, {}, false, nullptr};
    }
    if (text_at(p, at, "<!--")) return skipped(p, at, at + 4, "-->", markup_kind::other, "comment");
    if (text_at(p, at, "<![CDATA[")) {
        return skipped(p, at, at + 9, "]]>", markup_kind::other, "CDATA section");
    }
    if (text_at(p, at, "<?")) {
        return skipped(p, at, at + 2, "?>", markup_kind::instruction, "processing instruction");
    }
    if (text_at(p, at, "<!")) return skipped(p, at, at + 2, ">", markup_kind::other, "declaration");
    if (text_at(p, at, "</")) return read_end_tag(p, at);
    if (at + 1 < p.size && is_name_start(p.data[at + 1])) return read_start_tag(p, at);
    return malformed(at, "tag");
}

std::string malformed_problem(const markup& m) {
    return std::string("XMP packet has a malformed ") + m.what + " at byte " + std::to_string(m.begin);
}

// A prefix bound by xmlns:prefix on the start tag at depth, until that element ends. The
// empty prefix is the default namespace of xmlns="...", which no xmlns:prefix can bind.
struct binding {
    std::string prefix;
    bool tiff;  // bound to the tiff namespace
    size_t depth;
};

// The bindings a start tag makes hold for its own name and attributes too, wherever they
// stand in it. xmlns="" takes the default namespace away, and so binds it to no tiff.
void open_scope(const packet& p, const markup& start, size_t depth, std::vector<binding>& scope) {
    for (const attribute& a : start.attributes) {
        const bool is_default = span_is(p, a.name, a.name_end, "xmlns");
        if (is_default || (a.name_end - a.name > 6 && text_at(p, a.name, "xmlns:"))) {
            scope.push_back({is_default ? std::string() : text_of(p, a.name + 6, a.name_end),
                             span_is(p, a.value, a.value_end, tiff_namespace), depth});
        }
    }
}

void close_scope(size_t depth, std::vector<binding>& scope) {
    while (!scope.empty() && scope.back().depth == depth) scope.pop_back();
}

// The innermost binding decides: a prefix bound to the tiff namespace on one element may
// be bound to another inside it or beside it, and a property there is not the tool's.
bool tiff_prefix(const packet& p, size_t begin, size_t end, const std::vector<binding>& scope) {
    for (auto b = scope.rbegin(); b != scope.rend(); ++b) {
        if (span_is(p, begin, end, b->prefix)) return b->tiff;
    }
    return false;
}

// XResolution and YResolution take the same text, but a report tells them apart.
enum class property {
    none,
    x_resolution,
    y_resolution,
    unit
};

// Where a name stands decides which namespace an unprefixed one is in.
enum class name_place {
    element,
    attribute
};

// The whole name must match: a prefix bound to the tiff namespace, a colon, the exact local
// name; or, for an element, the exact local name alone where the default namespace is the
// tiff one. An unprefixed attribute is in no namespace, whatever the default, and a name
// that begins with its colon has no prefix, so it is in none either.
property property_named(const packet& p, size_t name, size_t name_end, name_place place,
                        const std::vector<binding>& scope) {
    size_t colon = name;
    while (colon < name_end && p.data[colon] != ':') ++colon;
    size_t local = name;
    if (colon != name_end) {
        if (colon == name || !tiff_prefix(p, name, colon, scope)) return property::none;
        local = colon + 1;
    } else if (place != name_place::element || !tiff_prefix(p, name, name, scope)) {
        return property::none;
    }
    if (span_is(p, local, name_end, "XResolution")) return property::x_resolution;
    if (span_is(p, local, name_end, "YResolution")) return property::y_resolution;
    if (span_is(p, local, name_end, "ResolutionUnit")) return property::unit;
    return property::none;
}

// Bytes begin to end of the packet become text.
struct edit {
    size_t begin;
    size_t end;
    std::string text;
};

struct property_reading {
    std::string problem;
    std::vector<edit> edits;  // one for each property, in the packet's order
    bool holds_resolution;
    // The text each of X, Y and the unit holds where the packet first has it, for a report.
    std::optional<std::string> x_now, y_now, unit_now;
};

struct property_texts {
    std::string x;
    std::string y;
    std::string unit;
};

// The text between a property element's tags, which must be plain text up to its own end
// tag: anything else is a structure the tool cannot set to one value. Returns where the
// content ends, or none with the problem set.
size_t simple_content_end(const packet& p, const markup& start, std::string& problem) {
    const std::string name = text_of(p, start.name, start.name_end);
    if (start.empty) {
        problem = "XMP " + name + " is not a simple value";
        return none;
    }
    const size_t content_end = find_text(p, start.end, "<");
    if (content_end == none) {
        problem = "XMP " + name + " has no end tag";
        return none;
    }
    const markup close = read_markup(p, content_end);
    if (close.kind != markup_kind::end_tag || !span_is(p, close.name, close.name_end, name)) {
        problem = "XMP " + name + " is not a simple value";
        return none;
    }
    return content_end;
}

property_reading read_properties(const packet& p, const property_texts& texts) {
    property_reading r{"", {}, false, {}, {}, {}};
    const auto note = [&](property k, size_t begin, size_t end) {
        std::optional<std::string>& now = k == property::x_resolution   ? r.x_now
                                          : k == property::y_resolution ? r.y_now
                                                                        : r.unit_now;
        if (!now) now = text_of(p, begin, end);
        if (k == property::unit) return texts.unit;
        r.holds_resolution = true;
        return k == property::x_resolution ? texts.x : texts.y;
    };
    std::vector<binding> scope;
    size_t depth = 0;  // of open elements; an end tag too many is not taken below 0
    for (size_t at = 0; at < p.size;) {
        const markup m = read_markup(p, at);
        if (m.kind == markup_kind::malformed) {
            r.problem = malformed_problem(m);
            return r;
        }
        at = m.end;
        if (m.kind == markup_kind::end_tag && depth > 0) close_scope(depth--, scope);
        if (m.kind != markup_kind::start_tag) continue;
        open_scope(p, m, ++depth, scope);
        for (const attribute& a : m.attributes) {
            const property k = property_named(p, a.name, a.name_end, name_place::attribute, scope);
            if (k != property::none) r.edits.push_back({a.value, a.value_end, note(k, a.value, a.value_end)});
        }
        const property k = property_named(p, m.name, m.name_end, name_place::element, scope);
        if (k != property::none) {
            const size_t content_end = simple_content_end(p, m, r.problem);
            if (content_end == none) return r;
            r.edits.push_back({m.end, content_end, note(k, m.end, content_end)});
            // Its end tag is read as the next piece, and closes its scope.
            at = content_end;
        }
        if (m.empty) close_scope(depth--, scope);
    }
    return r;
}

// Where <?xpacket end='w'?> begins (or end="w"), or none; mode is what its end says.
struct trailer {
    size_t at;
    uint8_t mode;
};

trailer find_trailer(const packet& p) {
    trailer found{none, 0};
    for (size_t at = 0; at < p.size;) {
        const markup m = read_markup(p, at);
        if (m.kind == markup_kind::malformed) break;
        at = m.end;
        if (m.kind != markup_kind::instruction || !span_is(p, m.name, m.name_end, "xpacket")) continue;
        // Its pseudo-attributes read like a tag's, up to the "?>" and no further.
        const packet inside{p.data, m.end - 2};
        std::vector<attribute> attributes;
        if (read_attributes(inside, m.name_end, attributes) != inside.size) continue;
        for (const attribute& a : attributes) {
            if (span_is(p, a.name, a.name_end, "end") && a.value_end - a.value == 1) {
                found = {m.begin, p.data[a.value]};
            }
        }
    }
    return found;
}

size_t padding_before(const packet& p, size_t at) {
    size_t start = at;
    while (start > 0 && is_space(p.data[start - 1])) --start;
    return at - start;
}

std::string count_of_bytes(size_t n) {
    return std::to_string(n) + (n == 1 ? " byte" : " bytes");
}

std::vector<uint8_t> apply_edits(const packet& p, const std::vector<edit>& edits) {
    std::vector<uint8_t> out;
    out.reserve(p.size);
    size_t at = 0;
    for (const edit& e : edits) {
        out.insert(out.end(), p.data + at, p.data + e.begin);
        out.insert(out.end(), e.text.begin(), e.text.end());
        at = e.end;
    }
    out.insert(out.end(), p.data + at, p.data + p.size);
    return out;
}

// One patch from the first to the last byte that differs: the bytes between them shift
// with the padding anyway, and one patch is one write.
std::vector<span_patch> differences(const packet& p, const std::vector<uint8_t>& rewritten) {
    size_t first = 0;
    while (first < p.size && p.data[first] == rewritten[first]) ++first;
    if (first == p.size) return {};
    size_t last = p.size - 1;
    while (p.data[last] == rewritten[last]) --last;
    return {{first, std::vector<uint8_t>(rewritten.begin() + first, rewritten.begin() + last + 1)}};
}

// X, Y and the unit; the texts go as they are, for the report to escape.
held_values current_of(const property_reading& r) {
    return {r.x_now, r.y_now, r.unit_now};
}

// UTF-16 (and UTF-32 as well) writes a '<' as a unit whose other byte is NUL, and the
// letter after it too: 3C 00 3F 00 in little-endian order, 00 3C 00 3F in big-endian. It may
// begin with its mark. Read as bytes such a packet shows no property, or markup it cannot
// hold, and setting it would write UTF-8 into it. A single NUL beside a '<', as a UTF-8
// packet holds once its padding before the trailer is used up behind a NUL, tells nothing.
bool is_utf16(const packet& p) {
    if (p.size >= 2 && ((p.data[0] == 0xFF && p.data[1] == 0xFE) || (p.data[0] == 0xFE && p.data[1] == 0xFF))) {
        return true;
    }
    for (size_t at = 0; at + 1 < p.size; ++at) {
        if (p.data[at] != '<' || p.data[at + 1] != 0) continue;
        const bool little = at + 3 < p.size && p.data[at + 3] == 0;
        const bool big = at > 0 && p.data[at - 1] == 0;
        if (little || big) return true;
    }
    return false;
}

}  // namespace

embedded_plan plan_xmp_packet(const uint8_t* data, size_t size, const target_resolution& resolution) {
    const packet p{data, size};
    // Nothing of it is read, so nothing is kept for a report either.
    if (is_utf16(p)) return refused_part("XMP packet is UTF-16, which tamrik does not set", {});
    // The number as the TIFF rational holds it, its 32-bit pattern read unsigned, so that
    // every copy says the same: -1 is 4294967295 there.
    property_reading r = read_properties(p, {std::to_string(uint32_t(resolution.x)) + "/1",
                                             std::to_string(uint32_t(resolution.y)) + "/1",
                                             std::to_string(tiff_unit_of(resolution.unit))});
    // Markup that cannot be read leaves no value a report could trust.
    if (!r.problem.empty()) return refused_part(r.problem, {});
    // Holding none of the three, the packet is not the tool's business, trailer or not.
    if (r.edits.empty()) return {"", {}, false, {}};

    // Only an end='w' packet may be rewritten in place: end='r' says its writer wants it
    // left as it is.
    const trailer t = find_trailer(p);
    if (t.at != none && t.mode == 'r') return refused_part("XMP packet is read-only (end='r')", current_of(r));
    if (t.at == none || t.mode != 'w') return refused_part("XMP packet has no end='w' trailer", current_of(r));

    size_t old_length = 0, new_length = 0;
    for (const edit& e : r.edits) {
        old_length += e.end - e.begin;
        new_length += e.text.size();
    }
    const size_t padding = padding_before(p, t.at);
    if (new_length > old_length + padding) {
        const size_t needed = new_length - old_length;
        std::string problem = "XMP packet has " + count_of_bytes(padding) + " of padding, " +
                              std::to_string(needed) + (needed == 1 ? " is" : " are") + " needed";
        return refused_part(std::move(problem), current_of(r));
    }
    // The padding gives up its last bytes, or takes spaces at its end, so that the packet
    // keeps its length; it lies apart from every property, so the edits stay in order once
    // sorted.
    if (new_length > old_length) {
        r.edits.push_back({t.at - (new_length - old_length), t.at, ""});
    } else {
        r.edits.push_back({t.at, t.at, std::string(old_length - new_length, ' ')});
    }
    std::sort(r.edits.begin(), r.edits.end(), [](const edit& a, const edit& b) { return a.begin < b.begin; });
    return {"", differences(p, apply_edits(p, r.edits)), r.holds_resolution, current_of(r)};
}
