#include "zip/zip_extract.h"

#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef VQ_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include "common/bytes.h"
#include "common/memory_shortage.h"
#include "platform/platform.h"
#include "common/banned.h"

namespace {

// zlib's diagnostics are worth keeping beside the report they explain, but
// not worth creating a log for: the caller writes them only to a log already
// open.
__attribute__((format(printf, 2, 3))) void noteInflateDiagnostic(ZipNotices* notices, const char* format,
                                                                 ...) {
  if (!notices) return;
  char line[128];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n < 0) return;
  ZipNotice notice;
  notice.diagnostic = true;
  notice.logText = line;
  notices->push_back(std::move(notice));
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

// Bytes already taken from the source, handed out again before the source
// is read any further. The whole-member path reads the member in one
// request; replaying it as the chunks the streaming path asks for, up to and
// including the first short one, gives the streaming path the very results
// the source would have given: same bytes, same short reads, same end.
struct Replay {
  const ZipSource* source = nullptr;
  const unsigned char* bytes = nullptr;
  size_t length = 0;
  size_t position = 0;
  size_t callsLeft = 0;  // reads made by the whole-member path
};

size_t replayRead(void* handle, void* buffer, size_t length) {
  auto* replay = static_cast<Replay*>(handle);
  if (replay->callsLeft == 0) return replay->source->read(replay->source->handle, buffer, length);
  --replay->callsLeft;
  const size_t left = replay->length - replay->position;
  const size_t count = length < left ? length : left;
  if (count > 0) std::memcpy(buffer, replay->bytes + replay->position, count);
  replay->position += count;
  return count;
}

#ifdef VQ_HAVE_LIBDEFLATE
// Directory sizes a whole read is worth trying for. A member far larger
// compressed than inflated is no archiver's work; streaming keeps it to one
// chunk of memory.
bool wholeInflateFits(const ZipEntry& entry) {
  const uint64_t slack = entry.uncompressedSize / 64 + 1024;
  return entry.compressedSize > 0 && entry.compressedSize <= kWholeInflateLimit &&
         entry.compressedSize <= entry.uncompressedSize + slack;
}
#endif

}  // namespace

struct ZipInflaterAccess {
  ZipInflater& inflater;

  bool wholeAvailable() {
#ifdef VQ_HAVE_LIBDEFLATE
    if (inflater.mode_ != ZipInflater::Mode::kWhole || inflater.decompressorFailed_) return false;
    if (!inflater.decompressor_) {
      inflater.decompressor_ = libdeflate_alloc_decompressor();
      // Out of memory now is out of memory for the whole run: stream from
      // here on rather than ask again for every member.
      inflater.decompressorFailed_ = inflater.decompressor_ == nullptr;
    }
    return inflater.decompressor_ != nullptr;
#else
    return false;
#endif
  }

  unsigned char* scratch(size_t size) {
    if (size <= inflater.scratchCapacity_ && inflater.scratch_) return inflater.scratch_.get();
    inflater.scratch_.reset();
    inflater.scratchCapacity_ = 0;
    inflater.scratch_.reset(static_cast<unsigned char*>(allocateLargeBlock(size)));
    if (!inflater.scratch_) return nullptr;
    inflater.scratchCapacity_ = size;
    return inflater.scratch_.get();
  }

  // Reads the member's compressed bytes into the scratch in kInflateChunk
  // pieces, as the streaming path would, and inflates them in one call. True
  // only when every byte was there, libdeflate took exactly all of them and
  // gave exactly the stated size, and what came out has the directory's CRC.
  // libdeflate takes a few malformed Huffman codes that zlib refuses (an
  // incomplete code's unused codeword); the CRC leaves such a member to zlib
  // unless the archive was made to match. Otherwise `replay` holds what was
  // read, for the streaming path to take first.
  bool inflateWhole(const ZipSource& source, const ZipEntry& entry, unsigned char* buffer, Replay& replay) {
#ifdef VQ_HAVE_LIBDEFLATE
    // zlib refuses to write to no buffer even when nothing is to be written.
    if (!buffer || !wholeInflateFits(entry) || !wholeAvailable()) return false;
    unsigned char* in = scratch(entry.compressedSize);
    if (!in) return false;
    replay.bytes = in;
    // One read for the whole member; the streaming path, should it be
    // needed, is served these bytes as the pieces it would have read itself
    // up to the first short one, so it sees what it would have seen.
    const size_t total = source.read(source.handle, in, entry.compressedSize);
    replay.length = total;
    replay.callsLeft =
        total / kInflateChunk + (total % kInflateChunk != 0 || total < entry.compressedSize ? 1 : 0);
    if (total < entry.compressedSize) return false;
    size_t taken = 0;
    size_t produced = 0;
    const libdeflate_result result =
        libdeflate_deflate_decompress_ex(static_cast<libdeflate_decompressor*>(inflater.decompressor_), in,
                                         total, buffer, entry.uncompressedSize, &taken, &produced);
    return result == LIBDEFLATE_SUCCESS && taken == total && produced == entry.uncompressedSize &&
           libdeflate_crc32(0, buffer, produced) == entry.crc;
#else
    (void)source;
    (void)entry;
    (void)buffer;
    (void)replay;
    return false;
#endif
  }

  bool inflate(const ZipSource& source, const ZipEntry& entry, unsigned char* buffer, Replay& replay) {
    const bool whole = inflateWhole(source, entry, buffer, replay);
    ++(whole ? inflater.whole_ : inflater.streamed_);
    return whole;
  }
};

ZipInflater::~ZipInflater() {
#ifdef VQ_HAVE_LIBDEFLATE
  libdeflate_free_decompressor(static_cast<libdeflate_decompressor*>(decompressor_));
#endif
}

std::string inflateImplementationName() {
#ifdef VQ_HAVE_LIBDEFLATE
  return std::string("libdeflate ") + LIBDEFLATE_VERSION_STRING + ", zlib " + zlibVersion() +
         " (diagnostics)";
#else
  return std::string("zlib ") + zlibVersion();
#endif
}

int seekZipEntryData(ZipArchive* archive, const ZipEntry* entry) {
  const ZipSource& source = archive->source;
  if (!source.seek(source.handle, entry->localHeaderOffset)) {
    noteZipError(archive->notices, "Seeking to header", kZipCorruptText);
    return kZipReadIoError;
  }
  unsigned char header[kLocalHeaderSize];
  if (!readZipBlock(source, header, sizeof header)) {
    noteZipError(archive->notices, "Reading header", kZipCorruptText);
    return kZipReadIoError;
  }
  // Only the local name and extra lengths matter: the data follows them, and
  // they may differ from the directory's copy (archivers put other extras in
  // the local header).
  const uint64_t dataOffset = static_cast<uint64_t>(entry->localHeaderOffset) + kLocalHeaderSize +
                              readLe16(header + 26) + readLe16(header + 28);
  if (!source.seek(source.handle, dataOffset)) {
    noteZipError(archive->notices, "Seeking to compressed data", kZipCorruptText);
    return kZipReadIoError;
  }
  return kZipReadOk;
}

bool inflateZipEntry(const ZipSource& source, uint32_t compressedSize, unsigned char* buffer,
                     uint32_t uncompressedSize, ZipNotices* notices) {
  z_stream stream{};
  stream.next_in = Z_NULL;
  stream.avail_in = 0;
  stream.next_out = buffer;
  stream.avail_out = uncompressedSize;  // zlib never writes past this
  int result = inflateInit2(&stream, -MAX_WBITS);
  if (result != Z_OK) {
    if (result == Z_MEM_ERROR) noteMemoryShortage();
    noteInflateDiagnostic(notices, "inflateInit error: %d\n", result);
    return false;
  }
  OwnedBytes chunk(static_cast<unsigned char*>(std::malloc(kInflateChunk)));
  if (!chunk) {
    noteMemoryShortage();
    (void)inflateEnd(&stream);
    return false;
  }
  uint64_t remaining = compressedSize;
  for (;;) {
    if (remaining == 0) {
      noteInflateDiagnostic(notices, "inflate error: compressed size too small\n");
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
    if (result == Z_MEM_ERROR) noteMemoryShortage();
    if (result != Z_OK) {
      noteInflateDiagnostic(notices, "inflate error: %d\n", result);
      (void)inflateEnd(&stream);
      return false;
    }
  }
  // Bytes read but not taken by zlib are as unread as those left in the file.
  const uint64_t unread = remaining + stream.avail_in;
  const uInt outputLeft = stream.avail_out;
  result = inflateEnd(&stream);
  if (result != Z_OK) {
    noteInflateDiagnostic(notices, "inflateEnd error: %d\n", result);
    return false;
  }
  if (outputLeft != 0 || unread != 0) {
    noteInflateDiagnostic(notices, "zip size mismatch. %llu\n", static_cast<unsigned long long>(unread));
    return false;
  }
  return true;
}

int readZipEntry(ZipArchive* archive, const ZipEntry* entry, unsigned char* buffer, ZipInflater* inflater,
                 bool* crcChecked) {
  // Until the one call takes it, a member's CRC is not known to be checked.
  if (crcChecked) *crcChecked = false;
  if (entry->method != kMethodStored && entry->method != kMethodDeflated) {
    noteZipError(archive->notices, "Compression method unsupported", kZipUnsupportedText);
    return kZipReadUnsupported;
  }
  // The real sizes and offset of such a member sit in an extra field this
  // reader does not decode; taken as they stand they would read garbage.
  if (usesZip64Marker(*entry)) {
    noteZipError(archive->notices, kZip64LogText, kZipUnsupportedText);
    return kZipReadUnsupported;
  }
  if (entry->method == kMethodStored) {
    if (entry->compressedSize != entry->uncompressedSize) {
      noteZipError(archive->notices, "Wrong uncompressed size in store compression", kZipCorruptText);
      return kZipReadCorrupt;
    }
    int sought = seekZipEntryData(archive, entry);
    if (sought != kZipReadOk) return sought;
    if (!readZipBlock(archive->source, buffer, entry->compressedSize)) {
      noteZipError(archive->notices, "Reading compressed data", kZipCorruptText);
      return kZipReadIoError;
    }
    return kZipReadOk;
  }
  if (entry->versionNeeded > kNewestVersionNeeded) {
    noteZipError(archive->notices, "Version too new", kZipUnsupportedText);
    return kZipReadUnsupported;
  }
  if (entry->hostSystemNeeded != 0) {
    noteZipError(archive->notices, "OS not supported", kZipUnsupportedText);
    return kZipReadUnsupported;
  }
  if (entry->diskNumberStart != archive->diskNumber) {
    noteZipError(archive->notices, "Cannot span disks", kZipUnsupportedText);
    return kZipReadUnsupported;
  }
  int sought = seekZipEntryData(archive, entry);
  if (sought != kZipReadOk) return sought;
  ZipInflater ownInflater;
  ZipInflaterAccess access{inflater ? *inflater : ownInflater};
  Replay replay;
  replay.source = &archive->source;
  if (access.inflate(archive->source, *entry, buffer, replay)) {
    if (crcChecked) *crcChecked = true;
    return kZipReadOk;
  }
  ZipSource replaying;
  replaying.handle = &replay;
  replaying.read = replayRead;
  if (!inflateZipEntry(replaying, entry->compressedSize, buffer, entry->uncompressedSize, archive->notices)) {
    noteZipError(archive->notices, "Inflating compressed data", kZipCorruptText);
    return kZipReadCorrupt;
  }
  return kZipReadOk;
}
