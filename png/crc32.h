// crc32.h - the CRC-32 that closes every PNG chunk, over its type and its data.
#pragma once

#include <cstddef>
#include <cstdint>

// Goes on from crc, the value over the bytes before these (0 before the first).
uint32_t crc32_of(uint32_t crc, const uint8_t* data, size_t size);
