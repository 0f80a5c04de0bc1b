#include <string>

#include "common/program_names.h"
#include "common/safe_text.h"
#include "scan/archive_member.h"
#include "scan/candidate.h"
#include "scan/crc32.h"
#include "scan/member_survey.h"
#include "scan/size_window.h"
#include "zip/libarchive_reader.h"
#include "zip/sevenzip_header.h"
#include "common/banned.h"

namespace {

// libarchive reads an archive front to back, so both passes of the choice
// are made in one walk: every member is counted, and the first image member
// is read on the way (in list mode every image member, whose CRCs count
// when the archive is refused). What the walk found is judged at its end,
// as the two passes over a ZIP directory judge it.
struct LibarchiveWalk {
  MemberSurvey survey;
  bool haveCandidate = false;  // an image member was met: the first stands for the archive
  std::string candidateName;
  uint64_t candidateSize = 0;  // its stated size
  bool candidateLoaded = false;
  uint32_t candidateCrc = 0;
  bool candidateFailed = false;      // its data could not be read
  std::string failure;               // libarchive's reason when the walk ended on an error
  bool listedUnread = false;         // list mode: an image member after the first could not be read
  bool candidateFromHeader = false;  // candidateCrc is the header's, for a table entry: nothing was read
};

// Reads the member now current into the buffer; its CRC on success.
bool readMember(LibarchiveReader& reader, uint64_t size, ImageBuffer& buffer, uint32_t& crc) {
  if (!buffer.ensure(size)) return false;
  if (reader.readData(buffer.data(), size) != kZipReadOk) return false;
  crc = crc32Update(0, buffer.data(), static_cast<size_t>(size));
  return true;
}

// Counts a member met on the walk. True when its data counts: the first
// image member's (it stands for the archive), and in list mode every image
// member's (when it is small enough to read). first says whether it is the
// first image.
bool countMember(const std::string& memberName, bool isFile, uint64_t size, const ScanContext& context,
                 LibarchiveWalk& walk, bool& first) {
  const RunOptions& options = context.options;
  if (!isFile || memberName.empty()) return false;
  const char* name = memberName.c_str();
  if (!options.fixedFolderMove && extMatches(name, kEmulatorExtension)) walk.survey.hasEmulator = true;
  if (!matchesExtList(name, context.extensionList.c_str())) return false;
  ++walk.survey.romMemberCount;
  first = !walk.haveCandidate;
  // After the first image only list mode reads on: the archive is refused
  // by then, and what counts is what its images hold.
  if (!first && (!options.listMode || options.fixedFolderMove)) return false;
  if (first) {
    walk.haveCandidate = true;
    walk.candidateName = memberName;
    walk.candidateSize = size;
  }
  return size <= kMaxImageSize;
}

void walkMembers(LibarchiveReader& reader, const ScanContext& context, ImageBuffer& buffer,
                 LibarchiveWalk& walk) {
  LibarchiveMember member;
  while (reader.next(member)) {
    // A member of no stated size is taken as too large: nothing of it is
    // read, so nothing can run past the window.
    const uint64_t size = member.sizeKnown ? member.size : kMaxImageSize + 1;
    bool first = false;
    if (!countMember(member.name, member.isFile, size, context, walk, first)) continue;
    uint32_t crc = 0;
    if (readMember(reader, size, buffer, crc)) {
      if (first) {
        walk.candidateLoaded = true;
        walk.candidateCrc = crc;
      }
      if (context.options.listMode) walk.survey.listedCrcs.push_back(crc);
      continue;
    }
    if (first) walk.candidateFailed = true;
    if (!first) walk.listedUnread = true;
    // libarchive cannot go on once a member's stream has failed.
    walk.failure = reader.reason().empty() ? "out of memory" : reader.reason();
    return;
  }
  walk.failure = reader.reason();
}

// Whether a name reaches the walk as the header stores it. libarchive hands
// names on in the program's locale (C), where it cannot convert anything
// beyond ASCII; such a name is left to libarchive's own walk.
bool plainName(const std::string& name) {
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// List mode over a 7z archive: the walk made from the header alone, with
// the stored CRCs standing for the data, as a ZIP's directory does. False
// when the header cannot say all a walk would find: it cannot be read, a
// method or a name needs libarchive, an image member's CRC is not stored,
// or the first image's CRC is unknown to the table (its contents must then
// be looked at).
bool walkHeader(ZipSource source, const ScanContext& context, LibarchiveWalk& walk) {
  SevenZipHeader header;
  std::string reason;
  if (!readSevenZipHeader(source, header, reason) || !header.methodsReadable) return false;
  for (const SevenZipMember& member : header.members) {
    if (!plainName(member.name)) return false;
    bool first = false;
    if (!countMember(member.name, member.isFile, member.size, context, walk, first)) continue;
    // An empty member's CRC is 0, which counts for nothing.
    if (!member.hasCrc && member.size != 0) return false;
    const uint32_t crc = member.hasCrc ? member.crc : 0;
    if (first) walk.candidateCrc = crc;
    walk.survey.listedCrcs.push_back(crc);
  }
  walk.candidateFromHeader = walk.haveCandidate && walk.candidateSize <= kMaxImageSize;
  if (refusesArchive(walk.survey, context.options) || !walk.candidateFromHeader) return true;
  return walk.candidateCrc != 0 && context.catalogue.lookupCrc(walk.candidateCrc) >= 0;
}

void reportUnreadable(const char* path, Notices& notices) {
  addNotice(notices, NoticeSink::kStdout, "Error reading %s ... skipping\n", safeName(path).c_str());
}

// The archive's source until libarchive takes it over: closed on every
// other way out, an unwinding shortage of memory included.
struct HeldSource {
  ZipSource source;
  ~HeldSource() { closeZipSource(source); }
  ZipSource release() {
    const ZipSource out = source;
    source = ZipSource();
    return out;
  }
};

// What the walk found, judged at its end as the two passes over a ZIP
// directory judge it.
MemberChoice& judgeWalk(const LibarchiveWalk& walk, const char* path, const ScanContext& context,
                        MemberChoice& choice, Notices& notices) {
  const RunOptions& options = context.options;
  if (refusesArchive(walk.survey, options)) {
    if (walk.listedUnread) reportUnreadable(path, notices);
    refuseArchive(path, context, walk.survey, choice, notices);
    return choice;
  }
  choice.memberName = walk.candidateName;
  choice.size = kNoMemberSentinel;
  if (!walk.haveCandidate) {
    if (!options.quiet)
      addNotice(notices, NoticeSink::kStdout, "NO %s ROMS found in %s\n", kSystemName,
                safeName(path).c_str());
    return choice;
  }
  if (walk.candidateFailed) {
    reportUnreadable(path, notices);
    choice.size = 0;
    return choice;
  }
  choice.fromArchive = true;
  choice.size = walk.candidateSize;
  if (walk.candidateFromHeader) {
    // The header's CRC is all a listing needs, as a ZIP directory's is.
    choice.archiveCrc = walk.candidateCrc;
    return choice;
  }
  choice.memberLoaded = walk.candidateLoaded;
  // Computed as it was read; libarchive has checked it against the
  // archive's own CRC.
  choice.loadedCrcChecked = walk.candidateLoaded;
  choice.loadedCrc = walk.candidateCrc;
  return choice;
}

}  // namespace

MemberChoice selectLibarchiveMember(ZipSource source, ArchiveKind kind, const char* path, uint64_t size,
                                    const ScanContext& context, ImageBuffer& buffer, Notices& notices) {
  MemberChoice choice;
  choice.size = size;
  const RunOptions& options = context.options;
  HeldSource held{source};
  LibarchiveWalk walk;
  if (kind == ArchiveKind::kSevenZip && options.listMode && !options.verify) {
    if (walkHeader(held.source, context, walk)) return judgeWalk(walk, path, context, choice, notices);
    walk = LibarchiveWalk();
    // libarchive reads from wherever the source stands.
    if (!held.source.seek(held.source.handle, 0)) {
      addArchiveError(notices, path, "the archive cannot be read");
      choice.damaged = true;
      return choice;
    }
  }
  LibarchiveReader reader;
  const LibarchiveFormat format =
      kind == ArchiveKind::kRar ? LibarchiveFormat::kRar : LibarchiveFormat::kSevenZip;
  if (!reader.open(held.release(), format)) {
    addArchiveError(notices, path, reader.reason());
    choice.damaged = true;
    return choice;
  }
  walkMembers(reader, context, buffer, walk);
  if (!walk.failure.empty()) {
    addArchiveError(notices, path, walk.failure);
    choice.damaged = true;
    // Nothing that counts was read before the failure: the archive is as
    // unreadable as one that does not open.
    if (!walk.haveCandidate && walk.survey.romMemberCount == 0 && !walk.survey.hasEmulator) return choice;
  }
  return judgeWalk(walk, path, context, choice, notices);
}
