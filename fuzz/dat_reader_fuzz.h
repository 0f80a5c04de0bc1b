// What both DAT reader targets do: read arbitrary bytes with one reader, and
// give whatever it accepts to the naming of entries, so that names of any
// shape meet the rules that keep them inside QorRen/; a name that breaks one
// of those rules, or two entries sharing a CRC or a name ignoring case, stop
// the run. Input: the DAT file's bytes, nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "db/dat_file.h"
#include "db/dat_names.h"

// The rules dat_names.h promises for every name it lets through.
inline bool isSafeDatName(const std::string& name) {
  if (name.empty() || name.size() > kDatNameLimit + 8) return false;
  if (name.front() == '.' || name.front() == '-' || name.front() == ' ') return false;
  if (name.back() == '.' || name.back() == ' ') return false;
  if (name.find("  ") != std::string::npos) return false;
  for (char ch : name) {
    const unsigned char byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte >= 0x7f || std::strchr("/\\:*?\"<>|{}", ch) != nullptr) return false;
  }
  return true;
}

using DatReader = bool (*)(std::string_view, DatContents&, DatError&);

inline int fuzzDatReader(DatReader read, const uint8_t* data, size_t size) {
  // An exact-size copy: a read one byte past the end is caught.
  std::unique_ptr<char[]> bytes(new char[size]);
  if (size != 0) std::memcpy(bytes.get(), data, size);
  std::vector<LoadedDat> files(1);
  files[0].fileName = "fuzz.dat";
  DatError error;
  if (!read(std::string_view(bytes.get(), size), files[0].contents, error)) return 0;
  std::vector<DatEntry> entries;
  std::vector<std::string> notes;
  nameDatEntries(files, entries, notes);
  std::set<uint32_t> crcs;
  std::set<std::string> names;
  for (const DatEntry& entry : entries) {
    std::string lower = entry.name;
    for (char& ch : lower) ch = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
    if (!isSafeDatName(entry.name) || !crcs.insert(entry.crc).second || !names.insert(lower).second) {
      __builtin_trap();
    }
  }
  return 0;
}
