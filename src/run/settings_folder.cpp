#include "run/settings_folder.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/platform.h"
#include "platform/platform_texts.h"
#include "common/banned.h"

namespace {

constexpr const char* kFolderName = "VellQor/";

// Where the system's packages put programs. Compared as the program's real
// folder, so /bin on a system where it is a link to /usr/bin is covered by
// the latter.
constexpr const char* kSystemProgramFolders[] = {"/usr/bin/", "/usr/local/bin/", "/bin/", "/usr/games/",
                                                 "/usr/local/games/"};

// The bin folder of the prefix this program was built for, from the build.
#ifdef VQ_INSTALL_BINDIR
constexpr const char* kInstallBinFolder = VQ_INSTALL_BINDIR;
#else
constexpr const char* kInstallBinFolder = nullptr;
#endif

// The files that make a folder a portable copy's, whatever folder it is.
constexpr const char* kSettingsFiles[] = {"VellInfo.cfg", "VellQor.db"};

bool isAbsolute(const char* path) { return path && path[0] == '/'; }

std::string withSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

}  // namespace

bool isInstalledProgramFolder(const std::string& programFolder, const char* installBinFolder) {
  const std::string folder = withSlash(programFolder);
  for (const char* system : kSystemProgramFolders)
    if (folder == system) return true;
  return installBinFolder && *installBinFolder && folder == withSlash(installBinFolder);
}

std::string chooseSettingsFolder(const std::string& programFolder, bool portable, const char* xdgConfigHome,
                                 const char* home) {
  if (portable) return programFolder;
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
  bool portable = isWritableFolder(programFolder);
  if (portable && isInstalledProgramFolder(programFolder, kInstallBinFolder)) {
    portable = false;
    FolderEntry entry;
    for (const char* name : kSettingsFiles)
      if (describePath(programFolder + name, entry) == kPlatformOk) portable = true;
  }
  const char* home = std::getenv("HOME");
  std::string passwordHome;
  if ((!home || !*home) && getHomeFolder(passwordHome) == kPlatformOk) home = passwordHome.c_str();
  folder = chooseSettingsFolder(programFolder, portable, std::getenv("XDG_CONFIG_HOME"), home);
  if (usersFolder) *usersFolder = folder != programFolder;
  return true;
}

bool makeFolderPath(const std::string& folder) {
  FolderEntry entry;
  if (describePath(folder, entry) == kPlatformOk) return entry.isFolder;
  // Each level from the top; levels that exist answer kErrExists.
  for (size_t cut = folder.find('/', 1); cut != std::string::npos; cut = folder.find('/', cut + 1)) {
    int made = makeFolder(folder.substr(0, cut), true);
    if (made != kPlatformOk && made != kErrExists) return false;
  }
  if (folder.back() != '/') {
    int made = makeFolder(folder, true);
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
