#include "scan/archive_member.h"

#include <vector>

#include "common/safe_text.h"
#include "db/rom_database.h"
#include "scan/candidate.h"
#include "scan/identify.h"
#include "zip/zip_extract.h"
#include "zip/zip_reader.h"
#include "common/banned.h"

namespace {

constexpr const char* kEmulatorExtension = ".exe";

// Where the archive's bytes are (the file at path, or bytes in memory that
// path only names), and where its notes go. The archive is opened once for
// both passes: the second walks the directory already read, which gives the
// same entries and the same notes a second open would.
struct ArchiveReading {
  const char* path = nullptr;
  bool inMemory = false;
  const unsigned char* data = nullptr;
  size_t size = 0;
  const ScanContext* context = nullptr;
  Notices* notices = nullptr;
  ZipNotices zip;
  ZipArchiveHandle archive;

  bool open() {
    archive.reset(inMemory ? openZipArchiveFromMemory(data, size, path, zip) : openZipArchive(path, zip));
    return archive != nullptr;
  }
  // Moves what the reader noted so far behind the notices already there,
  // keeping the order the console would have shown.
  void drain() { takeZipNotices(zip, path, *notices); }
};

struct MemberSurvey {
  int romMemberCount = 0;
  bool hasEmulator = false;
  std::vector<uint32_t> listedCrcs;  // directory CRCs of the image members, list mode only
};

// First pass: how many members look like images, and whether an emulator
// program travels with them. False when the archive cannot be opened.
bool surveyMembers(ArchiveReading& reading, MemberSurvey& survey) {
  const RunOptions& options = reading.context->options;
  const char* extensionList = reading.context->extensionList.c_str();
  if (!reading.open()) {
    reading.drain();
    return false;
  }
  while (const ZipEntry* entry = nextZipEntry(reading.archive.get())) {
    if (entry->nameLength == 0) continue;
    const char* name = entry->name.get();
    if (!options.fixedFolderMove && extMatches(name, kEmulatorExtension)) survey.hasEmulator = true;
    if (matchesExtList(name, extensionList)) {
      ++survey.romMemberCount;
      if (options.listMode) survey.listedCrcs.push_back(entry->crc);
    }
  }
  reading.drain();
  return true;
}

// A refused archive still counts towards the collection in list mode: its
// images are owned even though none of them can stand for the archive.
void refuseArchive(const ArchiveReading& reading, const MemberSurvey& survey, MemberChoice& choice) {
  if (reading.context->options.listMode) {
    for (uint32_t crc : survey.listedCrcs) {
      if (crc == 0) continue;
      if (gDb.lookupCrc(crc) >= 0) choice.ownedCrcs.push_back(crc);
    }
    return;
  }
  if (survey.hasEmulator && survey.romMemberCount >= 1)
    addNotice(*reading.notices, NoticeSink::kStdout,
              "I don't rename ROMS inside EMU distros ... skipping %s\n", safeName(reading.path).c_str());
  if (survey.romMemberCount > 1)
    addNotice(*reading.notices, NoticeSink::kStdout, "Multiple ROMS found in %s ... skipping\n",
              safeName(reading.path).c_str());
}

// Puts the chosen member into the buffer. A member too large for
// identification is left where it is so that identification reports its
// size. Returns the size to hand on.
uint64_t extractMember(ArchiveReading& reading, ZipArchive* archive, const ZipEntry* entry,
                       ImageBuffer& buffer, MemberChoice& choice) {
  const uint64_t size = entry->uncompressedSize;
  if (size > kMaxImageSize) return size;
  const bool read =
      buffer.ensure(size) && readZipEntry(archive, entry, buffer.data(), &buffer.inflater()) == kZipReadOk;
  reading.drain();
  if (read) {
    choice.memberLoaded = true;
    choice.loadedCrcChecked = buffer.inflater().lastCheckedCrc();
    choice.loadedCrc = entry->crc;
    return size;
  }
  addNotice(*reading.notices, NoticeSink::kStdout, "Error reading %s ... skipping\n",
            safeName(reading.path).c_str());
  choice.fromArchive = false;
  choice.memberLoaded = false;
  return 0;
}

// Second pass: the first member, in directory order, whose directory CRC the
// table knows or whose name is an image name.
uint64_t chooseMember(ArchiveReading& reading, ImageBuffer& buffer, MemberChoice& choice) {
  const RunOptions& options = reading.context->options;
  choice.archiveCrc = 0;
  uint64_t handOn = kNoMemberSentinel;
  ZipArchive* archive = reading.archive.get();
  bool chosen = false;
  if (archive) {
    rewindZipArchive(archive);
    const char* extensionList = reading.context->extensionList.c_str();
    while (const ZipEntry* entry = nextZipEntry(archive)) {
      // A CRC of 0 cannot stand as archiveCrc (0 there means "none"), so such
      // a member can only be chosen by its name.
      const bool knownCrc = entry->crc != 0 && gDb.lookupCrc(entry->crc) >= 0;
      if (knownCrc) {
        choice.archiveCrc = entry->crc;
        choice.fromArchive = true;
        handOn = entry->uncompressedSize;
        // The directory's CRC is all a rename needs; only a scan listing
        // wants the contents.
        if (!options.scanMode) {
          chosen = true;
          break;
        }
      }
      if (matchesExtList(entry->name.get(), extensionList)) {
        choice.fromArchive = true;
        handOn = extractMember(reading, archive, entry, buffer, choice);
        chosen = true;
        break;
      }
      if (knownCrc) {
        chosen = true;
        break;
      }
    }
  }
  reading.drain();
  if (!chosen && !options.quiet)
    addNotice(*reading.notices, NoticeSink::kStdout, "NO %s ROMS found in %s\n", kSystemName,
              safeName(reading.path).c_str());
  return handOn;
}

MemberChoice selectMember(ArchiveReading& reading, uint64_t size, ImageBuffer& buffer) {
  MemberChoice choice;
  choice.size = size;
  MemberSurvey survey;
  if (!surveyMembers(reading, survey)) return choice;
  if (!reading.context->options.fixedFolderMove && (survey.romMemberCount > 1 || survey.hasEmulator)) {
    refuseArchive(reading, survey, choice);
    return choice;
  }
  choice.size = chooseMember(reading, buffer, choice);
  return choice;
}

}  // namespace

MemberChoice selectArchiveMember(const char* path, uint64_t size, const ScanContext& context,
                                 ImageBuffer& buffer, Notices& notices) {
  ArchiveReading reading;
  reading.path = path;
  reading.context = &context;
  reading.notices = &notices;
  return selectMember(reading, size, buffer);
}

MemberChoice selectArchiveMemberInMemory(const unsigned char* data, size_t size, const char* path,
                                         const ScanContext& context, ImageBuffer& buffer, Notices& notices) {
  ArchiveReading reading;
  reading.path = path;
  reading.inMemory = true;
  reading.data = data;
  reading.size = size;
  reading.context = &context;
  reading.notices = &notices;
  return selectMember(reading, size, buffer);
}
