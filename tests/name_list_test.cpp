// name_list_test.cpp - what the list reader makes of the bytes of a list file, however the
// bytes arrive.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <cstring>
#include <string>
#include <vector>

#include "app/name_list.h"
#include "test_files.h"

namespace {

using outcome = next_name_outcome;

struct item {
    outcome what;
    std::string name;
    uint64_t number;
    // Of a name too long to open, what a message shows of it is what counts.
    bool operator==(const item& o) const {
        const size_t shown = what == next_name_outcome::too_long ? 64 : std::string::npos;
        return what == o.what && name.substr(0, shown) == o.name.substr(0, shown) && number == o.number;
    }
};

std::ostream& operator<<(std::ostream& os, const item& i) {
    return os << int(i.what) << ":" << i.number << ":" << i.name.substr(0, 80);
}

struct list_case {
    const char* name;
    list_separator separator;
    std::string content;
    std::vector<item> items;
};

constexpr list_separator lines = list_separator::line;
constexpr list_separator nuls = list_separator::nul;

item named(const std::string& name, uint64_t number) {
    return {outcome::name, name, number};
}

#ifdef _WIN32
std::string utf16le(const std::u16string& text, bool mark = true) {
    std::string bytes = mark ? "\xFF\xFE" : "";
    for (char16_t c : text) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    return bytes;
}
#endif

std::vector<list_case> list_cases() {
    using namespace std::string_literals;
    const std::string chunk_long(70000, 'n');        // longer than one chunk of the reader
#ifdef _WIN32
    const size_t longest_path = max_name_units;
#else
    const size_t longest_path = max_name_bytes;
#endif
    const std::string longest(longest_path, 'p');  // as long as a path can be
    const std::string too_long(longest_path + 1, 'q');
    std::vector<list_case> cases = {
        {"LF", lines, "a.tif\nb.tif\n", {named("a.tif", 1), named("b.tif", 2)}},
        {"CRLF", lines, "a.tif\r\nb.tif\r\n", {named("a.tif", 1), named("b.tif", 2)}},
        {"empty lines skipped, and counted", lines, "\n\na.tif\n\r\n\nb.tif\n\n",
         {named("a.tif", 3), named("b.tif", 6)}},
        {"last line without a line end", lines, "a.tif\nb.tif", {named("a.tif", 1), named("b.tif", 2)}},
        {"spaces kept", lines, "  a.tif \n\tb c.tif\n", {named("  a.tif ", 1), named("\tb c.tif", 2)}},
        {"a carriage return inside a name kept", lines, "a\rb.tif\n", {named("a\rb.tif", 1)}},
        {"UTF-8 byte-order mark dropped", lines, "\xEF\xBB\xBF" "a.tif\nb.tif\n",
         {named("a.tif", 1), named("b.tif", 2)}},
        {"a mark's bytes later in the list kept", lines, "a.tif\n\xEF\xBB\xBF" "b.tif\n",
         {named("a.tif", 1), named("\xEF\xBB\xBF" "b.tif", 2)}},
        {"names that begin with -", lines, "-f\n-d 72\n-\n", {named("-f", 1), named("-d 72", 2), named("-", 3)}},
        {"wildcards kept", lines, "*.tif\nb?.tif\n", {named("*.tif", 1), named("b?.tif", 2)}},
        {"UTF-8 names", lines, "caf\xC3\xA9.tif\n\xE7\x94\xBB.tif\n",
         {named("caf\xC3\xA9.tif", 1), named("\xE7\x94\xBB.tif", 2)}},
        {"a name longer than a chunk", lines, "a.tif\n" + chunk_long + "\nb.tif\n",
         {named("a.tif", 1), {outcome::too_long, chunk_long, 2}, named("b.tif", 3)}},
        {"the longest path, with CRLF", lines, longest + "\r\n" + longest + "\n",
         {named(longest, 1), named(longest, 2)}},
        {"one byte more than a path", lines, too_long + "\nb.tif\n",
         {{outcome::too_long, too_long, 1}, named("b.tif", 2)}},
        {"a NUL byte in a line", lines, "a.tif\nb.tif\0rest\nc.tif\n"s,
         {named("a.tif", 1), {outcome::has_nul, "b.tif\0rest"s, 2}, named("c.tif", 3)}},
        {"find -print0 read as lines", lines, "a.tif\0b.tif\0"s, {{outcome::has_nul, "a.tif\0b.tif\0"s, 1}}},
        {"a NUL alone on a line", lines, "\0\n"s, {{outcome::has_nul, "\0"s, 1}}},
        {"empty list", lines, "", {}},
        {"only empty lines", lines, "\n\r\n\n", {}},
        {"only a mark", lines, "\xEF\xBB\xBF", {}},
        {"-0", nuls, "a.tif\0b.tif\0"s, {named("a.tif", 1), named("b.tif", 2)}},
        {"-0: LF, CR and CRLF are part of names", nuls, "a\nb.tif\0c.tif\r\0\r\n\0"s,
         {named("a\nb.tif", 1), named("c.tif\r", 2), named("\r\n", 3)}},
        {"-0: empty names skipped, and counted", nuls, "\0\0a.tif\0\0"s, {named("a.tif", 3)}},
        {"-0: the last name without its NUL", nuls, "a.tif\0b.tif"s, {named("a.tif", 1), named("b.tif", 2)}},
#ifdef _WIN32
        {"-0: a mark dropped", nuls, "\xEF\xBB\xBF" "a.tif\0"s, {named("a.tif", 1)}},
#else
        // Names are bytes here, and a name may begin with the mark's.
        {"-0: a mark's bytes are part of the name", nuls, "\xEF\xBB\xBF" "a.tif\0"s,
         {named("\xEF\xBB\xBF" "a.tif", 1)}},
#endif

        {"-0: a name as long as a path", nuls, longest + "\0"s + too_long + "\0x\0"s,
         {named(longest, 1), {outcome::too_long, too_long, 2}, named("x", 3)}},
        {"-0: a CR counts towards the length", nuls, longest + "\r\0"s,
         {{outcome::too_long, longest, 1}}},
    };
#ifdef _WIN32
    // PowerShell's Out-File and > write UTF-16LE with its mark.
    cases.push_back({"UTF-16LE", lines, utf16le(u"a.tif\r\ncaf\u00e9.tif\r\n\r\n\u0441\u043a.tif"),
                     {named("a.tif", 1), named("caf\xC3\xA9.tif", 2), named("\xD1\x81\xD0\xBA.tif", 4)}});
    cases.push_back({"UTF-16LE with -0", nuls, utf16le(u"a\r\n.tif"s + u'\0' + u"\u00e9.tif"s + u'\0'),
                     {named("a\r\n.tif", 1), named("\xC3\xA9.tif", 2)}});
    cases.push_back({"UTF-16LE with a NUL unit in a line", lines, utf16le(u"a"s + u'\0' + u"b\n"s),
                     {{outcome::has_nul, "a\0b"s, 1}}});
    // Without its mark, every name would be cut after its first letter; read as bytes, each
    // line holds NUL bytes, the one after the line feed included.
    cases.push_back({"UTF-16LE without its mark", lines, utf16le(u"scan.tif\n", false),
                     {{outcome::has_nul, "s\0c\0a\0n\0.\0t\0i\0f\0"s, 1}, {outcome::has_nul, "\0"s, 2}}});
    // An unpaired surrogate, which NTFS allows in a name, comes out as WTF-8.
    cases.push_back({"UTF-16LE unpaired surrogate", lines, utf16le(u"\xD800.tif\n"),
                     {named("\xED\xA0\x80.tif", 1)}});
    // dir /b > list.txt writes the console's code page; with no console, the OEM one. In 437
    // and 850, 0x82 is e with an acute accent; in 866 it is the Cyrillic capital VE.
    const UINT cp = GetConsoleOutputCP() != 0 ? GetConsoleOutputCP() : GetOEMCP();
    cases.push_back({"console code page", lines, "caf\x82.tif\n",
                     {named(cp == 866 ? "caf\xD0\x92.tif" : "caf\xC3\xA9.tif", 1)}});
#else
    cases.push_back({"bytes that are not UTF-8 kept", lines, "caf\xE9.tif\n", {named("caf\xE9.tif", 1)}});
    cases.push_back({"the first of a mark's bytes, then a name", lines, "\xEF" "a\n", {named("\xEF" "a", 1)}});
#endif
    return cases;
}

std::vector<item> read_all(name_list& list, outcome& last) {
    std::vector<item> items;
    list_entry entry;
    while ((last = next_name(list, entry)) != outcome::end && last != outcome::failed)
        items.push_back({last, entry.name, entry.number});
    return items;
}

TEST(name_list_test, table_read_from_a_file) {
    const scratch_dir dir;
    const std::string path = dir.file("list.txt");
    for (const list_case& c : list_cases()) {
        SCOPED_TRACE(c.name);
        write_file(path, bytes(c.content.begin(), c.content.end()));
        name_list list{};
        ASSERT_TRUE(open_name_list(path.c_str(), c.separator, list));
        outcome last;
        EXPECT_EQ(read_all(list, last), c.items);
        close_name_list(list);
        EXPECT_EQ(last, outcome::end);
    }
}

// A pipe hands the bytes over in pieces of any size: a mark, a CRLF, a UTF-16 unit may be
// split over two reads.
struct trickle {
    const std::string* content;
    size_t at;
    size_t piece;
};

long read_trickle(void* context, char* buf, size_t n) {
    trickle& t = *static_cast<trickle*>(context);
    const size_t k = std::min({n, t.piece, t.content->size() - t.at});
    std::memcpy(buf, t.content->data() + t.at, k);
    t.at += k;
    return long(k);
}

TEST(name_list_test, table_read_in_small_pieces) {
    for (const list_case& c : list_cases()) {
        if (c.content.size() > 20000) continue;  // a byte a read: the long cases take too long
        for (const size_t piece : {size_t{1}, size_t{2}, size_t{3}, size_t{7}}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
#ifdef _WIN32
            // The code-page case depends on what the file's open says of the console.
            if (std::string(c.name) == "console code page") continue;
#endif
            trickle t{&c.content, 0, piece};
            name_list list{};
            start_name_list(read_trickle, &t, c.separator, list);
            outcome last;
            EXPECT_EQ(read_all(list, last), c.items);
            EXPECT_EQ(last, outcome::end);
        }
    }
}

// A producer that waits for the answer to its first name before it writes the next must get
// it: a short first line is not held back while the reader looks for a mark.
struct one_line_a_read {
    std::vector<std::string> lines;
    size_t reads;
};

long read_one_line(void* context, char* buf, size_t n) {
    one_line_a_read& s = *static_cast<one_line_a_read*>(context);
    if (s.reads >= s.lines.size()) return 0;
    const std::string& line = s.lines[s.reads++];
    const size_t k = std::min(n, line.size());
    std::memcpy(buf, line.data(), k);
    return long(k);
}

TEST(name_list_test, the_first_name_is_not_held_back) {
    for (const list_separator separator : {lines, nuls}) {
        one_line_a_read source{{separator == lines ? "a\n" : std::string("a\0", 2), "bb\n"}, 0};
        name_list list{};
        start_name_list(read_one_line, &source, separator, list);
        list_entry entry;
        ASSERT_EQ(next_name(list, entry), outcome::name);
        EXPECT_EQ(entry.name, "a");
        EXPECT_EQ(source.reads, 1u);
    }
}

TEST(name_list_test, a_list_that_cannot_be_read) {
    const scratch_dir dir;
    name_list list{};
    EXPECT_FALSE(open_name_list(dir.file("missing.txt").c_str(), lines, list));
#ifndef _WIN32
    // A folder opens, and its first read fails.
    ASSERT_TRUE(open_name_list(dir.path.c_str(), lines, list));
    list_entry entry;
    EXPECT_EQ(next_name(list, entry), outcome::failed);
    close_name_list(list);
#endif
}

}  // namespace
