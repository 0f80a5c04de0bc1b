/*
 * Holds the process-wide option record; a reset restores every default.
 */
#include "run/run_options.h"

RunOptions gOptions;

void resetRunOptions() { gOptions = RunOptions{}; }
