#include "scan/walk.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cli/run_options.h"
#include "config/category_config.h"
#include "db/rom_database.h"
#include "platform/platform.h"
#include "platform/platform_texts.h"
#include "scan/candidate.h"
#include "common/banned.h"

namespace {

constexpr const char* kSecondPassMark = "{Vell}";
constexpr const char* kNoscanMarker = "_noscan.Vell";

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

// A marker is a file that opens for reading; a folder of that name is not
// one, although POSIX lets a folder be opened for reading.
bool isMarkerPresent(const std::string& name) {
  std::unique_ptr<FILE, FileCloser> file(std::fopen(name.c_str(), "rb"));
  if (!file) return false;
  struct stat st;
  return fstat(fileno(file.get()), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool hasNoscanMarker() {
  return isMarkerPresent(kNoscanMarker) || isMarkerPresent(std::string("_noscan.") + kProgramName);
}

bool descendsIntoFolders() {
  return gOptions.listRecursive || gOptions.scanRecursive || gOptions.fixedFolderMove;
}

// Visits one subfolder. Returns false when the folder we came from could not
// be made current again: the parent's remaining names would then resolve
// against the wrong folder, so its walk must stop.
bool walkSubfolder(const std::string& folder, const std::string& name) {
  std::string subPath = folder + kPathSeparator + name;
  std::string saved;
  bool haveSaved = getCurrentFolder(saved) == kPlatformOk;
  std::printf("Scanning %s%c*%s\n", subPath.c_str(), kPathSeparator, gConfig.extensionList.c_str());
  // Without a folder to come back to, entering would strand the walk.
  if (!haveSaved) return true;
  // A change of folder that fails leaves the current folder as it was.
  if (setCurrentFolder(subPath) != kPlatformOk) return true;
  if (hasNoscanMarker()) {
    if (!gOptions.quiet) std::printf("Skipping %s (noscan file found)\n", subPath.c_str());
  } else {
    walkFolder(".");
  }
  return setCurrentFolder(saved) == kPlatformOk;
}

}  // namespace

void walkFolder(const char* folder) {
  std::string here = folder ? folder : ".";
  // The whole listing is taken first: renames made while handling a file
  // must not bring the same image round a second time.
  std::vector<FolderEntry> entries;
  if (listFolder(here, entries) != kPlatformOk) return;
  for (const FolderEntry& entry : entries) {
    if (entry.isDots) continue;
    if (entry.isRegular) {
      if (gOptions.secondPass && entry.name.find(kSecondPassMark) == std::string::npos) continue;
      handleCandidate(entry.name.c_str(), entry.size);
      continue;
    }
    // Links to folders, pipes, sockets and devices are neither: passed over,
    // so no link loop and no special file can hold the walk.
    if (!entry.isFolder || !descendsIntoFolders() || entry.isHidden) continue;
    if (!walkSubfolder(here, entry.name)) return;
  }
}
