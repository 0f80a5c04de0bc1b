// The CRC-32 of ZIP and zlib, continuable exactly like zlib's crc32: pass 0
// to start, or a previous result to continue. A null data pointer gives 0.
#pragma once

#include <cstddef>
#include <cstdint>

[[nodiscard]] uint32_t crc32Update(uint32_t previous, const unsigned char* data, size_t length);

// Which implementation crc32Update uses, with its version ("ISA-L 2.30.0",
// "zlib 1.2.13"), for the program's --version answer.
[[nodiscard]] const char* crc32ImplementationName();

// The CRC-32 of A followed by B, from the CRC of each and B's length (at
// most 2 GiB).
[[nodiscard]] uint32_t crc32Combine(uint32_t first, uint32_t second, uint64_t secondLength);
