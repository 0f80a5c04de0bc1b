// The buffer one candidate's bytes are read into. Every allocation is the
// recorded capacity plus kImageBufferSpare bytes; a failed allocation leaves
// no buffer and a capacity of 0, so the next image allocates afresh. Whoever
// identifies owns one and reuses it from candidate to candidate, and with it
// the scratch a read passes through (ReaderScratch), so that each
// identifying thread has its own of both.
#pragma once

#include <cstdint>

#include "zip/zip_extract.h"

constexpr uint64_t kImageBufferSpare = 65536;

// What a read needs only while it runs: the inflater that ZIP members are
// extracted with, and the piece a plain file streams through on its way to
// the hash. A thread that reads into several buffers in turn lends them its
// own, so that this memory is held once per thread rather than once per
// buffer, and the piece, reused file after file, stays in the processor's
// cache.
class ReaderScratch {
 public:
  static constexpr size_t kPieceSize = 256 * 1024;

  ZipInflater& inflater() { return inflater_; }
  // The piece, allocated on first use; null when memory runs out.
  unsigned char* piece();
  uint64_t heldBytes() const { return inflater_.scratchBytes() + (piece_ ? kPieceSize : 0); }
  void release() {
    inflater_.releaseScratch();
    piece_.reset();
  }

 private:
  ZipInflater inflater_;
  OwnedBytes piece_;
};

// Asked before a buffer grows: whoever keeps a budget for the memory says
// whether `bytes` more may be taken now. A refusal fails the allocation, as
// a shortage of memory would.
class GrowthGate {
 public:
  virtual bool mayGrow(uint64_t bytes) = 0;

 protected:
  ~GrowthGate() = default;
};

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
  // Everything it holds between candidates, its own scratch included, and
  // letting all of it go.
  uint64_t heldBytes() const { return (data_ ? capacity_ + kImageBufferSpare : 0) + scratch_.heldBytes(); }
  void releaseAll() {
    release();
    scratch_.release();
  }
  // The scratch for reads into this buffer: the buffer's own, or the one
  // lent by the thread now reading into it.
  ReaderScratch& scratch() { return lent_ ? *lent_ : scratch_; }
  ZipInflater& inflater() { return scratch().inflater(); }
  void lendScratch(ReaderScratch* scratch) { lent_ = scratch; }
  // Null: the buffer grows as far as memory allows.
  void setGrowthGate(GrowthGate* gate) { gate_ = gate; }

 private:
  // Whether the gate lets the buffer hold `capacity` bytes (and the spare);
  // a refusal is noted as a shortage of memory.
  bool mayHold(uint64_t capacity);

  ReaderScratch scratch_;
  ReaderScratch* lent_ = nullptr;
  GrowthGate* gate_ = nullptr;
  unsigned char* data_ = nullptr;
  uint64_t capacity_ = 0;
};
