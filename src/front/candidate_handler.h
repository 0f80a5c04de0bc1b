// The run's answer to each candidate the walk meets: identify it (no side
// effects), then do what the mode asks with the result, in the order a
// reader of the console expects: the candidate's notices, owned members of a
// refused archive, the joined split image, then the rename and the listing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scan/identify.h"
#include "scan/identify_ahead.h"
#include "scan/image_buffer.h"
#include "scan/walk.h"

// Does everything that follows from one identification.
void applyIdentification(const std::string& path, const Identification& result);

// Identifies one candidate with the run's options and configuration and
// applies the result.
void handleCandidate(const char* path, uint64_t size, ImageBuffer& buffer);

// The walk's handler for a run. With `ahead` (may be null) the announced
// candidates are identified ahead on its threads and only the results are
// applied here, in the walk's order; whatever it leaves (and every candidate
// without it) goes through handleCandidate.
class RunWalkHandler : public WalkHandler {
 public:
  RunWalkHandler(ImageBuffer& buffer, IdentifyAhead* ahead) : buffer_(buffer), ahead_(ahead) {}
  void onUpcoming(const std::vector<const FolderEntry*>& upcoming) override;
  void onCandidate(const std::string& name, uint64_t size) override;

 private:
  ImageBuffer& buffer_;
  IdentifyAhead* ahead_;
};
