// The buffer one candidate's bytes are read into. Every allocation is the
// recorded capacity plus kImageBufferSpare bytes; a failed allocation leaves
// no buffer and a capacity of 0, so the next image allocates afresh. Whoever
// identifies owns one and reuses it from candidate to candidate, and with it
// the inflater that ZIP members are extracted with, so that each identifying
// thread has its own of both.
#pragma once

#include <cstdint>

#include "zip/zip_extract.h"

constexpr uint64_t kImageBufferSpare = 65536;

class ImageBuffer {
 public:
  ImageBuffer() = default;
  ~ImageBuffer() { release(); }
  ImageBuffer(const ImageBuffer&) = delete;
  ImageBuffer& operator=(const ImageBuffer&) = delete;

  // Releases the buffer and allocates capacity + spare bytes; the contents
  // are not kept. False (no buffer, capacity 0) when memory runs out.
  [[nodiscard]] bool allocate(uint64_t capacity);
  // Room for an image of the given size: a larger one replaces the buffer by
  // a fresh one of that size, contents not kept.
  [[nodiscard]] bool ensure(uint64_t size);
  // Grows to hold at least `size` bytes keeping the first `keep` (joining
  // split images appends behind data already read).
  [[nodiscard]] bool growKeeping(uint64_t size, uint64_t keep);
  void release();

  unsigned char* data() const { return data_; }
  uint64_t capacity() const { return capacity_; }
  // Everything it holds between candidates, its inflater's scratch included,
  // and letting all of it go.
  uint64_t heldBytes() const {
    return (data_ ? capacity_ + kImageBufferSpare : 0) + inflater_.scratchBytes();
  }
  void releaseAll() {
    release();
    inflater_.releaseScratch();
  }
  // The inflater for members read into this buffer: the buffer's own, or
  // the one lent by the thread now reading into it. A thread that reads
  // into several buffers in turn lends them its own, so that the inflater's
  // scratch memory is held once per thread rather than once per buffer.
  ZipInflater& inflater() { return lent_ ? *lent_ : inflater_; }
  void lendInflater(ZipInflater* inflater) { lent_ = inflater; }

 private:
  ZipInflater inflater_;
  ZipInflater* lent_ = nullptr;
  unsigned char* data_ = nullptr;
  uint64_t capacity_ = 0;
};
