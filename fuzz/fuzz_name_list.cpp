// fuzz_name_list.cpp - checks the list reader, fed in random pieces, against a plain model.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/name_list.h"
#include "tiff/little_endian.h"

// The input: a byte whose low bit picks -0 (NUL-separated) over lines, four bytes of seed
// for the piece sizes, then the list's content. make_corpus writes its seeds this way.
namespace {

constexpr size_t header_bytes = 5;

struct item {
    next_name_outcome what;
    std::string name;
    uint64_t number;
};

// The rules on the whole content at once, with none of the reader's chunks, carried CRs or
// cut entries, so that a slip in those shows as a difference.
std::vector<item> model_names(std::string content, list_separator separator) {
    const bool lines = separator == list_separator::line;
    // A NUL-separated list of bytes declares no encoding: its first name may begin so.
    if (lines && content.compare(0, 3, "\xEF\xBB\xBF") == 0) content.erase(0, 3);
    std::vector<item> items;
    uint64_t number = 0;
    size_t at = 0;
    while (at < content.size()) {
        size_t stop = content.find(lines ? '\n' : '\0', at);
        if (stop == std::string::npos) stop = content.size();
        std::string name = content.substr(at, stop - at);
        at = stop + 1;
        ++number;
        if (lines && !name.empty() && name.back() == '\r') name.pop_back();
        if (name.empty()) continue;
        const bool has_nul = lines && name.find('\0') != std::string::npos;
        const bool too_long = name.size() > max_name_bytes;
        if (too_long) name.resize(max_name_bytes);
        const next_name_outcome what = has_nul    ? next_name_outcome::has_nul
                                       : too_long ? next_name_outcome::too_long
                                                  : next_name_outcome::name;
        items.push_back({what, name, number});
    }
    return items;
}

// A pipe's reads: each hands over what the next piece size allows. Each power of two of
// size is as likely as the next, so that a mark, a CRLF and a name's end are split often.
struct pieces {
    const uint8_t* data;
    size_t size;
    size_t at;
    uint64_t state;
    const name_list* list;
};

[[noreturn]] void breach(const std::string& what) {
    std::fprintf(stderr, "list reader rule broken: %s\n", what.c_str());
    std::abort();
}

// However long a line, the reader holds one name's worth of it (and a CR).
void check_raw(const name_list& list, const char* after, size_t count) {
    if (list.raw.size() > max_name_bytes + 1)
        breach("raw holds " + std::to_string(list.raw.size()) + " bytes after " + after + " " +
               std::to_string(count));
}

uint64_t next_random(uint64_t& state) {
    // splitmix64: any seed, zero included, gives a well-mixed sequence.
    uint64_t z = state += 0x9E3779B97F4A7C15u;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

long read_pieces(void* context, char* buf, size_t n) {
    pieces& p = *static_cast<pieces*>(context);
    // Between reads raw holds the part of an entry read so far; after a call it has been
    // cut to a name, so this is where holding too much would show.
    check_raw(*p.list, "list byte", p.at);
    const uint64_t r = next_random(p.state);
    const size_t piece = 1 + size_t((r >> 8) % (uint64_t{1} << (r % 14)));  // 1 to 8 KiB
    const size_t k = std::min({n, piece, p.size - p.at});
    std::memcpy(buf, p.data + p.at, k);
    p.at += k;
    return long(k);
}

const char* outcome_name(next_name_outcome what) {
    switch (what) {
    case next_name_outcome::name: return "name";
    case next_name_outcome::has_nul: return "has_nul";
    case next_name_outcome::too_long: return "too_long";
    case next_name_outcome::end: return "end";
    case next_name_outcome::failed: return "failed";
    }
    return "?";
}

// An outcome with its number and the start of its name, bytes escaped, and the name's
// length: enough to tell two apart without pages of output.
std::string shown(next_name_outcome what, const std::string& name, uint64_t number) {
    std::string out = std::string(outcome_name(what)) + " " + std::to_string(number) + " ";
    for (size_t i = 0; i < name.size() && i < 40; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += c >= 0x20 && c < 0x7F && c != '\\' ? std::string(1, char(c)) : std::string(hex);
    }
    return out + (name.size() > 40 ? "..." : "") + " (" + std::to_string(name.size()) + " bytes)";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < header_bytes) return 0;
    const list_separator separator = data[0] & 1 ? list_separator::nul : list_separator::line;
    const uint8_t* content = data + header_bytes;
    const size_t content_size = size - header_bytes;
    const std::vector<item> expected =
        model_names(std::string(reinterpret_cast<const char*>(content), content_size), separator);

    name_list list{};
    pieces source{content, content_size, 0, load_u32_le(data + 1), &list};
    start_name_list(read_pieces, &source, separator, list);
    list_entry entry;
    for (size_t call = 0;; ++call) {
        const next_name_outcome got = next_name(list, entry);
        check_raw(list, "call", call + 1);
        const std::string at = "at call " + std::to_string(call + 1) + ": ";
        if (call == expected.size()) {
            if (got != next_name_outcome::end)
                breach(at + "expected end, got " + shown(got, entry.name, entry.number));
            break;
        }
        const item& want = expected[call];
        if (got != want.what || entry.name != want.name || entry.number != want.number) {
            size_t same = 0;
            while (same < want.name.size() && same < entry.name.size() &&
                   want.name[same] == entry.name[same])
                ++same;
            breach(at + "expected " + shown(want.what, want.name, want.number) + ", got " +
                   shown(got, entry.name, entry.number) + "; the names part at byte " +
                   std::to_string(same));
        }
    }
    if (source.at != source.size) breach("the list ended before its last byte");
    return 0;
}
