#include "db/rom_database.h"

// Last: its macros must not reach the headers above.
#include "common/banned.h"

// Generated from data/rom_table.txt at build time.
extern const char* const kRomTable[];
extern const int kRomTableSize;
extern const uint32_t kRomTableSizes[];  // from data/rom_sizes.txt, in the same order

Catalogue builtInCatalogue() { return Catalogue::fromStaticTexts(kRomTable, kRomTableSizes, kRomTableSize); }
