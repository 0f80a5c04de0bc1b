#include "reports/missing_list.h"

void writeMissingList() {}  // NEEDSWORK
