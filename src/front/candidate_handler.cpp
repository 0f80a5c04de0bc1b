#include "front/candidate_handler.h"

#include <cstdio>

#include "front/progress.h"
#include "reports/scan_listing.h"
#include "run/report_file.h"
#include "common/banned.h"

namespace {

constexpr const char* kZipLogBaseName = "Vell_ZIP";

}  // namespace

void publishNotices(RunState& state, const Notices& notices) {
  for (const Notice& notice : notices) {
    switch (notice.sink) {
      case NoticeSink::kStdout:
        std::fputs(notice.text.c_str(), stdout);
        break;
      case NoticeSink::kStderr:
        std::fflush(stdout);
        std::fputs(notice.text.c_str(), stderr);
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

void RunWalkHandler::applyIdentification(const std::string& path, const Identification& result) {
  publishNotices(context_.state, result.notices);
  for (int index : result.ownedEntries) context_.catalogue.countCopy(index);
  if (!result.joinedName.empty() && result.joinedBytes)
    Renamer::writeJoinedImage(result.joinedName, result.joinedBytes, result.joinedLength);
  if (!result.identified) return;
  progressImage(result.length);
  const RunOptions& options = context_.options;
  if (options.renameMode) (void)renamer_.renameIdentified(result.tableIndex, path, result.fromArchive, pass_);
  if (options.scanMode)
    writeScanLine(context_, result.tableIndex, result.crc, path.c_str(), result.image, result.length);
}

void RunWalkHandler::handleCandidate(const char* path, uint64_t size) {
  Identification result = identifyCandidate(path, size, scan_, buffer_);
  applyIdentification(path ? path : "", result);
}

void RunWalkHandler::onUpcoming(const std::vector<const FolderEntry*>& upcoming) {
  if (ahead_) ahead_->plan(upcoming);
}

void RunWalkHandler::onCandidate(const std::string& name, uint64_t size) {
  progressFile();
  if (ahead_) {
    if (const Identification* result = ahead_->take(name)) {
      applyIdentification(name, *result);
      return;
    }
  }
  handleCandidate(name.c_str(), size);
}
