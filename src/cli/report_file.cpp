#include "cli/report_file.h"

FILE* openReport(const char* /*baseName*/, const char* /*mode*/) { return nullptr; }  // NEEDSWORK: placement
