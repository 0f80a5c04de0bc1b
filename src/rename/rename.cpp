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

#include "common/safe_text.h"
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

// Records where a move took the file, or why it did not; a blocked move is
// not an outcome yet (the file goes on to its parking place or QorDupes).
void noteOutcome(RenameOutcome* outcome, RenameOutcome::Kind kind, int code, const std::string& to) {
  if (!outcome || isMoveBlocked(code)) return;
  if (code == kPlatformOk) {
    outcome->kind = kind;
    outcome->destination = to;
    return;
  }
  outcome->kind = RenameOutcome::Kind::kFailed;
  outcome->failure = lastPlatformError();
  if (outcome->failure.empty()) outcome->failure = "cannot move to " + to;
}

void noteFailure(RenameOutcome* outcome, const std::string& why) {
  if (!outcome) return;
  outcome->kind = RenameOutcome::Kind::kFailed;
  outcome->failure = why;
}

// A preview of the fixed-folder move: the dry run tells each move it would
// make ("would move ..."), and a fixed folder that is not there is said
// rather than tried, so a preview never reports (or counts) failures of
// moves it did not make.
void previewFixedFolderMove(const std::string& sourceName, const std::string& destination, Console& console) {
  FolderEntry folder;
  if (describePath(kFixedFolder, folder) != kPlatformOk || !folder.isFolder) {
    console.say("would move %s -> %s, but the folder %s is missing\n", safeName(sourceName).c_str(),
                safeName(destination).c_str(), kFixedFolder);
    return;
  }
  if (!isMoveBlocked(moveNoReplace(sourceName, destination))) return;
  if (isMoveBlocked(moveNoReplace(sourceName, destination + "_")))
    console.say("would leave %s: %s and %s_ are taken\n", safeName(sourceName).c_str(),
                safeName(destination).c_str(), safeName(destination).c_str());
}

}  // namespace

void Renamer::reportFolderError(const std::string& folder) {
  context_.console().warn("Error creating dir: '%s'\n", safeName(folder).c_str());
  countFailedOperation(context_.state);
}

// A move into the program's own folders goes only where they are folders of
// this tree: one into a link, or through one, is refused and counted, and
// the file stays.
int Renamer::moveWithinTree(const std::string& from, const std::string& to) {
  for (std::string::size_type slash = to.find(kSeparator); slash != std::string::npos;
       slash = to.find(kSeparator, slash + 1)) {
    const std::string folder = to.substr(0, slash);
    if (folder == kInplaceFolder || isUsableOwnFolder(folder, refusedFolders_, context_.console())) continue;
    countFailedOperation(context_.state);
    return kErrNotRegular;
  }
  return moveNoReplace(from, to);
}

// A move that failed for a reason no collision rule answers: the file stays
// where it is, and the user is told why.
int Renamer::noteMoveFailure(int code, const std::string& from, const std::string& to) {
  // A refused folder was said and counted once already.
  if (code == kPlatformOk || isMoveBlocked(code) || code == kErrNotRegular) return code;
  context_.console().warn("Cannot move %s to %s: %s\n", safeName(from).c_str(), safeName(to).c_str(),
                          lastPlatformError().c_str());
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
    // An archive keeps its own kind's extension (.zip, .7z, .rar).
    name += lowerAscii(extensionOf(sourceName));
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
int Renamer::moveToFixedFolder(int index, const std::string& sourceName, RenameOutcome* outcome) {
  const RunOptions& options = context_.options;
  RunState& state = context_.state;
  std::string destination = std::string(kFixedFolder) + sourceName;
  if (options.dryRun) {
    previewFixedFolderMove(sourceName, destination, context_.console());
    noteOutcome(outcome, RenameOutcome::Kind::kMoved, kPlatformOk, destination);
    return index >= 0 ? 1 : 0;
  }
  if (!options.quiet)
    context_.console().say("Moving %s to %s\n", safeName(sourceName).c_str(), safeName(destination).c_str());
  int code = moveNoReplace(sourceName, destination);
  noteOutcome(outcome, RenameOutcome::Kind::kMoved, code, destination);
  if (code == kPlatformOk) {
    ++state.tally.moved;
  } else {
    const std::string second = destination + "_";
    code = moveNoReplace(sourceName, second);
    noteOutcome(outcome, RenameOutcome::Kind::kMoved, code, second);
    if (isMoveBlocked(code)) noteFailure(outcome, "name taken");
    if (code == kPlatformOk) ++state.tally.moved;
    if (code != kPlatformOk) {
      context_.console().warn(
          "Cannot move %s to %s: %s\n", safeName(sourceName).c_str(), safeName(second).c_str(),
          isMoveBlocked(code) && lastPlatformError().empty() ? "name taken" : lastPlatformError().c_str());
      countFailedOperation(state);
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
  if (!options.moveMode && options.dirsMode && config.configLoaded)
    (void)createCategoryFolders(context_, refusedFolders_);
  return true;
}

// Sets an occupied destination's newcomer aside in QorDupes, numbering the
// name while it is taken. Returns false only when QorDupes cannot be made.
bool Renamer::moveToDupes(int index, const std::string& sourceName, const std::string& destination,
                          RenameOutcome* outcome) {
  const RunOptions& options = context_.options;
  if (!options.quiet)
    context_.console().say("File %s already exists (Original: %s)\n", safeName(destination).c_str(),
                           safeName(sourceName).c_str());
  if (!createdOrPresent(makeFolder(kDupesFolder))) {
    reportFolderError(kDupesFolder);
    noteFailure(outcome, std::string("cannot create ") + kDupesFolder);
    return false;
  }
  // Every numbered name taken is a failure too: the file stays.
  noteFailure(outcome, "no free name in QorDupes");
  std::string dupe = std::string(kDupesFolder) + kSeparator;
  // The table name exactly as stored, and the extension as found: a
  // duplicate is evidence, not a tidied copy.
  dupe += options.moveMode ? sourceName
                           : std::string(context_.catalogue.entryName(index)) + extensionOf(sourceName);
  int code = noteMoveFailure(moveWithinTree(sourceName, dupe), sourceName, dupe);
  noteOutcome(outcome, RenameOutcome::Kind::kToDupes, code, dupe);
  for (std::string numbered = dupe; isMoveBlocked(code);) {
    numbered = nextDupeName(numbered);
    if (numbered.empty()) {
      context_.console().say("Out of temp filenames!\n");
      break;
    }
    code = noteMoveFailure(moveWithinTree(sourceName, numbered), sourceName, numbered);
    noteOutcome(outcome, RenameOutcome::Kind::kToDupes, code, numbered);
  }
  if (code == kPlatformOk) ++context_.state.tally.toDupes;
  return true;
}

int Renamer::renameIdentified(int index, const std::string& sourceName, bool fromArchive, WalkPass pass,
                              RenameOutcome* outcome) {
  const RunOptions& options = context_.options;
  if (options.fixedFolderMove) return moveToFixedFolder(index, sourceName, outcome);
  if (index < 0) return 0;
  if (!prepareOutput()) {
    noteFailure(outcome, std::string("cannot create ") + kOutputFolder);
    return 0;
  }

  logChange(context_, sourceName.c_str(), context_.catalogue.entryName(index));

  if (!options.listMode) {
    const std::string destination = destinationFor(index, sourceName, fromArchive);
    int code = noteMoveFailure(moveWithinTree(sourceName, destination), sourceName, destination);
    noteOutcome(outcome, RenameOutcome::Kind::kMoved, code, destination);
    // A name that was right already is no move.
    if (code == kPlatformOk && destination != std::string(kInplaceFolder) + kSeparator + sourceName)
      ++context_.state.tally.moved;
    bool toDupes = false;
    if (code == kErrExists && options.inplaceMode && pass == WalkPass::kFirst) {
      // Its name may be freed later in this walk (two files swapping names):
      // park the file and finish it in the second walk.
      std::string::size_type slash = destination.find(kSeparator);
      std::string parking =
          std::string(kInplaceFolder) + kSeparator + kParkingPrefix + destination.substr(slash + 1);
      parkedFiles_ = true;
      code = noteMoveFailure(moveWithinTree(sourceName, parking), sourceName, parking);
      noteOutcome(outcome, RenameOutcome::Kind::kParked, code, parking);
      toDupes = isMoveBlocked(code);
    } else {
      toDupes = isMoveBlocked(code);
    }
    if (toDupes && !moveToDupes(index, sourceName, destination, outcome)) return 0;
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
