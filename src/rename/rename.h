// Rename and move: builds the canonical destination of a known image, moves
// the file without ever replacing another, sets collisions aside in QorDupes,
// and counts the image as owned.
//
// Calling sequence: the identification hands over each image by its CRC text
// and its bare name in the current folder. The first known image of a run
// prepares the output folders (QorRen, and the category folders in dirs
// mode); a failure there is reported once and not retried.
#pragma once

#include <string>

// Returns 1 when the CRC text is known and the call ran to its end (moved or
// not), 0 when it is unknown or an output folder could not be created. With
// the fixed-folder move every file is moved, and the result only tells
// whether it was known.
int renameImage(const char* crcText, const char* sourceName);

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

// As renameImage for an image that may stand for a ZIP archive: the archive
// itself is moved, and keeps its own extension (".zip", ".7z", ".rar") under
// its new name. With `outcome`, says what became of the file.
int renameIdentified(const char* crcText, const char* sourceName, bool fromArchive,
                     RenameOutcome* outcome = nullptr);

// The next numbered variant of path (its last two characters count up), or
// nullptr after printing "Out of temp filenames!" when the numbers run out.
// The text lives in this module's buffer until the next call.
[[nodiscard]] const char* nextDupeName(const char* path);

// The name with its blanks removed (nosep) or replaced by the sepX
// character; unchanged when neither option was given.
[[nodiscard]] std::string reshapeSeparators(const std::string& name);

// The force63 shortening: a name of more than 60 characters loses its
// blanks, and if still too long becomes its first 21 characters, "..." and
// its last 36.
[[nodiscard]] std::string shortenLongName(const std::string& name);

void resetRenameState();
