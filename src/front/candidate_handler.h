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
#include "scan/identify.h"
#include "scan/identify_ahead.h"
#include "scan/image_buffer.h"
#include "scan/notices.h"
#include "scan/walk.h"

// Prints and logs the notices in order.
void publishNotices(RunState& state, const Notices& notices);

// The walk's handler for a run. With `ahead` (may be null) the announced
// candidates are identified ahead on its threads and only the results are
// applied here, in the walk's order; whatever it leaves (and every candidate
// without it) is identified in line.
class RunWalkHandler : public WalkHandler {
 public:
  RunWalkHandler(const RunContext& context, Renamer& renamer, ImageBuffer& buffer, IdentifyAhead* ahead)
      : context_(context),
        scan_{context.options, context.config.extensionList, context.catalogue},
        renamer_(renamer),
        buffer_(buffer),
        ahead_(ahead) {}
  void onUpcoming(const std::vector<const FolderEntry*>& upcoming) override;
  void onCandidate(const std::string& name, uint64_t size) override;

  // The walk that calls next; the second one only finishes parked files.
  void setPass(WalkPass pass) { pass_ = pass; }

  // Does everything that follows from one identification.
  void applyIdentification(const std::string& path, const Identification& result);

  // Identifies one candidate in line and applies the result.
  void handleCandidate(const char* path, uint64_t size);

 private:
  const RunContext& context_;
  const ScanContext scan_;
  Renamer& renamer_;
  ImageBuffer& buffer_;
  IdentifyAhead* ahead_;
  WalkPass pass_ = WalkPass::kFirst;
};
