// What a run hands down: the options as read, the category configuration as
// loaded, the run's state and the catalogue it identifies against. The
// front owns all four for one run and builds this once, after the options are
// complete and the configuration is loaded; the layers below read the options
// and the configuration, and change only the state and the catalogue's
// counters.
#pragma once

#include "config/category_config.h"
#include "db/catalogue.h"
#include "run/run_options.h"
#include "run/run_state.h"

// Which walk over the collection is running: the second one only finishes
// files the first one parked under a temporary name.
enum class WalkPass { kFirst, kSecond };

struct RunContext {
  const RunOptions& options;
  const CategoryConfig& config;
  RunState& state;
  Catalogue& catalogue;

  // Where the run speaks (the front's console, kept with the state).
  [[nodiscard]] Console& console() const { return *state.console; }
};
