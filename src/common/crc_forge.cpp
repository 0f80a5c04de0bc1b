#include "common/crc_forge.h"

#include <array>

#include "common/banned.h"

namespace {

using CrcTable = std::array<uint32_t, 256>;

constexpr CrcTable makeTable() {
  CrcTable table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
  }
  return table;
}

constexpr CrcTable kTable = makeTable();

// The raw register after feeding bytes into it.
uint32_t feed(uint32_t reg, const unsigned char* data, size_t length) {
  for (size_t i = 0; i < length; ++i) reg = (reg >> 8) ^ kTable[(reg ^ data[i]) & 0xFF];
  return reg;
}

// Runs the register backwards over known bytes. The top byte of each table
// entry is unique, which is what makes a step reversible.
uint32_t unfeed(uint32_t reg, const unsigned char* data, size_t length) {
  for (size_t i = length; i-- > 0;) {
    const unsigned top = reg >> 24;
    unsigned index = 0;
    while ((kTable[index] >> 24) != top) ++index;
    reg = ((reg ^ kTable[index]) << 8) | ((index ^ data[i]) & 0xFF);
  }
  return reg;
}

}  // namespace

void forceCrc32(unsigned char* data, size_t size, size_t offset, uint32_t wanted) {
  const uint32_t before = feed(0xFFFFFFFFu, data, offset);
  const uint32_t after = unfeed(wanted ^ 0xFFFFFFFFu, data + offset + 4, size - offset - 4);
  // Four zero bytes map a register X to `after`; the patch word is the one
  // that turns `before` into X.
  const unsigned char zeros[4] = {0, 0, 0, 0};
  const uint32_t word = before ^ unfeed(after, zeros, 4);
  for (int k = 0; k < 4; ++k) data[offset + k] = static_cast<unsigned char>(word >> (8 * k));
}
