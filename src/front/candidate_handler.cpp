#include "front/candidate_handler.h"

#include <cstdio>

#include "common/safe_text.h"
#include "platform/platform_texts.h"
#include "reports/scan_listing.h"
#include "run/report_file.h"
#include "scan/archive_member.h"
#include "common/banned.h"

namespace {

constexpr const char* kZipLogBaseName = "Vell_ZIP";

}  // namespace

void publishNotices(RunState& state, const Notices& notices) {
  for (const Notice& notice : notices) {
    switch (notice.sink) {
      case NoticeSink::kStdout:
        state.console->write(notice.text);
        break;
      case NoticeSink::kStderr:
        state.console->writeError(notice.text);
        break;
      case NoticeSink::kZipLog:
      case NoticeSink::kZipLogIfOpen: {
        FILE* log = notice.sink == NoticeSink::kZipLog ? walkReportFile(state, state.zipLog, kZipLogBaseName)
                                                       : state.zipLog.file;
        if (!log) break;
        std::fputs(notice.text.c_str(), log);
        // The log stays open for the whole walk; flushing each line keeps
        // what was reported on disk even if the run ends abruptly.
        std::fflush(log);
        break;
      }
    }
  }
}

void RunWalkHandler::applyIdentification(const std::string& path, const Identification& result,
                                         RenameOutcome* outcome) {
  RunState& state = context_.state;
  Catalogue& catalogue = context_.catalogue;
  // Read with all the memory the run has, and still short: this file is
  // not done, and the run says so in its status.
  if (result.outOfMemory) {
    context_.console().say("Out of memory reading %s ... skipping\n", safeName(path).c_str());
    countFailedOperation(state);
    return;
  }
  publishNotices(state, result.notices);
  for (int index : result.ownedEntries) catalogue.countCopy(index);
  if (!result.joinedName.empty() && result.joinedBytes)
    Renamer::writeJoinedImage(result.joinedName, result.joinedBytes, result.joinedLength);
  if (!result.identified) return;
  const int index = result.tableIndex;
  // A DAT that gives an entry's size names only an image of that length (the
  // copier header already dropped): a matching CRC alone is not enough.
  if (index >= 0 && !catalogue.sizeFits(index, result.length)) {
    context_.console().say("%s has the CRC-32 of %s but %zu bytes, not %llu: not identified\n",
                           safeName(path).c_str(), catalogue.entryName(index), result.length,
                           static_cast<unsigned long long>(catalogue.entrySize(index)));
    return;
  }
  context_.console().statusImage(result.length);
  ++state.tally.images;
  if (index < 0) ++state.tally.unknown;
  const RunOptions& options = context_.options;
  if (options.renameMode) (void)renamer_.renameIdentified(index, path, result.fromArchive, pass_, outcome);
  if (options.scanMode) writeScanLine(context_, index, result.crc, path.c_str(), result.image, result.length);
}

void RunWalkHandler::handleCandidate(const char* path, uint64_t size) {
  Identification result = identifyCandidate(path, size, scan_, buffer_);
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

FileAction actionOf(const RunOptions& options, const RenameOutcome& outcome) {
  switch (outcome.kind) {
    case RenameOutcome::Kind::kNone:
      return FileAction::kNone;
    case RenameOutcome::Kind::kMoved:
      if (options.inplaceMode) return FileAction::kInPlace;
      return options.moveMode ? FileAction::kMoved : FileAction::kRenamed;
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

FileRecord makeFileRecord(const RunContext& context, const std::string& folder, const std::string& name,
                          uint64_t size, const Identification& result, const RenameOutcome& outcome) {
  FileRecord record;
  record.path = folder + name;
  record.size = size;
  switch (archiveKindOf(name.c_str(), context.options)) {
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
  const int index = result.identified ? result.tableIndex : -1;
  record.crcKnown = result.identified;
  record.crc = result.crc;
  record.status = statusOf(result, index);
  record.notReadReason = result.notReadReason;
  if (result.outOfMemory) {
    record.status = FileStatus::kNotRead;
    record.notReadReason = "out of memory";
  }
  if (index >= 0) record.catalogueName = context.catalogue.entryName(index);
  record.action = actionOf(context.options, outcome);
  record.newPath = fromStartFolder(folder, outcome.destination);
  record.failure = outcome.failure;
  return record;
}

void RunWalkHandler::onCandidate(const std::string& name, uint64_t size) {
  context_.console().statusFile();
  ++context_.state.tally.files;
  // A result the read-ahead could not finish (short of memory) is read
  // again here, with all the memory the run has.
  const Identification* result = ahead_ ? ahead_->take(name) : nullptr;
  Identification own;
  if (!result) {
    own = identifyCandidate(name.c_str(), size, scan_, buffer_);
    result = &own;
  }
  RenameOutcome outcome;
  applyIdentification(name, *result, &outcome);
  if (!reports_) return;
  // The listing may have left the size to whoever opened the file; a file
  // no one opened is looked at for the report alone.
  if (size == kSizeUnknown) size = result->opened ? result->opened->size : fileSize(name.c_str());
  reports_->record(makeFileRecord(context_, folder_, name, size, *result, outcome));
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
