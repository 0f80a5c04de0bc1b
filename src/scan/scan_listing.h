// The scan listing QorScan.txt: one line per identified image in the form of
// a table entry.
#pragma once

#include <cstddef>
#include <cstdint>

// image may be null when an archive member was identified from its directory
// data alone; length is then the member's stated size.
void writeScanLine(uint32_t crc, const char* crcText, const char* path, const unsigned char* image,
                   size_t length);
