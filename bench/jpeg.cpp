// jpeg.cpp - the benchmark of JPEG files under -a: tamrik -a on a camera's 20-megapixel JPEG
// next to tamrik -a on a TIFF of the same metadata, and next to exiftool and ImageMagick's
// mogrify on copies of the same JPEG.
#include "jpeg.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "photo.h"

namespace {

// ImageMagick's own mogrify: a wrapper of the same name elsewhere on the PATH is not it.
const char* const mogrify = "/usr/bin/mogrify";

struct contender {
    std::string file;  // as the table names it
    std::string tool;
    command argv;        // "@" stands for the file
    bool peer;           // runs in o.peer_runs rounds, spread over them
    std::string source;  // the file it runs on a copy of
};

struct first_run {
    bool failed = false;
    uint64_t length_before = 0;
    uint64_t length_after = 0;
    long long differing = -1;
    std::string seen;              // what exiftool reads back, "" without it
    long long pixels_changed = -1;  // of the decoded picture, -1 without djpeg or for the TIFF
};

// The resolution as exiftool reads each copy: "JFIF X x Y unit; IFD0 X x Y unit; XMP X x Y
// unit" (IFD0 the first directory, of the TIFF or of the JPEG's EXIF), "-" where a field is
// absent and nothing where the copy is.
std::string seen_by_exiftool(const std::string& file) {
    if (!on_path("exiftool")) return "";
    const std::string out = output_of(
        {"exiftool", "-s3", "-f", "-JFIF:XResolution", "-JFIF:YResolution", "-JFIF:ResolutionUnit",
         "-IFD0:XResolution", "-IFD0:YResolution", "-IFD0:ResolutionUnit", "-XMP-tiff:XResolution",
         "-XMP-tiff:YResolution", "-XMP-tiff:ResolutionUnit", file});
    const std::vector<std::string> v = lines_of(out);
    if (v.size() != 9) return "?";
    std::string seen;
    const char* names[] = {"JFIF", "IFD0", "XMP"};
    for (int k = 0; k < 3; ++k) {
        if (v[3 * k] == "-" && v[3 * k + 1] == "-" && v[3 * k + 2] == "-") continue;
        seen += std::string(seen.empty() ? "" : "; ") + names[k] + " " + v[3 * k] + " x " + v[3 * k + 1] + " " +
                v[3 * k + 2];
    }
    return seen.empty() ? "none" : seen;
}

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Pixels of the decoded pictures that differ, or -1 without djpeg or where one does not decode.
long long pixels_changed(const std::string& a, const std::string& b, const std::string& scratch) {
    if (!on_path("djpeg")) return -1;
    const std::string pa = scratch + "-a.ppm", pb = scratch + "-b.ppm";
    long long n = -1;
    if (run({"djpeg", "-ppm", "-outfile", pa, a}) == 0 && run({"djpeg", "-ppm", "-outfile", pb, b}) == 0) {
        const std::vector<uint8_t> x = read_bytes(pa), y = read_bytes(pb);
        if (x.size() == y.size()) {
            n = 0;
            // Both headers are djpeg's for the same size; the pixels follow, 3 bytes each.
            for (size_t i = x.size() % 3; i + 3 <= x.size(); i += 3)
                if (x[i] != y[i] || x[i + 1] != y[i + 1] || x[i + 2] != y[i + 2]) ++n;
        }
    }
    unlink(pa.c_str());
    unlink(pb.c_str());
    return n;
}

// Where the JPEG's first start-of-scan segment lies: the bytes before it are all a reader of
// its metadata needs.
uint64_t scan_offset(const std::string& path) {
    const std::vector<uint8_t> b = read_bytes(path);
    size_t at = 2;
    while (at + 4 <= b.size() && b[at] == 0xFF) {
        if (b[at + 1] == 0xDA) return at;
        at += 2 + (size_t(b[at + 2]) << 8 | b[at + 3]);
    }
    return 0;
}

}  // namespace

bool run_jpeg_benchmark(const bench_options& o) {
    // The full run's picture is a 20-megapixel camera's, 3:2; the quick one is a quarter of it
    // each way, so that CI runs all of it in seconds.
    const uint32_t width = o.quick ? 1368 : 5472, height = o.quick ? 912 : 3648;
    std::printf("### JPEG under -a: a %u x %u photo with JFIF, EXIF and XMP, and a TIFF of the same metadata\n\n",
                width, height);
    const std::string encoder = jpeg_encoder();
    if (encoder.empty()) {
        std::printf("Neither cjpeg nor a python3 with Pillow is installed: left out.\n\n");
        return true;
    }
    const photo_files master = {o.work + "/photo.jpg", o.work + "/photo.tif"};
    const std::string problem = write_photo_files(master, width, height, encoder, o.work + "/photo-scratch");
    if (!problem.empty()) {
        std::printf("The files were not made: %s.\n\n", problem.c_str());
        return false;
    }

    const std::string n = resolution_slot;
    const command tamrik_a = {TAMRIK_PROGRAM, "-a", "-d", n, "-f", "@"};
    std::vector<contender> contenders = {
        {"TIFF", "tamrik -a", tamrik_a, false, master.tiff},
        {"JPEG", "tamrik -a", tamrik_a, false, master.jpeg},
    };
    // The same photo a quarter of the size each way: the walk stops at the scan, so the
    // run must cost what it costs on the large one.
    const uint32_t small_width = width / 4, small_height = height / 4;
    const photo_files small = {o.work + "/photo-small.jpg", o.work + "/photo-small.tif"};
    if (!o.quick) {
        const std::string small_problem =
            write_photo_files(small, small_width, small_height, encoder, o.work + "/photo-scratch");
        if (!small_problem.empty()) {
            std::printf("The files were not made: %s.\n\n", small_problem.c_str());
            return false;
        }
        contenders.push_back({"JPEG, " + std::to_string(small_width) + " x " + std::to_string(small_height),
                              "tamrik -a", tamrik_a, false, small.jpeg});
    }
    const bool with_exiftool = peer_found(o, "exiftool");
    const bool with_mogrify = !o.no_peers && access(mogrify, X_OK) == 0;
    if (with_exiftool)
        contenders.push_back({"JPEG",
                              "exiftool",
                              {"exiftool", "-XResolution=" + n, "-YResolution=" + n, "-overwrite_original", "@"},
                              true,
                              master.jpeg});
    if (with_mogrify)
        contenders.push_back({"JPEG", "mogrify -density", {mogrify, "-density", n, "@"}, true, master.jpeg});
    const size_t tiff_at = 0, jpeg_at = 1;

    const std::string scratch = o.work + "/photo-measure.txt";
    std::vector<std::string> copies;
    std::vector<first_run> first(contenders.size());
    std::vector<long> peaks;
    std::vector<io_counts> io;
    for (size_t i = 0; i < contenders.size(); ++i) {
        const contender& c = contenders[i];
        const std::string& from = c.source;
        const bool jpeg = from.size() > 4 && from.compare(from.size() - 4, 4, ".jpg") == 0;
        copies.push_back(o.work + "/photo-" + std::to_string(i) + (jpeg ? ".jpg" : ".tif"));
        const std::string& copy = copies.back();
        const command argv = with_resolution(with_file(c.argv, copy), new_resolution);
        // Each figure comes from a run on a fresh copy, as a user's first run sees the file.
        first_run& f = first[i];
        copy_file(from, copy);
        f.length_before = file_size_of(copy);
        f.failed = timed_run_of(argv).wall < 0;
        f.length_after = file_size_of(copy);
        f.differing = bytes_differing(from, copy);
        f.seen = seen_by_exiftool(copy);
        if (jpeg) f.pixels_changed = pixels_changed(from, copy, o.work + "/photo-decoded");
        copy_file(from, copy);
        peaks.push_back(peak_kib_of(argv, scratch));
        copy_file(from, copy);
        io.push_back(traced_io(argv, copy, scratch));
        copy_file(from, copy);
    }

    // Every contender once a round, every other round in the other order; a peer in fewer
    // rounds, spread over them, each paired with tamrik's run on the JPEG in its round. The
    // value alternates, so that every run writes.
    std::vector<run_series> times(contenders.size());
    std::vector<int> failed_runs(contenders.size(), 0);
    for (int round = 0; round < o.runs; ++round)
        for (size_t k = 0; k < contenders.size(); ++k) {
            const size_t i = round % 2 == 0 ? k : contenders.size() - 1 - k;
            if (contenders[i].peer && !peer_runs_in(round, o.runs, o.peer_runs)) {
                add_run(times[i], {});
                continue;
            }
            const run_time t = timed_run_of(
                with_resolution(with_file(contenders[i].argv, copies[i]), alternating_resolution(round + 1)));
            if (t.wall < 0) ++failed_runs[i];
            add_run(times[i], t);
        }

    std::printf("Made with %s: the JPEG %llu bytes, %llu of them before its scan; the TIFF %llu bytes. %d rounds, "
                "the peers in %d of them.\n\n",
                encoder.c_str(), static_cast<unsigned long long>(file_size_of(master.jpeg)),
                static_cast<unsigned long long>(scan_offset(master.jpeg)),
                static_cast<unsigned long long>(file_size_of(master.tiff)), o.runs, std::min(o.runs, o.peer_runs));
    std::printf("| file | tool | median ms | CPU ms | x tamrik -a on the JPEG | peak KiB | syscalls | bytes read | "
                "bytes written | bytes differing | length after |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (size_t i = 0; i < contenders.size(); ++i) {
        const first_run& f = first[i];
        std::printf("| %s | %s%s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", contenders[i].file.c_str(),
                    contenders[i].tool.c_str(), f.failed ? " (failed)" : "",
                    ms(median_of_runs(times[i].wall)).c_str(), ms(median_of_runs(times[i].cpu)).c_str(),
                    ratio_text(paired_ratio(times[i].wall, times[jpeg_at].wall)).c_str(), figure(peaks[i]).c_str(),
                    figure(io[i].syscalls).c_str(), read_text(io[i]).c_str(), figure(io[i].written).c_str(),
                    figure(f.differing).c_str(), length_change(f.length_before, f.length_after).c_str());
    }
    std::printf("\n");
    for (size_t i = 0; i < contenders.size(); ++i)
        if (failed_runs[i] > 0)
            std::printf("%s on the %s failed %d of its timed runs.\n\n", contenders[i].tool.c_str(),
                        contenders[i].file.c_str(), failed_runs[i]);

    if (on_path("exiftool") || on_path("djpeg")) {
        std::printf("After one run at %d on a fresh copy:\n\n"
                    "| file | tool | exiftool reads | decoded pixels changed |\n|---|---|---|---|\n",
                    new_resolution);
        std::printf("| JPEG | (before) | %s | - |\n", seen_by_exiftool(master.jpeg).c_str());
        for (size_t i = 0; i < contenders.size(); ++i)
            std::printf("| %s | %s | %s | %s |\n", contenders[i].file.c_str(), contenders[i].tool.c_str(),
                        first[i].seen.empty() ? "-" : first[i].seen.c_str(), figure(first[i].pixels_changed).c_str());
        std::printf("\n");
    }

    std::printf("- tamrik -a, JPEG / TIFF: %s (goal at most 1.2)\n",
                wall_and_cpu_ratio(times[jpeg_at], times[tiff_at]).c_str());
    for (size_t i = jpeg_at + 1; i < contenders.size(); ++i)
        if (contenders[i].peer)
            std::printf("- %s / tamrik -a on the JPEG: %s\n", contenders[i].tool.c_str(),
                        wall_and_cpu_ratio(times[i], times[jpeg_at]).c_str());
        else
            std::printf("- tamrik -a, %s / JPEG, %u x %u: %s (target 0.90 to 1.10: the walk stops at the scan)\n",
                        contenders[i].file.c_str(), width, height,
                        wall_and_cpu_ratio(times[i], times[jpeg_at]).c_str());
    if (!with_exiftool) std::printf("- exiftool: not installed, or --no-peers; left out\n");
    if (!with_mogrify) std::printf("- mogrify: %s not installed, or --no-peers; left out\n", mogrify);
    std::printf("\n");

    for (const std::string& copy : copies) unlink(copy.c_str());
    for (const std::string& file : {master.jpeg, master.tiff, small.jpeg, small.tiff, scratch}) unlink(file.c_str());
    bool ok = true;
    for (size_t i = 0; i < contenders.size(); ++i)
        if (!contenders[i].peer && (first[i].failed || failed_runs[i] > 0)) ok = false;
    return ok;
}
