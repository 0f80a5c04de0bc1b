#include "cli/report_file.h"

// NEEDSWORK: placement
FILE* openReportAt(const char*, const char*, std::string*) { return nullptr; }
FILE* openReport(const char* baseName, const char* mode) { return openReportAt(baseName, mode, nullptr); }
