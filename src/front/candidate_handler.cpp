#include "front/candidate_handler.h"

#include <cstdio>

#include "common/safe_text.h"
#include "config/category_config.h"
#include "db/rom_database.h"
#include "front/progress.h"
#include "rename/rename.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "scan/scan_listing.h"
#include "common/banned.h"

void applyIdentification(const std::string& path, const Identification& result) {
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
      std::printf("%s has the CRC-32 of %s but %zu bytes, not %llu: not identified\n", path.c_str(),
                  gDb.entryName(index), result.length, static_cast<unsigned long long>(gDb.entrySize(index)));
      return;
    }
  }
  progressImage(result.length);
  ++gRunState.tally.images;
  if (gDb.lookupCrc(result.crc) < 0) ++gRunState.tally.unknown;
  char crcText[16];
  std::snprintf(crcText, sizeof crcText, "%08lx", static_cast<unsigned long>(result.crc));
  if (gOptions.renameMode) renameIdentified(crcText, path.c_str(), result.fromArchive);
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

void RunWalkHandler::onCandidate(const std::string& name, uint64_t size) {
  progressFile();
  ++gRunState.tally.files;
  if (ahead_) {
    if (const Identification* result = ahead_->take(name)) {
      applyIdentification(name, *result);
      return;
    }
  }
  handleCandidate(name.c_str(), size, buffer_);
}
