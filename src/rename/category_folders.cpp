// Category folders below QorRen, created in one go before the first image
// moves, so that every later move finds its folder in place.
#include "rename/category_folders.h"

#include <cstdio>
#include <set>
#include <string>

#include "config/category_config.h"
#include "platform/platform.h"
#include "platform/platform_texts.h"
#include "run/run_options.h"
#include "run/run_state.h"

// Last: its macros must not reach the headers above.
#include "common/safe_text.h"
#include "common/banned.h"

namespace {

constexpr const char* kOutputFolder = "QorRen";

std::set<std::string> gRefusedFolders;

bool isRepeat(int rule) {
  for (int earlier = 0; earlier < rule; ++earlier)
    if (gConfig.rules[earlier].folder == gConfig.rules[rule].folder) return true;
  return false;
}

}  // namespace

bool isUsableOwnFolder(const std::string& folder) {
  FolderEntry entry;
  if (describePath(folder, entry) != kPlatformOk || (entry.isFolder && !entry.isLink)) return true;
  if (gRefusedFolders.insert(folder).second) {
    std::fflush(stdout);
    std::fprintf(stderr, "Cannot use %s: not a folder\n", safeName(folder).c_str());
  }
  return false;
}

void resetRefusedFolders() { gRefusedFolders.clear(); }

int createCategoryFolders() {
  if (!createdOrPresent(makeFolder(kOutputFolder))) {
    std::fflush(stdout);
    std::fprintf(stderr, "Error creating dir: '%s'\n", kOutputFolder);
    countFailedOperation();
    return 0;
  }
  // Nothing is made inside a link: its folders would be somewhere else.
  if (!isUsableOwnFolder(kOutputFolder)) return 0;
  bool secondColumn = false;
  for (int rule = 0; rule < kMaxCategoryRules; ++rule) {
    const std::string& folder = gConfig.rules[rule].folder;
    if (folder.empty() || isRepeat(rule)) continue;
    if (!gOptions.quiet) {
      std::printf("Creating %-25s  %s", safeName(folder).c_str(), secondColumn ? "\n" : "");
      secondColumn = !secondColumn;
    }
    // Nested folders are made parent first; a level that exists (a shared
    // parent, or QorRen itself) is passed over.
    for (std::string::size_type slash = folder.find(kPathSeparator); slash != std::string::npos;
         slash = folder.find(kPathSeparator, slash + 1)) {
      const std::string path = std::string(kOutputFolder) + kPathSeparator + folder.substr(0, slash);
      if (!createdOrPresent(makeFolder(path))) {
        std::fflush(stdout);
        std::fprintf(stderr, "Error creating dir: '%s'\n", safeName(path).c_str());
        countFailedOperation();
        return 0;
      }
      // A level that is a link is left alone, and so is all below it: the
      // moves into it are refused one by one.
      if (!isUsableOwnFolder(path)) break;
    }
  }
  if (secondColumn) std::printf("\n");
  return 1;
}
