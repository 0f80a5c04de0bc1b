#include "run/settings_folder.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/platform.h"
#include "platform/platform_texts.h"
#include "common/banned.h"

namespace {

constexpr const char* kFolderName = "VellQor/";

bool isAbsolute(const char* path) { return path && path[0] == '/'; }

std::string withSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

std::string chooseSettingsFolder(const std::string& programFolder, bool programFolderWritable,
                                 const char* xdgConfigHome, const char* home) {
  if (programFolderWritable) return programFolder;
  // The XDG rules ask for a relative XDG_CONFIG_HOME to be ignored.
  if (isAbsolute(xdgConfigHome)) return withSlash(xdgConfigHome) + kFolderName;
  if (isAbsolute(home)) return withSlash(home) + ".config/" + kFolderName;
  return programFolder;
}

bool findSettingsFolder(std::string& folder, bool* usersFolder) {
  std::string programPath;
  std::string programFolder;
  if (getProgramPath(programPath) != kPlatformOk || !programFolderFromPath(programPath, programFolder))
    return false;
  bool writable = isWritableFolder(programFolder);
  const char* home = std::getenv("HOME");
  std::string passwordHome;
  if ((!home || !*home) && getHomeFolder(passwordHome) == kPlatformOk) home = passwordHome.c_str();
  folder = chooseSettingsFolder(programFolder, writable, std::getenv("XDG_CONFIG_HOME"), home);
  if (usersFolder) *usersFolder = folder != programFolder;
  return true;
}

bool makeFolderPath(const std::string& folder) {
  FolderEntry entry;
  if (describePath(folder, entry) == kPlatformOk) return entry.isFolder;
  // Each level from the top; levels that exist answer kErrExists.
  for (size_t cut = folder.find('/', 1); cut != std::string::npos; cut = folder.find('/', cut + 1)) {
    int made = makeFolder(folder.substr(0, cut));
    if (made != kPlatformOk && made != kErrExists) return false;
  }
  if (folder.back() != '/') {
    int made = makeFolder(folder);
    if (made != kPlatformOk && made != kErrExists) return false;
  }
  return describePath(folder, entry) == kPlatformOk && entry.isFolder;
}

bool programFolderFromPath(const std::string& programPath, std::string& folder) {
  size_t cut = programPath.find_last_of(kPathSeparators);
  if (cut == std::string::npos) return false;
  folder = programPath.substr(0, cut + 1);
  return true;
}
