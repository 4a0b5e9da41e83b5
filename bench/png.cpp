// png.cpp - the benchmark of PNG files under -a: tamrik -a on a photo of about 100 MB as
// Pillow and as ImageMagick cut its image data, on one of 10 KB with the same chunks and on a
// TIFF of the same metadata, next to exiftool and ImageMagick's mogrify on copies of the
// large one.
#include "png.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "photo.h"
#include "png_photo.h"

namespace {

// Measures how long a resolution change takes on PNG files, and what it does to them, against a
// TIFF with the same metadata and against other tools. Pictures are written once from the same
// generated scene, and a list of contenders pairs each file with a command template. Each
// contender gets its own copy, is first run singly for sizes, peak memory, traced I/O and the look
// of the result, then timed in interleaved rounds. The results sit in parallel vectors that share
// the contender's index, so tables and ratios depend on the order in which contenders are added.
const char* const mogrify = "/usr/bin/mogrify";

// Where a command takes the density in pixels per metre, filled from the round's dpi.
const char* const per_metre_slot = "@M@";

// n dpi in pixels per metre, rounded to the nearest: 300 is 11811.
long per_metre(int dpi) {
    // An inch is 0.0254 m, so the exact value is dpi * 10000 / 254; adding 127, half the divisor,
    // makes the truncating division round to nearest. For 72 dpi: 720000 + 127 = 720127, and / 254
    // gives 2835 (exactly 2834.6).
    return (long(dpi) * 10000 + 127) / 254;
}

// Applies with_resolution first, then replaces every per-metre slot inside each argument, so one
// template can carry either unit. Callers put the file name in beforehand with with_file, which
// therefore has to leave the "@" characters of "@M@" alone.
command with_density(const command& c, int dpi) {
    const std::string slot = per_metre_slot, value = std::to_string(per_metre(dpi));
    command out;
    for (std::string a : with_resolution(c, dpi)) {
        // The search restarts from the beginning after each replacement; it ends because the value
        // is a plain number and can never contain the slot again.
        for (size_t at; (at = a.find(slot)) != std::string::npos;) a.replace(at, slot.size(), value);
        out.push_back(a);
    }
    return out;
}

// One row of the result tables: a command template and the file it is tried on. The source is only
// copied from, never handed to the tool, so several contenders can share it. A peer is another
// program than tamrik: it may sit out rounds, and its failures do not fail the benchmark.
struct contender {
    std::string file;  // as the table names it
    std::string tool;
    command argv;  // "@" stands for the file
    bool peer;
    std::string source;
    uint32_t chunks;  // of a PNG; 0 for the TIFF
};

// What a single run at new_resolution did to a fresh copy, gathered before the timed rounds. An
// empty string means that the check was not made, and the tables print it as "-".
struct first_run {
    bool failed = false;
    uint64_t length_before = 0;
    uint64_t length_after = 0;
    long long differing = -1;
    std::string seen;
    std::string sound;   // pngcheck's word on the copy, "" without it
    std::string pixels;  // the decoded pixels against the source's, "" without Pillow
};

// "pHYs X x Y unit; IFD0 X x Y unit; XMP X x Y unit" as exiftool reads the copies (IFD0 the
// first directory of the TIFF or of the PNG's eXIf).
std::string seen_by_exiftool(const std::string& file) {
    if (!on_path("exiftool")) return "";
    // With -s3 exiftool prints bare values, with -n numbers instead of words, and with -f a "-"
    // for a missing tag. That last one keeps the output at nine lines in a fixed order, so a value
    // can be found by its position alone; any other count gives "?".
    const std::vector<std::string> v = lines_of(output_of(
        {"exiftool", "-s3", "-f", "-n", "-PNG-pHYs:PixelsPerUnitX", "-PNG-pHYs:PixelsPerUnitY",
         "-PNG-pHYs:PixelUnits", "-IFD0:XResolution", "-IFD0:YResolution", "-IFD0:ResolutionUnit",
         "-XMP-tiff:XResolution", "-XMP-tiff:YResolution", "-XMP-tiff:ResolutionUnit", file}));
    if (v.size() != 9) return "?";
    std::string seen;
    const char* names[] = {"pHYs", "IFD0", "XMP"};
    for (int k = 0; k < 3; ++k) {
        // Group k owns values 3k to 3k + 2, so the IFD0 group is v[3] to v[5]. A group is left out
        // only when all three are missing; a half-filled one is shown with its "-" so that the gap
        // is visible.
        if (v[3 * k] == "-" && v[3 * k + 1] == "-" && v[3 * k + 2] == "-") continue;
        seen += std::string(seen.empty() ? "" : "; ") + names[k] + " " + v[3 * k] + " x " + v[3 * k + 1] +
                " unit " + v[3 * k + 2];
    }
    return seen.empty() ? "none" : seen;
}

// pngcheck's verdict: every chunk's CRC and order, and the image data inflated.
std::string pngcheck_of(const std::string& file) {
    if (!on_path("pngcheck")) return "";
    // Only the exit status counts; -q keeps pngcheck quiet about files it accepts.
    return run({"pngcheck", "-q", file}) == 0 ? "OK" : "errors";
}

// How many pixels decode differently, with Pillow, or "" without it.
std::string pixels_against(const std::string& a, const std::string& b) {
    const std::string python = python_with_pillow();
    if (python.empty()) return "";
    const std::string out = output_of(
        {python, "-c",
         "import sys\nfrom PIL import Image, ImageChops\n"
         "Image.MAX_IMAGE_PIXELS = None\n"
         "a = Image.open(sys.argv[1]).convert(\"RGB\"); b = Image.open(sys.argv[2]).convert(\"RGB\")\n"
         "if a.size != b.size: print(\"size differs\")\n"
         "else:\n"
         " d = ImageChops.difference(a, b).convert(\"L\").point(lambda v: 255 if v else 0)\n"
         " print(d.histogram()[255], \"of\", a.size[0] * a.size[1])\n",
         a, b});
    // Only the first line is kept, either "N of TOTAL" or "size differs". No output at all, as
    // when the script stops on a file it cannot open, becomes "?".
    return out.empty() ? "?" : out.substr(0, out.find('\n'));
}

// The median over the rounds of (a - b) in each, in seconds: what a's larger file adds.
double paired_difference(const std::vector<double>& a, const std::vector<double>& b) {
    // Index i is the same round in both series, so subtracting within a round cancels whatever
    // slowed the machine for both. A negative time marks a run without a measurement, and its
    // round is dropped. With rounds of 5, 7 and 6 ms against 4, 4 and 4 ms the differences are 1,
    // 3 and 2, and the median is 2 ms.
    std::vector<double> d;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] >= 0 && b[i] >= 0) d.push_back(a[i] - b[i]);
    // -1 stands for no usable pair; as a difference it would mean a whole second less, and the
    // caller tests for it before printing.
    return d.empty() ? -1 : median(d);
}

// Decimal megabytes, not MiB: 104857600 bytes read "104.9 MB".
std::string megabytes(uint64_t n) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", double(n) / 1e6);
    return text;
}

}  // namespace

// Makes the files, measures every contender, prints the tables and removes the files. It returns
// false when a file could not be made or a tamrik run failed. Without a PNG writer it returns
// true, so a machine lacking those programs does not count as a failure.
bool run_png_benchmark(const bench_options& o) {
    // The full run's photo makes a PNG of about 100 MB at the writers' default compression;
    // the quick one a quarter of the JPEG's each way, so that CI runs it in seconds.
    const uint32_t width = o.quick ? 1368 : 8856, height = o.quick ? 912 : 5904;
    const uint32_t small_width = 64, small_height = 48;
    std::printf(
        "### PNG under -a: a %u x %u photo with pHYs, eXIf and XMP, one of %u x %u with the same chunks, "
        "and a TIFF of the same metadata\n\n",
        width, height, small_width, small_height);
    const std::vector<std::string> writers = png_writers();
    if (writers.empty()) {
        std::printf("Neither a python3 with Pillow nor /usr/bin/convert is installed: left out.\n\n");
        return true;
    }
    const std::string scratch_picture = o.work + "/png-scratch";
    const std::string small_png = o.work + "/png-small.png", tiff = o.work + "/png-photo.tif";
    std::vector<std::string> large_png;
    std::vector<png_made> large_made;
    png_made small_made;
    {
        // The block exists for this buffer: at full size it holds 8856 * 5904 * 3 bytes, about 157
        // MB, which are released before anything is measured.
        const std::vector<uint8_t> rgb = photo_pixels(width, height);
        // large_png and large_made grow together with writers, so index w names the same writer in
        // all three from here on.
        for (const std::string& w : writers) {
            large_png.push_back(o.work + "/png-photo-" + w + ".png");
            large_made.push_back(write_png_photo(large_png.back(), rgb, width, height, w, scratch_picture));
            if (!large_made.back().problem.empty()) {
                std::printf("The files were not made: %s.\n\n", large_made.back().problem.c_str());
                return false;
            }
        }
        if (!write_tiff_photo(tiff, rgb, width, height)) {
            std::printf("The files were not made: cannot write %s.\n\n", tiff.c_str());
            return false;
        }
        small_made =
            write_png_photo(small_png, photo_pixels(small_width, small_height), small_width, small_height,
                            writers[0], scratch_picture);
        if (!small_made.problem.empty()) {
            std::printf("The files were not made: %s.\n\n", small_made.problem.c_str());
            return false;
        }
    }

    const std::string n = resolution_slot;
    const command tamrik_a = {TAMRIK_PROGRAM, "-a", "-d", n, "-f", "@"};
    std::vector<contender> contenders = {
        {"PNG, " + std::to_string(small_made.length) + " bytes (" + writers[0] + ")", "tamrik -a", tamrik_a, false,
         small_png, small_made.chunks},
    };
    for (size_t w = 0; w < writers.size(); ++w)
        contenders.push_back({"PNG, " + megabytes(large_made[w].length) + " (" + writers[w] + ", " +
                                  std::to_string(large_made[w].idat_chunks) + " IDAT)",
                              "tamrik -a", tamrik_a, false, large_png[w], large_made[w].chunks});
    contenders.push_back({"TIFF, " + megabytes(file_size_of(tiff)), "tamrik -a", tamrik_a, false, tiff, 0});
    // The fixed layout is the small PNG at 0, one large PNG per writer from 1, then the TIFF, then
    // the peers. With two writers the TIFF is at 3 and the peers start at 4. tiff_at has to be
    // taken before the peers are appended, since it is read off the end of the list.
    const size_t small_at = 0, large_at = 1, tiff_at = contenders.size() - 1;
    // A copy rather than a reference, because the push_back calls below may move the contenders in
    // memory.
    const std::string peer_file = contenders[large_at].file;
    const bool with_exiftool = peer_found(o, "exiftool");
    const bool with_mogrify = !o.no_peers && access(mogrify, X_OK) == 0;
    // Both peers work on the first writer's large PNG, which makes large_at their counterpart.
    // exiftool sets the stored pixels per metre and so takes the per-metre slot, while mogrify
    // gets resolution_slot like tamrik; -overwrite_original stops exiftool from leaving a backup
    // beside the copy.
    if (with_exiftool)
        contenders.push_back(
            {peer_file, "exiftool", {"exiftool", "-PixelsPerUnitX=@M@", "-PixelsPerUnitY=@M@", "-overwrite_original", "@"}, true, large_png[0], large_made[0].chunks});
    if (with_mogrify)
        contenders.push_back(
            {peer_file, "mogrify -density", {mogrify, "-density", n, "@"}, true, large_png[0], large_made[0].chunks});

    const std::string scratch = o.work + "/png-measure.txt";
    std::vector<std::string> copies;
    std::vector<first_run> first(contenders.size());
    std::vector<long> peaks;
    std::vector<io_counts> io;
    // Every measurement starts from an untouched copy, so each sees the same change from the
    // source's resolution to new_resolution. The source is copied four times: before the plain
    // run, the peak memory run and the traced run, and finally to leave a fresh file for the timed
    // rounds.
    for (size_t i = 0; i < contenders.size(); ++i) {
        const contender& c = contenders[i];
        const bool png = c.chunks > 0;
        copies.push_back(o.work + "/png-" + std::to_string(i) + (png ? ".png" : ".tif"));
        const std::string& copy = copies.back();
        const command argv = with_density(with_file(c.argv, copy), new_resolution);
        first_run& f = first[i];
        copy_file(c.source, copy);
        f.length_before = file_size_of(copy);
        // A negative wall time is how a failed run shows itself, here and in the timed rounds.
        f.failed = timed_run_of(argv).wall < 0;
        f.length_after = file_size_of(copy);
        // This and the checks below must come before the next copy_file, which overwrites the
        // result they look at.
        f.differing = bytes_differing(c.source, copy);
        f.seen = seen_by_exiftool(copy);
        if (png) {
            f.sound = pngcheck_of(copy);
            // Decoding the large photo takes seconds: once for each tool on it.
            if (i == large_at || c.peer) f.pixels = pixels_against(c.source, copy);
        }
        copy_file(c.source, copy);
        peaks.push_back(peak_kib_of(argv, scratch));
        copy_file(c.source, copy);
        io.push_back(traced_io(argv, copy, scratch));
        copy_file(c.source, copy);
    }

    std::vector<run_series> times(contenders.size());
    std::vector<int> failed_runs(contenders.size(), 0);
    for (int round = 0; round < o.runs; ++round)
        for (size_t k = 0; k < contenders.size(); ++k) {
            // Odd rounds go through the list backwards, so that no contender always runs first or
            // always follows the same neighbour. With six contenders, k = 0 is number 0 in round 0
            // and number 5 in round 1.
            const size_t i = round % 2 == 0 ? k : contenders.size() - 1 - k;
            if (contenders[i].peer && !peer_runs_in(round, o.runs, o.peer_runs)) {
                // A placeholder for the skipped round keeps entry r of every series belonging to
                // round r, which the paired ratios and differences rely on.
                add_run(times[i], {});
                continue;
            }
            // The copies are not restored between rounds; each run changes the file the previous
            // one left, and the resolution asked for is chosen by the round.
            const run_time t =
                timed_run_of(with_density(with_file(contenders[i].argv, copies[i]), alternating_resolution(round + 1)));
            if (t.wall < 0) ++failed_runs[i];
            add_run(times[i], t);
        }

    // The joined writer names are a temporary string, which lives until the whole printf call is
    // over, so its c_str() stays valid here.
    std::printf("Made with %s from the same pixels; the small one with %s. %d rounds, the peers in %d of them.\n\n",
                writers.size() > 1 ? (writers[0] + " and " + writers[1]).c_str() : writers[0].c_str(),
                writers[0].c_str(), o.runs, std::min(o.runs, o.peer_runs));
    std::printf("| file | chunks | IDAT | largest IDAT |\n|---|---|---|---|\n");
    std::printf("| %s | %u | %u | %u |\n", contenders[small_at].file.c_str(), small_made.chunks, small_made.idat_chunks,
                small_made.largest_idat);
    for (size_t w = 0; w < writers.size(); ++w)
        std::printf("| %s | %u | %u | %u |\n", contenders[large_at + w].file.c_str(), large_made[w].chunks,
                    large_made[w].idat_chunks, large_made[w].largest_idat);
    std::printf("\n");

    std::printf(
        "| file | tool | median ms | CPU ms | x tamrik -a on the small PNG | peak KiB | syscalls | bytes read | "
        "bytes written | bytes differing | length after |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (size_t i = 0; i < contenders.size(); ++i) {
        // Sizes, differing bytes and the "(failed)" mark come from the first run, the times from
        // the rounds; failures among the rounds are listed below the table instead.
        const first_run& f = first[i];
        std::printf("| %s | %s%s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", contenders[i].file.c_str(),
                    contenders[i].tool.c_str(), f.failed ? " (failed)" : "",
                    ms(median_of_runs(times[i].wall)).c_str(), ms(median_of_runs(times[i].cpu)).c_str(),
                    ratio_text(paired_ratio(times[i].wall, times[small_at].wall)).c_str(), figure(peaks[i]).c_str(),
                    figure(io[i].syscalls).c_str(), read_text(io[i]).c_str(), figure(io[i].written).c_str(),
                    figure(f.differing).c_str(), length_change(f.length_before, f.length_after).c_str());
    }
    std::printf("\n");
    for (size_t i = 0; i < contenders.size(); ++i)
        if (failed_runs[i] > 0)
            std::printf("%s on the %s failed %d of its timed runs.\n\n", contenders[i].tool.c_str(),
                        contenders[i].file.c_str(), failed_runs[i]);

    std::printf(
        "After one run at %d on a fresh copy:\n\n"
        "| file | tool | exiftool reads | pngcheck | decoded pixels changed |\n|---|---|---|---|---|\n",
        new_resolution);
    // The source itself is read for the "before" row, since the tools only ever ran on copies. It
    // must still exist here, so the files are deleted at the very end.
    std::printf("| %s | (before) | %s | %s | - |\n", contenders[large_at].file.c_str(),
                seen_by_exiftool(large_png[0]).c_str(), pngcheck_of(large_png[0]).c_str());
    for (size_t i = 0; i < contenders.size(); ++i)
        std::printf("| %s | %s | %s | %s | %s |\n", contenders[i].file.c_str(), contenders[i].tool.c_str(),
                    first[i].seen.empty() ? "-" : first[i].seen.c_str(),
                    first[i].sound.empty() ? "-" : first[i].sound.c_str(),
                    first[i].pixels.empty() ? "-" : first[i].pixels.c_str());
    std::printf("\n");

    // Covers just the large PNGs, one per writer, as the TIFF's index ends the range.
    for (size_t i = large_at; i < tiff_at; ++i) {
        std::printf("- tamrik -a, %s / the small PNG: %s\n", contenders[i].file.c_str(),
                    wall_and_cpu_ratio(times[i], times[small_at]).c_str());
        // The walk reads a header a chunk: what a chunk more costs, from the paired runs.
        const double added = paired_difference(times[i].wall, times[small_at].wall);
        const double added_cpu = paired_difference(times[i].cpu, times[small_at].cpu);
        // Both counts become double before the subtraction, so a large file with fewer chunks
        // gives a negative number, which is skipped, instead of a wrapped unsigned one. The times
        // are in seconds, so times 1e9 over the chunks gives microseconds per 1,000 chunks: 0.002
        // s over 4000 chunks is 500 us.
        const double chunks = double(contenders[i].chunks) - double(contenders[small_at].chunks);
        if (added > -1 && chunks > 0)
            std::printf("  - %.0f chunks more: %.1f us more (CPU %.1f), %.1f us (CPU %.1f) per 1,000 chunks\n", chunks,
                        added * 1e6, added_cpu * 1e6, added * 1e9 / chunks, added_cpu * 1e9 / chunks);
    }
    std::printf("- tamrik -a, the small PNG / the TIFF: %s\n", wall_and_cpu_ratio(times[small_at], times[tiff_at]).c_str());
    std::printf("- tamrik -a, %s / the TIFF: %s\n", contenders[large_at].file.c_str(),
                wall_and_cpu_ratio(times[large_at], times[tiff_at]).c_str());
    // Everything behind the TIFF is a peer, compared with large_at because that is tamrik on the
    // same source file.
    for (size_t i = tiff_at + 1; i < contenders.size(); ++i)
        std::printf("- %s / tamrik -a on the same PNG: %s\n", contenders[i].tool.c_str(),
                    wall_and_cpu_ratio(times[i], times[large_at]).c_str());
    if (!with_exiftool) std::printf("- exiftool: not installed, or --no-peers; left out\n");
    if (!with_mogrify) std::printf("- mogrify: %s not installed, or --no-peers; left out\n", mogrify);
    std::printf("\n");

    for (const std::string& copy : copies) unlink(copy.c_str());
    for (const std::string& file : large_png) unlink(file.c_str());
    for (const std::string& file : {small_png, tiff, scratch}) unlink(file.c_str());
    bool ok = true;
    // Only failed runs of tamrik, single or timed, decide the result. Peer failures, pngcheck
    // errors and changed pixels are reported in the tables but do not make it false.
    for (size_t i = 0; i < contenders.size(); ++i)
        if (!contenders[i].peer && (first[i].failed || failed_runs[i] > 0)) ok = false;
    return ok;
}
