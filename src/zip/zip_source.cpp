#include "zip/zip_source.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/platform.h"
#include "common/banned.h"

namespace {

// An archive on disk, read through the platform seam (a regular file only,
// opened without blocking). The cursor keeps the position and every read
// says where it starts, which costs one system call instead of two.
struct FileCursor {
  PlatformFile* file;
  uint64_t length;
  uint64_t position;
  bool lengthKnown;  // from the open's own look at the file: no further one needed
};

size_t readFile(void* handle, void* buffer, size_t length) {
  auto* cursor = static_cast<FileCursor*>(handle);
  size_t got = 0;
  (void)readFromFileAt(cursor->file, cursor->position, buffer, length, got);
  cursor->position += got;
  return got;
}

bool seekFile(void* handle, uint64_t offset) {
  // Nothing beyond a signed 64-bit offset can be a position in a real file.
  if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
  static_cast<FileCursor*>(handle)->position = offset;
  return true;
}

bool seekFileEnd(void* handle) {
  auto* cursor = static_cast<FileCursor*>(handle);
  if (cursor->lengthKnown) {
    cursor->position = cursor->length;
    return true;
  }
  FileIdentity identity;
  if (describeOpenFile(cursor->file, identity) != kPlatformOk) return false;
  cursor->length = identity.size;
  cursor->position = identity.size;
  return true;
}

int64_t tellFile(void* handle) {
  uint64_t position = static_cast<FileCursor*>(handle)->position;
  return position > static_cast<uint64_t>(INT64_MAX) ? -1 : static_cast<int64_t>(position);
}

void closeFileCursor(void* handle) {
  auto* cursor = static_cast<FileCursor*>(handle);
  closeFile(cursor->file);
  delete cursor;
}

struct MemoryCursor {
  const unsigned char* data;
  size_t size;
  uint64_t position;
};

size_t readMemory(void* handle, void* buffer, size_t length) {
  auto* cursor = static_cast<MemoryCursor*>(handle);
  if (cursor->position >= cursor->size) return 0;
  size_t left = cursor->size - static_cast<size_t>(cursor->position);
  size_t count = length < left ? length : left;
  if (count > 0) std::memcpy(buffer, cursor->data + cursor->position, count);
  cursor->position += count;
  return count;
}

bool seekMemory(void* handle, uint64_t offset) {
  static_cast<MemoryCursor*>(handle)->position = offset;
  return true;
}

bool seekMemoryEnd(void* handle) {
  auto* cursor = static_cast<MemoryCursor*>(handle);
  cursor->position = cursor->size;
  return true;
}

int64_t tellMemory(void* handle) {
  return static_cast<int64_t>(static_cast<MemoryCursor*>(handle)->position);
}

void closeMemory(void* handle) { delete static_cast<MemoryCursor*>(handle); }

}  // namespace

bool openFileSource(const char* path, ZipSource& source, std::optional<FileIdentity>* opened) {
  source = ZipSource{};
  if (opened) opened->reset();
  PlatformFile* file = nullptr;
  if (!path || openForReading(path, file) != kPlatformOk) return false;
  // The open looked at the file already; its length is the archive's.
  FileIdentity identity;
  const bool known = identifyFileAsOpened(file, identity) == kPlatformOk;
  if (opened && known) *opened = identity;
  auto* cursor = new (std::nothrow) FileCursor{file, known ? identity.size : 0, 0, known};
  if (!cursor) {
    closeFile(file);
    return false;
  }
  source.handle = cursor;
  source.read = readFile;
  source.seek = seekFile;
  source.seekEnd = seekFileEnd;
  source.tell = tellFile;
  source.close = closeFileCursor;
  return true;
}

bool openMemorySource(const unsigned char* data, size_t size, ZipSource& source) {
  source = ZipSource{};
  auto* cursor = new (std::nothrow) MemoryCursor{data, size, 0};
  if (!cursor) return false;
  source.handle = cursor;
  source.read = readMemory;
  source.seek = seekMemory;
  source.seekEnd = seekMemoryEnd;
  source.tell = tellMemory;
  source.close = closeMemory;
  return true;
}

void closeZipSource(ZipSource& source) {
  if (source.handle && source.close) source.close(source.handle);
  source = ZipSource{};
}

bool readZipBlock(const ZipSource& source, void* buffer, size_t length) {
  if (length == 0) return false;
  return source.read(source.handle, buffer, length) == length;
}
