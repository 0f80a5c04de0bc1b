// Rename and move: builds the canonical destination of a known image, moves
// the file without ever replacing another, sets collisions aside in QorDupes,
// and counts the image as owned.
//
// One Renamer serves one run. The identification hands over each image by
// its catalogue entry and its bare name in the current folder. The first
// known image of a run prepares the output folders (QorRen, and the category
// folders in dirs mode); a failure there is reported once and not retried.
#pragma once

#include <cstddef>
#include <set>
#include <string>

#include "context/run_context.h"

// What became of one file, for the run's per-file report: where it went
// (relative to the current folder) or why it stayed.
struct RenameOutcome {
  enum class Kind {
    kNone,     // unknown, or list mode: nothing was tried
    kMoved,    // to its destination
    kParked,   // in place, under its parking name until the second walk
    kToDupes,  // its destination was taken
    kFailed,
  };
  Kind kind = Kind::kNone;
  std::string destination;
  std::string failure;
};

class Renamer {
 public:
  explicit Renamer(const RunContext& context) : context_(context) {}

  // Returns 1 when the entry is known (index >= 0) and the call ran to its
  // end (moved or not), 0 when it is unknown or an output folder could not
  // be created. With the fixed-folder move every file is moved, and the
  // result only tells whether it was known. fromArchive: the image stands
  // for an archive, which is moved and keeps its own extension (".zip",
  // ".7z", ".rar") under its new name. With `outcome`, says what became of
  // the file.
  int renameIdentified(int index, const std::string& sourceName, bool fromArchive,
                       WalkPass pass = WalkPass::kFirst, RenameOutcome* outcome = nullptr);

  // An in-place rename found a name taken and parked a file, which a second
  // walk over the start folder finishes.
  [[nodiscard]] bool parkedFiles() const { return parkedFiles_; }

  // Writes a joined split image beside its parts, created exclusively so
  // that a file of that name already there is never overwritten; a copy that
  // could not be written whole is removed again rather than left half done.
  static void writeJoinedImage(const std::string& name, const unsigned char* image, size_t length);

 private:
  std::string canonicalFileName(int index, const std::string& sourceName, int rule, bool fromArchive) const;
  std::string destinationFor(int index, const std::string& sourceName, bool fromArchive) const;
  int moveToFixedFolder(int index, const std::string& sourceName, RenameOutcome* outcome);
  bool prepareOutput();
  bool moveToDupes(int index, const std::string& sourceName, const std::string& destination,
                   RenameOutcome* outcome);
  int moveWithinTree(const std::string& from, const std::string& to);
  void reportFolderError(const std::string& folder);
  int noteMoveFailure(int code, const std::string& from, const std::string& to);

  const RunContext& context_;
  bool outputPrepared_ = false;  // the output folders were prepared (or tried) this run
  bool parkedFiles_ = false;
  std::set<std::string> refusedFolders_;  // own folders found to be links or files, said once
};
