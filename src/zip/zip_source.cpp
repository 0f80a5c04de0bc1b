#include "zip/zip_source.h"

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "common/banned.h"

namespace {

size_t readFile(void* handle, void* buffer, size_t length) {
  return std::fread(buffer, 1, length, static_cast<FILE*>(handle));
}

bool seekFile(void* handle, uint64_t offset) {
  // fseeko takes a signed offset; anything beyond its range cannot be a
  // position in a real file, so it fails here rather than wrapping.
  if (offset > static_cast<uint64_t>(INT64_MAX)) return false;
  return fseeko(static_cast<FILE*>(handle), static_cast<off_t>(offset), SEEK_SET) == 0;
}

bool seekFileEnd(void* handle) { return fseeko(static_cast<FILE*>(handle), 0, SEEK_END) == 0; }

int64_t tellFile(void* handle) {
  off_t position = ftello(static_cast<FILE*>(handle));
  return position < 0 ? -1 : static_cast<int64_t>(position);
}

void closeFile(void* handle) { std::fclose(static_cast<FILE*>(handle)); }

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

bool openFileSource(const char* path, ZipSource& source) {
  source = ZipSource{};
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  source.handle = file;
  source.read = readFile;
  source.seek = seekFile;
  source.seekEnd = seekFileEnd;
  source.tell = tellFile;
  source.close = closeFile;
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
