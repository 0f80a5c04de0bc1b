#include "zip/zip_reader.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "common/bytes.h"
#include "common/memory_shortage.h"
#include "common/banned.h"

namespace {

OwnedBytes takeBytes(size_t count) {
  // malloc(0) may return nullptr; one byte more keeps "no memory" unambiguous.
  OwnedBytes bytes(static_cast<unsigned char*>(std::malloc(count + 1)));
  if (!bytes) noteMemoryShortage();
  return bytes;
}

// Searches buffer[0, length) backwards for the end-record signature, starting
// no later than `last`; the offset within the buffer, or -1.
int64_t lastSignatureIn(const unsigned char* buffer, uint64_t length, uint64_t last) {
  if (length < 4) return -1;
  for (uint64_t k = (last < length - 4 ? last : length - 4) + 1; k-- > 0;) {
    if (readLe32(buffer + k) == kEndRecordSignature) return static_cast<int64_t>(k);
  }
  return -1;
}

// Keeps a copy of the end record from its signature: up to the end of the
// file, but never more than a record with the longest comment needs, however
// much was appended behind it.
bool keepEndRecord(ZipArchive& archive, const unsigned char* bytes, uint64_t length) {
  archive.endRecord = takeBytes(length);
  if (!archive.endRecord) return false;
  std::memcpy(archive.endRecord.get(), bytes, length);
  archive.endRecordLength = static_cast<uint32_t>(length);
  return true;
}

// A record found by a step is read again from its signature: the step may
// hold only its first bytes.
bool readEndRecord(ZipArchive& archive, uint64_t start, unsigned char* buffer) {
  const uint64_t rest = static_cast<uint64_t>(archive.length) - start;
  const uint64_t length = rest < kLongestTail ? rest : kLongestTail;
  if (!archive.source.seek(archive.source.handle, start) || !readZipBlock(archive.source, buffer, length)) {
    return false;
  }
  return keepEndRecord(archive, buffer, length);
}

// Finds the end record nearest the end of the file: a comment may itself
// hold the signature bytes, and the real record is the last one. The tails
// grow by doubling, as almost every archive ends within the first; past the
// longest comment the rest of the file is searched backwards in steps of one
// size, since data appended after an archive must not hide its end record
// and reading the whole of a large file at once would cost its size in
// memory. False when there is none; the caller reports.
//
// The tail the record was found in is handed back: in almost every archive
// the central directory lies in it too and needs no read of its own.
struct TailRead {
  OwnedBytes bytes;
  uint64_t start = 0;
  uint64_t length = 0;
};

bool locateEndRecord(ZipArchive& archive, TailRead& tail) {
  const uint64_t fileLength = static_cast<uint64_t>(archive.length);
  const uint64_t longest = fileLength < kLongestTail ? fileLength : kLongestTail;
  static_assert(kEndRecordSearchStep <= kLongestTail, "one buffer serves tails and steps");
  OwnedBytes buffer = takeBytes(longest);
  if (!buffer) return false;
  ZipSource& source = archive.source;
  uint64_t window = kFirstTailWindow;
  for (;;) {
    if (window > longest) window = longest;
    if (!source.seek(source.handle, fileLength - window) || !readZipBlock(source, buffer.get(), window)) {
      return false;
    }
    // A record needs its 22 bytes; a signature closer to the end is not one.
    if (window >= kEndRecordSize) {
      int64_t k = lastSignatureIn(buffer.get(), window, window - kEndRecordSize);
      if (k >= 0) {
        const uint64_t at = static_cast<uint64_t>(k);
        if (!keepEndRecord(archive, buffer.get() + at, window - at)) return false;
        tail.start = fileLength - window;
        tail.length = window;
        tail.bytes = std::move(buffer);
        return true;
      }
    }
    if (window >= longest) break;
    window *= 2;
  }
  // Each step ends 3 bytes into the stretch already searched, so a signature
  // split by the boundary lies whole in the step.
  uint64_t searchedFrom = fileLength - longest;
  while (searchedFrom > 0) {
    const uint64_t stepEnd = searchedFrom + 3;
    const uint64_t stepStart = stepEnd > kEndRecordSearchStep ? stepEnd - kEndRecordSearchStep : 0;
    const uint64_t stepLength = stepEnd - stepStart;
    if (!source.seek(source.handle, stepStart) || !readZipBlock(source, buffer.get(), stepLength)) {
      return false;
    }
    int64_t k = lastSignatureIn(buffer.get(), stepLength, stepLength);
    if (k >= 0) return readEndRecord(archive, stepStart + static_cast<uint64_t>(k), buffer.get());
    searchedFrom = stepStart;
  }
  return false;
}

void decodeEndRecord(ZipArchive& archive) {
  const unsigned char* p = archive.endRecord.get();
  archive.signature = readLe32(p);
  archive.diskNumber = readLe16(p + 4);
  archive.centralDirectoryDisk = readLe16(p + 6);
  archive.entriesOnDisk = readLe16(p + 8);
  archive.totalEntries = readLe16(p + 10);
  archive.centralDirectorySize = readLe32(p + 12);
  archive.centralDirectoryOffset = readLe32(p + 16);
  archive.commentLength = readLe16(p + 20);
  archive.commentOffset = static_cast<uint32_t>(kEndRecordSize);
}

void decodeCentralHeader(const unsigned char* p, ZipEntry& entry) {
  entry.signature = readLe32(p);
  entry.versionMadeBy = p[4];
  entry.hostSystem = p[5];
  entry.versionNeeded = p[6];
  entry.hostSystemNeeded = p[7];
  entry.flags = readLe16(p + 8);
  entry.method = readLe16(p + 10);
  entry.modificationTime = readLe16(p + 12);
  entry.modificationDate = readLe16(p + 14);
  entry.crc = readLe32(p + 16);
  entry.compressedSize = readLe32(p + 20);
  entry.uncompressedSize = readLe32(p + 24);
  entry.nameLength = readLe16(p + 28);
  entry.extraLength = readLe16(p + 30);
  entry.commentLength = readLe16(p + 32);
  entry.diskNumberStart = readLe16(p + 34);
  entry.internalAttributes = readLe16(p + 36);
  entry.externalAttributes = readLe32(p + 38);
  entry.localHeaderOffset = readLe32(p + 42);
}

// The open proper, on a record that already holds the source and the path.
// False after a failure (reported here, or silent when memory runs out).
bool loadArchive(ZipArchive& archive) {
  ZipSource& source = archive.source;
  if (!source.seekEnd(source.handle)) {
    noteZipError(archive.notices, "Seeking to end", kZipFilesystemText);
    return false;
  }
  archive.length = source.tell(source.handle);
  if (archive.length < 0) {
    noteZipError(archive.notices, "Get file size", kZipFilesystemText);
    return false;
  }
  if (archive.length == 0) {
    noteZipError(archive.notices, "Empty file", kZipCorruptText);
    return false;
  }
  TailRead tail;
  if (!locateEndRecord(archive, tail)) {
    noteZipError(archive.notices, "Reading ECD (end of central directory)", kZipCorruptText);
    return false;
  }
  decodeEndRecord(archive);
  if (archive.diskNumber != archive.centralDirectoryDisk || archive.entriesOnDisk != archive.totalEntries ||
      archive.totalEntries < 1) {
    noteZipError(archive.notices, "Cannot span disks", kZipUnsupportedText);
    return false;
  }
  // The real size and offset of a 64-bit archive sit in a record this reader
  // does not read; taken as they stand they would only look like damage.
  if (archive.centralDirectorySize == kZip64Marker || archive.centralDirectoryOffset == kZip64Marker) {
    noteZipError(archive.notices, kZip64LogText, kZipUnsupportedText);
    return false;
  }
  if (!source.seek(source.handle, archive.centralDirectoryOffset)) {
    noteZipError(archive.notices, "Seeking to central directory", kZipCorruptText);
    return false;
  }
  // A directory said to reach past the end of the file cannot be read whole;
  // refusing it before the allocation keeps a lying size from costing memory.
  const uint64_t directoryEnd =
      static_cast<uint64_t>(archive.centralDirectoryOffset) + archive.centralDirectorySize;
  if (directoryEnd > static_cast<uint64_t>(archive.length) ||
      archive.centralDirectorySize > kMaxCentralDirectorySize) {
    noteZipError(archive.notices, "Reading central directory", kZipCorruptText);
    return false;
  }
  archive.centralDirectory = takeBytes(archive.centralDirectorySize);
  if (!archive.centralDirectory) return false;
  const uint64_t directoryStart = archive.centralDirectoryOffset;
  if (tail.bytes && directoryStart >= tail.start && directoryEnd <= tail.start + tail.length &&
      archive.centralDirectorySize > 0) {
    std::memcpy(archive.centralDirectory.get(), tail.bytes.get() + (directoryStart - tail.start),
                archive.centralDirectorySize);
  } else if (!readZipBlock(source, archive.centralDirectory.get(), archive.centralDirectorySize)) {
    noteZipError(archive.notices, "Reading central directory", kZipCorruptText);
    return false;
  }
  archive.position = 0;
  archive.currentEntry.name.reset();
  return true;
}

}  // namespace

ZipArchive* openZipArchiveFromSource(ZipSource source, const char* path, ZipNotices& notices) {
  auto* archive = new (std::nothrow) ZipArchive;
  if (!archive) {
    closeZipSource(source);
    return nullptr;
  }
  archive->source = source;
  archive->path = path;
  archive->notices = &notices;
  if (!loadArchive(*archive)) {
    delete archive;
    return nullptr;
  }
  return archive;
}

ZipArchive* openZipArchive(const char* path, ZipNotices& notices, std::optional<FileIdentity>* opened) {
  ZipSource source;
  if (!openFileSource(path, source, opened)) {
    noteZipError(&notices, "Opening for reading", kZipFilesystemText);
    return nullptr;
  }
  return openZipArchiveFromSource(source, path, notices);
}

ZipArchive* openZipArchiveFromMemory(const unsigned char* data, size_t size, const char* path,
                                     ZipNotices& notices) {
  ZipSource source;
  if (!openMemorySource(data, size, source)) return nullptr;
  return openZipArchiveFromSource(source, path, notices);
}

const ZipEntry* nextZipEntry(ZipArchive* archive) {
  // An entry whose extra field or comment ran past the directory leaves the
  // position beyond its end; that, too, ends the walk.
  const uint64_t size = archive->centralDirectorySize;
  const uint64_t position = archive->position;
  if (position >= size) return nullptr;
  const unsigned char* header = archive->centralDirectory.get() + position;
  if (size - position < kCentralHeaderSize || size - position - kCentralHeaderSize < readLe16(header + 28)) {
    noteZipError(archive->notices, "Invalid filename length in directory", kZipCorruptText);
    return nullptr;
  }
  ZipEntry& entry = archive->currentEntry;
  decodeCentralHeader(header, entry);
  entry.name.reset(static_cast<char*>(std::malloc(entry.nameLength + 1u)));
  if (!entry.name) {
    noteZipError(archive->notices, "Out of Memory in filename length", kZipCorruptText);
    return nullptr;
  }
  if (entry.nameLength > 0) std::memcpy(entry.name.get(), header + kCentralHeaderSize, entry.nameLength);
  entry.name[entry.nameLength] = '\0';
  const uint64_t next =
      position + kCentralHeaderSize + entry.nameLength + entry.extraLength + entry.commentLength;
  // Past the directory means "no more entries"; stopping at its end keeps
  // the 32-bit position from wrapping back inside it.
  archive->position = next > size ? archive->centralDirectorySize : static_cast<uint32_t>(next);
  return &entry;
}

void closeZipArchive(ZipArchive* archive) { delete archive; }

void rewindZipArchive(ZipArchive* archive) {
  archive->position = 0;
  archive->currentEntry.name.reset();
}

void noteZipError(ZipNotices* notices, const char* logText, const char* consoleText) {
  if (!notices) return;
  ZipNotice notice;
  notice.logText = logText;
  notice.consoleText = consoleText;
  notices->push_back(std::move(notice));
}
