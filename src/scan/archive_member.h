// Chooses the one member of an archive (ZIP, or 7z and RAR through
// libarchive) that stands for it, refusing archives with several images or
// an emulator program. The choice comes back
// as a value; what the archive had to say comes back as notices.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "scan/image_buffer.h"
#include "scan/notices.h"
#include "scan/scan_context.h"
#include "zip/zip_source.h"

constexpr uint64_t kNoMemberSentinel = 100000000;

struct MemberChoice {
  bool fromArchive = false;       // a member stands for the archive (its name is then the archive's)
  uint32_t archiveCrc = 0;        // the member's directory CRC when the table knows it, else 0
  bool memberLoaded = false;      // the buffer holds the chosen member's bytes
  uint64_t size = 0;              // the size to hand on to identification
  bool loadedCrcChecked = false;  // the loaded member's bytes are known to have its directory CRC
  uint32_t loadedCrc = 0;         // that CRC
  std::vector<int> ownedEntries;  // list mode, refused archive: catalogue entries to count as owned
  bool damaged = false;           // the reader noted an error in the archive
  bool severalImages = false;     // refused: more than one image
  bool emulator = false;          // refused: an emulator travels with the images
  std::string memberName;         // the member chosen
  // The archive file as it was opened; nothing when it could not be, or for
  // bytes in memory.
  std::optional<FileIdentity> opened;
};

enum class ArchiveKind { kNone, kZip, kSevenZip, kRar };

// The kind of archive a name promises, among those the run opens and this
// build reads; kNone for any other name.
[[nodiscard]] ArchiveKind archiveKindOf(const char* path, const RunOptions& options);

// `path` is opened as the archive kind its name promises (archiveKindOf).
// `size` is the archive's own length, handed on when the archive cannot be
// read or is refused.
[[nodiscard]] MemberChoice selectArchiveMember(const char* path, uint64_t size, const ScanContext& context,
                                               ImageBuffer& buffer, Notices& notices);

// As selectArchiveMember over an archive held in memory, which the caller
// keeps alive for the call; path only names it in messages. Nothing is read
// from the disk, so the fuzz target can drive the choice with any bytes.
[[nodiscard]] MemberChoice selectArchiveMemberInMemory(const unsigned char* data, size_t size,
                                                       const char* path, const ScanContext& context,
                                                       ImageBuffer& buffer, Notices& notices);

// The choice for a 7z or RAR archive read through libarchive from `source`
// (taken over): the same two passes over its members, made in one walk,
// since libarchive reads an archive front to back. The chosen member is
// read, which also checks its CRC; but in list mode (without --verify) a 7z
// archive's header stands for its data when it stores every CRC a listing
// needs and the table knows the first image's, as a ZIP's directory does.
[[nodiscard]] MemberChoice selectLibarchiveMember(ZipSource source, ArchiveKind kind, const char* path,
                                                  uint64_t size, const ScanContext& context,
                                                  ImageBuffer& buffer, Notices& notices);
