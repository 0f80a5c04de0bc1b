// The flags a canonical name carries. Kept apart from the catalogue so that
// the table's embedder (tools/embed_table.cpp) works them out at build time
// by the very same rules a run uses for a user's catalogue.
#pragma once

#include <cstdint>
#include <string_view>

// What the statistics line and the audits read off a canonical name.
enum CatalogueFlag : uint8_t {
  kVerifiedDump = 1,   // "[!]"
  kHackOrTrainer = 2,  // "[h", "[t" or "Hack)"
  kBadDump = 4,        // "[b" or "[o"
  kUnclassed = 8,      // "ZZZ_"
};

// The flags a canonical name carries, by the naming convention of the table.
[[nodiscard]] inline uint8_t flagsFromName(std::string_view name) {
  auto has = [name](const char* piece) { return name.find(piece) != std::string_view::npos; };
  uint8_t flags = 0;
  if (has("[!]")) flags |= kVerifiedDump;
  if (has("[h") || has("[t") || has("Hack)")) flags |= kHackOrTrainer;
  if (has("[b") || has("[o")) flags |= kBadDump;
  if (has("ZZZ_")) flags |= kUnclassed;
  return flags;
}
