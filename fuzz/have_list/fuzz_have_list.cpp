// Feeds arbitrary bytes to the have-list reader as if they were QorHave.txt.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "db/rom_database.h"
#include "reports/have_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Catalogue catalogue = builtInCatalogue();
  readHaveListFrom(catalogue, data, size);
  catalogue.resetCounters();
  return 0;
}
