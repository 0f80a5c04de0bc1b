// A ZipSource over bytes in memory that records every read and can be told
// to fail: the end seek, the length, a seek to one offset, or reads starting
// at one offset. Lets tests reach the failures a real disk rarely shows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "zip/zip_source.h"

struct FaultSource {
  Bytes data;
  uint64_t position = 0;
  bool failSeekEnd = false;
  std::optional<int64_t> tellResult;
  std::optional<uint64_t> failSeekTo;
  std::optional<uint64_t> failReadAt;
  std::vector<std::pair<uint64_t, size_t>> reads;  // (offset, length asked)
  bool closed = false;

  static size_t read(void* h, void* buffer, size_t length) {
    auto* s = static_cast<FaultSource*>(h);
    s->reads.emplace_back(s->position, length);
    if (s->failReadAt && *s->failReadAt == s->position) return 0;
    if (s->position >= s->data.size()) return 0;
    size_t count = std::min<uint64_t>(length, s->data.size() - s->position);
    std::memcpy(buffer, s->data.data() + s->position, count);
    s->position += count;
    return count;
  }
  static bool seek(void* h, uint64_t offset) {
    auto* s = static_cast<FaultSource*>(h);
    if (s->failSeekTo && *s->failSeekTo == offset) return false;
    s->position = offset;
    return true;
  }
  static bool seekEnd(void* h) {
    auto* s = static_cast<FaultSource*>(h);
    if (s->failSeekEnd) return false;
    s->position = s->data.size();
    return true;
  }
  static int64_t tell(void* h) {
    auto* s = static_cast<FaultSource*>(h);
    return s->tellResult ? *s->tellResult : static_cast<int64_t>(s->position);
  }
  static void close(void* h) { static_cast<FaultSource*>(h)->closed = true; }

  // The source record; this object must outlive the archive that uses it.
  ZipSource source() {
    ZipSource z;
    z.handle = this;
    z.read = read;
    z.seek = seek;
    z.seekEnd = seekEnd;
    z.tell = tell;
    z.close = close;
    return z;
  }
};
