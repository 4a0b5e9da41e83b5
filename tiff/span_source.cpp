// span_source.cpp - reads of a span, cut at its end and moved to its place in the file.
#include "span_source.h"

namespace {

int read_span(void* context, uint64_t offset, uint8_t* buf, size_t n, size_t& got) {
    const span_source_context& span = *static_cast<const span_source_context*>(context);
    got = 0;
    if (offset >= span.size) return 0;
    const uint64_t left = span.size - offset;
    return span.file->read(span.file->context, span.begin + offset, buf, n < left ? n : size_t(left), got);
}

}  // namespace

byte_source span_source(const span_source_context& context) {
    return {read_span, const_cast<span_source_context*>(&context), context.size};
}
