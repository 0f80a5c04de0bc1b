#include "zip/zip_reader.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "cli/report_file.h"
#include "cli/run_state.h"
#include "common/banned.h"

namespace {

constexpr const char* kZipLogBaseName = "Vell_ZIP";

uint16_t readLe16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t readLe32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

OwnedBytes takeBytes(size_t count) {
  // malloc(0) may return nullptr; one byte more keeps "no memory" unambiguous.
  return OwnedBytes(static_cast<unsigned char*>(std::malloc(count + 1)));
}

// Finds the end record in growing tails of the file and keeps a copy of it
// from its signature to the end of the file. False when there is none; the
// caller reports.
bool locateEndRecord(ZipArchive& archive) {
  const uint64_t fileLength = static_cast<uint64_t>(archive.length);
  const uint64_t longest = fileLength < kLongestTail ? fileLength : kLongestTail;
  uint64_t window = kFirstTailWindow;
  for (;;) {
    if (window > longest) window = longest;
    if (!archive.source.seek(archive.source.handle, fileLength - window)) return false;
    OwnedBytes tail = takeBytes(window);
    if (!tail || !readZipBlock(archive.source, tail.get(), window)) return false;
    // Nearest the end first: a comment may itself hold the signature bytes,
    // and the real record is the last one.
    for (uint64_t k = window >= kEndRecordSize ? window - kEndRecordSize + 1 : 0; k-- > 0;) {
      if (readLe32(tail.get() + k) != kEndRecordSignature) continue;
      uint64_t copyLength = window - k;
      archive.endRecord = takeBytes(copyLength);
      if (!archive.endRecord) return false;
      std::memcpy(archive.endRecord.get(), tail.get() + k, copyLength);
      archive.endRecordLength = static_cast<uint32_t>(copyLength);
      return true;
    }
    if (window >= longest) return false;
    window *= 2;
  }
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
  const char* path = archive.path.c_str();
  ZipSource& source = archive.source;
  if (!source.seekEnd(source.handle)) {
    reportZipError("Seeking to end", kZipFilesystemText, path);
    return false;
  }
  archive.length = source.tell(source.handle);
  if (archive.length < 0) {
    reportZipError("Get file size", kZipFilesystemText, path);
    return false;
  }
  if (archive.length == 0) {
    reportZipError("Empty file", kZipCorruptText, path);
    return false;
  }
  if (!locateEndRecord(archive)) {
    reportZipError("Reading ECD (end of central directory)", kZipCorruptText, path);
    return false;
  }
  decodeEndRecord(archive);
  if (archive.diskNumber != archive.centralDirectoryDisk ||
      archive.entriesOnDisk != archive.totalEntries || archive.totalEntries < 1) {
    reportZipError("Cannot span disks", kZipUnsupportedText, path);
    return false;
  }
  // The real size and offset of a 64-bit archive sit in a record this reader
  // does not read; taken as they stand they would only look like damage.
  if (archive.centralDirectorySize == kZip64Marker ||
      archive.centralDirectoryOffset == kZip64Marker) {
    reportZipError(kZip64LogText, kZipUnsupportedText, path);
    return false;
  }
  if (!source.seek(source.handle, archive.centralDirectoryOffset)) {
    reportZipError("Seeking to central directory", kZipCorruptText, path);
    return false;
  }
  // A directory said to reach past the end of the file cannot be read whole;
  // refusing it before the allocation keeps a lying size from costing memory.
  const uint64_t directoryEnd =
      static_cast<uint64_t>(archive.centralDirectoryOffset) + archive.centralDirectorySize;
  if (directoryEnd > static_cast<uint64_t>(archive.length)) {
    reportZipError("Reading central directory", kZipCorruptText, path);
    return false;
  }
  archive.centralDirectory = takeBytes(archive.centralDirectorySize);
  if (!archive.centralDirectory) return false;
  if (!readZipBlock(source, archive.centralDirectory.get(), archive.centralDirectorySize)) {
    reportZipError("Reading central directory", kZipCorruptText, path);
    return false;
  }
  archive.position = 0;
  archive.currentEntry.name.reset();
  return true;
}

}  // namespace

ZipArchive* openZipArchiveFromSource(ZipSource source, const char* path) {
  auto* archive = new (std::nothrow) ZipArchive;
  if (!archive) {
    closeZipSource(source);
    return nullptr;
  }
  archive->source = source;
  archive->path = path;
  if (!loadArchive(*archive)) {
    delete archive;
    return nullptr;
  }
  return archive;
}

ZipArchive* openZipArchive(const char* path) {
  ZipSource source;
  if (!openFileSource(path, source)) {
    reportZipError("Opening for reading", kZipFilesystemText, path);
    return nullptr;
  }
  return openZipArchiveFromSource(source, path);
}

ZipArchive* openZipArchiveFromMemory(const unsigned char* data, size_t size, const char* path) {
  ZipSource source;
  if (!openMemorySource(data, size, source)) return nullptr;
  return openZipArchiveFromSource(source, path);
}

const ZipEntry* nextZipEntry(ZipArchive* archive) {
  // An entry whose extra field or comment ran past the directory leaves the
  // position beyond its end; that, too, ends the walk.
  const uint64_t size = archive->centralDirectorySize;
  const uint64_t position = archive->position;
  if (position >= size) return nullptr;
  const unsigned char* header = archive->centralDirectory.get() + position;
  if (size - position < kCentralHeaderSize ||
      size - position - kCentralHeaderSize < readLe16(header + 28)) {
    reportZipError("Invalid filename length in directory", kZipCorruptText,
                   archive->path.c_str());
    return nullptr;
  }
  ZipEntry& entry = archive->currentEntry;
  decodeCentralHeader(header, entry);
  entry.name.reset(static_cast<char*>(std::malloc(entry.nameLength + 1u)));
  if (!entry.name) {
    reportZipError("Out of Memory in filename length", kZipCorruptText, archive->path.c_str());
    return nullptr;
  }
  if (entry.nameLength > 0) std::memcpy(entry.name.get(), header + kCentralHeaderSize, entry.nameLength);
  entry.name[entry.nameLength] = '\0';
  const uint64_t next = position + kCentralHeaderSize + entry.nameLength + entry.extraLength +
                        entry.commentLength;
  // Past the directory means "no more entries"; stopping at its end keeps
  // the 32-bit position from wrapping back inside it.
  archive->position = next > size ? archive->centralDirectorySize : static_cast<uint32_t>(next);
  return &entry;
}

void closeZipArchive(ZipArchive* archive) { delete archive; }

void reportZipError(const char* logText, const char* consoleText, const char* path) {
  std::printf("Error in zipfile %s\n%s\n", path, consoleText);
  FILE* log = walkReportFile(gRunState.zipLog, kZipLogBaseName);
  if (!log) return;
  std::fprintf(log, "Error in zipfile %s: %s\n", reportSafeName(path).c_str(), logText);
  // The log stays open for the whole walk; flushing each line keeps what was
  // reported on disk even if the run ends abruptly.
  std::fflush(log);
}
