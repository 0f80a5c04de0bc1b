#include "db/rom_database.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/bytes.h"
#include "common/banned.h"

// Generated from data/rom_table.txt at build time.
extern const char* const kRomTable[];
extern const int kRomTableSize;

RomDatabaseState gDb;

namespace {

constexpr int kCrcTextLength = 8;
constexpr int8_t kCountLimit = 127;

// Reads up to eight hex digits and stops at the first other character, so a
// short or damaged text still gives a number for the key pass.
uint32_t readHexPrefix(const char* text) {
  uint32_t value = 0;
  for (int i = 0; i < kCrcTextLength; ++i) {
    int digit = hexDigitValue(text[i]);
    if (digit < 0) break;
    value = (value << 4) | static_cast<uint32_t>(digit);
  }
  return value;
}

// The stored CRC texts are exactly eight lower-case digits, so only a text
// of that form can equal one; its number then identifies the entry.
bool readExactCrcText(const char* text, uint32_t& value) {
  value = 0;
  for (int i = 0; i < kCrcTextLength; ++i) {
    const char ch = text[i];
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
    value = (value << 4) | static_cast<uint32_t>(hexDigitValue(ch));
  }
  return true;
}

bool isParsed() {
  const size_t count = static_cast<size_t>(entryCount());
  return gDb.crcIndex.size() == count && gDb.crcValues.size() == count && gDb.haveCount.size() == count &&
         gDb.sessionCount.size() == count;
}

void ensureParsed() {
  if (!isParsed()) parseDatabase();
}

// The lowest index >= start whose CRC is value, or -1. The index is sorted
// by CRC and then by entry index, which keeps "first match" exact even if
// two entries ever shared a CRC.
int findCrcFrom(uint32_t value, int start) {
  const uint64_t low = (static_cast<uint64_t>(value) << 32) | static_cast<uint32_t>(start);
  auto it = std::lower_bound(gDb.crcIndex.begin(), gDb.crcIndex.end(), low);
  if (it == gDb.crcIndex.end() || static_cast<uint32_t>(*it >> 32) != value) return -1;
  return static_cast<int>(static_cast<uint32_t>(*it));
}

}  // namespace

int entryCount() { return kRomTableSize; }

const char* entryText(int index) {
  if (index < 0 || index >= kRomTableSize) return "";
  return kRomTable[index];
}

const char* entryName(int index) {
  if (index < 0 || index >= kRomTableSize) return "";
  const char* text = kRomTable[index];
  // A text shorter than the CRC field would put the name past its end.
  if (std::strlen(text) < static_cast<size_t>(kNameOffset)) return "";
  return text + kNameOffset;
}

void parseDatabase() {
  const size_t count = static_cast<size_t>(entryCount());
  gDb.crcValues.assign(count, 0);
  gDb.haveCount.assign(count, 0);
  gDb.sessionCount.assign(count, 0);
  gDb.crcIndex.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t crc = readHexPrefix(kRomTable[i]);
    gDb.crcValues[i] = crc;
    gDb.crcIndex[i] = (static_cast<uint64_t>(crc) << 32) | static_cast<uint32_t>(i);
  }
  std::sort(gDb.crcIndex.begin(), gDb.crcIndex.end());
}

int lookupCrc(uint32_t value) {
  ensureParsed();
  int index = findCrcFrom(value, 0);
  if (index >= 0 || gDb.lookupKey == 0) return index;
  return findCrcFrom(value ^ gDb.lookupKey, 0);
}

int lookupCrcText(const char* text, int start) {
  if (text == nullptr || start >= entryCount()) return -1;
  if (start < 0) start = 0;
  ensureParsed();
  uint32_t value = 0;
  if (readExactCrcText(text, value)) {
    int index = findCrcFrom(value, start);
    if (index >= 0) return index;
  }
  if (gDb.lookupKey == 0) return -1;
  // The keyed text is written as "%08lx", so it is always in stored form.
  return findCrcFrom(readHexPrefix(text) ^ gDb.lookupKey, start);
}

void countCopy(int index) {
  ensureParsed();
  if (index < 0 || index >= entryCount()) return;
  const size_t at = static_cast<size_t>(index);
  if (gDb.haveCount[at] < kCountLimit) ++gDb.haveCount[at];
  if (gDb.sessionCount[at] < kCountLimit) ++gDb.sessionCount[at];
}

void setLookupKey(uint32_t key) { gDb.lookupKey = key; }

uint32_t lookupKey() { return gDb.lookupKey; }
