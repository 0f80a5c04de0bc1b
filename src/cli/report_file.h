// Report placement: every report, list and log the program reads or writes
// by name is opened here. Names containing ".db" live beside the program
// (programDir); every other name gets ".txt" (unless it has it) and lives in
// the start folder (startDir), with the user's home folder as the fallback
// place, for reading as well as for writing.
//
// A path longer than kMaxReportPath is never shortened into some other name:
// the place it belongs to counts as unusable (the fallback is tried for a
// text report; a ".db" name gets nullptr). While startDir or programDir is
// still empty no report has a place at all and nullptr is returned, so that
// nothing lands in the root or the current folder by accident.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

constexpr size_t kMaxReportPath = 511;  // 512 with the terminator

// Returns an open file, or nullptr when every attempt failed. Prints nothing
// except "Using default log: %s\n" on standard error when the fallback is used.
[[nodiscard]] FILE* openReport(const char* baseName, const char* mode);

// As openReport, and tells the path of the file actually opened (the start
// folder's or the fallback's), so a caller can write under a temporary name
// and then rename it into place beside it. openedPath is cleared when nothing
// was opened.
[[nodiscard]] FILE* openReportAt(const char* baseName, const char* mode, std::string* openedPath);

// As openReportAt with the fallback folder given instead of the home folder
// (it must end with '/'), so the fallback can be exercised without touching
// the user's home.
[[nodiscard]] FILE* openReportWithFallback(const char* baseName, const char* mode,
                                           const std::string& fallbackFolder, std::string* openedPath);

// True for the names that live beside the program (they contain ".db").
[[nodiscard]] bool isProgramFolderReport(const char* baseName);

// The path of a text report in folder: the folder, '/' unless it already ends
// with one, the base name, and ".txt" unless the name already contains it.
// False (path untouched) for an empty folder or a result over kMaxReportPath.
[[nodiscard]] bool composeTextReportPath(const std::string& folder, const char* baseName, std::string& path);
