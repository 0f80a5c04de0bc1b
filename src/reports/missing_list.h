// The missing list QorMiss.txt: known images not owned, less the categories
// marked as not counted.
#pragma once

void writeMissingList();

// An entry not owned that the missing list leaves out: its category is
// marked as not counted. The other reports of what is missing follow it.
[[nodiscard]] bool isLeftOutOfMissing(int index);
