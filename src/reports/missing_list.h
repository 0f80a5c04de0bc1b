// The missing list QorMiss.txt: known images not owned, less the categories
// marked as not counted.
#pragma once

#include "context/run_context.h"

void writeMissingList(const RunContext& context);

// An entry not owned that the missing list leaves out: its category is
// marked as not counted. The other reports of what is missing follow it.
[[nodiscard]] bool isLeftOutOfMissing(const RunContext& context, int index);
