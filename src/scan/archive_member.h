// Chooses the one member of a ZIP archive that stands for it, refusing
// archives with several images or an emulator program. Returns the size to
// hand on to identification and sets gArchive.
#pragma once

#include <cstdint>

constexpr uint64_t kNoMemberSentinel = 100000000;

[[nodiscard]] uint64_t selectArchiveMember(const char* path, uint64_t size);
