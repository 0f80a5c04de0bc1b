// Makes a buffer's CRC-32 come out as wanted by rewriting four of its bytes.
// Synthetic images (the demo collection, the tests) carry the CRC of a table
// entry this way without holding a byte of the real image.
#pragma once

#include <cstddef>
#include <cstdint>

// Rewrites data[offset .. offset+3] so that the CRC-32 (as zip computes it)
// of all `size` bytes is `wanted`. offset + 4 must not exceed size.
void forceCrc32(unsigned char* data, size_t size, size_t offset, uint32_t wanted);
