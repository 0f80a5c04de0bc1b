// The user's own catalogue for a run: --dat=FILE, given once or more.
#pragma once

#include <string>
#include <vector>

#include "common/console.h"
#include "db/catalogue.h"
#include "db/dat_names.h"

// Reads the DAT files, in the order given, into `catalogue`, which then
// replaces the built-in table for everything the run does, and names the
// run's collection database after them (collectionDbName). Each name a file's entry
// had to change or lose is told on standard error. False, with one line on
// standard error naming the file (and line), when a file cannot be used;
// the run must then end before it reads or moves anything.
[[nodiscard]] bool useDatCatalogue(const std::vector<std::string>& paths, Catalogue& catalogue,
                                   std::string& collectionDbName, Console& console);

// "VellQor-<the catalogue's name, made safe>.db": the header names of the
// files (their file names without extension when they have none) joined
// with " + ". Two runs on the same DAT files share it.
[[nodiscard]] std::string datCollectionDbName(const std::vector<LoadedDat>& files);
