// png_chunks.h - a PNG file's chunks from its signature to IEND: their headers only, each
// chunk's data passed over unread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tiff/directory.h"

// A chunk: its type, where its length field lies, its data and whether an IDAT came before.
// The CRC follows the data.
struct png_chunk {
    uint32_t type;
    uint64_t at;
    uint64_t data_at;
    uint32_t data_size;
    bool after_image_data;
};

constexpr uint32_t chunk_type(const char (&name)[5]) {
    return uint32_t(uint8_t(name[0])) << 24 | uint32_t(uint8_t(name[1])) << 16 | uint32_t(uint8_t(name[2])) << 8 |
           uint32_t(uint8_t(name[3]));
}

constexpr uint32_t type_phys = chunk_type("pHYs");
constexpr uint32_t type_exif = chunk_type("eXIf");
constexpr uint32_t type_itxt = chunk_type("iTXt");

// Handed each chunk before IEND, in the file's order, as the walk reaches it: nothing of a
// chunk outlives the call, so a file of millions of them costs no memory for them. false
// stops the walk.
using chunk_visit = bool (*)(void* context, const png_chunk& chunk);

struct chunk_walk {
    std::string problem;   // set when the file is refused
    int read_error = 0;    // of a read that failed
    bool stopped = false;  // by the visit
};

// True when the file begins with the PNG signature.
bool is_png(const uint8_t* head, size_t size);

// Steps from chunk to chunk up to IEND, reading each one's length and type. A length past
// what PNG allows (2^31 - 1), a chunk that runs past the end of the file, and a file that
// ends before IEND are problems.
chunk_walk walk_chunks(const byte_source& file, chunk_visit visit, void* context);

// The type as a message shows it: its letters, any other byte as \xHH and a backslash as \\,
// since a damaged file's type can be any bytes.
std::string type_name(uint32_t type);
