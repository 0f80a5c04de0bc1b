// The built-in table of known images and its lookups.
//
// Each entry text is "crc8 name": eight lower-case hexadecimal digits, one
// blank, the canonical name. The order of the table is fixed data: every
// listing walks it in this order, and nothing sorts it at run time.
//
// Lookups return an entry index (0 .. entryCount()-1) or -1 when the image is
// not known. When the lookup key (set by whoever reads the configuration) is
// nonzero, a lookup that finds nothing tries once more with the CRC XOR the
// key; the exact pass always comes first.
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
  // (crc << 32 | index), sorted: a large collection makes one lookup per
  // file, so lookups search this instead of walking the table.
  std::vector<uint64_t> crcIndex;
  uint32_t lookupKey = 0;  // 0: no key pass
};

extern RomDatabaseState gDb;

[[nodiscard]] int entryCount();

// The key of the second lookup pass; 0 turns that pass off.
void setLookupKey(uint32_t key);
[[nodiscard]] uint32_t lookupKey();
// An index outside 0 .. entryCount()-1 gives an empty text.
[[nodiscard]] const char* entryText(int index);
[[nodiscard]] const char* entryName(int index);

// Fills crcValues and the lookup index and zeroes both counters. The
// lookups and countCopy call it themselves when it has not run yet.
void parseDatabase();

// The first entry whose CRC is value; failing that, with a nonzero key, the
// first whose CRC is value XOR key; else -1.
[[nodiscard]] int lookupCrc(uint32_t value);
// The first entry from start upwards whose CRC text equals the first eight
// characters of text (a shorter text, or one with upper-case digits, never
// equals one). Failing that, with a nonzero key: the first eight characters
// read as a hexadecimal number up to the first non-hex character, XOR the
// key, written back as "%08lx" and searched again from start. -1 when
// nothing matches, text is null or start >= entryCount(); a negative start
// counts as 0.
[[nodiscard]] int lookupCrcText(const char* text, int start);

// Counts one more copy of an entry, in both counters; counts stop at 127.
// An index outside the table is ignored.
void countCopy(int index);
