// Identification of one candidate: dispatch (archive or plain file), size
// window, whole-file read, joining of split images, 512-byte header drop, the
// Game Boy signature test and CRC-32. A function from a candidate to a
// result, with no side effects: what it has to say comes back as notices,
// and what is to be done with an identified image (moving it, listing it,
// counting it, writing the joined image) is up to the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "scan/archive_member.h"
#include "scan/image_buffer.h"
#include "scan/notices.h"
#include "scan/scan_context.h"
#include "scan/size_window.h"

// What became of a candidate, as the run's per-file report tells it.
enum class CandidateOutcome {
  kNotLookedAt,    // neither an archive nor a name of the extension list
  kImage,          // identified (then known or not)
  kNotImage,       // not an image, not of an image's size, or an archive without one
  kDamaged,        // an archive the reader found errors in
  kSeveralImages,  // an archive refused for holding several images
  kEmulator,       // an archive refused for holding an emulator
  kNotRead,        // could not be opened; notReadReason says why
};

struct Identification {
  Notices notices;  // to print and log, in order, before anything else
  CandidateOutcome outcome = CandidateOutcome::kNotLookedAt;
  std::string member;  // the archive member that stood for the archive
  std::string notReadReason;
  bool identified = false;  // an image to hand on
  uint32_t crc = 0;
  int tableIndex = -1;       // the catalogue entry of crc, or -1
  bool fromArchive = false;  // a ZIP member stands for the archive
  // The image's start in the buffer; null for directory data alone. Only
  // its first kImageHeadKept bytes (or all, when shorter) are sure to be
  // there: a plain image is hashed as it streams through the buffer.
  const unsigned char* image = nullptr;
  size_t length = 0;                           // of the image, or the directory's stated size
  std::vector<int> ownedEntries;               // list mode: entries of a refused archive to count
  std::string joinedName;                      // a joined split image to write beside its parts
  const unsigned char* joinedBytes = nullptr;  // its bytes, in the buffer
  size_t joinedLength = 0;
  // Memory ran short while reading it: nothing else of the result holds.
  bool outOfMemory = false;
  // The file the result was read from, as it was opened: nothing when it
  // could not be opened, or when two opens found different files.
  std::optional<FileIdentity> opened;
};

// Identifies the file `path` (a name in the current folder) of the listed
// size (kSizeUnknown: the open tells), reading into `buffer`. Names outside
// the extension list that are not archives give an empty result. An
// allocation that fails on the way (a buffer, a directory, the inflater's
// state, or any container) ends the candidate there with only outOfMemory
// set; it never ends the run.
[[nodiscard]] Identification identifyCandidate(const char* path, uint64_t size, const ScanContext& context,
                                               ImageBuffer& buffer);

// Whether identifying `path` reads anything at all: an archive, or a name
// the extension list admits. Any other name gives an empty result whatever
// the file holds.
[[nodiscard]] bool identificationReadsFile(const char* path, const ScanContext& context);

// Whether it reads the whole file: an image, or an archive outside a
// listing (which reads only an archive's directory).
[[nodiscard]] bool identificationReadsWholeFile(const char* path, const ScanContext& context);

// About the most memory identifying `path` of the listed size takes, beyond
// what stays put from candidate to candidate: what a budget for reading
// ahead reserves before the read.
[[nodiscard]] uint64_t identificationMemoryBound(const char* path, uint64_t size, const ScanContext& context);
// Whether that bound grows with the file's size (an archive's does): with
// the size unknown it is the bound for the largest file.
[[nodiscard]] bool identificationMemoryBoundNeedsSize(const char* path, const ScanContext& context);

// Whether identifying `path` reads files beside it (the further parts of a
// split image), whose state an earlier candidate's effects may have changed.
[[nodiscard]] bool identificationReadsNeighbours(const char* path, const ScanContext& context);

// The step after member selection: a plain file is read, an archive member
// is taken from the buffer (or from its directory CRC alone).
void identifyImage(const char* path, uint64_t size, const MemberChoice& choice, const ScanContext& context,
                   ImageBuffer& buffer, Identification& result);

[[nodiscard]] bool isGameBoyImage(const unsigned char* bytes, size_t length);

// Appends further parts behind the first `length` bytes of the buffer and
// returns the new length; the joined image to write is recorded in result.
[[nodiscard]] size_t joinMultipart(const char* path, size_t length, bool quiet, ImageBuffer& buffer,
                                   Identification& result);

// Length of the regular file that path names; 0 for a folder or nothing.
[[nodiscard]] uint64_t fileSize(const char* path);
