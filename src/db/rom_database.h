// The table of known images compiled into the program (data/rom_table.txt).
#pragma once

#include "common/program_names.h"
#include "db/catalogue.h"

// A fresh catalogue of the built-in table: no key, no copies counted.
[[nodiscard]] Catalogue builtInCatalogue();
