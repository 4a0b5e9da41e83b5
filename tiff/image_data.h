// image_data.h - where a page's strips or tiles lie, and the arrays that say so: the bytes no
// rewrite may touch.
#pragma once

#include "directory.h"
#include "span_set.h"

// Adds [offset, offset + count) of every strip or tile that the offsets entry and the byte
// counts entry name together, pair by pair, to image_data, and the two arrays themselves where
// they lie outside their entries: a write there would move or cut the strips that readers
// show. Arrays of a type that holds no integer, or that run past the end of the file, name no
// bytes any reader could find; the part past the end of such an array, and of a strip, is
// added all the same, since -g's copies would be read there. bytes_read grows by what was read
// of the file for them. 0, or the error number of the read that failed.
int add_image_data(const byte_source& source, const directory_layout& layout, byte_order order,
                   const walked_entry& offsets, const walked_entry& counts, span_set& image_data,
                   uint64_t& bytes_read);
