// Feeds arbitrary bytes to the configuration parser, then matches a few
// names against whatever rules came out, so patterns of any shape are
// exercised by the matcher too.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "config/category_config.h"
#include "support/quiet_console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CategoryConfig config;
  QuietConsole console;
  parseCategoryConfig(config, data, size, console);
  (void)matchCategoryName(config, "Sample Game (V1.1) (JU) [C][!]");
  (void)matchCategoryName(config, "Hack Demo (PD) [h1]");
  (void)matchCategoryName(config, "");
  // The parser's messages go to standard output; keep them from piling up
  // in the buffer between inputs.
  std::fflush(stdout);
  return 0;
}
