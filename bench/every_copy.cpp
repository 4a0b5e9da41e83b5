// every_copy.cpp - measures -a: against a run without it on the same file, on 100,000 strips
// against one, on 100 pages, and next to exiftool setting the same copies of a Photoshop-made
// file.
#include "every_copy.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/tiff_builder.h"

namespace {

// Photoshop's resource block: a 4 KiB thumbnail-sized resource, then ResolutionInfo at 72.
bytes resource_block() {
    bytes b;
    auto resource = [&](uint16_t id, const bytes& data) {
        for (char c : std::string("8BIM")) b.push_back(uint8_t(c));
        b.push_back(uint8_t(id >> 8));
        b.push_back(uint8_t(id));
        b.push_back(0);
        b.push_back(0);
        for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(data.size() >> shift));
        b.insert(b.end(), data.begin(), data.end());
        if (data.size() % 2) b.push_back(0);
    };
    resource(0x040C, bytes(4096, 0x5A));
    resource(0x03ED, {0, 72, 0, 0, 0, 2, 0, 2, 0, 72, 0, 0, 0, 2, 0, 2});
    return b;
}

std::string xmp_packet() {
    return "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
           "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
           "<rdf:Description rdf:about='' xmlns:tiff='http://ns.adobe.com/tiff/1.0/' "
           "tiff:XResolution='720000/10000' tiff:YResolution='720000/10000' tiff:ResolutionUnit='2'/>"
           "</rdf:RDF></x:xmpmeta>\n" +
           std::string(2048, ' ') + "\n<?xpacket end='w'?>";
}

// pages pages of 64 x 8 grey pixels, each with its own directory and rationals, in the
// order writers use: pixels, rationals, directory. The first page may carry the copies.
void write_pages(const std::string& path, int pages, bool copies) {
    bytes b = {'I', 'I'};
    put16(b, 2, 42);
    const bytes block = resource_block();
    const std::string packet = xmp_packet();
    uint32_t at = 8;
    size_t first_dir_field = 4;
    for (int p = 0; p < pages; ++p) {
        const uint32_t pixels_at = at;
        put_bytes(b, pixels_at, bytes(512, uint8_t(p)));
        at += 512;
        const uint32_t x_at = at, y_at = at + 8;
        put32(b, x_at, 72);
        put32(b, x_at + 4, 1);
        put32(b, y_at, 72);
        put32(b, y_at + 4, 1);
        at += 16;
        std::vector<entry_spec> entries = {{256, 4, 1, 64},         {257, 4, 1, 8},
                                           {258, 3, 1, 8},          {259, 3, 1, 1},
                                           {262, 3, 1, 1},          {273, 4, 1, pixels_at},
                                           {277, 3, 1, 1},          {278, 4, 1, 8},
                                           {279, 4, 1, 512},        {282, 5, 1, x_at},
                                           {283, 5, 1, y_at},       {296, 3, 1, 3}};
        if (copies && p == 0) {
            put_bytes(b, at, bytes(packet.begin(), packet.end()));
            entries.insert(entries.begin() + 9, {700, 1, uint32_t(packet.size()), at});
            at += uint32_t(packet.size() + packet.size() % 2);
            put_bytes(b, at, block);
            entries.push_back({34377, 7, uint32_t(block.size()), at});
            at += uint32_t(block.size());
        }
        put32(b, first_dir_field, at);
        put_directory(b, at, entries);
        first_dir_field = at + 2 + 12 * entries.size();
        at = uint32_t(first_dir_field + 4);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

using make_file = void (*)(const std::string&);

struct contender {
    const char* name;
    command argv;              // "@" stands for the file
    make_file make = nullptr;  // its own file, or the table's
};

// Every contender in turn, round after round, each on its own copy; the medians and the
// ratios to the first contender, then the peak memory, the system calls and the bytes read
// and written of one run each on a fresh copy. False when one of the tamrik runs failed.
bool compare(const bench_options& o, const std::string& title, const std::vector<contender>& contenders,
             int rounds, make_file make) {
    const std::string scratch = o.work + "/every-copy-measure.txt";
    std::vector<std::vector<double>> times(contenders.size());
    std::vector<std::string> copies;
    std::vector<long> peaks;
    std::vector<io_counts> io;
    for (size_t i = 0; i < contenders.size(); ++i) {
        const make_file make_copy = contenders[i].make != nullptr ? contenders[i].make : make;
        copies.push_back(o.work + "/every-copy-" + std::to_string(i) + ".tif");
        const command c = with_resolution(with_file(contenders[i].argv, copies.back()), new_resolution);
        make_copy(copies.back());
        io.push_back(traced_io(c, copies.back(), scratch));
        make_copy(copies.back());
        peaks.push_back(peak_kib_of(c, scratch));
        make_copy(copies.back());
    }
    bool ok = true;
    for (int round = 0; round < rounds; ++round)
        for (size_t i = 0; i < contenders.size(); ++i) {
            const command c = with_resolution(with_file(contenders[i].argv, copies[i]), alternating_resolution(round));
            const double start = now();
            const bool ran = run(c) == 0;
            times[i].push_back(ran ? now() - start : -1);
            if (!ran && std::string(contenders[i].name).rfind("tamrik", 0) == 0) ok = false;
        }
    std::printf("### %s\n\n| tool | median ms | x %s | peak KiB | syscalls | bytes read | bytes written |\n"
                "|---|---|---|---|---|---|---|\n",
                title.c_str(), contenders[0].name);
    for (size_t i = 0; i < contenders.size(); ++i) {
        std::vector<double> good;
        for (double t : times[i])
            if (t > 0) good.push_back(t);
        std::printf("| %s | %s | %s | %s | %s | %s | %s |\n", contenders[i].name, ms(median(good)).c_str(),
                    ratio_text(paired_ratio(times[i], times[0])).c_str(), figure(peaks[i]).c_str(),
                    figure(io[i].syscalls).c_str(), figure(io[i].read).c_str(), figure(io[i].written).c_str());
        unlink(copies[i].c_str());
    }
    unlink(scratch.c_str());
    std::printf("\n");
    return ok;
}

void plain_file(const std::string& path) {
    write_tiff(path, {"8 KiB", "", 64, 128, 128, false});
}

void hundred_pages(const std::string& path) {
    write_pages(path, 100, false);
}

void photoshop_made(const std::string& path) {
    write_pages(path, 1, true);
}

// One page of 256 x 100,000 grey pixels, as a hole: in 100,000 strips of a row each, laid end
// to end as writers lay them, with tables of 400,000 bytes each before the directory at the
// end; or in one strip, whose offset and count lie in their entries.
void strips_100000(const std::string& path) {
    write_tiff(path, {"100,000 strips", "", 256, 100000, 1, true});
}

void one_strip(const std::string& path) {
    write_tiff(path, {"one strip", "", 256, 100000, 100000, true});
}

// The same 100,000 strips a byte apart: each is a range of its own in the set of image data.
void strips_100000_apart(const std::string& path) {
    write_tiff(path, {"100,000 strips a byte apart", "", 256, 100000, 1, true, false, 1});
}

}  // namespace

bool run_every_copy_benchmark(const bench_options& o) {
    const std::string n = resolution_slot;
    bool ok = compare(o, "-a on a file of one page and no other copy (target at most 1.10 x tamrik)",
                      {{"tamrik", {TAMRIK_PROGRAM, "-d", n, "-f", "@"}},
                       {"tamrik -a", {TAMRIK_PROGRAM, "-a", "-d", n, "-f", "@"}}},
                      o.runs, plain_file);
    // -a reads every page's strip tables, so that no write lands inside the image data: what
    // that costs on a page of a row a strip, next to a run without -a, which reads none of it.
    const std::vector<contender> strips = {
        {"tamrik -a, one strip", {TAMRIK_PROGRAM, "-a", "-d", n, "-f", "@"}, one_strip},
        {"tamrik -a, 100,000 strips", {TAMRIK_PROGRAM, "-a", "-d", n, "-f", "@"}, strips_100000},
        {"tamrik, one strip", {TAMRIK_PROGRAM, "-d", n, "-f", "@"}, one_strip},
        {"tamrik, 100,000 strips", {TAMRIK_PROGRAM, "-d", n, "-f", "@"}, strips_100000}};
    ok = compare(o, "-a on 100,000 strips and on one strip", strips, o.runs, nullptr) && ok;
    if (o.quick) return ok;
    // Strips that do not touch cost a range each: tens of milliseconds a run, too slow for CI,
    // and in a table of their own, since a run that follows one of them is slowed.
    ok = compare(o, "-a on 100,000 strips a byte apart",
                 {{"tamrik -a, 100,000 strips end to end", {TAMRIK_PROGRAM, "-a", "-d", n, "-f", "@"}, strips_100000},
                  {"tamrik -a, 100,000 strips a byte apart", {TAMRIK_PROGRAM, "-a", "-d", n, "-f", "@"},
                   strips_100000_apart}},
                 o.runs, nullptr) &&
         ok;
    ok = compare(o, "-a on 100 pages",
                 {{"tamrik, the first page only", {TAMRIK_PROGRAM, "-d", n, "-f", "@"}},
                  {"tamrik -a", {TAMRIK_PROGRAM, "-a", "-d", n, "-f", "@"}}},
                 o.runs, hundred_pages) &&
         ok;
    std::vector<contender> photoshop = {{"tamrik -a", {TAMRIK_PROGRAM, "-a", "-d", n, "-f", "@"}}};
    if (peer_found(o, "exiftool"))
        photoshop.push_back({"exiftool, the same copies",
                             {"exiftool", "-overwrite_original", "-q", "-XResolution=" + n, "-YResolution=" + n,
                              "-ResolutionUnit=inches", "-XMP-tiff:XResolution=" + n, "-XMP-tiff:YResolution=" + n,
                              "-XMP-tiff:ResolutionUnit=inches", "-Photoshop:XResolution=" + n,
                              "-Photoshop:YResolution=" + n, "@"}});
    ok = compare(o, "-a on a Photoshop-made file: Photoshop's record and an XMP packet", photoshop,
                 o.peer_runs, photoshop_made) &&
         ok;
    return ok;
}
