// wtf8_test.cpp - every UTF-16 string survives the tool's 8-bit form, unit for unit.
#include <gtest/gtest.h>

#include <string>

#include "platform/wtf8.h"

namespace {

// Converts each row's UTF-16 to 8-bit text and back, so that both directions are held to the same
// table. An unpaired surrogate takes the three bytes its code would have as an ordinary character,
// D800 giving ED A0 80, while a proper pair becomes one four-byte sequence. Bytes that fit neither
// form go one way only, to U+FFFD.
struct wtf8_case {
    const char* name;
    std::u16string utf16;
    std::string wtf8;
};

const wtf8_case wtf8_cases[] = {
    {"ASCII", u"scan.tif", "scan.tif"},
    {"two and three bytes", u"caf\u00e9 \u20ac", "caf\xc3\xa9 \xe2\x82\xac"},
    {"a pair: four bytes", u"\U0001F4F7", "\xf0\x9f\x93\xb7"},
    {"a lone high surrogate", std::u16string(1, char16_t(0xD800)) + u".tif", "\xed\xa0\x80.tif"},
    {"a lone low surrogate", std::u16string(1, char16_t(0xDFFF)), "\xed\xbf\xbf"},
    {"low before high is two lone ones", std::u16string{char16_t(0xDC00), char16_t(0xD800)},
     "\xed\xb0\x80\xed\xa0\x80"},
    {"U+FFFD itself", u"\uFFFD", "\xef\xbf\xbd"},
    {"empty", u"", ""},
};

TEST(wtf8_test, round_trip) {
    for (const wtf8_case& c : wtf8_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(wtf8_from_utf16(c.utf16), c.wtf8);
        EXPECT_EQ(utf16_from_wtf8(c.wtf8), c.utf16);
    }
    // The surrogate and U+FFFD stay apart: they name different files.
    EXPECT_NE(wtf8_from_utf16(std::u16string(1, char16_t(0xD800))), wtf8_from_utf16(u"\uFFFD"));
}

// Each bad byte gives a U+FFFD of its own, so the four bytes past the range give four.
TEST(wtf8_test, bytes_that_are_not_utf8_become_replacement_characters) {
    // The literal is split because a b right after \xff would be read as part of the hex escape.
    EXPECT_EQ(utf16_from_wtf8("a\xff" "b"), u"a\uFFFDb");
    EXPECT_EQ(utf16_from_wtf8("\xc3"), u"\uFFFD");               // cut short
    EXPECT_EQ(utf16_from_wtf8("\xc0\xaf"), u"\uFFFD\uFFFD");     // an overlong '/'
    EXPECT_EQ(utf16_from_wtf8("\xf4\x90\x80\x80"), u"\uFFFD\uFFFD\uFFFD\uFFFD");  // past U+10FFFF
}

}  // namespace
