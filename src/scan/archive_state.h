// Whether the image being identified is a ZIP member (its file name is then
// the archive's), the member's directory CRC when the table knows it, and
// whether the member's bytes were extracted into the image buffer. Cleared at
// the start of every candidate.
#pragma once

#include <cstdint>

struct ArchiveState {
  bool fromArchive = false;
  uint32_t archiveCrc = 0;
  bool memberLoaded = false;  // the image buffer holds the chosen member
};

extern ArchiveState gArchive;

void resetArchiveState();
