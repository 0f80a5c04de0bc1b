#include "scan/crc32.h"

#include <zlib.h>

// NEEDSWORK: pick the fastest implementation by benchmark.
uint32_t crc32Update(uint32_t previous, const unsigned char* data, size_t length) {
  if (!data) return 0;
  return static_cast<uint32_t>(crc32_z(previous, data, length));
}
