// Extracting one member of an archive opened with zip_reader.h into a buffer
// the caller supplies: stored members are copied; deflated members are read
// whole and inflated in one call with libdeflate when the build has it, and
// go through zlib's raw inflate in chunks straight into that buffer whenever
// that one call does not succeed cleanly. zlib alone speaks for a damaged
// member, so its results, diagnostics and log lines are the same in every
// build.
//
// Return convention: readZipEntry returns 0 on success (not 1: a nonzero
// result is the failure, as callers test it) or one of the negative
// ZipReadResult codes; every failure has been noted in the archive's notices. The buffer's contents after a
// failure are undefined, and nothing is ever written beyond entry->uncompressedSize bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

// A whole member's compressed bytes are read into memory only up to this
// size, and only when they are no more than a little larger than what they
// inflate to (stored deflate blocks cost 5 bytes in 65535); anything else is
// streamed, which needs no more than one chunk.
constexpr uint32_t kWholeInflateLimit = 16u << 20;

// What inflating a member whole needs, kept from member to member: a
// libdeflate decompressor and a buffer for the compressed bytes, which only
// grows (to the largest member seen, at most kWholeInflateLimit plus its
// slack). Each thread that extracts owns one, beside its image buffer; two
// threads never share one. Everything is allocated on first use, so an
// inflater that never meets a deflated member costs nothing.
class ZipInflater {
 public:
  enum class Mode { kWhole, kStreamOnly };

  explicit ZipInflater(Mode mode = Mode::kWhole) : mode_(mode) {}
  ~ZipInflater();
  ZipInflater(const ZipInflater&) = delete;
  ZipInflater& operator=(const ZipInflater&) = delete;

  // Members inflated in one call, and members handed to the streaming path
  // (refused by the one call, or never offered to it).
  uint64_t wholeCount() const { return whole_; }
  uint64_t streamedCount() const { return streamed_; }
  // The bytes its scratch holds between members, and letting them go.
  size_t scratchBytes() const { return scratchCapacity_; }
  void releaseScratch() {
    scratch_.reset();
    scratchCapacity_ = 0;
  }

 private:
  friend struct ZipInflaterAccess;  // zip_extract.cpp's own

  Mode mode_;
  void* decompressor_ = nullptr;  // a libdeflate_decompressor, when the build has libdeflate
  bool decompressorFailed_ = false;
  OwnedBytes scratch_;
  size_t scratchCapacity_ = 0;
  uint64_t whole_ = 0;
  uint64_t streamed_ = 0;
};

// Writes exactly entry->uncompressedSize bytes into buffer, which must hold
// that many. entry must be the archive's current entry. A null inflater
// means one made for this call alone: right for a one-off read, wasteful for
// a run over many archives. crcChecked (may be null) tells whether the bytes
// were also found to have the directory's CRC (the one-call inflate checks
// it; the streaming path and a stored copy do not).
[[nodiscard]] int readZipEntry(ZipArchive* archive, const ZipEntry* entry, unsigned char* buffer,
                               ZipInflater* inflater = nullptr, bool* crcChecked = nullptr);

// Positions the archive's source at the first byte of the member's data.
// 0, or kZipReadIoError after a noted failure.
[[nodiscard]] int seekZipEntryData(ZipArchive* archive, const ZipEntry* entry);

// Inflates compressedSize bytes of raw deflate data from the source's current
// position into buffer, which receives exactly uncompressedSize bytes. True on
// success. Its zlib diagnostics are noted in `notices` (may be null); the
// caller writes them to the ZIP error log only when that log is open.
[[nodiscard]] bool inflateZipEntry(const ZipSource& source, uint32_t compressedSize, unsigned char* buffer,
                                   uint32_t uncompressedSize, ZipNotices* notices);

// "libdeflate 1.14, zlib 1.2.13 (diagnostics)", or "zlib 1.2.13" in a build
// without libdeflate: for the program's --version answer.
[[nodiscard]] std::string inflateImplementationName();
