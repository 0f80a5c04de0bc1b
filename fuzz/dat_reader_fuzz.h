// What both DAT reader targets do: read arbitrary bytes with one reader, and
// give whatever it accepts to the naming of entries, so that names of any
// shape meet the rules that keep them inside QorRen/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "db/dat_file.h"
#include "db/dat_names.h"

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
  return 0;
}
