#include "cli/report_file.h"

#include <cstring>

#include "cli/run_state.h"
#include "platform/platform.h"
#include "platform/platform_texts.h"
#include "common/banned.h"

namespace {

bool contains(const char* text, const char* piece) { return std::strstr(text, piece) != nullptr; }

FILE* openAt(const std::string& path, const char* mode, std::string* openedPath) {
  FILE* file = std::fopen(path.c_str(), mode);
  if (file && openedPath) *openedPath = path;
  return file;
}

// The collection database belongs to the program's installation, not to the
// folder being sorted, so it has no fallback: a copy found elsewhere would be
// some other collection's.
FILE* openProgramFolderReport(const char* baseName, const char* mode, std::string* openedPath) {
  const std::string& folder = gRunState.programDir;
  if (folder.empty()) return nullptr;
  std::string path = folder + baseName;
  if (path.size() > kMaxReportPath) return nullptr;
  return openAt(path, mode, openedPath);
}

// The home folder is only looked up once the start folder has failed, so a
// run that never needs the fallback never asks for it. givenFallback, when
// set, stands in for the home folder.
FILE* openTextReport(const char* baseName, const char* mode, const std::string* givenFallback,
                     std::string* openedPath) {
  std::string path;
  if (composeTextReportPath(gRunState.startDir, baseName, path)) {
    if (FILE* file = openAt(path, mode, openedPath)) return file;
  }
  std::string fallbackFolder;
  if (givenFallback) {
    fallbackFolder = *givenFallback;
  } else if (kFallbackFolder) {
    fallbackFolder = kFallbackFolder;
  } else if (getHomeFolder(fallbackFolder) != kPlatformOk) {
    return nullptr;
  }
  if (!composeTextReportPath(fallbackFolder, baseName, path)) return nullptr;
  FILE* file = openAt(path, mode, openedPath);
  if (file) std::fprintf(stderr, "Using default log: %s\n", path.c_str());
  return file;
}

FILE* openReportFrom(const char* baseName, const char* mode, const std::string* givenFallback,
                     std::string* openedPath) {
  if (openedPath) openedPath->clear();
  if (!baseName || !*baseName || !mode) return nullptr;
  if (isProgramFolderReport(baseName)) return openProgramFolderReport(baseName, mode, openedPath);
  // Without a start folder there is nowhere a text report belongs; the home
  // folder is a fallback for a start folder that refuses, not a default.
  if (gRunState.startDir.empty()) return nullptr;
  return openTextReport(baseName, mode, givenFallback, openedPath);
}

}  // namespace

bool isProgramFolderReport(const char* baseName) { return contains(baseName, ".db"); }

bool composeTextReportPath(const std::string& folder, const char* baseName, std::string& path) {
  if (folder.empty()) return false;
  std::string composed = folder;
  if (!isPathSeparator(composed.back())) composed += kPathSeparator;
  composed += baseName;
  if (!contains(baseName, ".txt")) composed += ".txt";
  if (composed.size() > kMaxReportPath) return false;
  path = composed;
  return true;
}

FILE* openReportAt(const char* baseName, const char* mode, std::string* openedPath) {
  return openReportFrom(baseName, mode, nullptr, openedPath);
}

FILE* openReport(const char* baseName, const char* mode) { return openReportAt(baseName, mode, nullptr); }

FILE* openReportWithFallback(const char* baseName, const char* mode, const std::string& fallbackFolder,
                             std::string* openedPath) {
  return openReportFrom(baseName, mode, &fallbackFolder, openedPath);
}
