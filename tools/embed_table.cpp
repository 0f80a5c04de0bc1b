// Turns the table file (data/rom_table.txt, one "crc8 name" entry per line)
// and its sizes (data/rom_sizes.txt, one "crc8 size" line per entry in the
// same order) into a C++ translation unit holding the built-in catalogue
// whole, as constant data: the names, each entry's size, CRC and flags, the
// index by CRC, the order of the names and the statistics. A run then starts
// without parsing, sorting or counting anything. Run by the build; its
// output is never edited by hand.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/catalogue_flags.h"

namespace {

constexpr size_t kCrcDigits = 8;

struct Entry {
  uint32_t crc = 0;
  std::string name;
  unsigned long size = 0;
  uint8_t flags = 0;
};

bool readLines(const char* path, std::vector<std::string>& lines) {
  FILE* in = std::fopen(path, "rb");
  if (!in) {
    std::fprintf(stderr, "embed_table: cannot open %s\n", path);
    return false;
  }
  std::string line;
  int c;
  while ((c = std::fgetc(in)) != EOF) {
    if (c == '\n') {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += static_cast<char>(c);
    }
  }
  if (!line.empty()) lines.push_back(line);
  std::fclose(in);
  return true;
}

// Eight lower-case hexadecimal digits and a blank, as a CRC is written.
bool readCrcField(const std::string& line, uint32_t& crc) {
  if (line.size() <= kCrcDigits || line[kCrcDigits] != ' ') return false;
  crc = 0;
  for (size_t i = 0; i < kCrcDigits; ++i) {
    const char ch = line[i];
    int digit = -1;
    if (ch >= '0' && ch <= '9') digit = ch - '0';
    if (ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
    if (digit < 0) return false;
    crc = (crc << 4) | static_cast<uint32_t>(digit);
  }
  return true;
}

// A line that is not "crc8 name" would give an entry a wrong CRC or a name
// that is not one, so the build stops instead.
bool readEntries(const char* path, std::vector<Entry>& entries) {
  std::vector<std::string> lines;
  if (!readLines(path, lines)) return false;
  for (size_t i = 0; i < lines.size(); ++i) {
    Entry entry;
    if (!readCrcField(lines[i], entry.crc) || lines[i].size() == kCrcDigits + 1 ||
        lines[i].find('\0') != std::string::npos) {
      std::fprintf(stderr, "embed_table: %s line %zu is not \"crc8 name\"\n", path, i + 1);
      return false;
    }
    entry.name = lines[i].substr(kCrcDigits + 1);
    entry.flags = flagsFromName(entry.name);
    entries.push_back(entry);
  }
  if (entries.empty()) {
    std::fprintf(stderr, "embed_table: %s holds no entry\n", path);
    return false;
  }
  return true;
}

// A sizes file that drifted from the table (another order, a missing line)
// would give entries each other's sizes, so the build stops instead.
bool readSizes(const char* path, std::vector<Entry>& entries) {
  std::vector<std::string> lines;
  if (!readLines(path, lines)) return false;
  if (lines.size() != entries.size()) {
    std::fprintf(stderr, "embed_table: %s has %zu lines for %zu entries\n", path, lines.size(),
                 entries.size());
    return false;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    uint32_t crc = 0;
    char* end = nullptr;
    const unsigned long size = readCrcField(line, crc) ? std::strtoul(line.c_str() + 9, &end, 10) : 0;
    if (end == nullptr || crc != entries[i].crc || *end != '\0' || size > 0xFFFFFFFFul) {
      std::fprintf(stderr, "embed_table: %s line %zu does not match the table\n", path, i + 1);
      return false;
    }
    entries[i].size = size;
  }
  return true;
}

// The name as a string literal piece ended by a NUL. Each piece is its own
// literal, so a digit after the NUL never joins its escape.
void writeNameLiteral(FILE* out, const std::string& name) {
  std::fputs("    \"", out);
  for (char ch : name) {
    if (ch == '"' || ch == '\\') std::fputc('\\', out);
    if (ch == '?') {
      std::fputs("\\?", out);  // keeps "??x" from ever reading as a trigraph
      continue;
    }
    std::fputc(ch, out);
  }
  std::fputs("\\0\"\n", out);
}

void writeTable(FILE* out, const std::vector<Entry>& entries) {
  const size_t count = entries.size();
  std::fputs(
      "// Generated from data/rom_table.txt and data/rom_sizes.txt by tools/embed_table.cpp; do not edit.\n"
      "#include \"db/catalogue.h\"\n\n"
      "// The names are one block, longer than the shortest literal a compiler\n"
      "// must take; every compiler this builds with takes it.\n"
      "#pragma GCC diagnostic ignored \"-Woverlength-strings\"\n\n"
      "namespace {\n\nconst char kNames[] =\n",
      out);
  std::vector<uint32_t> offsets;
  uint32_t at = 0;
  for (const Entry& entry : entries) {
    writeNameLiteral(out, entry.name);
    offsets.push_back(at);
    at += static_cast<uint32_t>(entry.name.size() + 1);
  }
  std::fputs(";\n\n// size, name offset, CRC, flags\nconst CatalogueRecord kRecords[] = {\n", out);
  for (size_t i = 0; i < count; ++i)
    std::fprintf(out, "    {%luu, %luu, 0x%08lxu, %u},\n", entries[i].size,
                 static_cast<unsigned long>(offsets[i]), static_cast<unsigned long>(entries[i].crc),
                 static_cast<unsigned>(entries[i].flags));

  std::vector<uint64_t> crcIndex;
  for (size_t i = 0; i < count; ++i) crcIndex.push_back((static_cast<uint64_t>(entries[i].crc) << 32) | i);
  std::sort(crcIndex.begin(), crcIndex.end());
  std::fputs("};\n\nconst uint64_t kCrcIndex[] = {\n", out);
  for (uint64_t key : crcIndex)
    std::fprintf(out, "    0x%016llxull,\n", static_cast<unsigned long long>(key));

  // Bytewise, as std::string_view compares, and stable: the first of two
  // equal names is the one a lookup finds.
  std::vector<uint32_t> nameOrder(count);
  for (size_t i = 0; i < count; ++i) nameOrder[i] = static_cast<uint32_t>(i);
  std::stable_sort(nameOrder.begin(), nameOrder.end(), [&entries](uint32_t left, uint32_t right) {
    return entries[left].name < entries[right].name;
  });
  std::fputs("};\n\nconst uint32_t kNameOrder[] = {\n", out);
  for (uint32_t index : nameOrder) std::fprintf(out, "    %luu,\n", static_cast<unsigned long>(index));

  int redumps = 0, hacks = 0, badDumps = 0, unclassed = 0;
  for (const Entry& entry : entries) {
    redumps += (entry.flags & kVerifiedDump) != 0;
    hacks += (entry.flags & kHackOrTrainer) != 0;
    badDumps += (entry.flags & kBadDump) != 0;
    unclassed += (entry.flags & kUnclassed) != 0;
  }
  std::fprintf(out,
               "};\n\n}  // namespace\n\nextern const CompiledCatalogue kBuiltInTable;\n"
               "const CompiledCatalogue kBuiltInTable = {kNames, kRecords, kCrcIndex, kNameOrder, %zu,\n"
               "                                         {%zu, %d, %d, %d, %d}};\n",
               count, count, redumps, hacks, badDumps, unclassed);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: embed_table TABLE.txt SIZES.txt OUT.cpp\n");
    return 2;
  }
  std::vector<Entry> entries;
  if (!readEntries(argv[1], entries) || !readSizes(argv[2], entries)) return 1;

  FILE* out = std::fopen(argv[3], "wb");
  if (!out) {
    std::fprintf(stderr, "embed_table: cannot create %s\n", argv[3]);
    return 1;
  }
  writeTable(out, entries);
  if (std::fclose(out) != 0) {
    std::fprintf(stderr, "embed_table: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
