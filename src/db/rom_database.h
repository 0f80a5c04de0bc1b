// The built-in table of known images and its lookups.
//
// Each entry text is "crc8 name": eight lower-case hexadecimal digits, one
// blank, the canonical name. The order of the table is fixed data: every
// listing walks it in this order, and nothing sorts it at run time.
//
// Lookups return an entry index (0 .. entryCount()-1) or -1 when the image is
// not known. When the configured key (gConfig.crcKey) is nonzero, a lookup
// that finds nothing tries once more with the CRC XOR the key; the exact pass
// always comes first.
#pragma once

#include <cstdint>
#include <vector>

constexpr const char* kProgramName = "VellQor";
constexpr const char* kVersion = "1.00";
constexpr const char* kSystemName = "Gameboy-Gameboy Color";
constexpr uint32_t kSystemType = 4;
constexpr int kNameOffset = 9;

// Parsed CRCs and the per-entry counters, one element per entry.
struct RomDatabaseState {
  std::vector<uint32_t> crcValues;
  std::vector<int8_t> haveCount;     // copies owned (loaded state + this run)
  std::vector<int8_t> sessionCount;  // copies found in this run
};

extern RomDatabaseState gDb;

[[nodiscard]] int entryCount();
[[nodiscard]] const char* entryText(int index);
[[nodiscard]] const char* entryName(int index);

// Fills crcValues and zeroes both counters.
void parseDatabase();

[[nodiscard]] int lookupCrc(uint32_t value);
// Compares the first eight characters of text with each entry's CRC text,
// from start upwards.
[[nodiscard]] int lookupCrcText(const char* text, int start);

// Counts one more copy of an entry, in both counters; counts stop at 127.
void countCopy(int index);
