/*
 * Keeps one reusable block for image bytes and replaces it only when a request exceeds the
 * recorded capacity. ensure goes through allocate, which drops the old contents, while growKeeping
 * copies them across; both consult mayHold before taking memory. A refusal by the gate and a
 * failed allocation both end in noteMemoryShortage and false.
 */
#include "scan/image_buffer.h"

#include <cstdlib>
#include <cstring>

#include "common/memory_shortage.h"
#include "platform/platform.h"
#include "common/banned.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VQ_POISON_SPARE 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VQ_POISON_SPARE 1
#endif
#ifdef VQ_POISON_SPARE
#include <sanitizer/asan_interface.h>
#endif

namespace {

// The spare bytes behind the capacity are never an image's: under
// AddressSanitizer they are marked unreadable, so a read or write past the
// recorded capacity is caught even though it stays inside the allocation.
void markSpare(unsigned char* data, uint64_t capacity) {
#ifdef VQ_POISON_SPARE
  ASAN_POISON_MEMORY_REGION(data + capacity, kImageBufferSpare);
#else
  (void)data;
  (void)capacity;
#endif
}

}  // namespace

unsigned char* ReaderScratch::piece() {
  // A failed allocation leaves piece_ null, so the next call tries again.
  if (!piece_) {
    piece_.reset(static_cast<unsigned char*>(std::malloc(kPieceSize)));
    if (!piece_) noteMemoryShortage();
  }
  return piece_.get();
}

bool ImageBuffer::mayHold(uint64_t capacity) {
  // The gate is asked for the difference alone: growing from 4096 to 8192 asks for 4096, a first
  // buffer of 8192 for 73728, spare included.
  const uint64_t before = data_ ? capacity_ + kImageBufferSpare : 0;
  const uint64_t after = capacity + kImageBufferSpare;
  if (!gate_ || after <= before || gate_->mayGrow(after - before)) return true;
  noteMemoryShortage();
  return false;
}

bool ImageBuffer::allocate(uint64_t capacity) {
  // Must precede release, which zeroes the capacity that growth is measured from.
  const bool admitted = mayHold(capacity);
  release();
  if (!admitted) return false;
  void* fresh = allocateLargeBlock(capacity + kImageBufferSpare);
  if (!fresh) {
    noteMemoryShortage();
    return false;
  }
  data_ = static_cast<unsigned char*>(fresh);
  capacity_ = capacity;
  markSpare(data_, capacity_);
  return true;
}

bool ImageBuffer::ensure(uint64_t size) {
  // Without a buffer even size 0 allocates, so success means data() is not null.
  if (data_ && size <= capacity_) return true;
  return allocate(size > capacity_ ? size : capacity_);
}

// Unlike allocate, a failure here leaves the old buffer and its contents in place.
bool ImageBuffer::growKeeping(uint64_t size, uint64_t keep) {
  if (data_ && size <= capacity_) return true;
  if (!mayHold(size)) return false;
  void* fresh = allocateLargeBlock(size + kImageBufferSpare);
  if (!fresh) {
    noteMemoryShortage();
    return false;
  }
  // Cutting keep to the old capacity keeps the copy out of the old block's spare.
  if (data_ && keep > 0) std::memcpy(fresh, data_, keep < capacity_ ? keep : capacity_);
  std::free(data_);
  data_ = static_cast<unsigned char*>(fresh);
  capacity_ = size;
  markSpare(data_, capacity_);
  return true;
}

void ImageBuffer::release() {
  // free ignores null, so releasing an empty buffer is harmless.
  std::free(data_);
  data_ = nullptr;
  capacity_ = 0;
}
