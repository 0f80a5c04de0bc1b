// A shortage of memory, noted where an allocation fails and asked about at
// the boundary of the work it spoils (one candidate). Kept per thread: each
// identifying thread answers for its own candidate. A failed allocation that
// is quietly worked around (a smaller buffer, a slower path) is not noted;
// only one that changes what the work reports is.
#pragma once

namespace memory_shortage_detail {
inline thread_local bool tNoted = false;
}

inline void noteMemoryShortage() { memory_shortage_detail::tNoted = true; }

// Whether a shortage was noted on this thread since the last call.
[[nodiscard]] inline bool takeMemoryShortage() {
  const bool noted = memory_shortage_detail::tNoted;
  memory_shortage_detail::tNoted = false;
  return noted;
}
