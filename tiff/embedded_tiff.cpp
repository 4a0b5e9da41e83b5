// embedded_tiff.cpp - the one walk over a span of another file.
#include "embedded_tiff.h"

#include "resolution_walk.h"
#include "span_source.h"
#include "walk_scope.h"

rewrite_plan decide_embedded_tiff(const byte_source& file, uint64_t begin, uint64_t size, const target_resolution& resolution) {
    const span_source_context span{&file, begin, size};
    rewrite_plan plan = decide_rewrite(span_source(span), embedded_tiff_scope, resolution);
    // The walk counts offsets from the span's own header, so with begin 30 a patch at 8 must land
    // at 38 in the file.
    for (patch& p : plan.patches) p.offset += begin;
    return plan;
}

void report_embedded_tiff(const rewrite_plan& plan, page_report& report) {
    // With no page, front() would be undefined, so the report keeps what it had.
    if (plan.pages.empty()) return;
    const page_report& first = plan.pages.front();
    report.x = first.x;
    report.y = first.y;
    report.unit = first.unit;
    report.unreadable = first.unreadable;
    // Unlike the fields above, which are overwritten, a copy already reported wins.
    if (report.photoshop.empty()) report.photoshop = first.photoshop;
    if (report.xmp.empty()) report.xmp = first.xmp;
}
