// The run's answer to each candidate the walk meets: identify it (no side
// effects), then do what the mode asks with the result, in the order a
// reader of the console expects: the candidate's notices, owned members of a
// refused archive, the joined split image, then the rename and the listing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "context/run_context.h"
#include "rename/rename.h"
#include "reports/run_reports.h"
#include "scan/identify.h"
#include "scan/identify_ahead.h"
#include "scan/image_buffer.h"
#include "scan/notices.h"
#include "scan/walk.h"

// Prints and logs the notices in order.
void publishNotices(RunState& state, const Notices& notices);

// The per-file report's record of one candidate: `folder` is where the walk
// stands relative to the start folder ("" there, else ending with the
// separator).
[[nodiscard]] FileRecord makeFileRecord(const RunContext& context, const std::string& folder,
                                        const std::string& name, uint64_t size, const Identification& result,
                                        const RenameOutcome& outcome);

// The walk's handler for a run. With `ahead` (may be null) the announced
// candidates are identified ahead on its threads and only the results are
// applied here, in the walk's order; whatever it leaves (and every candidate
// without it) is identified in line. With `reports` (may be null), each
// file met is recorded there, in walk order.
class RunWalkHandler : public WalkHandler {
 public:
  RunWalkHandler(const RunContext& context, Renamer& renamer, ImageBuffer& buffer, IdentifyAhead* ahead,
                 RunReports* reports = nullptr)
      : context_(context),
        scan_{context.options, context.config.extensionList, context.catalogue},
        renamer_(renamer),
        buffer_(buffer),
        ahead_(ahead),
        reports_(reports && reports->wantsRecords() ? reports : nullptr) {}
  void onUpcoming(const std::vector<const FolderEntry*>& upcoming) override;
  void onCandidate(const std::string& name, uint64_t size) override;
  void onEnterFolder(const std::string& name) override;
  void onLeaveFolder() override;

  // The walk that calls next; the second one only finishes parked files.
  void setPass(WalkPass pass) { pass_ = pass; }

  // Does everything that follows from one identification; with `outcome`,
  // says what the renamer did with the file.
  void applyIdentification(const std::string& path, const Identification& result,
                           RenameOutcome* outcome = nullptr);

  // Identifies one candidate in line and applies the result.
  void handleCandidate(const char* path, uint64_t size);

 private:
  const RunContext& context_;
  const ScanContext scan_;
  Renamer& renamer_;
  ImageBuffer& buffer_;
  IdentifyAhead* ahead_;
  RunReports* reports_;
  WalkPass pass_ = WalkPass::kFirst;
  std::string folder_;                 // relative to the start folder, ending with the separator
  std::vector<size_t> folderLengths_;  // folder_'s length before each folder entered
};
