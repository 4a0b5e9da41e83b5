// image_data.cpp - reads the strip or tile arrays a piece at a time, so that a page of a
// million strips costs a few reads and no more memory than a piece.
#include "image_data.h"

#include <algorithm>
#include <vector>

#include "tiff_type.h"

namespace {

// Values read at once from each array: 256 KiB of LONGs.
constexpr size_t values_at_once = 65536;

// An array of integers as a span of the file, or of its entry's own field.
struct integer_array {
    uint64_t count;
    size_t value_size;
    bool in_field;
    uint64_t at;
};

bool array_of(const byte_source& source, const directory_layout& layout, const walked_entry& e, integer_array& a) {
    a.value_size = type_size(e.type);
    if (!is_integer_type(e.type)) return false;
    a.count = e.count;
    if (a.count > source.size / a.value_size) return false;
    const uint64_t size = a.count * a.value_size;
    a.in_field = size <= layout.value_size;
    a.at = a.in_field ? 0 : e.value;
    return a.in_field || (a.at <= source.size && size <= source.size - a.at);
}

// The part past the end of the file of an array of integers that runs past it: no write in
// place lands there, but the copies that -g appends do, and would be read as its values.
void add_past_end(const byte_source& source, const directory_layout& layout, const walked_entry& e,
                  span_set& image_data) {
    const uint64_t value_size = type_size(e.type);
    if (!is_integer_type(e.type) || e.count <= layout.value_size / value_size) return;
    const uint64_t size = e.count > UINT64_MAX / value_size ? UINT64_MAX : e.count * value_size;
    add_span(image_data, std::max(e.value, source.size), e.value + std::min(size, UINT64_MAX - e.value));
}

uint64_t number_at(const uint8_t* p, size_t size, byte_order order) {
    switch (size) {
    case 1:
        return p[0];
    case 2:
        return load_u16(p, order);
    case 4:
        return load_u32(p, order);
    default:
        return load_u64(p, order);
    }
}

// Values [first, first + n) of the array into buf.
int read_values(const byte_source& source, const walked_entry& e, const integer_array& a, uint64_t first,
                size_t n, std::vector<uint8_t>& buf, uint64_t& bytes_read) {
    buf.resize(n * a.value_size);
    if (a.in_field) {
        std::copy(e.field + first * a.value_size, e.field + (first + n) * a.value_size, buf.begin());
        return 0;
    }
    bytes_read += buf.size();
    return read_whole(source, a.at + first * a.value_size, buf.size(), buf);
}

}  // namespace

int add_image_data(const byte_source& source, const directory_layout& layout, byte_order order,
                   const walked_entry& offsets, const walked_entry& counts, span_set& image_data,
                   uint64_t& bytes_read) {
    integer_array o{};
    integer_array c{};
    for (const walked_entry* e : {&offsets, &counts}) add_past_end(source, layout, *e, image_data);
    if (!array_of(source, layout, offsets, o) || !array_of(source, layout, counts, c)) return 0;
    for (const integer_array* a : {&o, &c})
        if (!a->in_field) add_span(image_data, a->at, a->at + a->count * a->value_size);
    const uint64_t pairs = std::min(o.count, c.count);
    std::vector<uint8_t> o_buf;
    std::vector<uint8_t> c_buf;
    // Strips laid end to end, as writers lay them, become one span before they reach the set.
    uint64_t run_begin = 0;
    uint64_t run_end = 0;
    for (uint64_t first = 0; first < pairs; first += values_at_once) {
        const size_t n = size_t(std::min<uint64_t>(values_at_once, pairs - first));
        int error = read_values(source, offsets, o, first, n, o_buf, bytes_read);
        if (error == 0) error = read_values(source, counts, c, first, n, c_buf, bytes_read);
        if (error != 0) return error;
        for (size_t i = 0; i < n; ++i) {
            const uint64_t begin = number_at(o_buf.data() + i * o.value_size, o.value_size, order);
            const uint64_t length = number_at(c_buf.data() + i * c.value_size, c.value_size, order);
            // No write in place lands past the end of the file, but the copies that -g appends
            // do: the span runs as far as the strip, past the end too.
            if (length == 0) continue;
            const uint64_t end = begin + std::min(length, UINT64_MAX - begin);
            if (begin == run_end && run_end > run_begin) {
                run_end = end;
                continue;
            }
            add_span(image_data, run_begin, run_end);
            run_begin = begin;
            run_end = end;
        }
    }
    add_span(image_data, run_begin, run_end);
    return 0;
}
