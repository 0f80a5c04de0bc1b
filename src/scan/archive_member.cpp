#include "scan/archive_member.h"

#include <cstdio>
#include <vector>

#include "cli/run_options.h"
#include "cli/run_state.h"
#include "config/category_config.h"
#include "db/rom_database.h"
#include "scan/archive_state.h"
#include "scan/candidate.h"
#include "scan/identify.h"
#include "zip/zip_extract.h"
#include "zip/zip_reader.h"
#include "common/banned.h"

namespace {

constexpr const char* kEmulatorExtension = ".exe";

// Where the archive's bytes are: the file at path, or bytes in memory that
// path only names. Each pass opens the archive afresh.
struct ArchiveOrigin {
  const char* path = nullptr;
  bool inMemory = false;
  const unsigned char* data = nullptr;
  size_t size = 0;

  ZipArchive* open() const {
    return inMemory ? openZipArchiveFromMemory(data, size, path) : openZipArchive(path);
  }
};

struct MemberSurvey {
  int romMemberCount = 0;
  bool hasEmulator = false;
  std::vector<uint32_t> listedCrcs;  // directory CRCs of the image members, list mode only
};

// First pass: how many members look like images, and whether an emulator
// program travels with them. False when the archive cannot be opened.
bool surveyMembers(const ArchiveOrigin& origin, MemberSurvey& survey) {
  ZipArchiveHandle archive(origin.open());
  if (!archive) return false;
  const char* extensionList = gConfig.extensionList.c_str();
  while (const ZipEntry* entry = nextZipEntry(archive.get())) {
    if (entry->nameLength == 0) continue;
    const char* name = entry->name.get();
    if (!gOptions.fixedFolderMove && extMatches(name, kEmulatorExtension)) survey.hasEmulator = true;
    if (matchesExtList(name, extensionList)) {
      ++survey.romMemberCount;
      if (gOptions.listMode) survey.listedCrcs.push_back(entry->crc);
    }
  }
  return true;
}

// A refused archive still counts towards the collection in list mode: its
// images are owned even though none of them can stand for the archive.
void refuseArchive(const char* path, const MemberSurvey& survey) {
  if (gOptions.listMode) {
    for (uint32_t crc : survey.listedCrcs) {
      if (crc == 0) continue;
      int index = lookupCrc(crc);
      if (index >= 0) countCopy(index);
    }
    return;
  }
  if (survey.hasEmulator && survey.romMemberCount >= 1) {
    std::printf("I don't rename ROMS inside EMU distros ... skipping %s\n", path);
  }
  if (survey.romMemberCount > 1) std::printf("Multiple ROMS found in %s ... skipping\n", path);
}

// Puts the chosen member into the image buffer. A member too large for
// identification is left where it is so that identification reports its
// size. Returns the size to hand on.
uint64_t extractMember(const char* path, ZipArchive* archive, const ZipEntry* entry) {
  const uint64_t size = entry->uncompressedSize;
  if (size > kMaxImageSize) return size;
  if (ensureImageCapacity(size) &&
      readZipEntry(archive, entry, gRunState.imageBuffer) == kZipReadOk) {
    gArchive.memberLoaded = true;
    return size;
  }
  std::printf("Error reading %s ... skipping\n", path);
  gArchive.fromArchive = false;
  gArchive.memberLoaded = false;
  return 0;
}

// Second pass: the first member, in directory order, whose directory CRC the
// table knows or whose name is an image name.
uint64_t chooseMember(const ArchiveOrigin& origin) {
  const char* path = origin.path;
  gArchive.archiveCrc = 0;
  uint64_t handOn = kNoMemberSentinel;
  ZipArchiveHandle archive(origin.open());
  bool chosen = false;
  if (archive) {
    const char* extensionList = gConfig.extensionList.c_str();
    while (const ZipEntry* entry = nextZipEntry(archive.get())) {
      // A CRC of 0 cannot stand as archiveCrc (0 there means "none"), so such
      // a member can only be chosen by its name.
      const bool knownCrc = entry->crc != 0 && lookupCrc(entry->crc) >= 0;
      if (knownCrc) {
        gArchive.archiveCrc = entry->crc;
        gArchive.fromArchive = true;
        handOn = entry->uncompressedSize;
        // The directory's CRC is all a rename needs; only a scan listing
        // wants the contents.
        if (!gOptions.scanMode) {
          chosen = true;
          break;
        }
      }
      if (matchesExtList(entry->name.get(), extensionList)) {
        gArchive.fromArchive = true;
        handOn = extractMember(path, archive.get(), entry);
        chosen = true;
        break;
      }
      if (knownCrc) {
        chosen = true;
        break;
      }
    }
  }
  if (!chosen && !gOptions.quiet) std::printf("NO %s ROMS found in %s\n", kSystemName, path);
  return handOn;
}

uint64_t selectMember(const ArchiveOrigin& origin, uint64_t size) {
  gArchive.memberLoaded = false;
  MemberSurvey survey;
  if (!surveyMembers(origin, survey)) return size;
  if (!gOptions.fixedFolderMove && (survey.romMemberCount > 1 || survey.hasEmulator)) {
    refuseArchive(origin.path, survey);
    return size;
  }
  return chooseMember(origin);
}

}  // namespace

uint64_t selectArchiveMember(const char* path, uint64_t size) {
  ArchiveOrigin origin;
  origin.path = path;
  return selectMember(origin, size);
}

uint64_t selectArchiveMemberInMemory(const unsigned char* data, size_t size, const char* path) {
  ArchiveOrigin origin;
  origin.path = path;
  origin.inMemory = true;
  origin.data = data;
  origin.size = size;
  return selectMember(origin, size);
}
