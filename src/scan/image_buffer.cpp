#include "scan/image_buffer.h"

#include <cstdlib>
#include <cstring>

#include "common/banned.h"

bool ImageBuffer::allocate(uint64_t capacity) {
  release();
  void* fresh = std::malloc(capacity + kImageBufferSpare);
  if (!fresh) return false;
  data_ = static_cast<unsigned char*>(fresh);
  capacity_ = capacity;
  return true;
}

bool ImageBuffer::ensure(uint64_t size) {
  if (data_ && size <= capacity_) return true;
  return allocate(size > capacity_ ? size : capacity_);
}

bool ImageBuffer::growKeeping(uint64_t size, uint64_t keep) {
  if (data_ && size <= capacity_) return true;
  void* fresh = std::malloc(size + kImageBufferSpare);
  if (!fresh) return false;
  if (data_ && keep > 0) {
    uint64_t held = capacity_ + kImageBufferSpare;
    std::memcpy(fresh, data_, keep < held ? keep : held);
  }
  std::free(data_);
  data_ = static_cast<unsigned char*>(fresh);
  capacity_ = size;
  return true;
}

void ImageBuffer::release() {
  std::free(data_);
  data_ = nullptr;
  capacity_ = 0;
}
