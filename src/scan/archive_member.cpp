#include "scan/archive_member.h"

#include <vector>

#include "common/program_names.h"
#include "common/safe_text.h"
#include "scan/candidate.h"
#include "scan/crc32.h"
#include "scan/member_survey.h"
#include "scan/size_window.h"
#include "zip/libarchive_reader.h"
#include "zip/zip_extract.h"
#include "zip/zip_reader.h"
#include "common/banned.h"

namespace {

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
  bool damaged = false;  // an error (not a mere diagnostic) was noted
  std::optional<FileIdentity> opened;

  bool open() {
    archive.reset(inMemory ? openZipArchiveFromMemory(data, size, path, zip)
                           : openZipArchive(path, zip, &opened));
    return archive != nullptr;
  }
  // Moves what the reader noted so far behind the notices already there,
  // keeping the order the console would have shown.
  void drain() {
    for (const ZipNotice& note : zip)
      if (!note.diagnostic) damaged = true;
    takeZipNotices(zip, path, *notices);
  }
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

// Reads a member into the buffer; with --verify its bytes must also have the
// directory's CRC, which the streaming inflate and a stored copy do not
// check themselves. Whether the CRC is now known to hold comes back in
// crcChecked.
bool readMemberData(ArchiveReading& reading, ZipArchive* archive, const ZipEntry* entry, ImageBuffer& buffer,
                    bool& crcChecked) {
  const uint64_t size = entry->uncompressedSize;
  crcChecked = false;
  bool read = buffer.ensure(size) &&
              readZipEntry(archive, entry, buffer.data(), &buffer.inflater(), &crcChecked) == kZipReadOk;
  crcChecked = read && crcChecked;
  if (read && reading.context->options.verify && !crcChecked) {
    crcChecked = crc32Update(0, buffer.data(), static_cast<size_t>(size)) == entry->crc;
    if (!crcChecked) noteZipError(&reading.zip, kZipCrcMismatchLogText, kZipCorruptText);
    read = crcChecked;
  }
  reading.drain();
  return read;
}

// Puts the chosen member into the buffer. A member too large for
// identification is left where it is so that identification reports its
// size. Returns the size to hand on.
uint64_t extractMember(ArchiveReading& reading, ZipArchive* archive, const ZipEntry* entry,
                       ImageBuffer& buffer, MemberChoice& choice) {
  const uint64_t size = entry->uncompressedSize;
  if (size > kMaxImageSize) return size;
  bool crcChecked = false;
  if (readMemberData(reading, archive, entry, buffer, crcChecked)) {
    choice.memberLoaded = true;
    choice.loadedCrcChecked = crcChecked;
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
// table knows or whose name is an image name. With --verify a member is
// never taken on its directory CRC alone: its data is read and checked
// against it first.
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
      const bool knownCrc = entry->crc != 0 && reading.context->catalogue.lookupCrc(entry->crc) >= 0;
      if (knownCrc || matchesExtList(entry->name.get(), extensionList)) choice.memberName = entry->name.get();
      if (knownCrc) {
        choice.archiveCrc = entry->crc;
        choice.fromArchive = true;
        handOn = entry->uncompressedSize;
        // The directory's CRC is all a rename needs; only a scan listing
        // wants the contents.
        if (!options.scanMode && !options.verify) {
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
        if (options.verify) handOn = extractMember(reading, archive, entry, buffer, choice);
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

// --verify in list mode: the images of a refused archive count only once
// their data has been read and found to have the directory's CRC.
void verifyListedMembers(ArchiveReading& reading, ImageBuffer& buffer, MemberSurvey& survey) {
  survey.listedCrcs.clear();
  ZipArchive* archive = reading.archive.get();
  rewindZipArchive(archive);
  const char* extensionList = reading.context->extensionList.c_str();
  while (const ZipEntry* entry = nextZipEntry(archive)) {
    if (entry->nameLength == 0 || !matchesExtList(entry->name.get(), extensionList)) continue;
    // Only a member the table knows would be counted.
    if (entry->crc == 0 || reading.context->catalogue.lookupCrc(entry->crc) < 0) continue;
    bool crcChecked = false;
    if (entry->uncompressedSize <= kMaxImageSize &&
        readMemberData(reading, archive, entry, buffer, crcChecked)) {
      survey.listedCrcs.push_back(entry->crc);
    } else {
      addNotice(*reading.notices, NoticeSink::kStdout, "Error reading %s ... skipping\n",
                safeName(reading.path).c_str());
    }
  }
  reading.drain();
}

MemberChoice selectMember(ArchiveReading& reading, uint64_t size, ImageBuffer& buffer) {
  MemberChoice choice;
  choice.size = size;
  MemberSurvey survey;
  if (!surveyMembers(reading, survey)) {
    choice.damaged = true;
    return choice;
  }
  const RunOptions& options = reading.context->options;
  if (refusesArchive(survey, options)) {
    if (options.listMode && options.verify) verifyListedMembers(reading, buffer, survey);
    refuseArchive(reading.path, *reading.context, survey, choice, *reading.notices);
  } else {
    choice.size = chooseMember(reading, buffer, choice);
  }
  choice.damaged = choice.damaged || reading.damaged;
  return choice;
}

}  // namespace

bool refusesArchive(const MemberSurvey& survey, const RunOptions& options) {
  return !options.fixedFolderMove && (survey.romMemberCount > 1 || survey.hasEmulator);
}

void refuseArchive(const char* path, const ScanContext& context, const MemberSurvey& survey,
                   MemberChoice& choice, Notices& notices) {
  choice.severalImages = survey.romMemberCount > 1;
  choice.emulator = !choice.severalImages && survey.hasEmulator;
  if (context.options.listMode) {
    for (uint32_t crc : survey.listedCrcs) {
      if (crc == 0) continue;
      const int index = context.catalogue.lookupCrc(crc);
      if (index >= 0) choice.ownedEntries.push_back(index);
    }
    return;
  }
  if (survey.hasEmulator && survey.romMemberCount >= 1)
    addNotice(notices, NoticeSink::kStdout, "I don't rename ROMS inside EMU distros ... skipping %s\n",
              safeName(path).c_str());
  if (survey.romMemberCount > 1)
    addNotice(notices, NoticeSink::kStdout, "Multiple ROMS found in %s ... skipping\n",
              safeName(path).c_str());
}

ArchiveKind archiveKindOf(const char* path, const RunOptions& options) {
  if (!path) return ArchiveKind::kNone;
  if ((options.archiveKinds & kArchiveZip) && extMatches(path, ".zip")) return ArchiveKind::kZip;
  // 7z and RAR need libarchive; without it such a name is an ordinary file.
  if (!libarchiveAvailable()) return ArchiveKind::kNone;
  if ((options.archiveKinds & kArchive7z) && extMatches(path, ".7z")) return ArchiveKind::kSevenZip;
  if ((options.archiveKinds & kArchiveRar) && extMatches(path, ".rar")) return ArchiveKind::kRar;
  return ArchiveKind::kNone;
}

MemberChoice selectArchiveMember(const char* path, uint64_t size, const ScanContext& context,
                                 ImageBuffer& buffer, Notices& notices) {
  const ArchiveKind kind = archiveKindOf(path, context.options);
  if (kind != ArchiveKind::kZip) {
    ZipSource source;
    std::optional<FileIdentity> opened;
    MemberChoice choice;
    choice.size = size;
    if (kind != ArchiveKind::kNone && openFileSource(path, source, &opened))
      choice = selectLibarchiveMember(source, kind, path, size, context, buffer, notices);
    choice.opened = opened;
    return choice;
  }
  ArchiveReading reading;
  reading.path = path;
  reading.context = &context;
  reading.notices = &notices;
  MemberChoice choice = selectMember(reading, size, buffer);
  choice.opened = reading.opened;
  return choice;
}

MemberChoice selectArchiveMemberInMemory(const unsigned char* data, size_t size, const char* path,
                                         const ScanContext& context, ImageBuffer& buffer, Notices& notices) {
  const ArchiveKind kind = archiveKindOf(path, context.options);
  if (kind != ArchiveKind::kZip) {
    ZipSource source;
    if (kind == ArchiveKind::kNone || !openMemorySource(data, size, source)) {
      MemberChoice choice;
      choice.size = size;
      return choice;
    }
    return selectLibarchiveMember(source, kind, path, size, context, buffer, notices);
  }
  ArchiveReading reading;
  reading.path = path;
  reading.inMemory = true;
  reading.data = data;
  reading.size = size;
  reading.context = &context;
  reading.notices = &notices;
  return selectMember(reading, size, buffer);
}
