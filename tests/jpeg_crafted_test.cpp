// jpeg_crafted_test.cpp - what -a does with JPEGs built to strain its walk and its readers:
// a block of many pieces, segments at the edges of the file, many tiny segments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "jpeg/jpeg_rewrite.h"
#include "jpeg_builder.h"
#include "rewrite_properties.h"
#include "run_program.h"
#include "test_files.h"

namespace {

constexpr int32_t n = 300;

rewrite_plan plan_of(const bytes& file, int32_t resolution = n) {
    return decide_jpeg_rewrite(memory_source(file), per_inch(resolution));
}

// Photoshop's block as consecutive APP13 segments of piece bytes each.
std::vector<bytes> pieces_of(const bytes& block, size_t piece) {
    std::vector<bytes> segments;
    for (size_t at = 0; at < block.size(); at += piece)
        segments.push_back(jpeg_segment_of(
            app13, photoshop_data(bytes(block.begin() + long(at), block.begin() + long(std::min(at + piece, block.size()))))));
    return segments;
}

bytes repeated(const bytes& one, size_t times) {
    bytes all;
    for (size_t i = 0; i < times; ++i) all.insert(all.end(), one.begin(), one.end());
    return all;
}

// Every ResolutionInfo of a block is set, each in every piece it lies over, however the
// pieces cut it: a byte apiece, or a length that cuts each record at another place.
TEST(jpeg_crafted_test, a_block_of_many_records_over_many_pieces) {
    for (size_t piece : {1, 5, 27}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece) + " bytes");
        const bytes before = make_jpeg(pieces_of(repeated(resolution_info(72, 72), 40), piece));
        const bytes after = make_jpeg(pieces_of(repeated(resolution_info(n, n), 40), piece));
        const rewrite_plan plan = plan_of(before);
        ASSERT_EQ(plan.result, rewrite_result::ok) << plan.problem;
        EXPECT_EQ(apply_patches(before, plan.patches), after);
        EXPECT_EQ(every_copy_breach(before, plan, n), "");
    }
}

// An extended packet of thousands of prefixes bound to the tiff namespace, in parts: the
// file is refused where a resolution property stands under one of them, wherever it lies,
// and set where the only such name stands under a prefix bound to another namespace, or
// is cut by a longer name.
TEST(jpeg_crafted_test, extended_xmp_of_many_prefixes) {
    std::string declarations;
    for (int i = 0; i < 3000; ++i)
        declarations += "xmlns:p" + std::to_string(i) + "='http://ns.adobe.com/tiff/1.0/' xmlns:q" + std::to_string(i) +
                        "='http://ns.adobe.com/exif/1.0/' ";
    const struct {
        const char* name;
        std::string property;
        rewrite_result result;
    } cases[] = {
        {"under the last prefix bound", "<p2999:YResolution>72/1</p2999:YResolution>", rewrite_result::damaged},
        {"under the first prefix bound", "<p0:ResolutionUnit>2</p0:ResolutionUnit>", rewrite_result::damaged},
        {"under a prefix of another namespace", "<q17:XResolution>72/1</q17:XResolution>", rewrite_result::ok},
        {"under a prefix that only ends like one bound", "<xp17:XResolution>72/1</xp17:XResolution>", rewrite_result::ok},
        {"a longer name", "<p5:XResolutions>72/1</p5:XResolutions>", rewrite_result::ok},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string whole = "<x:xmpmeta><rdf:Description " + declarations + ">" + c.property + "</rdf:Description></x:xmpmeta>";
        std::vector<bytes> segments = {jpeg_segment_of(app0, jfif_data(1, 72, 72))};
        const size_t part = 60000;
        for (size_t at = 0; at < whole.size(); at += part)
            segments.push_back(
                jpeg_segment_of(app1, extended_xmp_data(whole.substr(at, part), uint32_t(whole.size()), uint32_t(at))));
        const bytes before = make_jpeg(segments);
        const rewrite_plan plan = plan_of(before);
        EXPECT_EQ(plan.result, c.result) << plan.problem;
        EXPECT_EQ(every_copy_breach(before, plan, n), "");
    }
}

// One part of an extended packet named by another digest: its 32 hex digits all digit.
bytes extended_part(const std::string& part, uint32_t full_size, uint32_t offset, char digit) {
    bytes data = extended_xmp_data(part, full_size, offset);
    const size_t digest_at = std::strlen("http://ns.adobe.com/xmp/extension/") + 1;
    std::fill(data.begin() + long(digest_at), data.begin() + long(digest_at + 32), uint8_t(digit));
    return data;
}

// Two extended packets whose parts come interleaved: each is read whole in the order of its
// own offsets, so a property cut between the parts of one is found however the other's parts
// lie between them.
TEST(jpeg_crafted_test, extended_xmp_of_two_packets_interleaved) {
    const std::string with =
        "<x:xmpmeta xmlns:t='http://ns.adobe.com/tiff/1.0/'><rdf:Description "
        "t:XResolution='72/1'/></x:xmpmeta>";
    const std::string without =
        "<x:xmpmeta xmlns:d='http://purl.org/dc/elements/1.1/'><rdf:Description>"
        "<d:title>Scan</d:title></rdf:Description></x:xmpmeta>";
    const size_t cut = with.find("XResol") + 3;
    const uint32_t with_size = uint32_t(with.size());
    const uint32_t without_size = uint32_t(without.size());
    const std::vector<std::vector<bytes>> orders = {
        {extended_part(with.substr(0, cut), with_size, 0, 'A'), extended_part(without.substr(0, 20), without_size, 0, 'B'),
         extended_part(with.substr(cut), with_size, uint32_t(cut), 'A'),
         extended_part(without.substr(20), without_size, 20, 'B')},
        {extended_part(without.substr(20), without_size, 20, 'B'), extended_part(with.substr(cut), with_size, uint32_t(cut), 'A'),
         extended_part(without.substr(0, 20), without_size, 0, 'B'), extended_part(with.substr(0, cut), with_size, 0, 'A')},
    };
    for (const std::vector<bytes>& parts : orders) {
        std::vector<bytes> segments = {jpeg_segment_of(app0, jfif_data(1, 72, 72))};
        for (const bytes& part : parts) segments.push_back(jpeg_segment_of(app1, part));
        const rewrite_plan plan = plan_of(make_jpeg(segments));
        EXPECT_EQ(plan.result, rewrite_result::damaged);
        EXPECT_NE(plan.problem.find("it holds a tiff: resolution property"), std::string::npos) << plan.problem;
    }
}

}  // namespace

namespace {

// More segments of copies than any real file holds refuse the file, with no write planned:
// the patches of millions of JFIF segments would take more memory than the file.
TEST(jpeg_crafted_test, more_segments_of_copies_than_tamrik_reads) {
    const bytes jfif = jpeg_segment_of(app0, jfif_data(1, 72, 72));
    const rewrite_plan plan = plan_of(make_jpeg({repeated(jfif, 65537)}));
    EXPECT_EQ(plan.result, rewrite_result::damaged);
    EXPECT_TRUE(plan.patches.empty());
    EXPECT_NE(plan.problem.find("segment at offset 1179650 is one more than the 65536"), std::string::npos)
        << plan.problem;
    EXPECT_EQ(plan_of(make_jpeg({repeated(jfif, 65536)})).result, rewrite_result::ok);
}

#ifndef _WIN32
// Segments that hold no copy cost the walk no memory: 2,000,000 empty ones before the scan
// are passed over under an address space of 64 MiB, where keeping a record of each took twice
// that.
TEST(jpeg_crafted_test, millions_of_empty_segments_in_little_memory) {
    const scratch_dir dir;
    const std::string photo = dir.file("photo.jpg");
    const bytes before = make_jpeg({jpeg_segment_of(app0, jfif_data(1, 72, 72)), repeated({0xFF, app1, 0, 2}, 2000000)});
    // A build that maps more than the limit before it starts (a sanitizer's shadow memory)
    // cannot run under it at all.
    const std::string control = dir.file("control.jpg");
    write_file(control, make_jpeg({jpeg_segment_of(app0, jfif_data(1, 72, 72))}));
    const run_result small = run_tamrik({"-a", "-f", control}, "prlimit --as=67108864");
    if (small.status != 0) GTEST_SKIP() << "the program cannot run under the limit: " << small.err;
    write_file(photo, before);
    const run_result r = run_tamrik({"-a", "-f", photo}, "prlimit --as=67108864");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(photo),
              make_jpeg({jpeg_segment_of(app0, jfif_data(1, n, n)), repeated({0xFF, app1, 0, 2}, 2000000)}));
}
#endif

}  // namespace
