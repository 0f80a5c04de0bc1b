// The missing list QorMiss.txt: known images not owned, less the categories
// marked as not counted.
#pragma once

void writeMissingList();
