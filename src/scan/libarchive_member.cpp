#include <string>

#include "common/program_names.h"
#include "common/safe_text.h"
#include "scan/archive_member.h"
#include "scan/candidate.h"
#include "scan/crc32.h"
#include "scan/member_survey.h"
#include "scan/size_window.h"
#include "zip/libarchive_reader.h"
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
  bool candidateFailed = false;  // its data could not be read
  std::string failure;           // libarchive's reason when the walk ended on an error
  bool listedUnread = false;     // list mode: an image member after the first could not be read
};

// Reads the member now current into the buffer; its CRC on success.
bool readMember(LibarchiveReader& reader, uint64_t size, ImageBuffer& buffer, uint32_t& crc) {
  if (!buffer.ensure(size)) return false;
  if (reader.readData(buffer.data(), size) != kZipReadOk) return false;
  crc = crc32Update(0, buffer.data(), static_cast<size_t>(size));
  return true;
}

void walkMembers(LibarchiveReader& reader, const ScanContext& context, ImageBuffer& buffer,
                 LibarchiveWalk& walk) {
  const RunOptions& options = context.options;
  const char* extensionList = context.extensionList.c_str();
  LibarchiveMember member;
  while (reader.next(member)) {
    if (!member.isFile || member.name.empty()) continue;
    const char* name = member.name.c_str();
    if (!options.fixedFolderMove && extMatches(name, kEmulatorExtension)) walk.survey.hasEmulator = true;
    if (!matchesExtList(name, extensionList)) continue;
    ++walk.survey.romMemberCount;
    const bool first = !walk.haveCandidate;
    // After the first image only list mode reads on: the archive is refused
    // by then, and what counts is what its images hold.
    if (!first && (!options.listMode || options.fixedFolderMove)) continue;
    // A member of no stated size is taken as too large: nothing of it is
    // read, so nothing can run past the window.
    const uint64_t size = member.sizeKnown ? member.size : kMaxImageSize + 1;
    if (first) {
      walk.haveCandidate = true;
      walk.candidateName = member.name;
      walk.candidateSize = size;
    }
    if (size > kMaxImageSize) continue;
    uint32_t crc = 0;
    if (readMember(reader, size, buffer, crc)) {
      if (first) {
        walk.candidateLoaded = true;
        walk.candidateCrc = crc;
      }
      if (options.listMode) walk.survey.listedCrcs.push_back(crc);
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

void reportUnreadable(const char* path, Notices& notices) {
  addNotice(notices, NoticeSink::kStdout, "Error reading %s ... skipping\n", safeName(path).c_str());
}

}  // namespace

MemberChoice selectLibarchiveMember(ZipSource source, ArchiveKind kind, const char* path, uint64_t size,
                                    const ScanContext& context, ImageBuffer& buffer, Notices& notices) {
  MemberChoice choice;
  choice.size = size;
  LibarchiveReader reader;
  const LibarchiveFormat format =
      kind == ArchiveKind::kRar ? LibarchiveFormat::kRar : LibarchiveFormat::kSevenZip;
  if (!reader.open(source, format)) {
    addArchiveError(notices, path, reader.reason());
    choice.damaged = true;
    return choice;
  }
  LibarchiveWalk walk;
  walkMembers(reader, context, buffer, walk);
  if (!walk.failure.empty()) {
    addArchiveError(notices, path, walk.failure);
    choice.damaged = true;
    // Nothing that counts was read before the failure: the archive is as
    // unreadable as one that does not open.
    if (!walk.haveCandidate && walk.survey.romMemberCount == 0 && !walk.survey.hasEmulator) return choice;
  }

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
  choice.memberLoaded = walk.candidateLoaded;
  // Computed as it was read; libarchive has checked it against the
  // archive's own CRC.
  choice.loadedCrcChecked = walk.candidateLoaded;
  choice.loadedCrc = walk.candidateCrc;
  return choice;
}
