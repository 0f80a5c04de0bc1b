// Category folders below QorRen, created in one go before the first image
// moves, so that every later move finds its folder in place.
#include "rename/category_folders.h"

#include <cstdio>
#include <set>
#include <string>

#include "common/safe_text.h"
#include "platform/platform.h"
#include "platform/platform_texts.h"

// Last: its macros must not reach the headers above.
#include "common/banned.h"

namespace {

constexpr const char* kOutputFolder = "QorRen";

bool isRepeat(const CategoryConfig& config, int rule) {
  for (int earlier = 0; earlier < rule; ++earlier)
    if (config.rules[earlier].folder == config.rules[rule].folder) return true;
  return false;
}

}  // namespace

bool isUsableOwnFolder(const std::string& folder, std::set<std::string>& refusedFolders, Console& console) {
  FolderEntry entry;
  if (describePath(folder, entry) != kPlatformOk || (entry.isFolder && !entry.isLink)) return true;
  if (refusedFolders.insert(folder).second) {
    console.warn("Cannot use %s: not a folder\n", safeName(folder).c_str());
  }
  return false;
}

int createCategoryFolders(const RunContext& context, std::set<std::string>& refusedFolders) {
  const CategoryConfig& config = context.config;
  Console& console = context.console();
  if (!createdOrPresent(makeFolder(kOutputFolder))) {
    console.warn("Error creating dir: '%s'\n", kOutputFolder);
    countFailedOperation(context.state);
    return 0;
  }
  // Nothing is made inside a link: its folders would be somewhere else.
  if (!isUsableOwnFolder(kOutputFolder, refusedFolders, console)) return 0;
  bool secondColumn = false;
  for (int rule = 0; rule < kMaxCategoryRules; ++rule) {
    const std::string& folder = config.rules[rule].folder;
    if (folder.empty() || isRepeat(config, rule)) continue;
    if (!context.options.quiet) {
      console.say("Creating %-25s  %s", safeName(folder).c_str(), secondColumn ? "\n" : "");
      secondColumn = !secondColumn;
    }
    // Nested folders are made parent first; a level that exists (a shared
    // parent, or QorRen itself) is passed over.
    for (std::string::size_type slash = folder.find(kPathSeparator); slash != std::string::npos;
         slash = folder.find(kPathSeparator, slash + 1)) {
      const std::string path = std::string(kOutputFolder) + kPathSeparator + folder.substr(0, slash);
      if (!createdOrPresent(makeFolder(path))) {
        console.warn("Error creating dir: '%s'\n", safeName(path).c_str());
        countFailedOperation(context.state);
        return 0;
      }
      // A level that is a link is left alone, and so is all below it: the
      // moves into it are refused one by one.
      if (!isUsableOwnFolder(path, refusedFolders, console)) break;
    }
  }
  if (secondColumn) console.say("\n");
  return 1;
}
