#include "db/rom_database.h"

// Last: its macros must not reach the headers above.
#include "common/banned.h"

// Laid out at build time from data/rom_table.txt and data/rom_sizes.txt.
extern const CompiledCatalogue kBuiltInTable;

Catalogue builtInCatalogue() { return Catalogue::fromCompiled(kBuiltInTable); }
