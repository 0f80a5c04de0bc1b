// Extracting one member of an archive opened with zip_reader.h into a buffer
// the caller supplies: stored members are copied, deflated members go through
// zlib's raw inflate in chunks straight into that buffer.
//
// Return convention: readZipEntry returns 0 on success (not 1: a nonzero
// result is the failure, as callers test it) or one of the negative
// ZipReadResult codes; every failure has been noted in the archive's notices. The buffer's contents after a
// failure are undefined, and nothing is ever written beyond entry->uncompressedSize bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zip/zip_reader.h"
#include "zip/zip_source.h"

enum ZipReadResult : int {
  kZipReadOk = 0,
  kZipReadIoError = -1,      // positioning or reading the file failed
  kZipReadUnsupported = -2,  // method, version, host system, disks or 64-bit sizes
  kZipReadCorrupt = -3,      // the data disagrees with the directory or does not inflate
};

// The only methods this reader decodes.
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;
// Deflate itself needs 2.0, but archivers writing to a pipe announce 4.5
// (they cannot know yet whether 64-bit sizes will be needed). Anything above
// 4.5 names a feature (strong encryption, newer methods) that this reader
// lacks.
constexpr uint8_t kNewestVersionNeeded = 45;
// Compressed data is read through a buffer of this size.
constexpr size_t kInflateChunk = 16384;

// Writes exactly entry->uncompressedSize bytes into buffer, which must hold
// that many. entry must be the archive's current entry.
[[nodiscard]] int readZipEntry(ZipArchive* archive, const ZipEntry* entry, unsigned char* buffer);

// Positions the archive's source at the first byte of the member's data.
// 0, or kZipReadIoError after a noted failure.
[[nodiscard]] int seekZipEntryData(ZipArchive* archive, const ZipEntry* entry);

// Inflates compressedSize bytes of raw deflate data from the source's current
// position into buffer, which receives exactly uncompressedSize bytes. True on
// success. Its zlib diagnostics are noted in `notices` (may be null); the
// caller writes them to the ZIP error log only when that log is open.
[[nodiscard]] bool inflateZipEntry(const ZipSource& source, uint32_t compressedSize, unsigned char* buffer,
                                   uint32_t uncompressedSize, ZipNotices* notices);
