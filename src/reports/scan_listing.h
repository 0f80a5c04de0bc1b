// The scan listing QorScan.txt: one line per identified image in the form of
// a table entry.
#pragma once

#include <cstddef>
#include <cstdint>

#include "context/run_context.h"

// index is the image's catalogue entry (-1: not known). image may be null
// when an archive member was identified from its directory data alone;
// length is then the member's stated size.
void writeScanLine(const RunContext& context, int index, uint32_t crc, const char* path,
                   const unsigned char* image, size_t length);
