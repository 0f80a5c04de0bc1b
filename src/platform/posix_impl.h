// The real-disk implementation of the platform seam. The public seam
// functions forward here in the program; the test side forwards here too,
// after deciding whether to inject a fault.
#pragma once

#include "platform/platform.h"

[[nodiscard]] int posixListFolder(const std::string& path, std::vector<FolderEntry>& entries);
[[nodiscard]] int posixDescribePath(const std::string& path, FolderEntry& entry);
[[nodiscard]] int posixMoveNoReplace(const std::string& from, const std::string& to);
[[nodiscard]] int posixMakeFolder(const std::string& path);
[[nodiscard]] int posixGetCurrentFolder(std::string& path);
[[nodiscard]] int posixSetCurrentFolder(const std::string& path);
[[nodiscard]] int posixGetProgramPath(std::string& path);
[[nodiscard]] int posixGetHomeFolder(std::string& path);

// Translates an errno value into the seam's codes.
[[nodiscard]] int platformCodeFromErrno(int error);
