// What the member choice of every archive kind shares: the first pass's
// findings and the refusal of an archive with several images or an
// emulator program.
#pragma once

#include <cstdint>
#include <vector>

#include "scan/notices.h"
#include "scan/scan_context.h"

// Filled in by refuseArchive; declared here, not included, so that the
// member choice and what it shares include each other one way only.
struct MemberChoice;

constexpr const char* kEmulatorExtension = ".exe";

struct MemberSurvey {
  int romMemberCount = 0;
  bool hasEmulator = false;
  std::vector<uint32_t> listedCrcs;  // CRCs of the image members, list mode only
};

// Whether the first pass's findings refuse the archive.
[[nodiscard]] bool refusesArchive(const MemberSurvey& survey, const RunOptions& options);

// A refused archive still counts towards the collection in list mode: its
// images are owned even though none of them can stand for the archive.
// Otherwise says why it is skipped.
void refuseArchive(const char* path, const ScanContext& context, const MemberSurvey& survey,
                   MemberChoice& choice, Notices& notices);
