// What identification reads of the run: its options and the candidate
// extension list, handed in so that identification needs no process-wide
// record and can be called on its own.
#pragma once

#include <string>

#include "run/run_options.h"

struct ScanContext {
  const RunOptions& options;
  const std::string& extensionList;
};
