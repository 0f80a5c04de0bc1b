// Where the bytes of a ZIP archive come from. The reader never touches a
// FILE* or a buffer directly; it goes through this small record of function
// pointers, so the same code reads an archive on disk or one held in memory
// (the fuzz target and the benchmarks use the latter and touch no files).
//
// Calling sequence: make a source with openFileSource or openMemorySource,
// hand it to openZipArchiveFromSource (which takes it over and closes it when
// the archive is closed or fails to open), or call closeZipSource yourself if
// it is never handed over.
//
// Return convention: seek and seekEnd return true on success; tell returns the
// position or -1; read returns the number of bytes delivered (0 at the end or
// after an error). Seeking past the end is allowed, as with files; the next
// read then delivers nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/platform.h"

struct ZipSource {
  void* handle = nullptr;
  size_t (*read)(void* handle, void* buffer, size_t length) = nullptr;
  bool (*seek)(void* handle, uint64_t offset) = nullptr;
  bool (*seekEnd)(void* handle) = nullptr;
  int64_t (*tell)(void* handle) = nullptr;
  void (*close)(void* handle) = nullptr;
};

// Opens a file for binary reading. False (and an empty source) when the file
// cannot be opened. opened, when given, receives the file's identity as it
// was opened (nothing when the open failed).
[[nodiscard]] bool openFileSource(const char* path, ZipSource& source,
                                  std::optional<FileIdentity>* opened = nullptr);

// Reads from bytes the caller keeps alive until the source is closed. False
// only when memory for the cursor runs out.
[[nodiscard]] bool openMemorySource(const unsigned char* data, size_t size, ZipSource& source);

// Closes the handle (when any) and empties the record; safe to call twice.
void closeZipSource(ZipSource& source);

// True when exactly `length` bytes were delivered. A block of 0 bytes is never
// delivered: a read of nothing counts as a failed read, like fread of one
// empty block.
[[nodiscard]] bool readZipBlock(const ZipSource& source, void* buffer, size_t length);
