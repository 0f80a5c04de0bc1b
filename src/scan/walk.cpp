#include "scan/walk.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/safe_text.h"
#include "db/rom_database.h"
#include "platform/platform.h"
#include "platform/platform_texts.h"
#include "common/banned.h"

namespace {

constexpr const char* kSecondPassMark = "{Vell}";
constexpr const char* kNoscanMarker = "_noscan.Vell";

struct HeldFolderRelease {
  void operator()(HeldFolder* folder) const { releaseHeldFolder(folder); }
};

// A marker is a regular file that opens for reading; a folder, a pipe or a
// device of that name is not one, and opening it cannot hold the walk.
bool isMarkerPresent(const std::string& name) {
  PlatformFile* file = nullptr;
  if (openForReading(name, file) != kPlatformOk) return false;
  closeFile(file);
  return true;
}

bool hasNoscanMarker() {
  return isMarkerPresent(kNoscanMarker) || isMarkerPresent(std::string("_noscan.") + kProgramName);
}

// One walk's unchanging inputs, handed down the levels.
struct WalkRun {
  const RunOptions& options;
  const std::string& extensionList;
  WalkPass pass;
  WalkHandler& handler;
  bool& stopped;
  Console& console;
};

bool descendsIntoFolders(const RunOptions& options) {
  return options.listRecursive || options.scanRecursive || options.fixedFolderMove;
}

void walkLevel(const char* folder, WalkRun& run);

// Visits one subfolder. Returns false when the folder we came from could not
// be made current again: the parent's remaining names would then resolve
// against the wrong folder, so its walk must stop. The way back is the
// parent held open, not its path, so no depth is too deep to return from.
bool walkSubfolder(const std::string& folder, const std::string& name, WalkRun& run) {
  std::string subPath = folder + kPathSeparator + name;
  HeldFolder* held = nullptr;
  bool haveSaved = holdCurrentFolder(held) == kPlatformOk;
  std::unique_ptr<HeldFolder, HeldFolderRelease> saved(held);
  run.console.say("Scanning %s%c*%s\n", safeName(subPath).c_str(), kPathSeparator, run.extensionList.c_str());
  // Without a folder to come back to, entering would strand the walk.
  if (!haveSaved) return true;
  // A change of folder that fails leaves the current folder as it was.
  if (setCurrentFolder(subPath) != kPlatformOk) {
    run.console.warn("Cannot enter %s: %s\n", safeName(subPath).c_str(), lastPlatformError().c_str());
    return true;
  }
  run.handler.onEnterFolder(name);
  if (hasNoscanMarker()) {
    if (!run.options.quiet) run.console.say("Skipping %s (noscan file found)\n", safeName(subPath).c_str());
  } else {
    walkLevel(".", run);
  }
  run.handler.onLeaveFolder();
  return returnToHeldFolder(saved.get()) == kPlatformOk;
}

// A regular file the handler is given: a temporary of this program (left by
// a run that was killed) is never an image, whatever the extension list
// admits, and the second walk only finishes parked files.
bool isCandidate(const FolderEntry& entry, WalkPass pass) {
  if (entry.isDots || !entry.isRegular || isProgramTempName(entry.name)) return false;
  return pass == WalkPass::kFirst || entry.name.find(kSecondPassMark) != std::string::npos;
}

// Links to folders, pipes, sockets and devices are neither candidates nor
// folders to enter, so no link loop and no special file can hold the walk.
bool isFolderToEnter(const FolderEntry& entry, const RunOptions& options) {
  return !entry.isDots && !entry.isRegular && entry.isFolder && descendsIntoFolders(options) &&
         !entry.isHidden;
}

// Announces the candidates from `from` up to the next folder the walk will
// enter: past that the current folder changes. `upcoming` belongs to the
// level, so that it outlives the announcement as its entries do.
void announceUpcoming(const std::vector<FolderEntry>& entries, size_t from,
                      std::vector<const FolderEntry*>& upcoming, WalkRun& run) {
  upcoming.clear();
  for (size_t i = from; i < entries.size() && !isFolderToEnter(entries[i], run.options); ++i) {
    if (isCandidate(entries[i], run.pass)) upcoming.push_back(&entries[i]);
  }
  run.handler.onUpcoming(upcoming);
}

// Hands on the listed entries in order, entering folders on the way.
void walkEntries(const std::string& here, const std::vector<FolderEntry>& entries,
                 std::vector<const FolderEntry*>& upcoming, WalkRun& run) {
  announceUpcoming(entries, 0, upcoming, run);
  for (size_t i = 0; i < entries.size(); ++i) {
    const FolderEntry& entry = entries[i];
    // A stop request ends the walk between files, never inside a move.
    if (stopRequested()) {
      run.stopped = true;
      return;
    }
    if (isCandidate(entry, run.pass)) {
      run.handler.onCandidate(entry.name, entry.size);
      continue;
    }
    if (!isFolderToEnter(entry, run.options)) continue;
    run.handler.onUpcoming({});
    if (!walkSubfolder(here, entry.name, run) || run.stopped) return;
    announceUpcoming(entries, i + 1, upcoming, run);
  }
}

void walkLevel(const char* folder, WalkRun& run) {
  std::string here = folder ? folder : ".";
  // The whole listing is taken first: renames made while handling a file
  // must not bring the same image round a second time.
  std::vector<FolderEntry> entries;
  if (listFolder(here, entries) != kPlatformOk) {
    run.console.warn("Cannot open folder %s: %s\n", safeName(here).c_str(), lastPlatformError().c_str());
    return;
  }
  std::vector<const FolderEntry*> upcoming;
  walkEntries(here, entries, upcoming, run);
  // However the level ended (a stop, a folder that could not be left), what
  // was announced goes before its entries and list do.
  run.handler.onUpcoming({});
}

}  // namespace

void walkFolder(const char* folder, const RunOptions& options, const std::string& extensionList,
                WalkPass pass, WalkHandler& handler, bool& stopped, Console& console) {
  WalkRun run{options, extensionList, pass, handler, stopped, console};
  walkLevel(folder, run);
}
