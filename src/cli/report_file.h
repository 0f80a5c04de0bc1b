// Report placement: every report, list and log the program reads or writes
// by name is opened here. Names containing ".db" live beside the program;
// every other name gets ".txt" (unless it has it) and lives in the start
// folder, with the user's home folder as the fallback place.
#pragma once

#include <cstdio>
#include <string>

// Returns an open file, or nullptr when every attempt failed. Prints nothing
// except "Using default log: %s\n" on standard error when the fallback is used.
[[nodiscard]] FILE* openReport(const char* baseName, const char* mode);

// As openReport, and tells the path of the file actually opened (the start
// folder's or the fallback's), so a caller can write under a temporary name
// and then rename it into place beside it.
[[nodiscard]] FILE* openReportAt(const char* baseName, const char* mode, std::string* openedPath);
