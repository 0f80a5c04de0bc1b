// The missing list QorMiss.txt: known images not owned, less the categories
// marked as not counted.
#pragma once

#include "context/run_context.h"

void writeMissingList(const RunContext& context);
