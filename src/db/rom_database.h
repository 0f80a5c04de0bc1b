// The table of known images compiled into the program (data/rom_table.txt),
// and the program's names.
#pragma once

#include <cstdint>

#include "db/catalogue.h"

constexpr const char* kProgramName = "VellQor";
constexpr const char* kVersion = "1.00";
constexpr const char* kSystemName = "Gameboy-Gameboy Color";
constexpr uint32_t kSystemType = 4;

// A fresh catalogue of the built-in table: no key, no copies counted.
[[nodiscard]] Catalogue builtInCatalogue();

// The catalogue this run identifies against: the built-in table unless the
// front replaces it.
extern Catalogue gDb;
