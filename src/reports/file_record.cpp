/*
 * Turns the enum values of a file record into the wording used in reports, and tells which actions
 * count as a move. The functions only read their arguments and keep no state.
 */
#include "reports/file_record.h"

#include "common/banned.h"

const char* containerText(Container container) {
  switch (container) {
    case Container::kPlain:
      return "plain";
    case Container::kZip:
      return "zip";
    case Container::k7z:
      return "7z";
    case Container::kRar:
      return "rar";
  }
  // Reached only by a value outside the listed enumerators.
  return "plain";
}

std::string statusText(const FileRecord& record) {
  switch (record.status) {
    case FileStatus::kKnown:
      return "known";
    case FileStatus::kUnknown:
      return "unknown";
    case FileStatus::kNotImage:
      return "not an image";
    case FileStatus::kDamaged:
      return "damaged";
    case FileStatus::kSeveralImages:
      return "skipped: several images";
    case FileStatus::kEmulator:
      return "skipped: emulator";
    case FileStatus::kNotRead:
      // A missing reason still gives a complete text, "not read: failed".
      return "not read: " + (record.notReadReason.empty() ? std::string("failed") : record.notReadReason);
    case FileStatus::kNotLookedAt:
      return "not looked at";
  }
  return "unknown";
}

// A dry run changes only the wording, not the case chosen. The phrases ending in "to" or "as" are
// completed by the new path, which the CSV row puts in the next column.
std::string actionText(const FileRecord& record, bool dryRun) {
  switch (record.action) {
    case FileAction::kNone:
      return "none";
    case FileAction::kRenamed:
      return dryRun ? "would be renamed to" : "renamed to";
    case FileAction::kMoved:
      return dryRun ? "would be moved to" : "moved to";
    case FileAction::kToDupes:
      return dryRun ? "would go to QorDupes as" : "to QorDupes as";
    case FileAction::kInPlace:
      return dryRun ? "would be renamed in place as" : "in place as";
    case FileAction::kFailed:
      // Both conditionals need their parentheses because + binds tighter than ?:.
      return (dryRun ? "would fail: " : "failed: ") +
             (record.failure.empty() ? std::string("failed") : record.failure);
  }
  return "none";
}

// Looks at the action alone, so a move that a dry run merely plans counts as well. An action added
// later is no move until it is listed here.
bool isMove(FileAction action) {
  return action == FileAction::kRenamed || action == FileAction::kMoved || action == FileAction::kToDupes ||
         action == FileAction::kInPlace;
}
