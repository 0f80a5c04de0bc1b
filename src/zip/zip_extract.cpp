#include "zip/zip_extract.h"

#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "cli/run_state.h"
#include "common/banned.h"

namespace {

// zlib's diagnostics are worth keeping beside the report they explain, but
// not worth creating a log for: they are written only to a log already open.
__attribute__((format(printf, 1, 2))) void logInflateDiagnostic(const char* format, ...) {
  FILE* log = gRunState.zipLog.file;
  if (!log) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(log, format, args);
  va_end(args);
  std::fflush(log);
}

uint16_t readLe16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

bool usesZip64Marker(const ZipEntry& entry) {
  return entry.compressedSize == kZip64Marker || entry.uncompressedSize == kZip64Marker ||
         entry.localHeaderOffset == kZip64Marker;
}

// Feeds the chunk already in the stream to inflate until zlib has taken all
// of it, the stream has ended, or no progress is possible (a full output
// buffer with input left over means the data inflates to more than the
// directory says, and zlib answers Z_BUF_ERROR).
int inflateChunk(z_stream& stream) {
  int result;
  do {
    result = inflate(&stream, Z_NO_FLUSH);
  } while (result == Z_OK && stream.avail_in > 0);
  return result;
}

}  // namespace

int seekZipEntryData(ZipArchive* archive, const ZipEntry* entry) {
  const ZipSource& source = archive->source;
  const char* path = archive->path.c_str();
  if (!source.seek(source.handle, entry->localHeaderOffset)) {
    reportZipError("Seeking to header", kZipCorruptText, path);
    return kZipReadIoError;
  }
  unsigned char header[kLocalHeaderSize];
  if (!readZipBlock(source, header, sizeof header)) {
    reportZipError("Reading header", kZipCorruptText, path);
    return kZipReadIoError;
  }
  // Only the local name and extra lengths matter: the data follows them, and
  // they may differ from the directory's copy (archivers put other extras in
  // the local header).
  const uint64_t dataOffset = static_cast<uint64_t>(entry->localHeaderOffset) + kLocalHeaderSize +
                              readLe16(header + 26) + readLe16(header + 28);
  if (!source.seek(source.handle, dataOffset)) {
    reportZipError("Seeking to compressed data", kZipCorruptText, path);
    return kZipReadIoError;
  }
  return kZipReadOk;
}

bool inflateZipEntry(const ZipSource& source, uint32_t compressedSize, unsigned char* buffer,
                     uint32_t uncompressedSize) {
  z_stream stream{};
  stream.next_in = Z_NULL;
  stream.avail_in = 0;
  stream.next_out = buffer;
  stream.avail_out = uncompressedSize;  // zlib never writes past this
  int result = inflateInit2(&stream, -MAX_WBITS);
  if (result != Z_OK) {
    logInflateDiagnostic("inflateInit error: %d\n", result);
    return false;
  }
  OwnedBytes chunk(static_cast<unsigned char*>(std::malloc(kInflateChunk)));
  if (!chunk) {
    (void)inflateEnd(&stream);
    return false;
  }
  uint64_t remaining = compressedSize;
  for (;;) {
    if (remaining == 0) {
      logInflateDiagnostic("inflate error: compressed size too small\n");
      (void)inflateEnd(&stream);
      return false;
    }
    const size_t wanted = remaining < kInflateChunk ? static_cast<size_t>(remaining) : kInflateChunk;
    // A short read is taken as it comes; at the end of the file nothing is
    // delivered, inflate can make no progress and says so.
    const size_t got = source.read(source.handle, chunk.get(), wanted);
    remaining -= got;
    stream.next_in = chunk.get();
    stream.avail_in = static_cast<uInt>(got);
    result = inflateChunk(stream);
    if (result == Z_STREAM_END) break;
    if (result != Z_OK) {
      logInflateDiagnostic("inflate error: %d\n", result);
      (void)inflateEnd(&stream);
      return false;
    }
  }
  // Bytes read but not taken by zlib are as unread as those left in the file.
  const uint64_t unread = remaining + stream.avail_in;
  const uInt outputLeft = stream.avail_out;
  result = inflateEnd(&stream);
  if (result != Z_OK) {
    logInflateDiagnostic("inflateEnd error: %d\n", result);
    return false;
  }
  if (outputLeft != 0 || unread != 0) {
    logInflateDiagnostic("zip size mismatch. %llu\n", static_cast<unsigned long long>(unread));
    return false;
  }
  return true;
}

int readZipEntry(ZipArchive* archive, const ZipEntry* entry, unsigned char* buffer) {
  const char* path = archive->path.c_str();
  if (entry->method != kMethodStored && entry->method != kMethodDeflated) {
    reportZipError("Compression method unsupported", kZipUnsupportedText, path);
    return kZipReadUnsupported;
  }
  // The real sizes and offset of such a member sit in an extra field this
  // reader does not decode; taken as they stand they would read garbage.
  if (usesZip64Marker(*entry)) {
    reportZipError(kZip64LogText, kZipUnsupportedText, path);
    return kZipReadUnsupported;
  }
  if (entry->method == kMethodStored) {
    if (entry->compressedSize != entry->uncompressedSize) {
      reportZipError("Wrong uncompressed size in store compression", kZipCorruptText, path);
      return kZipReadCorrupt;
    }
    int sought = seekZipEntryData(archive, entry);
    if (sought != kZipReadOk) return sought;
    if (!readZipBlock(archive->source, buffer, entry->compressedSize)) {
      reportZipError("Reading compressed data", kZipCorruptText, path);
      return kZipReadIoError;
    }
    return kZipReadOk;
  }
  if (entry->versionNeeded > kNewestVersionNeeded) {
    reportZipError("Version too new", kZipUnsupportedText, path);
    return kZipReadUnsupported;
  }
  if (entry->hostSystemNeeded != 0) {
    reportZipError("OS not supported", kZipUnsupportedText, path);
    return kZipReadUnsupported;
  }
  if (entry->diskNumberStart != archive->diskNumber) {
    reportZipError("Cannot span disks", kZipUnsupportedText, path);
    return kZipReadUnsupported;
  }
  int sought = seekZipEntryData(archive, entry);
  if (sought != kZipReadOk) return sought;
  if (!inflateZipEntry(archive->source, entry->compressedSize, buffer, entry->uncompressedSize)) {
    reportZipError("Inflating compressed data", kZipCorruptText, path);
    return kZipReadCorrupt;
  }
  return kZipReadOk;
}
