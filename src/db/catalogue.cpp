#include "db/catalogue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/bytes.h"

// Last: its macros must not reach the headers above.
#include "common/banned.h"

namespace {

constexpr int kCrcTextLength = 8;
constexpr int kNameOffset = kCrcTextLength + 1;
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

// A CRC is written as exactly eight lower-case digits, so only a text of that
// form can equal one; its number then identifies the entry.
bool readExactCrcText(const char* text, uint32_t& value) {
  value = 0;
  for (int i = 0; i < kCrcTextLength; ++i) {
    const char ch = text[i];
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
    value = (value << 4) | static_cast<uint32_t>(hexDigitValue(ch));
  }
  return true;
}

void countUpTo127(int8_t& count) {
  if (count < kCountLimit) ++count;
}

}  // namespace

uint8_t flagsFromName(std::string_view name) {
  auto has = [name](const char* piece) { return name.find(piece) != std::string_view::npos; };
  uint8_t flags = 0;
  if (has("[!]")) flags |= kVerifiedDump;
  if (has("[h") || has("[t") || has("Hack)")) flags |= kHackOrTrainer;
  if (has("[b") || has("[o")) flags |= kBadDump;
  if (has("ZZZ_")) flags |= kUnclassed;
  return flags;
}

Catalogue Catalogue::fromEntries(const std::vector<CatalogueEntry>& entries) {
  Catalogue made;
  size_t bytes = 0;
  for (const CatalogueEntry& entry : entries) bytes += entry.name.size() + 1;
  // One block for every name: the records point into it, and it moves with
  // the catalogue without the pointers changing.
  made.ownedNames_ = std::make_unique<char[]>(bytes == 0 ? 1 : bytes);
  char* at = made.ownedNames_.get();
  made.records_.reserve(entries.size());
  for (const CatalogueEntry& entry : entries) {
    std::memcpy(at, entry.name.data(), entry.name.size());
    at[entry.name.size()] = '\0';
    made.records_.push_back(Record{at, entry.size, entry.crc, entry.flags});
    at += entry.name.size() + 1;
  }
  made.finish();
  return made;
}

Catalogue Catalogue::fromStaticTexts(const char* const* texts, const uint32_t* sizes, int count) {
  Catalogue made;
  made.records_.reserve(static_cast<size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    const char* text = texts[i];
    // A text shorter than the CRC field would put the name past its end.
    const char* name = std::strlen(text) < static_cast<size_t>(kNameOffset) ? "" : text + kNameOffset;
    made.records_.push_back(Record{name, sizes ? sizes[i] : 0, readHexPrefix(text), flagsFromName(name)});
  }
  made.finish();
  return made;
}

void Catalogue::finish() {
  const size_t count = records_.size();
  crcIndex_.resize(count);
  for (size_t i = 0; i < count; ++i) crcIndex_[i] = (static_cast<uint64_t>(records_[i].crc) << 32) | i;
  std::sort(crcIndex_.begin(), crcIndex_.end());
  resetCounters();
}

const char* Catalogue::entryName(int index) const {
  return contains(index) ? records_[static_cast<size_t>(index)].name : "";
}

uint32_t Catalogue::entryCrc(int index) const {
  return contains(index) ? records_[static_cast<size_t>(index)].crc : 0;
}

uint64_t Catalogue::entrySize(int index) const {
  return contains(index) ? records_[static_cast<size_t>(index)].size : 0;
}

bool Catalogue::sizeFits(int index, uint64_t length) const {
  const uint64_t size = entrySize(index);
  return !checksSizes_ || size == 0 || size == length;
}

uint8_t Catalogue::entryFlags(int index) const {
  return contains(index) ? records_[static_cast<size_t>(index)].flags : 0;
}

std::string Catalogue::crcText(int index) const {
  char text[16];
  std::snprintf(text, sizeof text, "%08lx", static_cast<unsigned long>(entryCrc(index)));
  return text;
}

// The lowest index >= start whose CRC is value, or -1. The index is sorted by
// CRC and then by entry index, which keeps "first match" exact when two
// entries share a CRC.
int Catalogue::findCrcFrom(uint32_t value, int start) const {
  const uint64_t low = (static_cast<uint64_t>(value) << 32) | static_cast<uint32_t>(start);
  auto it = std::lower_bound(crcIndex_.begin(), crcIndex_.end(), low);
  if (it == crcIndex_.end() || static_cast<uint32_t>(*it >> 32) != value) return -1;
  return static_cast<int>(static_cast<uint32_t>(*it));
}

int Catalogue::lookupCrc(uint32_t value) const {
  int index = findCrcFrom(value, 0);
  if (index >= 0 || lookupKey_ == 0) return index;
  return findCrcFrom(value ^ lookupKey_, 0);
}

int Catalogue::lookupCrcText(const char* text, int start) const {
  if (text == nullptr || start >= entryCount()) return -1;
  if (start < 0) start = 0;
  uint32_t value = 0;
  if (readExactCrcText(text, value)) {
    int index = findCrcFrom(value, start);
    if (index >= 0) return index;
  }
  if (lookupKey_ == 0) return -1;
  return findCrcFrom(readHexPrefix(text) ^ lookupKey_, start);
}

int Catalogue::lookupName(std::string_view name) const {
  if (nameIndex_.empty() && !records_.empty()) {
    nameIndex_.reserve(records_.size());
    // emplace keeps the first of two equal names, as a walk in order would.
    for (size_t i = 0; i < records_.size(); ++i) nameIndex_.emplace(records_[i].name, static_cast<int>(i));
  }
  auto found = nameIndex_.find(name);
  return found == nameIndex_.end() ? -1 : found->second;
}

TableStatistics Catalogue::statistics() const {
  TableStatistics stats;
  for (const Record& record : records_) {
    ++stats.entries;
    stats.redumps += (record.flags & kVerifiedDump) != 0;
    stats.hacks += (record.flags & kHackOrTrainer) != 0;
    stats.badDumps += (record.flags & kBadDump) != 0;
    stats.unclassed += (record.flags & kUnclassed) != 0;
  }
  return stats;
}

void Catalogue::countCopy(int index) {
  if (!contains(index)) return;
  countUpTo127(haveCount_[static_cast<size_t>(index)]);
  countUpTo127(sessionCount_[static_cast<size_t>(index)]);
}

void Catalogue::markOwned(int index) {
  if (contains(index)) haveCount_[static_cast<size_t>(index)] = 1;
}

int Catalogue::haveCount(int index) const {
  return contains(index) ? haveCount_[static_cast<size_t>(index)] : 0;
}

int Catalogue::sessionCount(int index) const {
  return contains(index) ? sessionCount_[static_cast<size_t>(index)] : 0;
}

void Catalogue::resetCounters() {
  haveCount_.assign(records_.size(), 0);
  sessionCount_.assign(records_.size(), 0);
}
