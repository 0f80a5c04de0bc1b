// Feeds arbitrary bytes to the have-list reader as if they were QorHave.txt.
#include <stdio.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "db/rom_database.h"
#include "reports/have_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool kParsed = [] {
    parseDatabase();
    return true;
  }();
  (void)kParsed;
  if (size == 0) return 0;  // fmemopen refuses an empty buffer
  // The stream only reads, so the bytes are never written through.
  FILE* file = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!file) return 0;
  readHaveListFrom(file);
  fclose(file);
  std::fill(gDb.haveCount.begin(), gDb.haveCount.end(), static_cast<int8_t>(0));
  return 0;
}
