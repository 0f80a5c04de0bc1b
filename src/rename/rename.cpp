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

#include "config/category_config.h"
#include "db/rom_database.h"
#include "platform/dry_run.h"
#include "platform/platform.h"
#include "platform/platform_texts.h"
#include "rename/category_folders.h"
#include "rename/change_log.h"
#include "run/run_options.h"
#include "run/run_state.h"

// Last: its macros must not reach the headers above.
#include "common/safe_text.h"
#include "common/banned.h"

namespace {

constexpr const char* kOutputFolder = "QorRen";
constexpr const char* kDupesFolder = "QorDupes";
constexpr const char* kParkingPrefix = "{Vell}";
constexpr const char* kInplaceFolder = ".";
constexpr const char* kFixedFolder = kFixedMoveFolder;
constexpr char kSeparator = kPathSeparator;
constexpr size_t kForceLimit = 60;
constexpr size_t kForceHead = 21;
constexpr size_t kForceTail = 36;

struct RenameState {
  bool outputPrepared = false;  // the output folders were prepared (or tried) this run
  std::string dupeName;         // the last name nextDupeName produced
};

RenameState gRename;

// The extension of a name: from its last dot to the end, dot included. A name
// without a dot, or whose only dot is its first character, has none.
std::string extensionOf(const std::string& name) {
  std::string::size_type dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::string();
  return name.substr(dot);
}

std::string lowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string withoutBlanks(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ') out += c;
  return out;
}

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

void reportFolderError(const std::string& folder) {
  std::fflush(stdout);
  std::fprintf(stderr, "Error creating dir: '%s'\n", safeName(folder).c_str());
  countFailedOperation();
}

// A move into the program's own folders goes only where they are folders of
// this tree: one into a link, or through one, is refused and counted, and
// the file stays.
int moveWithinTree(const std::string& from, const std::string& to) {
  for (std::string::size_type slash = to.find(kSeparator); slash != std::string::npos;
       slash = to.find(kSeparator, slash + 1)) {
    const std::string folder = to.substr(0, slash);
    if (folder == kInplaceFolder || isUsableOwnFolder(folder)) continue;
    countFailedOperation();
    return kErrNotRegular;
  }
  return moveNoReplace(from, to);
}

// A move that failed for a reason no collision rule answers: the file stays
// where it is, and the user is told why.
int noteMoveFailure(int code, const std::string& from, const std::string& to) {
  // A refused folder was said and counted once already.
  if (code == kPlatformOk || isMoveBlocked(code) || code == kErrNotRegular) return code;
  std::fflush(stdout);
  std::fprintf(stderr, "Cannot move %s to %s: %s\n", safeName(from).c_str(), safeName(to).c_str(),
               lastPlatformError().c_str());
  countFailedOperation();
  return code;
}

// The name part of a destination: the table name reshaped by the naming
// options, and its extension.
std::string canonicalFileName(int index, const std::string& sourceName, int rule, bool fromArchive) {
  std::string name = gDb.entryName(index);
  if (gOptions.force63) name = shortenLongName(name);
  name = reshapeSeparators(name);
  if (fromArchive) {
    // An archive keeps its own kind's extension (.zip, .7z, .rar).
    name += lowerAscii(extensionOf(sourceName));
  } else if (rule >= 0 && !gConfig.rules[rule].extension.empty()) {
    name += '.';
    name += gConfig.rules[rule].extension;
  } else {
    name += lowerAscii(extensionOf(sourceName));
  }
  return name;
}

std::string destinationFor(int index, const std::string& sourceName, bool fromArchive) {
  std::string destination = gOptions.inplaceMode ? kInplaceFolder : kOutputFolder;
  destination += kSeparator;
  if (gOptions.moveMode) return destination + sourceName;
  int rule = -1;
  if (gOptions.dirsMode && gConfig.configLoaded) {
    rule = matchCategory(index);
    if (rule >= 0) destination += gConfig.rules[rule].folder;
  }
  return destination + canonicalFileName(index, sourceName, rule, fromArchive);
}

// A preview of the fixed-folder move: the dry run tells each move it would
// make ("would move ..."), and a fixed folder that is not there is said
// rather than tried, so a preview never reports (or counts) failures of
// moves it did not make.
void previewFixedFolderMove(const std::string& sourceName, const std::string& destination) {
  FolderEntry folder;
  if (describePath(kFixedFolder, folder) != kPlatformOk || !folder.isFolder) {
    std::printf("would move %s -> %s, but the folder %s is missing\n", safeName(sourceName).c_str(),
                safeName(destination).c_str(), kFixedFolder);
    return;
  }
  if (!isMoveBlocked(moveNoReplace(sourceName, destination))) return;
  if (isMoveBlocked(moveNoReplace(sourceName, destination + "_")))
    std::printf("would leave %s: %s and %s_ are taken\n", safeName(sourceName).c_str(),
                safeName(destination).c_str(), safeName(destination).c_str());
}

// The fixed-folder move ignores the table: every file handed over goes to one
// folder, and a name already taken there gets one more try with "_" appended.
int moveToFixedFolder(int index, const std::string& sourceName, RenameOutcome* outcome) {
  std::string destination = std::string(kFixedFolder) + sourceName;
  if (dryRunActive()) {
    previewFixedFolderMove(sourceName, destination);
    noteOutcome(outcome, RenameOutcome::Kind::kMoved, kPlatformOk, destination);
    return index >= 0 ? 1 : 0;
  }
  if (!gOptions.quiet)
    std::printf("Moving %s to %s\n", safeName(sourceName).c_str(), safeName(destination).c_str());
  int code = moveNoReplace(sourceName, destination);
  noteOutcome(outcome, RenameOutcome::Kind::kMoved, code, destination);
  if (code == kPlatformOk) {
    ++gRunState.tally.moved;
  } else {
    const std::string second = destination + "_";
    code = moveNoReplace(sourceName, second);
    noteOutcome(outcome, RenameOutcome::Kind::kMoved, code, second);
    if (isMoveBlocked(code)) noteFailure(outcome, "name taken");
    if (code == kPlatformOk) ++gRunState.tally.moved;
    if (code != kPlatformOk) {
      std::fflush(stdout);
      std::fprintf(
          stderr, "Cannot move %s to %s: %s\n", safeName(sourceName).c_str(), safeName(second).c_str(),
          isMoveBlocked(code) && lastPlatformError().empty() ? "name taken" : lastPlatformError().c_str());
      countFailedOperation();
    }
  }
  return index >= 0 ? 1 : 0;
}

// Creates the output folders once per run, at the first known image. A
// failure is not retried for later images: their moves then fail silently.
bool prepareOutput() {
  if (gRename.outputPrepared) return true;
  gRename.outputPrepared = true;
  if (gOptions.listMode) return true;
  if (!gOptions.inplaceMode) {
    if (!createdOrPresent(makeFolder(kOutputFolder))) {
      reportFolderError(kOutputFolder);
      return false;
    }
  }
  if (!gOptions.moveMode && gOptions.dirsMode && gConfig.configLoaded) (void)createCategoryFolders();
  return true;
}

// Sets an occupied destination's newcomer aside in QorDupes, numbering the
// name while it is taken. Returns false only when QorDupes cannot be made.
bool moveToDupes(int index, const std::string& sourceName, const std::string& destination,
                 RenameOutcome* outcome) {
  if (!gOptions.quiet)
    std::printf("File %s already exists (Original: %s)\n", safeName(destination).c_str(),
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
  dupe += gOptions.moveMode ? sourceName : std::string(gDb.entryName(index)) + extensionOf(sourceName);
  int code = noteMoveFailure(moveWithinTree(sourceName, dupe), sourceName, dupe);
  noteOutcome(outcome, RenameOutcome::Kind::kToDupes, code, dupe);
  for (const char* candidate = isMoveBlocked(code) ? nextDupeName(dupe.c_str()) : nullptr; candidate;
       candidate = nextDupeName(candidate)) {
    const std::string numbered = candidate;
    code = noteMoveFailure(moveWithinTree(sourceName, numbered), sourceName, numbered);
    noteOutcome(outcome, RenameOutcome::Kind::kToDupes, code, numbered);
    if (!isMoveBlocked(code)) break;
  }
  if (code == kPlatformOk) ++gRunState.tally.toDupes;
  return true;
}

}  // namespace

// Long names are shortened for players whose file systems cut names at 63
// characters: blanks go first, then the middle.
std::string shortenLongName(const std::string& name) {
  if (name.size() <= kForceLimit) return name;
  std::string shorter = withoutBlanks(name);
  if (shorter.size() <= kForceLimit) return shorter;
  return shorter.substr(0, kForceHead) + "..." + shorter.substr(shorter.size() - kForceTail);
}

std::string reshapeSeparators(const std::string& name) {
  if (!gOptions.separatorGiven) return name;
  if (gOptions.noSeparator) return withoutBlanks(name);
  std::string out = name;
  for (char& c : out)
    if (c == ' ') c = gOptions.separatorChar;
  return out;
}

int renameImage(const char* crcText, const char* sourceNameText) {
  return renameIdentified(crcText, sourceNameText, false);
}

int renameIdentified(const char* crcText, const char* sourceNameText, bool fromArchive,
                     RenameOutcome* outcome) {
  const std::string sourceName = sourceNameText ? sourceNameText : "";
  int index = gDb.lookupCrcText(crcText, 0);
  if (gOptions.fixedFolderMove) return moveToFixedFolder(index, sourceName, outcome);
  if (index < 0) return 0;
  if (!prepareOutput()) {
    noteFailure(outcome, std::string("cannot create ") + kOutputFolder);
    return 0;
  }

  logChange(sourceName.c_str(), gDb.entryName(index));

  if (!gOptions.listMode) {
    const std::string destination = destinationFor(index, sourceName, fromArchive);
    int code = noteMoveFailure(moveWithinTree(sourceName, destination), sourceName, destination);
    noteOutcome(outcome, RenameOutcome::Kind::kMoved, code, destination);
    // A name that was right already is no move.
    if (code == kPlatformOk && destination != std::string(kInplaceFolder) + kSeparator + sourceName)
      ++gRunState.tally.moved;
    bool toDupes = false;
    if (code == kErrExists && gOptions.inplaceMode && !gOptions.secondPass) {
      // Its name may be freed later in this walk (two files swapping names):
      // park the file and finish it in the second walk.
      std::string::size_type slash = destination.find(kSeparator);
      std::string parking =
          std::string(kInplaceFolder) + kSeparator + kParkingPrefix + destination.substr(slash + 1);
      gOptions.secondPassNeeded = true;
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
  if (!gOptions.secondPass) gDb.countCopy(index);
  return 1;
}

// Numbers the last two characters of the path. A separator or the dot of an
// extension in the second-to-last place is never turned into a digit: the
// copy would land outside QorDupes or lose its extension, so the numbering
// ends after 9 there instead.
const char* nextDupeName(const char* path) {
  std::string next = path ? path : "";
  const size_t length = next.size();
  if (length == 0) {
    std::printf("Out of temp filenames!\n");
    return nullptr;
  }
  char last = next[length - 1];
  const bool hasPrevious = length >= 2;
  char previous = hasPrevious ? next[length - 2] : kSeparator;
  const bool previousFixed = isPathSeparator(previous) || previous == '.';
  if (last == '9' && (previous == '9' || previousFixed)) {
    std::printf("Out of temp filenames!\n");
    return nullptr;
  }
  if (previous < '0' || previous > '9') previous = '0';
  if (last >= '0' && last <= '9') {
    ++last;
    if (last > '9') {
      last = '0';
      ++previous;
    }
  } else {
    last = '0';
  }
  next[length - 1] = last;
  if (hasPrevious && !previousFixed && previous != '0') next[length - 2] = previous;
  gRename.dupeName = next;
  return gRename.dupeName.c_str();
}

void resetRenameState() {
  gRename = RenameState{};
  resetRefusedFolders();
}
