#include "front/candidate_handler.h"

#include <cstdio>

#include "common/safe_text.h"
#include "config/category_config.h"
#include "db/rom_database.h"
#include "front/progress.h"
#include "platform/platform_texts.h"
#include "rename/rename.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "scan/archive_member.h"
#include "scan/candidate.h"
#include "scan/scan_listing.h"
#include "common/banned.h"

void applyIdentification(const std::string& path, const Identification& result, RenameOutcome* outcome) {
  // Read with all the memory the run has, and still short: this file is
  // not done, and the run says so in its status.
  if (result.outOfMemory) {
    std::printf("Out of memory reading %s ... skipping\n", safeName(path).c_str());
    countFailedOperation();
    return;
  }
  publishNotices(result.notices);
  for (uint32_t crc : result.ownedCrcs) {
    int index = gDb.lookupCrc(crc);
    if (index >= 0) gDb.countCopy(index);
  }
  if (!result.joinedName.empty() && result.joinedBytes)
    writeJoinedImage(result.joinedName, result.joinedBytes, result.joinedLength);
  if (!result.identified) return;
  // A DAT that gives an entry's size names only an image of that length (the
  // copier header already dropped): a matching CRC alone is not enough.
  if (gDb.checksSizes()) {
    const int index = gDb.lookupCrc(result.crc);
    if (index >= 0 && !gDb.sizeFits(index, result.length)) {
      std::printf("%s has the CRC-32 of %s but %zu bytes, not %llu: not identified\n", safeName(path).c_str(),
                  gDb.entryName(index), result.length, static_cast<unsigned long long>(gDb.entrySize(index)));
      return;
    }
  }
  progressImage(result.length);
  ++gRunState.tally.images;
  if (gDb.lookupCrc(result.crc) < 0) ++gRunState.tally.unknown;
  char crcText[16];
  std::snprintf(crcText, sizeof crcText, "%08lx", static_cast<unsigned long>(result.crc));
  if (gOptions.renameMode) renameIdentified(crcText, path.c_str(), result.fromArchive, outcome);
  if (gOptions.scanMode) writeScanLine(result.crc, crcText, path.c_str(), result.image, result.length);
}

void handleCandidate(const char* path, uint64_t size, ImageBuffer& buffer) {
  const ScanContext context{gOptions, gConfig.extensionList};
  Identification result = identifyCandidate(path, size, context, buffer);
  applyIdentification(path ? path : "", result);
}

void RunWalkHandler::onUpcoming(const std::vector<const FolderEntry*>& upcoming) {
  if (ahead_) ahead_->plan(upcoming);
}

namespace {

FileStatus statusOf(const Identification& result, int index) {
  switch (result.outcome) {
    case CandidateOutcome::kNotLookedAt:
      return FileStatus::kNotLookedAt;
    case CandidateOutcome::kImage:
      return index >= 0 ? FileStatus::kKnown : FileStatus::kUnknown;
    case CandidateOutcome::kNotImage:
      return FileStatus::kNotImage;
    case CandidateOutcome::kDamaged:
      return FileStatus::kDamaged;
    case CandidateOutcome::kSeveralImages:
      return FileStatus::kSeveralImages;
    case CandidateOutcome::kEmulator:
      return FileStatus::kEmulator;
    case CandidateOutcome::kNotRead:
      return FileStatus::kNotRead;
  }
  return FileStatus::kUnknown;
}

// A destination the renamer gives relative to the walk's folder ("./x" in
// place), as a path from the start folder; an absolute one (the fixed
// folder) as it is.
std::string fromStartFolder(const std::string& folder, const std::string& destination) {
  if (destination.empty()) return destination;
  if (isPathSeparator(destination[0]) || (destination.size() >= 2 && destination[1] == ':'))
    return destination;
  if (destination.size() >= 2 && destination[0] == '.' && isPathSeparator(destination[1]))
    return folder + destination.substr(2);
  return folder + destination;
}

FileAction actionOf(const RenameOutcome& outcome) {
  switch (outcome.kind) {
    case RenameOutcome::Kind::kNone:
      return FileAction::kNone;
    case RenameOutcome::Kind::kMoved:
      if (gOptions.inplaceMode) return FileAction::kInPlace;
      return gOptions.moveMode ? FileAction::kMoved : FileAction::kRenamed;
    case RenameOutcome::Kind::kParked:
      return FileAction::kInPlace;
    case RenameOutcome::Kind::kToDupes:
      return FileAction::kToDupes;
    case RenameOutcome::Kind::kFailed:
      return FileAction::kFailed;
  }
  return FileAction::kNone;
}

}  // namespace

FileRecord makeFileRecord(const std::string& folder, const std::string& name, uint64_t size,
                          const Identification& result, const RenameOutcome& outcome) {
  FileRecord record;
  record.path = folder + name;
  record.size = size;
  switch (archiveKindOf(name.c_str(), gOptions)) {
    case ArchiveKind::kNone:
      record.container = Container::kPlain;
      break;
    case ArchiveKind::kZip:
      record.container = Container::kZip;
      break;
    case ArchiveKind::kSevenZip:
      record.container = Container::k7z;
      break;
    case ArchiveKind::kRar:
      record.container = Container::kRar;
      break;
  }
  record.member = result.member;
  const int index = result.identified ? gDb.lookupCrc(result.crc) : -1;
  record.crcKnown = result.identified;
  record.crc = result.crc;
  record.status = statusOf(result, index);
  record.notReadReason = result.notReadReason;
  if (result.outOfMemory) {
    record.status = FileStatus::kNotRead;
    record.notReadReason = "out of memory";
  }
  if (index >= 0) record.catalogueName = gDb.entryName(index);
  record.action = actionOf(outcome);
  record.newPath = fromStartFolder(folder, outcome.destination);
  record.failure = outcome.failure;
  return record;
}

void RunWalkHandler::onCandidate(const std::string& name, uint64_t size) {
  progressFile();
  ++gRunState.tally.files;
  // A result the read-ahead could not finish (short of memory) is read
  // again here, with all the memory the run has.
  const Identification* result = ahead_ ? ahead_->take(name) : nullptr;
  Identification own;
  if (!result) {
    const ScanContext context{gOptions, gConfig.extensionList};
    own = identifyCandidate(name.c_str(), size, context, buffer_);
    result = &own;
  }
  RenameOutcome outcome;
  applyIdentification(name, *result, &outcome);
  if (reports_) reports_->record(makeFileRecord(folder_, name, size, *result, outcome));
}

void RunWalkHandler::onEnterFolder(const std::string& name) {
  folderLengths_.push_back(folder_.size());
  folder_ += name;
  folder_ += kPathSeparator;
}

void RunWalkHandler::onLeaveFolder() {
  if (folderLengths_.empty()) return;
  folder_.resize(folderLengths_.back());
  folderLengths_.pop_back();
}
