// Rename and move: builds the canonical destination of a known image, moves
// the file without ever replacing another, sets collisions aside in QorDupes,
// and counts the image as owned.
//
// One Renamer serves one run. The identification hands over each image by
// its catalogue entry and its bare name in the current folder. The first
// known image of a run prepares the output folders (QorRen, and the category
// folders in dirs mode); a failure there is reported once and not retried.
#pragma once

#include <string>

#include "context/run_context.h"

class Renamer {
 public:
  explicit Renamer(const RunContext& context) : context_(context) {}

  // Returns 1 when the entry is known (index >= 0) and the call ran to its
  // end (moved or not), 0 when it is unknown or an output folder could not
  // be created. With the fixed-folder move every file is moved, and the
  // result only tells whether it was known. fromArchive: the image stands
  // for a ZIP archive, which is moved and keeps the ".zip" extension.
  int renameIdentified(int index, const std::string& sourceName, bool fromArchive,
                       WalkPass pass = WalkPass::kFirst);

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
  int moveToFixedFolder(int index, const std::string& sourceName);
  bool prepareOutput();
  bool moveToDupes(int index, const std::string& sourceName, const std::string& destination);
  void reportFolderError(const std::string& folder);
  int noteMoveFailure(int code, const std::string& from, const std::string& to);

  const RunContext& context_;
  bool outputPrepared_ = false;  // the output folders were prepared (or tried) this run
  bool parkedFiles_ = false;
};
