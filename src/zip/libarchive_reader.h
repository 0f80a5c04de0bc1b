// Reading 7z and RAR archives through libarchive. libarchive parses the
// headers, decompresses (LZMA, LZMA2, PPMd, BZip2, Deflate, BCJ; RAR 4 and 5)
// and checks each member's CRC as its last bytes are read; this module feeds
// it the archive's bytes through a ZipSource, so that every byte comes
// through the platform seam (or from memory) and libarchive never opens a
// file by name, and it keeps libarchive's words for each failure.
//
// Calling sequence:
//   LibarchiveReader reader;
//   if (!reader.open(source, format)) ... reader.reason()
//   while (reader.next(member)) { ... reader.readData(buffer, member.size) ... }
//   if (!reader.reason().empty()) ... the walk ended on an error
//
// Memory is bounded by the caller: readData writes at most the size it is
// given and stops the member there, so a member whose data runs on past
// what its header says (a bomb) costs no more than the size window.
//
// A build without libarchive has the same interface; every open then fails
// with a reason saying so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zip/zip_extract.h"
#include "zip/zip_reader.h"
#include "zip/zip_source.h"

struct archive;  // libarchive's reader

enum class LibarchiveFormat { kSevenZip, kRar };

// Whether this build reads 7z and RAR at all.
[[nodiscard]] bool libarchiveAvailable();

// The archive kinds this build reads, "zip, 7z, rar (libarchive 3.6.2)" or
// "zip only (built without libarchive)": for the program's --version answer.
[[nodiscard]] std::string archiveKindsDescription();

struct LibarchiveMember {
  std::string name;        // as stored; only ever compared, never used as a path
  uint64_t size = 0;       // as the header states it
  bool sizeKnown = false;  // the header states one
  bool isFile = false;     // a regular file (folders and links are not members to read)
  bool encrypted = false;  // its data is encrypted: readData refuses it
};

class LibarchiveReader {
 public:
  LibarchiveReader() = default;
  ~LibarchiveReader();
  LibarchiveReader(const LibarchiveReader&) = delete;
  LibarchiveReader& operator=(const LibarchiveReader&) = delete;

  // Takes the source over (it is closed with the reader, or at once when the
  // open fails). False after an error, whose words reason() gives.
  [[nodiscard]] bool open(ZipSource source, LibarchiveFormat format);

  // The next member's header; false at the end (reason() empty) or after an
  // error (reason() set). Whatever of the previous member was not read is
  // skipped, which libarchive may do by decompressing it.
  [[nodiscard]] bool next(LibarchiveMember& member);

  // Reads the current member, which must hold exactly `size` bytes, into
  // buffer (room for `size` bytes). kZipReadOk when the data was all there,
  // no longer than stated and passed libarchive's checks (its CRC among
  // them); else kZipReadCorrupt with reason() set, or kZipReadUnsupported
  // for an encrypted member (libarchive's RAR reader would hand out the
  // encrypted bytes as they are).
  [[nodiscard]] int readData(unsigned char* buffer, uint64_t size);

  const std::string& reason() const { return reason_; }

 private:
  void close();
  void noteFailure(const char* fallback);

  archive* archive_ = nullptr;
  ZipSource source_;
  OwnedBytes block_;  // what the read callback hands libarchive
  std::string reason_;
  bool encrypted_ = false;  // the current member's

  friend struct LibarchiveCallbacks;
};
