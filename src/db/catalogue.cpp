/*
 * Answers CRC and name lookups and keeps ownership counts over one of two storages: a compiled
 * table that is only pointed to, or arrays built from entries. records(), crcIndex() and
 * nameOrder() pick the storage, and the other methods go through them or nameAt(), so lookup code
 * is the same for both. The two factories fill the object and end by sizing the counters, which
 * run parallel to the records. Public methods taking an index check its range before touching an
 * array.
 */
#include "db/catalogue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/bytes.h"

// Last: its macros must not reach the headers above.
#include "common/banned.h"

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
    // Eight digits fill the 32 bits exactly, so no digit is shifted out. A text such as "1a-"
    // gives 0x1a.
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
    // The terminating NUL also fails this test, so a short text is rejected before anything past
    // its end is read.
    if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f'))) return false;
    value = (value << 4) | static_cast<uint32_t>(hexDigitValue(ch));
  }
  return true;
}

// 127 is the largest int8_t; one more step would turn the count negative.
void countUpTo127(int8_t& count) {
  if (count < kCountLimit) ++count;
}

}  // namespace

Catalogue Catalogue::fromEntries(const std::vector<CatalogueEntry>& entries) {
  Catalogue made;
  size_t bytes = 0;
  for (const CatalogueEntry& entry : entries) bytes += entry.name.size() + 1;
  made.ownedNames_.reserve(bytes);
  made.ownedRecords_.reserve(entries.size());
  for (const CatalogueEntry& entry : entries) {
    // Taken before the name is appended, so it points at the name's first byte: "AB" then "C" get
    // offsets 0 and 3, with a NUL after each.
    const auto offset = static_cast<uint32_t>(made.ownedNames_.size());
    made.ownedNames_.insert(made.ownedNames_.end(), entry.name.begin(), entry.name.end());
    made.ownedNames_.push_back('\0');
    made.ownedRecords_.push_back(CatalogueRecord{entry.size, offset, entry.crc, entry.flags});
  }
  made.finish();
  return made;
}

Catalogue Catalogue::fromCompiled(const CompiledCatalogue& table) {
  Catalogue made;
  // Must be set before resetCounters(), which takes the number of counters from records().
  made.compiled_ = &table;
  made.statistics_ = table.statistics;
  made.resetCounters();
  return made;
}

void Catalogue::finish() {
  const size_t count = ownedRecords_.size();
  ownedCrcIndex_.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const CatalogueRecord& entry = ownedRecords_[i];
    // With the CRC in the high half, a plain integer sort orders by CRC and then by index. CRC
    // 0x12 at index 3 becomes 0x0000001200000003.
    ownedCrcIndex_[i] = (static_cast<uint64_t>(entry.crc) << 32) | i;
    ++statistics_.entries;
    // Each comparison adds 0 or 1, so an entry with several flags is counted under each of them.
    statistics_.redumps += (entry.flags & kVerifiedDump) != 0;
    statistics_.hacks += (entry.flags & kHackOrTrainer) != 0;
    statistics_.badDumps += (entry.flags & kBadDump) != 0;
    statistics_.unclassed += (entry.flags & kUnclassed) != 0;
  }
  std::sort(ownedCrcIndex_.begin(), ownedCrcIndex_.end());
  resetCounters();
}

std::span<const CatalogueRecord> Catalogue::records() const {
  if (compiled_) return {compiled_->records, static_cast<size_t>(compiled_->count)};
  return ownedRecords_;
}

std::span<const uint64_t> Catalogue::crcIndex() const {
  if (compiled_) return {compiled_->crcIndex, static_cast<size_t>(compiled_->count)};
  return ownedCrcIndex_;
}

std::span<const uint32_t> Catalogue::nameOrder() const {
  if (compiled_) return {compiled_->nameOrder, static_cast<size_t>(compiled_->count)};
  // Differing sizes mean the order has not been built yet; afterwards they agree and the sort is
  // not repeated. This const method writes a mutable member on that first call.
  if (ownedNameOrder_.size() != ownedRecords_.size()) {
    ownedNameOrder_.resize(ownedRecords_.size());
    for (size_t i = 0; i < ownedNameOrder_.size(); ++i) ownedNameOrder_[i] = static_cast<uint32_t>(i);
    // Stable, so that of two equal names the first entry comes first.
    std::stable_sort(ownedNameOrder_.begin(), ownedNameOrder_.end(), [this](uint32_t left, uint32_t right) {
      return std::string_view(nameAt(left)) < std::string_view(nameAt(right));
    });
  }
  return ownedNameOrder_;
}

const char* Catalogue::nameAt(size_t index) const {
  // Does no range check: callers pass an index already checked or taken from the name order.
  return (compiled_ ? compiled_->names : ownedNames_.data()) + records()[index].nameOffset;
}

const CatalogueRecord* Catalogue::record(int index) const {
  return contains(index) ? &records()[static_cast<size_t>(index)] : nullptr;
}

const char* Catalogue::entryName(int index) const {
  return contains(index) ? nameAt(static_cast<size_t>(index)) : "";
}

uint32_t Catalogue::entryCrc(int index) const {
  const CatalogueRecord* entry = record(index);
  return entry ? entry->crc : 0;
}

uint64_t Catalogue::entrySize(int index) const {
  const CatalogueRecord* entry = record(index);
  return entry ? entry->size : 0;
}

bool Catalogue::sizeFits(int index, uint64_t length) const {
  const uint64_t size = entrySize(index);
  // An index outside the catalogue has size 0 and therefore fits, just like an entry of unknown
  // size.
  return !checksSizes_ || size == 0 || size == length;
}

uint8_t Catalogue::entryFlags(int index) const {
  const CatalogueRecord* entry = record(index);
  return entry ? entry->flags : 0;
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
  // start must not be negative here. If entries 2 and 5 share a CRC, a start of 3 makes a key just
  // above entry 2's, so the search lands on entry 5.
  const uint64_t low = (static_cast<uint64_t>(value) << 32) | static_cast<uint32_t>(start);
  const std::span<const uint64_t> index = crcIndex();
  auto it = std::lower_bound(index.begin(), index.end(), low);
  // The search may stop at the next larger CRC, so the high half has to be compared before the low
  // half is used as an index.
  if (it == index.end() || static_cast<uint32_t>(*it >> 32) != value) return -1;
  return static_cast<int>(static_cast<uint32_t>(*it));
}

int Catalogue::lookupCrc(uint32_t value) const {
  int index = findCrcFrom(value, 0);
  // With a zero key the XOR would only repeat the search that just failed.
  if (index >= 0 || lookupKey_ == 0) return index;
  return findCrcFrom(value ^ lookupKey_, 0);
}

int Catalogue::lookupCrcText(const char* text, int start) const {
  if (text == nullptr || start >= entryCount()) return -1;
  // Without this, -1 would become 0xffffffff in the search key and skip the matching entries.
  if (start < 0) start = 0;
  uint32_t value = 0;
  if (readExactCrcText(text, value)) {
    int index = findCrcFrom(value, start);
    if (index >= 0) return index;
  }
  if (lookupKey_ == 0) return -1;
  // Upper-case or short texts, which cannot match in the exact pass, can still match here.
  return findCrcFrom(readHexPrefix(text) ^ lookupKey_, start);
}

int Catalogue::lookupName(std::string_view name) const {
  const std::span<const uint32_t> order = nameOrder();
  // The comparison is the same bytewise one the order was sorted by, and equal names stand by
  // index, so the first hit is the lowest entry.
  auto it = std::lower_bound(
      order.begin(), order.end(), name,
      [this](uint32_t index, std::string_view wanted) { return std::string_view(nameAt(index)) < wanted; });
  if (it == order.end() || std::string_view(nameAt(*it)) != name) return -1;
  return static_cast<int>(*it);
}

TableStatistics Catalogue::statistics() const { return statistics_; }

void Catalogue::countCopy(int index) {
  if (!contains(index)) return;
  countUpTo127(haveCount_[static_cast<size_t>(index)]);
  countUpTo127(sessionCount_[static_cast<size_t>(index)]);
}

void Catalogue::markOwned(int index) {
  // Assigns instead of adding, so repeated marks still give one copy; a mark made after
  // countCopy() would overwrite the larger count.
  if (contains(index)) haveCount_[static_cast<size_t>(index)] = 1;
}

int Catalogue::haveCount(int index) const {
  return contains(index) ? haveCount_[static_cast<size_t>(index)] : 0;
}

int Catalogue::sessionCount(int index) const {
  return contains(index) ? sessionCount_[static_cast<size_t>(index)] : 0;
}

void Catalogue::resetCounters() {
  // Sizes both arrays to the records as well as zeroing them, which makes the contains() check
  // enough for indexing them. Ownership marked from a loaded state is cleared too.
  haveCount_.assign(records().size(), 0);
  sessionCount_.assign(records().size(), 0);
}
