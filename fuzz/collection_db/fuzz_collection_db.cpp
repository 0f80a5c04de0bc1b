// Feeds arbitrary bytes to the collection database reader as if they were
// VellQor.db; what they mark as owned is cleared again for the next input.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "db/rom_database.h"
#include "reports/have_state.h"
#include "common/banned.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Catalogue catalogue = builtInCatalogue();
  (void)parseCollectionDb(catalogue, data, size);
  catalogue.resetCounters();
  return 0;
}
