// Rename and move.
//
// Every destination is a path relative to the current folder (the walk has
// changed into the folder holding the file), except the fixed folder of the
// fixed-folder move. Moves go through moveNoReplace, which never replaces a
// file: an occupied destination is the normal way a collision shows up, and
// the file is then parked (inplace) or set aside in QorDupes.
#include "rename/rename.h"

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/platform_texts.h"
#include "rename/category_folders.h"
#include "rename/change_log.h"
#include "rename/naming.h"

// Last: its macros must not reach the headers above.
#include "common/banned.h"

namespace {

constexpr const char* kOutputFolder = "QorRen";
constexpr const char* kDupesFolder = "QorDupes";
constexpr const char* kParkingPrefix = "{Vell}";
constexpr const char* kInplaceFolder = ".";
constexpr const char* kFixedFolder = kFixedMoveFolder;
constexpr char kSeparator = kPathSeparator;

bool isMoveBlocked(int code) { return code == kErrExists || code == kErrAccess; }

}  // namespace

void Renamer::reportFolderError(const std::string& folder) {
  std::fflush(stdout);
  std::fprintf(stderr, "Error creating dir: '%s'\n", folder.c_str());
  countFailedOperation(context_.state);
}

// A move that failed for a reason no collision rule answers: the file stays
// where it is, and the user is told why.
int Renamer::noteMoveFailure(int code, const std::string& from, const std::string& to) {
  if (code == kPlatformOk || isMoveBlocked(code)) return code;
  std::fflush(stdout);
  std::fprintf(stderr, "Cannot move %s to %s: %s\n", from.c_str(), to.c_str(), lastPlatformError().c_str());
  countFailedOperation(context_.state);
  return code;
}

// The name part of a destination: the table name reshaped by the naming
// options, and its extension.
std::string Renamer::canonicalFileName(int index, const std::string& sourceName, int rule,
                                       bool fromArchive) const {
  const RunOptions& options = context_.options;
  const CategoryConfig& config = context_.config;
  std::string name = context_.catalogue.entryName(index);
  if (options.force63) name = shortenLongName(name);
  name = reshapeSeparators(name, options);
  if (fromArchive) {
    name += ".zip";
  } else if (rule >= 0 && !config.rules[rule].extension.empty()) {
    name += '.';
    name += config.rules[rule].extension;
  } else {
    name += lowerAscii(extensionOf(sourceName));
  }
  return name;
}

std::string Renamer::destinationFor(int index, const std::string& sourceName, bool fromArchive) const {
  const RunOptions& options = context_.options;
  const CategoryConfig& config = context_.config;
  std::string destination = options.inplaceMode ? kInplaceFolder : kOutputFolder;
  destination += kSeparator;
  if (options.moveMode) return destination + sourceName;
  int rule = -1;
  if (options.dirsMode && config.configLoaded) {
    rule = matchCategoryName(config, context_.catalogue.entryName(index));
    if (rule >= 0) destination += config.rules[rule].folder;
  }
  return destination + canonicalFileName(index, sourceName, rule, fromArchive);
}

// The fixed-folder move ignores the table: every file handed over goes to one
// folder, and a name already taken there gets one more try with "_" appended.
int Renamer::moveToFixedFolder(int index, const std::string& sourceName) {
  const RunOptions& options = context_.options;
  std::string destination = std::string(kFixedFolder) + sourceName;
  if (!options.quiet) std::printf("Moving %s to %s\n", sourceName.c_str(), destination.c_str());
  if (moveNoReplace(sourceName, destination) != kPlatformOk) {
    const std::string second = destination + "_";
    int code = moveNoReplace(sourceName, second);
    if (code != kPlatformOk) {
      std::fflush(stdout);
      std::fprintf(
          stderr, "Cannot move %s to %s: %s\n", sourceName.c_str(), second.c_str(),
          isMoveBlocked(code) && lastPlatformError().empty() ? "name taken" : lastPlatformError().c_str());
      countFailedOperation(context_.state);
    }
  }
  return index >= 0 ? 1 : 0;
}

// Creates the output folders once per run, at the first known image. A
// failure is not retried for later images: their moves then fail silently.
bool Renamer::prepareOutput() {
  const RunOptions& options = context_.options;
  const CategoryConfig& config = context_.config;
  if (outputPrepared_) return true;
  outputPrepared_ = true;
  if (options.listMode) return true;
  if (!options.inplaceMode) {
    if (!createdOrPresent(makeFolder(kOutputFolder))) {
      reportFolderError(kOutputFolder);
      return false;
    }
  }
  if (!options.moveMode && options.dirsMode && config.configLoaded) (void)createCategoryFolders(context_);
  return true;
}

// Sets an occupied destination's newcomer aside in QorDupes, numbering the
// name while it is taken. Returns false only when QorDupes cannot be made.
bool Renamer::moveToDupes(int index, const std::string& sourceName, const std::string& destination) {
  const RunOptions& options = context_.options;
  if (!options.quiet)
    std::printf("File %s already exists (Original: %s)\n", destination.c_str(), sourceName.c_str());
  if (!createdOrPresent(makeFolder(kDupesFolder))) {
    reportFolderError(kDupesFolder);
    return false;
  }
  std::string dupe = std::string(kDupesFolder) + kSeparator;
  // The table name exactly as stored, and the extension as found: a
  // duplicate is evidence, not a tidied copy.
  dupe += options.moveMode ? sourceName
                           : std::string(context_.catalogue.entryName(index)) + extensionOf(sourceName);
  int code = noteMoveFailure(moveNoReplace(sourceName, dupe), sourceName, dupe);
  for (std::string numbered = dupe; isMoveBlocked(code);) {
    numbered = nextDupeName(numbered);
    if (numbered.empty()) {
      std::printf("Out of temp filenames!\n");
      break;
    }
    code = noteMoveFailure(moveNoReplace(sourceName, numbered), sourceName, numbered);
  }
  return true;
}

int Renamer::renameIdentified(int index, const std::string& sourceName, bool fromArchive, WalkPass pass) {
  const RunOptions& options = context_.options;
  if (options.fixedFolderMove) return moveToFixedFolder(index, sourceName);
  if (index < 0) return 0;
  if (!prepareOutput()) return 0;

  logChange(context_, sourceName.c_str(), context_.catalogue.entryName(index));

  if (!options.listMode) {
    const std::string destination = destinationFor(index, sourceName, fromArchive);
    int code = noteMoveFailure(moveNoReplace(sourceName, destination), sourceName, destination);
    bool toDupes = false;
    if (code == kErrExists && options.inplaceMode && pass == WalkPass::kFirst) {
      // Its name may be freed later in this walk (two files swapping names):
      // park the file and finish it in the second walk.
      std::string::size_type slash = destination.find(kSeparator);
      std::string parking =
          std::string(kInplaceFolder) + kSeparator + kParkingPrefix + destination.substr(slash + 1);
      parkedFiles_ = true;
      toDupes = isMoveBlocked(noteMoveFailure(moveNoReplace(sourceName, parking), sourceName, parking));
    } else {
      toDupes = isMoveBlocked(code);
    }
    if (toDupes && !moveToDupes(index, sourceName, destination)) return 0;
  }

  // The second walk only finishes files that were parked, and those were
  // counted when first met.
  if (pass == WalkPass::kFirst) context_.catalogue.countCopy(index);
  return 1;
}

void Renamer::writeJoinedImage(const std::string& name, const unsigned char* image, size_t length) {
  FILE* file = nullptr;
  if (createExclusive(name, false, file) != kPlatformOk) return;
  bool written = std::fwrite(image, 1, length, file) == length;
  if (std::fclose(file) != 0) written = false;
  if (!written) (void)removeFile(name);
}
