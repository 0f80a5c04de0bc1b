// One file the walk met and what the run did with it: a plain value the run
// fills in walk order, from which the CSV rows and the run's part of the
// HTML report are made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

enum class Container { kPlain, kZip, k7z, kRar };

enum class FileStatus {
  kKnown,          // an image the catalogue names
  kUnknown,        // an image the catalogue does not have
  kNotImage,       // read, but not a Game Boy image (or not of an image's size)
  kDamaged,        // an archive whose directory or member could not be read
  kSeveralImages,  // an archive holding more than one image, left alone
  kEmulator,       // an archive holding an emulator, left alone
  kNotRead,        // could not be opened or read; notReadReason says why
  kNotLookedAt,    // neither an archive nor a name of the extension list
};
constexpr size_t kFileStatusCount = 8;

enum class FileAction {
  kNone,
  kRenamed,  // into QorRen under its catalogue name
  kMoved,    // into QorRen under its own name
  kToDupes,  // its place was taken: into QorDupes
  kInPlace,  // renamed where it lies
  kFailed,   // a move was tried and failed; failure says why
};
constexpr size_t kFileActionCount = 6;

struct FileRecord {
  std::string path;  // relative to the start folder, folders included
  uint64_t size = 0;
  bool crcKnown = false;
  uint32_t crc = 0;
  Container container = Container::kPlain;
  std::string member;  // the image inside an archive
  FileStatus status = FileStatus::kUnknown;
  std::string notReadReason;
  std::string catalogueName;
  FileAction action = FileAction::kNone;
  std::string newPath;  // relative to the start folder; empty without a move
  std::string failure;
};

[[nodiscard]] const char* containerText(Container container);
// "known", "skipped: several images", "not read: <reason>"...
[[nodiscard]] std::string statusText(const FileRecord& record);
// "renamed to", "to QorDupes as", "failed: <reason>"...; with dryRun the
// words say what would happen ("would be renamed to").
[[nodiscard]] std::string actionText(const FileRecord& record, bool dryRun);
// An action that put the file somewhere else (made or, in a dry run, shown).
[[nodiscard]] bool isMove(FileAction action);
