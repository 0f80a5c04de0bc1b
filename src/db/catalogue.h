// A catalogue of known images: what a run identifies against, lists and
// counts. The built-in table is one instance (builtInCatalogue()); a run may
// use another one, built from entries parsed at run time:
//
//   std::vector<CatalogueEntry> entries;  // in listing order
//   entries.push_back({crc, "Name (U) [!]", sizeBytes, flagsFromName("Name (U) [!]")});
//   Catalogue mine = Catalogue::fromEntries(entries);  // copies the names: entries may go
//
// The order of the entries is fixed data: every listing walks it in this
// order and nothing sorts it afterwards. Nothing may assume how many entries
// there are, nor that an entry's size is known (0 means it is not).
//
// Lookups return an entry index (0 .. entryCount()-1) or -1 when the image is
// not known. When the lookup key is nonzero, a lookup that finds nothing
// tries once more with the CRC XOR the key; the exact pass always comes
// first.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/catalogue_flags.h"

struct CatalogueEntry {
  uint32_t crc = 0;
  std::string name;   // the canonical name, without extension
  uint64_t size = 0;  // bytes; 0: unknown
  uint8_t flags = 0;  // CatalogueFlag bits
};

// The counts the statistics line reports; each entry adds at most one to each.
struct TableStatistics {
  int entries = 0;
  int redumps = 0;
  int hacks = 0;
  int badDumps = 0;
  int unclassed = 0;
};

// One entry as a catalogue keeps it. The name is an offset into the
// catalogue's block of names (each ended by a NUL), so that a table compiled
// into the program holds no pointer the loader would have to fix up.
struct CatalogueRecord {
  uint64_t size;  // bytes; 0: unknown
  uint32_t nameOffset;
  uint32_t crc;
  uint8_t flags;
};

// A catalogue laid out whole when the program is built (by
// tools/embed_table.cpp): nothing of it is worked out at run time.
struct CompiledCatalogue {
  const char* names;
  const CatalogueRecord* records;  // count of them, in entry order
  const uint64_t* crcIndex;        // (crc << 32 | index) for every entry, ascending
  const uint32_t* nameOrder;       // every index, by name (bytewise), equal names by index
  int count;
  TableStatistics statistics;
};

class Catalogue {
 public:
  Catalogue() = default;
  Catalogue(Catalogue&&) = default;
  Catalogue& operator=(Catalogue&&) = default;
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  [[nodiscard]] static Catalogue fromEntries(const std::vector<CatalogueEntry>& entries);
  // A catalogue over a compiled table, which must live as long as it does;
  // nothing is copied or computed but the counters.
  [[nodiscard]] static Catalogue fromCompiled(const CompiledCatalogue& table);

  [[nodiscard]] int entryCount() const { return static_cast<int>(records().size()); }
  // An index outside the catalogue gives "" / 0.
  [[nodiscard]] const char* entryName(int index) const;
  [[nodiscard]] uint32_t entryCrc(int index) const;
  [[nodiscard]] uint64_t entrySize(int index) const;
  [[nodiscard]] uint8_t entryFlags(int index) const;
  // The CRC as eight lower-case hexadecimal digits.
  [[nodiscard]] std::string crcText(int index) const;

  // The key of the second lookup pass; 0 turns that pass off.
  void setLookupKey(uint32_t key) { lookupKey_ = key; }
  [[nodiscard]] uint32_t lookupKey() const { return lookupKey_; }

  // The first entry whose CRC is value; failing that, with a nonzero key,
  // the first whose CRC is value XOR key; else -1.
  [[nodiscard]] int lookupCrc(uint32_t value) const;
  // The first entry from start upwards whose CRC, written as eight lower-case
  // digits, equals the first eight characters of text (a shorter text, or
  // one with upper-case digits, never equals one). Failing that, with a
  // nonzero key: the first eight characters read as a hexadecimal number up
  // to the first non-hex character, XOR the key, searched again from start.
  // -1 when nothing matches, text is null or start >= entryCount(); a
  // negative start counts as 0.
  [[nodiscard]] int lookupCrcText(const char* text, int start) const;
  // The first entry of that exact canonical name, or -1. A catalogue built
  // at run time sorts its names on first use, so this is for the thread that
  // owns the catalogue.
  [[nodiscard]] int lookupName(std::string_view name) const;

  [[nodiscard]] TableStatistics statistics() const;

  // A catalogue that checks sizes (one made from the user's DAT files) takes
  // an image for an entry only when its length equals the entry's size, when
  // that is known. The built-in table carries sizes for the reports but does
  // not check them.
  void setChecksSizes(bool on) { checksSizes_ = on; }
  [[nodiscard]] bool checksSizes() const { return checksSizes_; }
  [[nodiscard]] bool sizeFits(int index, uint64_t length) const;

  // Copies owned (loaded state + this run) and copies found in this run.
  // Both stop at 127; an index outside the catalogue is ignored / gives 0.
  void countCopy(int index);
  // Marks an entry owned from a loaded state: one copy, none this run.
  void markOwned(int index);
  [[nodiscard]] int haveCount(int index) const;
  [[nodiscard]] int sessionCount(int index) const;
  [[nodiscard]] bool isOwned(int index) const { return haveCount(index) != 0; }
  void resetCounters();

 private:
  void finish();
  [[nodiscard]] bool contains(int index) const { return index >= 0 && index < entryCount(); }
  [[nodiscard]] int findCrcFrom(uint32_t value, int start) const;
  // A compiled table's arrays, or those this catalogue owns.
  [[nodiscard]] std::span<const CatalogueRecord> records() const;
  [[nodiscard]] std::span<const uint64_t> crcIndex() const;
  [[nodiscard]] std::span<const uint32_t> nameOrder() const;
  [[nodiscard]] const char* nameAt(size_t index) const;
  [[nodiscard]] const CatalogueRecord* record(int index) const;

  const CompiledCatalogue* compiled_ = nullptr;
  // A catalogue built from entries owns its arrays, laid out as a compiled
  // table's are. A large collection makes one lookup per file, so lookups
  // search the sorted index instead of walking the entries.
  std::vector<char> ownedNames_;
  std::vector<CatalogueRecord> ownedRecords_;
  std::vector<uint64_t> ownedCrcIndex_;
  mutable std::vector<uint32_t> ownedNameOrder_;
  TableStatistics statistics_;
  std::vector<int8_t> haveCount_;
  std::vector<int8_t> sessionCount_;
  uint32_t lookupKey_ = 0;
  bool checksSizes_ = false;
};
