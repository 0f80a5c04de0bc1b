// What identification reads of the run: its options, the candidate
// extension list and the catalogue (lookups only, which are safe from any
// number of threads while nothing counts), handed in so that identification
// needs no process-wide record and can be called on its own.
#pragma once

#include <string>

#include "db/catalogue.h"
#include "run/run_options.h"

struct ScanContext {
  const RunOptions& options;
  const std::string& extensionList;
  const Catalogue& catalogue;
};
