// xmp_packet_test.cpp - the tiff: properties of an XMP packet, checked on whole packets.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tiff/xmp_packet.h"

namespace {

// Plans the change of resolution values inside XMP packets and compares the result byte for byte
// with a packet written out in full. Each row of xmp_cases is put together mostly from head,
// descriptions, tail, padding and trailer; plan_for hands it to plan_xmp_packet, and patched
// applies the patches that come back. A packet may not change its length, so what the values gain
// the padding loses. Planning a packet again after it was set must yield no patches. The rows
// serve a second time cut at every length, where the reader must cope with each prefix.
const char head[] =
    "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n";
// No newline at its end: the padding is all the whitespace before the trailer.
const char tail[] = "</rdf:RDF>\n</x:xmpmeta>";
// The w says that the packet may be changed in place; rows with an r here, or with a property to
// set and no trailer, expect a refusal.
const char writable[] = "<?xpacket end='w'?>";
// The prefix is only a name for this address: some rows bind t or the default namespace to it and
// still expect a change, others bind tiff elsewhere and expect none.
const std::string binding = "xmlns:tiff='http://ns.adobe.com/tiff/1.0/'";

// Where the first rdf:Description of a packet begins.
const std::string description_at = std::to_string(std::strlen(head));

// A packet as TIFF writers store it: the descriptions, the padding, the trailer.
std::string xmp(const std::string& descriptions, const std::string& padding,
                const std::string& trailer = writable) {
    // The two packets of a row come out equally long because their paddings differ by what their
    // values differ: 72/1 to 300/1 twice is two bytes more, so ten spaces become eight.
    return head + descriptions + tail + padding + trailer;
}

std::string spaces(size_t n) { return std::string(n, ' '); }

// A packet of ASCII text in UTF-16, each byte widened and the UTF-8 mark of begin='...' as
// the one unit U+FEFF, with the packet's leading mark when asked for.
std::string utf16(const std::string& text, bool big_endian, bool with_mark) {
    const std::string mark = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    std::string out = with_mark ? mark : "";
    for (size_t i = 0; i < text.size(); ++i) {
        // compare stops at the end of text, so the last bytes need no bound of their own.
        if (text.compare(i, 3, "\xEF\xBB\xBF") == 0) {
            out += mark;
            // Together with the loop's own step this passes the three bytes of the UTF-8 mark,
            // which became one two-byte unit.
            i += 2;
        } else if (big_endian) {
            // The NUL is built by count, as the literal "\0" would add nothing to a string.
            out += std::string(1, '\0') + text[i];
        } else {
            out += std::string(1, text[i]) + '\0';
        }
    }
    return out;
}

// inside goes into the start tag, so it can hold attributes only; the tag closes itself and has no
// room for child elements.
std::string described(const std::string& inside) {
    return "<rdf:Description rdf:about='' " + binding + "\n " + inside + "/>\n";
}

// The values go between single quotes unescaped, so a single quote in one would end it early.
std::string as_attributes(const std::string& x, const std::string& y, const std::string& unit) {
    return described("tiff:XResolution='" + x + "' tiff:YResolution='" + y +
                     "'\n tiff:ResolutionUnit='" + unit + "'");
}

// The binding stands on the parent, so the three children are recognised only if the namespace is
// carried down to them.
std::string as_elements(const std::string& x, const std::string& y, const std::string& unit) {
    return "<rdf:Description rdf:about='' " + binding + ">\n"
           " <tiff:XResolution>" + x + "</tiff:XResolution>\n"
           " <tiff:YResolution>" + y + "</tiff:YResolution>\n"
           " <tiff:ResolutionUnit>" + unit + "</tiff:ResolutionUnit>\n"
           "</rdf:Description>\n";
}

struct xmp_case {
    const char* name;
    std::string packet;
    // Dots per inch, which is why a unit that is set becomes 2, TIFF's code for inch, even where
    // the packet held 3 for centimetre.
    int32_t resolution;
    std::string expected;  // the whole packet once patched; the packet itself after a problem
    // Compared as a whole, so the wording, the byte offset and the choice between byte and bytes
    // are all held fixed. It is empty when planning succeeds, even if there was nothing to set.
    std::string problem;
    bool holds_resolution;  // false whenever there is a problem: nothing is found then
    // X:Y:unit as the packet holds them, - for one it lacks; kept through a problem once the
    // markup is read.
    std::string current;
};

// A name ending in _set is the same text after the change to 300 per inch. A text that must stay
// as it is has no such partner and is given as both packet and expected.
std::vector<xmp_case> xmp_cases() {
    // Each of X and Y grows from four bytes to five while the unit keeps its one byte, so setting
    // all three needs two bytes of padding.
    const std::string old_values = as_attributes("72/1", "72/1", "3");
    const std::string new_values = as_attributes("300/1", "300/1", "2");
    const std::string t_values =
        "<rdf:Description rdf:about='' xmlns:t='http://ns.adobe.com/tiff/1.0/'\n"
        " t:XResolution='72/1' t:YResolution='72/1' t:ResolutionUnit='3'/>\n";
    const std::string t_set =
        "<rdf:Description rdf:about='' xmlns:t='http://ns.adobe.com/tiff/1.0/'\n"
        " t:XResolution='300/1' t:YResolution='300/1' t:ResolutionUnit='2'/>\n";
    // The unit lives in a second description under another prefix, so the values have to be
    // gathered across elements and in both forms before the padding is counted.
    const std::string mixed =
        "<rdf:Description rdf:about='' " + binding + " tiff:XResolution='72/1'>\n"
        " <tiff:YResolution>72/1</tiff:YResolution>\n"
        "</rdf:Description>\n"
        "<rdf:Description rdf:about='' xmlns:t='http://ns.adobe.com/tiff/1.0/'>\n"
        " <t:ResolutionUnit>3</t:ResolutionUnit>\n"
        "</rdf:Description>\n";
    const std::string mixed_set =
        "<rdf:Description rdf:about='' " + binding + " tiff:XResolution='300/1'>\n"
        " <tiff:YResolution>300/1</tiff:YResolution>\n"
        "</rdf:Description>\n"
        "<rdf:Description rdf:about='' xmlns:t='http://ns.adobe.com/tiff/1.0/'>\n"
        " <t:ResolutionUnit>2</t:ResolutionUnit>\n"
        "</rdf:Description>\n";
    // The unit is missing here and stays missing: values the packet already has are replaced, none
    // is added.
    const std::string double_quoted =
        "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"\n"
        " tiff:XResolution=\"72/1\" tiff:YResolution =\n\"72/1\"/>\n";
    // The quotes, the space before = and the line break after it stay, since the new value takes
    // the place of just the text between the quotes.
    const std::string double_quoted_set =
        "<rdf:Description rdf:about=\"\" xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\"\n"
        " tiff:XResolution=\"300/1\" tiff:YResolution =\n\"300/1\"/>\n";
    // One value alone grows by one byte, the smallest growth that needs padding.
    const std::string x_only = described("tiff:XResolution='72/1'");
    // Going from 3 to 2 keeps the length, yet the change still needs a writable trailer. It leaves
    // holds_resolution false, as a unit without X or Y is no resolution.
    const std::string unit_only = described("tiff:ResolutionUnit='3'");
    // These are in the right namespace but have nothing to do with resolution, so nothing is to be
    // set and even the lack of a trailer is no problem.
    const std::string no_property = described("tiff:Make='scanner' tiff:ImageWidth='16'");
    // Each look-alike would be set, and change the packet, if it were taken for a property.
    const std::string look_alikes =
        "<rdf:Description rdf:about='' " + binding + "\n"
        " xmlns:u='http://ns.adobe.com/tiff/1.0/extra' u:XResolution='72/1'\n"
        " tiff:XResolutionX='72/1' xtiff:XResolution='72/1' tiff:xresolution='72/1'\n"
        " dc:note='tiff:XResolution=\"72/1\"' dc:other=\"> tiff:XResolution='72/1'\"\n"
        " tiff:YResolution='72/1'>\n"
        " <tiff:XResolutionX>72/1</tiff:XResolutionX>\n"
        " <!-- tiff:XResolution='72/1' <tiff:XResolution>72/1</tiff:XResolution> -->\n"
        " <dc:x><![CDATA[<tiff:XResolution>72/1</tiff:XResolution>]]></dc:x>\n"
        " <?tiff:XResolution 72/1?><?tool tiff:XResolution='72/1'?>\n"
        "</rdf:Description>\n";
    // YResolution is the one difference, so the packet gives up one byte of padding, and X is
    // reported as lacking.
    const std::string look_alikes_set =
        "<rdf:Description rdf:about='' " + binding + "\n"
        " xmlns:u='http://ns.adobe.com/tiff/1.0/extra' u:XResolution='72/1'\n"
        " tiff:XResolutionX='72/1' xtiff:XResolution='72/1' tiff:xresolution='72/1'\n"
        " dc:note='tiff:XResolution=\"72/1\"' dc:other=\"> tiff:XResolution='72/1'\"\n"
        " tiff:YResolution='300/1'>\n"
        " <tiff:XResolutionX>72/1</tiff:XResolutionX>\n"
        " <!-- tiff:XResolution='72/1' <tiff:XResolution>72/1</tiff:XResolution> -->\n"
        " <dc:x><![CDATA[<tiff:XResolution>72/1</tiff:XResolution>]]></dc:x>\n"
        " <?tiff:XResolution 72/1?><?tool tiff:XResolution='72/1'?>\n"
        "</rdf:Description>\n";
    // With tiff bound to a different address these are foreign properties: they are neither set
    // nor reported, and the row passes with no padding at all.
    const std::string other_namespace =
        "<rdf:Description rdf:about='' xmlns:tiff='http://example.com/'\n"
        " tiff:XResolution='72/1' tiff:ResolutionUnit='3'>\n"
        " <tiff:YResolution>72/1</tiff:YResolution>\n"
        "</rdf:Description>\n";
    // A binding holds inside the element that makes it, and the innermost one decides.
    const std::string scopes =
        "<rdf:Description rdf:about='' tiff:XResolution='72/1'/>\n"
        "<rdf:Description rdf:about='' xmlns:tiff='http://example.com/' tiff:XResolution='72/1'/>\n"
        "<rdf:Description rdf:about='' tiff:ResolutionUnit='3' " + binding + ">\n"
        " <dc:x xmlns:tiff='http://example.com/' tiff:XResolution='72/1'>\n"
        "  <tiff:YResolution>72/1</tiff:YResolution>\n"
        " </dc:x>\n"
        " <dc:y xmlns:tiff='http://example.com/'/>\n"
        " <tiff:YResolution>72/1</tiff:YResolution>\n"
        "</rdf:Description>\n"
        "<rdf:Description rdf:about='' tiff:YResolution='72/1'/>\n";
    // Two values change: the unit, whose attribute stands before the binding in the same tag, and
    // the YResolution after dc:x and dc:y, where the outer binding must be in force again. The
    // first and last descriptions are siblings of the one that makes the binding, so it does not
    // reach them.
    const std::string scopes_set =
        "<rdf:Description rdf:about='' tiff:XResolution='72/1'/>\n"
        "<rdf:Description rdf:about='' xmlns:tiff='http://example.com/' tiff:XResolution='72/1'/>\n"
        "<rdf:Description rdf:about='' tiff:ResolutionUnit='2' " + binding + ">\n"
        " <dc:x xmlns:tiff='http://example.com/' tiff:XResolution='72/1'>\n"
        "  <tiff:YResolution>72/1</tiff:YResolution>\n"
        " </dc:x>\n"
        " <dc:y xmlns:tiff='http://example.com/'/>\n"
        " <tiff:YResolution>300/1</tiff:YResolution>\n"
        "</rdf:Description>\n"
        "<rdf:Description rdf:about='' tiff:YResolution='72/1'/>\n";
    // Nothing inside a comment counts as markup, so tiff stays unbound and the attribute is left
    // alone.
    const std::string binding_in_comment =
        "<!-- " + binding + " -->\n"
        "<rdf:Description rdf:about='' tiff:XResolution='72/1'/>\n";
    // All the text between the tags is the value, blanks and the character reference included. X
    // goes from nine bytes to five, Y from eight to five, and the empty unit gains one, which is
    // six bytes less in all, so ten spaces of padding become sixteen.
    const std::string loose_text =
        "<rdf:Description rdf:about='' " + binding + ">\n"
        " <tiff:XResolution >\n  72/1 \n</tiff:XResolution >\n"
        " <tiff:YResolution>&#55;2/1</tiff:YResolution>\n"
        " <tiff:ResolutionUnit></tiff:ResolutionUnit>\n"
        "</rdf:Description>\n";
    // The blank before the > belongs to the tag and not to the text, so it survives in both the
    // start and the end tag.
    const std::string loose_text_set =
        "<rdf:Description rdf:about='' " + binding + ">\n"
        " <tiff:XResolution >300/1</tiff:XResolution >\n"
        " <tiff:YResolution>300/1</tiff:YResolution>\n"
        " <tiff:ResolutionUnit>2</tiff:ResolutionUnit>\n"
        "</rdf:Description>\n";
    // Markup inside the element leaves no single run of text to replace, so the plan stops with a
    // problem and does not reach for the inner 72/1.
    const std::string in_a_list =
        "<rdf:Description rdf:about='' " + binding + ">\n"
        " <tiff:XResolution><rdf:Seq><rdf:li>72/1</rdf:li></rdf:Seq></tiff:XResolution>\n"
        "</rdf:Description>\n";
    // A tag that closes itself has no place for text, unlike the empty pair of tags in loose_text,
    // which is filled.
    const std::string empty_element =
        "<rdf:Description rdf:about='' " + binding + ">\n <tiff:YResolution/>\n</rdf:Description>\n";
    // The end tag's name begins with the right one but goes on, so a comparison of the first
    // characters alone would accept it.
    const std::string wrong_end_tag =
        "<rdf:Description rdf:about='' " + binding + ">\n"
        " <tiff:XResolution>72/1</tiff:XResolutionX>\n"
        "</rdf:Description>\n";
    // The next quote after the missing one is in the trailer's end='w', and the '<' on the way
    // there shows that the tag is broken. The problem gives the tag's first byte, not the place of
    // the quote.
    const std::string unterminated_value = described("tiff:XResolution='72/1");
    // XML allows no '<' in a value; taken as one, it would hide a missing quote.
    const std::string bracket_in_value = described("tiff:XResolution='72/1' dc:x='<'");
    // Neither tail nor trailer follows, so the text runs up to the packet's last byte with no '<'
    // to end it.
    const std::string cut_in_element =
        std::string(head) + "<rdf:Description rdf:about='' " + binding + ">\n <tiff:XResolution>72/1";
    // With no --> after it the comment takes in the tail and the trailer too. The problem gives
    // the byte where it opens, right after head and x_only.
    const std::string cut_in_comment = xmp(x_only + "<!-- a note", spaces(8));
    // "<dc:x>1 " is eight bytes, so the problem points eight past the end of x_only, at the
    // bracket itself and not at the element around it.
    const std::string stray_bracket = xmp(x_only + "<dc:x>1 < 2</dc:x>\n", spaces(8));
    // A default namespace holds for the unprefixed names of elements, from the element that
    // declares it, until a nearer one; an unprefixed attribute is in no namespace.
    const std::string default_on_element =
        "<rdf:Description rdf:about=''>\n"
        " <XResolution xmlns='http://ns.adobe.com/tiff/1.0/'>72/1</XResolution>\n"
        " <YResolution>72/1</YResolution>\n"
        "</rdf:Description>\n";
    // The declaration covers the XResolution that makes it and ends there, so its sibling
    // YResolution stays and one byte of padding is used.
    const std::string default_on_element_set =
        "<rdf:Description rdf:about=''>\n"
        " <XResolution xmlns='http://ns.adobe.com/tiff/1.0/'>300/1</XResolution>\n"
        " <YResolution>72/1</YResolution>\n"
        "</rdf:Description>\n";
    const std::string default_on_ancestor =
        "<rdf:Description rdf:about='' xmlns=\"http://ns.adobe.com/tiff/1.0/\" XResolution='72/1'>\n"
        " <XResolution>72/1</XResolution>\n"
        " <YResolution>72/1</YResolution>\n"
        " <ResolutionUnit>3</ResolutionUnit>\n"
        "</rdf:Description>\n";
    // The XResolution attribute keeps its 72/1 while the child elements are set, so the packet
    // grows by two bytes and not by three.
    const std::string default_on_ancestor_set =
        "<rdf:Description rdf:about='' xmlns=\"http://ns.adobe.com/tiff/1.0/\" XResolution='72/1'>\n"
        " <XResolution>300/1</XResolution>\n"
        " <YResolution>300/1</YResolution>\n"
        " <ResolutionUnit>2</ResolutionUnit>\n"
        "</rdf:Description>\n";
    // Each element but the one YResolution would be set, and change the packet, if the
    // default namespace reached it.
    const std::string default_scopes =
        "<rdf:Description rdf:about='' xmlns='http://ns.adobe.com/tiff/1.0/'>\n"
        " <dc:x xmlns='http://example.com/'><XResolution>72/1</XResolution></dc:x>\n"
        " <dc:y xmlns=''><YResolution>72/1</YResolution></dc:y>\n"
        " <dc:z xmlns='http://example.com/'/>\n"
        " <YResolution>72/1</YResolution>\n"
        " <:XResolution>72/1</:XResolution><XResolutionX>72/1</XResolutionX>\n"
        "</rdf:Description>\n"
        "<rdf:Description rdf:about='' " + binding + ">\n"
        " <XResolution>72/1</XResolution>\n"
        "</rdf:Description>\n"
        "<ResolutionUnit>3</ResolutionUnit>\n";
    // The one change comes after dc:z, whose own default ends with that empty element. The names
    // behind it are near misses: a colon with no prefix before it, a longer name, and plain names
    // outside the element that declares the default.
    const std::string default_scopes_set =
        "<rdf:Description rdf:about='' xmlns='http://ns.adobe.com/tiff/1.0/'>\n"
        " <dc:x xmlns='http://example.com/'><XResolution>72/1</XResolution></dc:x>\n"
        " <dc:y xmlns=''><YResolution>72/1</YResolution></dc:y>\n"
        " <dc:z xmlns='http://example.com/'/>\n"
        " <YResolution>300/1</YResolution>\n"
        " <:XResolution>72/1</:XResolution><XResolutionX>72/1</XResolutionX>\n"
        "</rdf:Description>\n"
        "<rdf:Description rdf:about='' " + binding + ">\n"
        " <XResolution>72/1</XResolution>\n"
        "</rdf:Description>\n"
        "<ResolutionUnit>3</ResolutionUnit>\n";
    // A packet in UTF-16 is refused, whatever it holds; NULs in UTF-8 that stand next to no
    // '<' are no sign of it.
    const std::string utf16_problem = "XMP packet is UTF-16, which tamrik does not set";
    const std::string nul = std::string(1, '\0');
    // One NUL stands inside a value and the other before a line break, which keeps it from
    // touching the '<' of the tail.
    const std::string nuls_in_utf8 = described("tiff:XResolution='72/1' dc:x='a" + nul + "b'") + nul + "\n";
    const std::string nuls_in_utf8_set = described("tiff:XResolution='300/1' dc:x='a" + nul + "b'") + nul + "\n";
    const std::string nul_before_bracket = x_only + nul + "<dc:x/>\n";
    const std::string nul_before_bracket_set = described("tiff:XResolution='300/1'") + nul + "<dc:x/>\n";
    // This is not taken for UTF-16 but for a tag that starts with a NUL, which is malformed. Its
    // '<' is byte 257, as head has 157 bytes and x_only 100.
    const std::string nul_after_bracket = x_only + "<" + nul + "\n";
    // The message for this one says XResolution where prefixed rows say tiff:XResolution, as it
    // gives the name the way the packet writes it.
    const std::string default_empty_element =
        "<rdf:Description rdf:about='' xmlns='http://ns.adobe.com/tiff/1.0/'>\n <XResolution/>\n"
        "</rdf:Description>\n";

    // Padding gives and takes at its end: "\n \t " loses its last two bytes to longer values, and
    // shorter ones add spaces behind what is there. A resolution of -1 becomes 4294967295/1, eight
    // bytes longer for X and for Y, so twenty spaces become four. Values read before a padding or
    // trailer problem are still reported, while malformed markup or a property without a simple
    // value leaves current empty. When a property occurs twice, both are set and the first is
    // reported.
    return {
        {"attributes", xmp(old_values, spaces(10)), 300, xmp(new_values, spaces(8)), "", true, "72/1:72/1:3"},
        {"another prefix", xmp(t_values, spaces(10)), 300, xmp(t_set, spaces(8)), "", true, "72/1:72/1:3"},
        {"elements", xmp(as_elements("72/1", "72/1", "3"), spaces(10)), 300,
         xmp(as_elements("300/1", "300/1", "2"), spaces(8)), "", true, "72/1:72/1:3"},
        {"attributes, elements and two prefixes", xmp(mixed, spaces(10)), 300,
         xmp(mixed_set, spaces(8)), "", true, "72/1:72/1:3"},
        {"double quotes and spaces around =", xmp(double_quoted, spaces(10), "<?xpacket end=\"w\"?>"),
         300, xmp(double_quoted_set, spaces(8), "<?xpacket end=\"w\"?>"), "", true, "72/1:72/1:-"},
        {"text of an element replaced whole", xmp(loose_text, spaces(10)), 300,
         xmp(loose_text_set, spaces(16)), "", true, "\n  72/1 \n:&#55;2/1:"},
        {"growing takes the end of the padding", xmp(as_attributes("72/1", "72/1", "2"), "\n \t "),
         300, xmp(as_attributes("300/1", "300/1", "2"), "\n "), "", true, "72/1:72/1:2"},
        {"shrinking adds spaces at the end of the padding",
         xmp(as_attributes("7200/100", "7200/100", "2"), " \n"), 300,
         xmp(as_attributes("300/1", "300/1", "2"), " \n" + spaces(6)), "", true, "7200/100:7200/100:2"},
        {"shrinking with no padding", xmp(as_attributes("7200/100", "72/1", "2"), ""), 300,
         xmp(as_attributes("300/1", "300/1", "2"), spaces(2)), "", true, "7200/100:72/1:2"},
        {"exactly enough padding", xmp(old_values, "\n\n"), 300, xmp(new_values, ""), "", true, "72/1:72/1:3"},
        {"one byte too few", xmp(old_values, "\n"), 300, xmp(old_values, "\n"),
         "XMP packet has 1 byte of padding, 2 are needed", false, "72/1:72/1:3"},
        {"no padding", xmp(x_only, ""), 300, xmp(x_only, ""),
         "XMP packet has 0 bytes of padding, 1 is needed", false, "72/1:-:-"},
        {"the same length", xmp(old_values, ""), 10, xmp(as_attributes("10/1", "10/1", "2"), ""), "",
         true, "72/1:72/1:3"},
        // A negative resolution is its 32-bit pattern, as the TIFF rational reads.
        {"the longest value", xmp(old_values, spaces(20)), -1,
         xmp(as_attributes("4294967295/1", "4294967295/1", "2"), spaces(4)), "", true, "72/1:72/1:3"},
        {"only ResolutionUnit", xmp(unit_only, spaces(4)), 300,
         xmp(described("tiff:ResolutionUnit='2'"), spaces(4)), "", false, "-:-:3"},
        {"already set", xmp(new_values, spaces(4)), 300, xmp(new_values, spaces(4)), "", true, "300/1:300/1:2"},
        // The texts go to the report as they are; escaping them is the caller's.
        {"colons, tabs and control bytes", xmp(as_attributes("72:1", "7\t2/1", "\x01"), spaces(4)), 300,
         xmp(new_values, spaces(3)), "", true, "72:1:7\t2/1:\x01"},
        {"a property twice", xmp(x_only + described("tiff:XResolution='96/1'"), spaces(4)), 300,
         xmp(described("tiff:XResolution='300/1'") + described("tiff:XResolution='300/1'"), spaces(2)), "",
         true, "72/1:-:-"},
        {"bytes after the trailer", xmp(x_only, spaces(4), std::string(writable) + '\0'), 300,
         xmp(described("tiff:XResolution='300/1'"), spaces(3), std::string(writable) + '\0'), "",
         true, "72/1:-:-"},
        {"none of the properties and no trailer", head + no_property + tail, 300,
         head + no_property + tail, "", false, ""},
        {"read-only", xmp(old_values, spaces(10), "<?xpacket end='r'?>"), 300,
         xmp(old_values, spaces(10), "<?xpacket end='r'?>"), "XMP packet is read-only (end='r')", false, "72/1:72/1:3"},
        {"read-only even when already set", xmp(new_values, spaces(4), "<?xpacket end='r'?>"), 300,
         xmp(new_values, spaces(4), "<?xpacket end='r'?>"), "XMP packet is read-only (end='r')", false, "300/1:300/1:2"},
        {"no trailer", head + old_values + tail + spaces(10), 300, head + old_values + tail + spaces(10),
         "XMP packet has no end='w' trailer", false, "72/1:72/1:3"},
        {"only ResolutionUnit and no trailer", head + unit_only + tail, 300, head + unit_only + tail,
         "XMP packet has no end='w' trailer", false, "-:-:3"},
        {"a trailer inside a comment", xmp(x_only + "<!-- <?xpacket end='w'?> -->", spaces(4), ""), 300,
         xmp(x_only + "<!-- <?xpacket end='w'?> -->", spaces(4), ""), "XMP packet has no end='w' trailer",
         false, "72/1:-:-"},
        {"look-alike names", xmp(look_alikes, spaces(4)), 300, xmp(look_alikes_set, spaces(3)), "", true, "-:72/1:-"},
        {"prefix of another namespace", xmp(other_namespace, ""), 300, xmp(other_namespace, ""), "",
         false, ""},
        {"bindings in their elements only", xmp(scopes, spaces(4)), 300, xmp(scopes_set, spaces(3)), "",
         true, "-:72/1:3"},
        {"default namespace on the element", xmp(default_on_element, spaces(4)), 300,
         xmp(default_on_element_set, spaces(3)), "", true, "72/1:-:-"},
        {"default namespace on an ancestor", xmp(default_on_ancestor, spaces(10)), 300,
         xmp(default_on_ancestor_set, spaces(8)), "", true, "72/1:72/1:3"},
        {"default namespace in its elements only", xmp(default_scopes, spaces(4)), 300,
         xmp(default_scopes_set, spaces(3)), "", true, "-:72/1:-"},
        {"default namespace on an empty element", xmp(default_empty_element, spaces(4)), 300,
         xmp(default_empty_element, spaces(4)), "XMP XResolution is not a simple value", false, ""},
        {"UTF-16LE with its mark", utf16(xmp(old_values, spaces(10)), false, true), 300,
         utf16(xmp(old_values, spaces(10)), false, true), utf16_problem, false, ""},
        {"UTF-16BE with its mark", utf16(xmp(old_values, spaces(10)), true, true), 300,
         utf16(xmp(old_values, spaces(10)), true, true), utf16_problem, false, ""},
        {"UTF-16LE without a mark", utf16(xmp(old_values, spaces(10)), false, false), 300,
         utf16(xmp(old_values, spaces(10)), false, false), utf16_problem, false, ""},
        {"UTF-16BE without a mark", utf16(xmp(old_values, spaces(10)), true, false), 300,
         utf16(xmp(old_values, spaces(10)), true, false), utf16_problem, false, ""},
        {"UTF-16 holding none of the properties", utf16(head + no_property + tail, true, false), 300,
         utf16(head + no_property + tail, true, false), utf16_problem, false, ""},
        {"a UTF-16 mark alone", "\xFF\xFE", 300, "\xFF\xFE", utf16_problem, false, ""},
        {"NULs in UTF-8 away from any '<'", xmp(nuls_in_utf8, spaces(4)), 300,
         xmp(nuls_in_utf8_set, spaces(3)), "", true, "72/1:-:-"},
        // One NUL beside a '<' is no UTF-16: a UTF-8 packet whose padding after a NUL is used
        // up shows one, and the run after it must read what this run wrote.
        {"a NUL right before a '<'", xmp(nul_before_bracket, spaces(4)), 300,
         xmp(nul_before_bracket_set, spaces(3)), "", true, "72/1:-:-"},
        {"a NUL before the padding that setting uses up", xmp(x_only, nul + " "), 300,
         xmp(described("tiff:XResolution='300/1'"), nul), "", true, "72/1:-:-"},
        {"a NUL right after a '<'", xmp(nul_after_bracket, spaces(4)), 300,
         xmp(nul_after_bracket, spaces(4)), "XMP packet has a malformed tag at byte 257", false, ""},
        {"binding inside a comment", xmp(binding_in_comment, ""), 300, xmp(binding_in_comment, ""), "",
         false, ""},
        {"element holding a list", xmp(in_a_list, spaces(10)), 300, xmp(in_a_list, spaces(10)),
         "XMP tiff:XResolution is not a simple value", false, ""},
        {"empty element", xmp(empty_element, spaces(10)), 300, xmp(empty_element, spaces(10)),
         "XMP tiff:YResolution is not a simple value", false, ""},
        {"end tag of another name", xmp(wrong_end_tag, spaces(10)), 300, xmp(wrong_end_tag, spaces(10)),
         "XMP tiff:XResolution is not a simple value", false, ""},
        {"element cut short", cut_in_element, 300, cut_in_element, "XMP tiff:XResolution has no end tag",
         false, ""},
        {"unterminated attribute", xmp(unterminated_value, spaces(10)), 300,
         xmp(unterminated_value, spaces(10)), "XMP packet has a malformed tag at byte " + description_at,
         false, ""},
        {"a '<' in a value", xmp(bracket_in_value, spaces(10)), 300, xmp(bracket_in_value, spaces(10)),
         "XMP packet has a malformed tag at byte " + description_at, false, ""},
        {"unterminated comment", cut_in_comment, 300, cut_in_comment,
         "XMP packet has a malformed comment at byte " +
             std::to_string(std::strlen(head) + x_only.size()),
         false, ""},
        {"a '<' in text", stray_bracket, 300, stray_bracket,
         "XMP packet has a malformed tag at byte " +
             std::to_string(std::strlen(head) + x_only.size() + 8),
         false, ""},
    };
}

// The packet with the plan's patches applied, each checked to lie inside it and to start and
// end on a byte that changes.
std::string patched(const std::string& packet, const embedded_plan& plan) {
    // Offsets count from the start of the packet and each patch replaces as many bytes as it
    // brings, so the length holds and no patch moves the place of another.
    std::string out = packet;
    for (const span_patch& p : plan.patches) {
        // The order of the tests matters: an empty patch has no first or last byte to look at, and
        // the subtraction would wrap around for an offset past the end.
        if (p.bytes.empty() || p.offset > out.size() || out.size() - p.offset < p.bytes.size()) {
            ADD_FAILURE() << "patch of " << p.bytes.size() << " bytes at " << p.offset
                          << " outside a packet of " << out.size();
            // ADD_FAILURE only records the failure, so the patch must be skipped here; replace
            // would throw for an offset past the end, or lengthen out.
            continue;
        }
        // The cast puts both sides in char: where char is signed, 0xEF is 239 as a uint8_t but
        // negative as a byte of packet.
        EXPECT_NE(char(p.bytes.front()), packet[p.offset]) << "patch at " << p.offset;
        EXPECT_NE(char(p.bytes.back()), packet[p.offset + p.bytes.size() - 1]) << "patch at " << p.offset;
        out.replace(p.offset, p.bytes.size(), std::string(p.bytes.begin(), p.bytes.end()));
    }
    return out;
}

// The values as the table writes them: X:Y:unit, - for one the packet lacks.
std::string joined(const held_values& values) {
    // An empty list gives an empty text and not -:-:-, so the table can tell a packet with nothing
    // reported from one that lacks single values.
    std::string text;
    for (const std::optional<std::string>& v : values) text += (text.empty() ? "" : ":") + v.value_or("-");
    return text;
}

// A heap copy of exactly the packet's bytes, so that AddressSanitizer sees a read past them.
embedded_plan plan_for(const std::string& packet, int32_t resolution) {
    // A std::string keeps a NUL behind its last character, so a read one byte too far in packet
    // itself could go unnoticed.
    const std::vector<uint8_t> bytes(packet.begin(), packet.end());
    // The vector is gone by the time the plan is used, so the plan must own its patch bytes and
    // texts and not point into the packet.
    return plan_xmp_packet(bytes.data(), bytes.size(), per_inch(resolution));
}

TEST(xmp_packet_test, sets_the_properties_in_place) {
    for (const xmp_case& c : xmp_cases()) {
        SCOPED_TRACE(c.name);
        const embedded_plan plan = plan_for(c.packet, c.resolution);
        EXPECT_EQ(plan.problem, c.problem);
        EXPECT_EQ(plan.holds_resolution, c.holds_resolution);
        EXPECT_EQ(joined(plan.current), c.current);
        // A row without a change must bring no patch at all; comparing the texts alone would let
        // through one that writes the bytes already there.
        if (!plan.problem.empty() || c.expected == c.packet) {
            EXPECT_TRUE(plan.patches.empty());
        }
        EXPECT_EQ(patched(c.packet, plan), c.expected);
        // A packet once set holds the values exactly.
        if (c.problem.empty()) {
            // This plans from the row's own text and not from the patched one, so a mismatch above
            // does not carry over into this check.
            const embedded_plan again = plan_for(c.expected, c.resolution);
            EXPECT_EQ(again.problem, "");
            EXPECT_TRUE(again.patches.empty());
        }
    }
}

// The report separates the values with ':' and shows one the packet lacks as '-': they must
// come apart, so that a value holding a colon, or a lone '-', is not taken for two or none.
TEST(xmp_packet_test, hands_each_value_apart) {
    // joined would turn these values into 72:1:-:-, where the stored - and the missing unit look
    // alike, so the list itself is compared.
    const embedded_plan plan = plan_for(xmp(described("tiff:XResolution='72:1' tiff:YResolution='-'"), spaces(10)), 300);
    EXPECT_EQ(plan.problem, "");
    EXPECT_EQ(plan.current, (held_values{"72:1", "-", std::nullopt}));
}

// A cut may fall inside a tag, a value, a comment or the trailer, and has to end in a problem or
// in a plan that fits the shorter packet.
TEST(xmp_packet_test, a_packet_cut_anywhere_is_read_within_its_bytes) {
    for (const xmp_case& c : xmp_cases()) {
        SCOPED_TRACE(c.name);
        // Both ends count: at 0 the vector may hand over a null pointer with its zero length, and
        // at the full size the row's whole packet is planned.
        for (size_t size = 0; size <= c.packet.size(); ++size) {
            SCOPED_TRACE(size);
            const std::string cut = c.packet.substr(0, size);
            const embedded_plan plan = plan_for(cut, c.resolution);
            if (!plan.problem.empty()) {
                EXPECT_TRUE(plan.patches.empty());
            }
            // There is no expected text for a cut packet, so the bounds checks inside patched are
            // what hold the patches to the shorter length.
            const std::string set = patched(cut, plan);
            // Without patches set equals cut, and planning again would only repeat the same call.
            if (plan.problem.empty() && !plan.patches.empty()) {
                const embedded_plan again = plan_for(set, c.resolution);
                EXPECT_EQ(again.problem, "");
                EXPECT_TRUE(again.patches.empty());
            }
        }
    }
}

}  // namespace
