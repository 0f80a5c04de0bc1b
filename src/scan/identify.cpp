#include "scan/identify.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/memory_shortage.h"
#include "common/program_names.h"
#include "common/safe_text.h"
#include "platform/platform.h"
#include "platform/platform_texts.h"
#include "scan/candidate.h"
#include "scan/crc32.h"
#include "common/banned.h"

namespace {

constexpr size_t kCopierHeader = kCopierHeaderLength;
constexpr const char* kSplitSuffixes[] = {".1", ".078"};

struct FileCloser {
  void operator()(PlatformFile* file) const { closeFile(file); }
};
using FileHandle = std::unique_ptr<PlatformFile, FileCloser>;

FileHandle openImageFile(const std::string& path) {
  PlatformFile* file = nullptr;
  if (openForReading(path, file) != kPlatformOk) return nullptr;
  return FileHandle(file);
}

// Reads up to `length` bytes; what arrived before a read error still counts,
// as with a short read.
size_t readUpTo(PlatformFile* file, unsigned char* buffer, size_t length) {
  size_t got = 0;
  (void)readFromFile(file, buffer, length, got);
  return got;
}

struct Signature {
  size_t offset;
  const char* bytes;
  size_t length;
};

// Any one of these marks a Game Boy image: the start of the logo bitmap, two
// header patterns that carry no logo, and the title or text of three known
// images that lack both.
constexpr Signature kLogoStart = {0x104, "\xCE\xED\x66\x66", 4};
constexpr Signature kLogoAlternative = {0x104, "\x44\xFF\xFF\xFF", 4};
constexpr Signature kFreeAnts = {0x134, "FREE ANTS!", 10};
constexpr Signature kGameGenie = {0x1CE, "GAME GENIE", 10};
constexpr Signature kSachen = {0x7617, "1999  SACHEN", 12};

bool hasSignature(const unsigned char* bytes, size_t length, const Signature& sign) {
  if (sign.offset > length || sign.length > length - sign.offset) return false;
  return std::memcmp(bytes + sign.offset, sign.bytes, sign.length) == 0;
}

bool hasHeaderPattern(const unsigned char* bytes, size_t length) {
  if (length <= 0x14F) return false;
  return bytes[0x103] == 0x01 && bytes[0x14D] == 0x0F && bytes[0x14E] == 0xBF && bytes[0x14F] == 0x74;
}

bool isInSizeWindow(uint64_t size) { return size >= kMinImageSize && size <= kMaxImageSize; }

void reportUnrecognizedSize(Identification& result, const char* path) {
  addNotice(result.notices, NoticeSink::kStdout, "Unrecognized image size in %s\n", safeName(path).c_str());
  result.outcome = CandidateOutcome::kNotImage;
}

void reportNotAnImage(Identification& result, const char* path) {
  addNotice(result.notices, NoticeSink::kStdout, "NOT in %s Format --> %s\n", kSystemName,
            safeName(path).c_str());
  result.outcome = CandidateOutcome::kNotImage;
}

bool isSplitImageName(const char* path) {
  for (const char* suffix : kSplitSuffixes) {
    if (extMatches(path, suffix)) return true;
  }
  return false;
}

// A further part must be a regular file: a pipe of that name would block the
// open for good, and a folder holds no bytes. The seam's open refuses both
// without waiting.
FileHandle openPart(const std::string& name) { return openImageFile(name); }

uint64_t openFileSize(PlatformFile* file) {
  FileIdentity identity;
  return describeOpenFile(file, identity) == kPlatformOk ? identity.size : 0;
}

// The CRC-32 of a plain file worked out while it is read, from the start
// and from behind the copier header, so that the image is hashed while its
// bytes are still in the processor's cache instead of in a second pass over
// the whole buffer.
struct ReadCrcs {
  bool valid = false;
  uint32_t head = 0;  // of the first kCopierHeader bytes
  uint32_t rest = 0;  // of everything behind them
};

// Reads in pieces small enough to stay in the processor's cache until they
// are hashed. An image that is kept whole is read straight into the buffer;
// any other passes through the reading thread's piece, reused file after
// file, and only its head (copier header included, and every signature) is
// copied into the buffer, so a large image touches little memory.
constexpr size_t kReadPiece = ReaderScratch::kPieceSize;
constexpr size_t kPlainHead = kImageHeadRoom;
static_assert(kReadPiece >= kPlainHead, "the first piece holds the whole head");

void hashPiece(const unsigned char* piece, size_t offset, size_t length, ReadCrcs& crcs) {
  const size_t end = offset + length;
  if (offset < kCopierHeader) {
    const size_t headEnd = end < kCopierHeader ? end : kCopierHeader;
    crcs.head = crc32Update(crcs.head, piece, headEnd - offset);
  }
  if (end > kCopierHeader) {
    const size_t skip = offset < kCopierHeader ? kCopierHeader - offset : 0;
    crcs.rest = crc32Update(crcs.rest, piece + skip, length - skip);
  }
}

uint64_t plainImageRoom(uint64_t size) { return size < kPlainHead ? size : kPlainHead; }

// Reads up to `length` bytes and hashes them. With a null `piece` every byte
// goes into the buffer (the parts of a split image are appended behind it);
// otherwise each passes through `piece` and the buffer gets the head.
size_t readAndHash(PlatformFile* file, unsigned char* buffer, unsigned char* piece, size_t length,
                   ReadCrcs& crcs) {
  size_t got = 0;
  while (got < length) {
    const size_t want = length - got < kReadPiece ? length - got : kReadPiece;
    unsigned char* into = piece ? piece : buffer + got;
    size_t arrived = 0;
    const int code = readFromFile(file, into, want, arrived);
    // What arrived before a read error still counts, as with a short read.
    hashPiece(into, got, arrived, crcs);
    if (piece && got < kPlainHead) {
      const size_t head = kPlainHead - got < arrived ? kPlainHead - got : arrived;
      std::memcpy(buffer + got, piece, head);
    }
    got += arrived;
    if (code != kPlatformOk || arrived < want) break;
  }
  crcs.valid = true;
  return got;
}

// Reads a plain file into the buffer; returns the image length, 0 when the
// candidate has been dropped (and said why).
size_t readPlainImage(const char* path, uint64_t size, const ScanContext& context, ImageBuffer& buffer,
                      Identification& result, ReadCrcs& crcs) {
  FileHandle file = openImageFile(path);
  FileIdentity opened;
  if (file && identifyFileAsOpened(file.get(), opened) == kPlatformOk) result.opened = opened;
  if (!file) {
    addNotice(result.notices, NoticeSink::kStderr, "Cannot open %s\n", safeName(path).c_str());
    result.outcome = CandidateOutcome::kNotRead;
    result.notReadReason = lastPlatformError();
    if (result.notReadReason.empty()) result.notReadReason = "cannot open";
    return 0;
  }
  // A listing that named the file's type without looking at it leaves the
  // size to the open.
  if (size == kSizeUnknown) size = result.opened ? result.opened->size : openFileSize(file.get());
  // Only the parts of a split image are kept whole; any other image passes
  // through the piece, and the buffer keeps its head.
  const bool joining = identificationReadsNeighbours(path, context);
  unsigned char* piece = nullptr;
  if (!isInSizeWindow(size) || !buffer.ensure(joining ? size : plainImageRoom(size)) ||
      (!joining && !(piece = buffer.scratch().piece()))) {
    reportUnrecognizedSize(result, path);
    return 0;
  }
  // A file that shrank since it was listed is judged by what it holds now;
  // the rest of the buffer is an earlier image and must not be hashed.
  size_t length = readAndHash(file.get(), buffer.data(), piece, static_cast<size_t>(size), crcs);
  file.reset();
  if (!isInSizeWindow(length)) {
    reportUnrecognizedSize(result, path);
    return 0;
  }
  if (joining) {
    const size_t joined = joinMultipart(path, length, context.options.quiet, buffer, result);
    // Parts behind the first change what is hashed.
    if (joined != length) crcs.valid = false;
    length = joined;
  }
  return length;
}

}  // namespace

bool isGameBoyImage(const unsigned char* bytes, size_t length) {
  if (!bytes) return false;
  return hasSignature(bytes, length, kLogoStart) || hasSignature(bytes, length, kLogoAlternative) ||
         hasHeaderPattern(bytes, length) || hasSignature(bytes, length, kFreeAnts) ||
         hasSignature(bytes, length, kGameGenie) || hasSignature(bytes, length, kSachen);
}

uint64_t fileSize(const char* path) {
  FolderEntry entry;
  if (!path || describePath(path, entry) != kPlatformOk) return 0;
  if (entry.isDots || !entry.isRegular) return 0;
  return entry.size;
}

size_t joinMultipart(const char* path, size_t length, bool quiet, ImageBuffer& buffer,
                     Identification& result) {
  std::string name = path;
  size_t countAt = 0;
  bool letterMode = false;
  if (name.find("A.078") != std::string::npos || name.find("a.078") != std::string::npos) {
    bool copierPrefix =
        name.size() >= 2 && (name[0] == 'S' || name[0] == 's') && (name[1] == 'F' || name[1] == 'f');
    if (!copierPrefix || name.size() < 5) return length;
    countAt = name.size() - 5;
    letterMode = true;
  } else if (name.find(".1") != std::string::npos) {
    countAt = name.size() - 1;
  } else {
    return length;
  }

  bool foundPart = false;
  for (;;) {
    // Counting stops before the character would leave the name or wrap
    // round to the first part again.
    unsigned char next = static_cast<unsigned char>(static_cast<unsigned char>(name[countAt]) + 1);
    if (next == 0 || isPathSeparator(next)) break;
    name[countAt] = static_cast<char>(next);
    FileHandle part = openPart(name);
    if (!part) break;
    if (!foundPart && !quiet)
      addNotice(result.notices, NoticeSink::kStdout, "Scanning Multipart file %s\n", safeName(name).c_str());
    foundPart = true;
    uint64_t partSize = openFileSize(part.get());
    if (partSize <= kCopierHeader) continue;
    uint64_t rest = partSize % 1024;
    uint64_t wanted = partSize - rest;
    if (rest == kCopierHeader && seekInFile(part.get(), kCopierHeader) != kPlatformOk) break;
    // No image is larger than the size window, so neither is a joined one:
    // parts beyond it (or a buffer that cannot grow) end the join with the
    // parts already in, and memory stays bounded whatever lies beside it.
    if (wanted > kMaxImageSize - length) break;
    if (!buffer.growKeeping(length + wanted, length)) break;
    size_t got = readUpTo(part.get(), buffer.data() + length, static_cast<size_t>(wanted));
    length += got;
    if (got < wanted) break;
  }
  if (!foundPart) return length;

  std::string joinedName = path;
  joinedName.erase(joinedName.rfind('.'));
  if (letterMode && !joinedName.empty()) joinedName.pop_back();
  // Written by the run when it takes this result: identification itself
  // writes nothing.
  result.joinedName = joinedName + ".smd";
  result.joinedBytes = buffer.data();
  result.joinedLength = length;
  return length;
}

void identifyImage(const char* path, uint64_t size, const MemberChoice& choice, const ScanContext& context,
                   ImageBuffer& buffer, Identification& result) {
  if (!path) return;
  result.fromArchive = choice.fromArchive;
  unsigned char* image = nullptr;
  size_t length = 0;
  ReadCrcs crcs;
  if (!choice.fromArchive) {
    length = readPlainImage(path, size, context, buffer, result, crcs);
    if (length == 0) return;
    image = buffer.data();
  } else {
    if (!isInSizeWindow(size)) {
      reportUnrecognizedSize(result, path);
      return;
    }
    if (!choice.memberLoaded) {
      // Handed on by its directory CRC alone: there are no contents to test,
      // and the line for the listing carries the directory's size.
      if (choice.archiveCrc == 0) {
        reportNotAnImage(result, path);
        return;
      }
      result.identified = true;
      result.outcome = CandidateOutcome::kImage;
      result.crc = choice.archiveCrc;
      result.tableIndex = context.catalogue.lookupCrc(result.crc);
      result.length = static_cast<size_t>(size);
      return;
    }
    if (!buffer.data() || size > buffer.capacity()) {
      reportUnrecognizedSize(result, path);
      return;
    }
    image = buffer.data();
    length = static_cast<size_t>(size);
  }

  bool recognised = isGameBoyImage(image, length);
  if (!recognised && length > kCopierHeader &&
      isGameBoyImage(image + kCopierHeader, length - kCopierHeader)) {
    image += kCopierHeader;
    length -= kCopierHeader;
    recognised = true;
  }
  if (!recognised && !(choice.fromArchive && choice.archiveCrc != 0)) {
    reportNotAnImage(result, path);
    return;
  }
  result.identified = true;
  result.outcome = CandidateOutcome::kImage;
  if (choice.archiveCrc != 0) {
    result.crc = choice.archiveCrc;
  } else if (choice.memberLoaded && choice.loadedCrcChecked && image == buffer.data()) {
    // Checked against the directory as it was inflated: no second pass.
    result.crc = choice.loadedCrc;
  } else if (crcs.valid) {
    // Hashed as it was read: the image starts at the file's start or behind
    // the copier header.
    result.crc =
        image == buffer.data() ? crc32Combine(crcs.head, crcs.rest, length - kCopierHeader) : crcs.rest;
  } else {
    result.crc = crc32Update(0, image, length);
  }
  result.tableIndex = context.catalogue.lookupCrc(result.crc);
  result.image = image;
  result.length = length;
}

bool identificationReadsFile(const char* path, const ScanContext& context) {
  return path && (archiveKindOf(path, context.options) != ArchiveKind::kNone ||
                  matchesExtList(path, context.extensionList.c_str()));
}

bool identificationReadsWholeFile(const char* path, const ScanContext& context) {
  if (!identificationReadsFile(path, context)) return false;
  return !context.options.listMode || archiveKindOf(path, context.options) == ArchiveKind::kNone;
}

bool identificationReadsNeighbours(const char* path, const ScanContext& context) {
  return path && (context.options.listMode || context.options.scanMode) && isSplitImageName(path);
}

namespace {

Identification identifyWhole(const char* path, uint64_t size, const ScanContext& context,
                             ImageBuffer& buffer) {
  Identification result;
  if (!path) return result;
  MemberChoice choice;
  choice.size = size;
  const bool archive = archiveKindOf(path, context.options) != ArchiveKind::kNone;
  if (archive) {
    choice = selectArchiveMember(path, size, context, buffer, result.notices);
    result.ownedEntries = choice.ownedEntries;
    result.member = choice.memberName;
    result.outcome = choice.damaged         ? CandidateOutcome::kDamaged
                     : choice.severalImages ? CandidateOutcome::kSeveralImages
                     : choice.emulator      ? CandidateOutcome::kEmulator
                                            : CandidateOutcome::kNotImage;
  }
  const bool readsPlain = !choice.fromArchive && matchesExtList(path, context.extensionList.c_str());
  if (choice.fromArchive || readsPlain) identifyImage(path, choice.size, choice, context, buffer, result);
  if (archive && !readsPlain) result.opened = choice.opened;
  // An archive name in the extension list is opened twice, as an archive and
  // as a plain file: the result is of one file only when both opens found it.
  if (archive && readsPlain && result.opened != choice.opened) result.opened.reset();
  // A damaged archive stays damaged in the report even when what could be
  // read of it said "no image"; an image found in it is still an image.
  if (choice.damaged && !result.identified) result.outcome = CandidateOutcome::kDamaged;
  return result;
}

}  // namespace

Identification identifyCandidate(const char* path, uint64_t size, const ScanContext& context,
                                 ImageBuffer& buffer) {
  // A shortage noted before this candidate is no part of it.
  (void)takeMemoryShortage();
  bool shortage = false;
  Identification result;
  try {
    result = identifyWhole(path, size, context, buffer);
    shortage = takeMemoryShortage();
  } catch (const std::bad_alloc&) {
    shortage = true;
  }
  // What a read short of memory found is not what the file holds: nothing
  // of it is kept, and the caller decides what to do (read it again with
  // more room, or report it).
  if (shortage) {
    result = Identification{};
    result.outOfMemory = true;
  }
  return result;
}

bool identificationMemoryBoundNeedsSize(const char* path, const ScanContext& context) {
  return archiveKindOf(path, context.options) != ArchiveKind::kNone;
}

uint64_t identificationMemoryBound(const char* path, uint64_t size, const ScanContext& context) {
  if (!identificationReadsFile(path, context)) return 0;
  if (archiveKindOf(path, context.options) == ArchiveKind::kNone)
    return identificationReadsNeighbours(path, context)
               ? kMaxImageSize + kImageBufferSpare
               : plainImageRoom(size) + kImageBufferSpare + kReadPiece;
  // A member is inflated whole into the buffer, from its compressed bytes
  // read whole beside it; the directory is bounded too.
  const uint64_t compressed = size < kMaxImageSize ? size : kMaxImageSize;
  return kMaxImageSize + kImageBufferSpare + compressed;
}
