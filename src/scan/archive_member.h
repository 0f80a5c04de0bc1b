// Chooses the one member of a ZIP archive that stands for it, refusing
// archives with several images or an emulator program. Returns the size to
// hand on to identification and sets gArchive.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint64_t kNoMemberSentinel = 100000000;

[[nodiscard]] uint64_t selectArchiveMember(const char* path, uint64_t size);

// As selectArchiveMember over an archive held in memory, which the caller
// keeps alive for the call; path only names it in messages. Nothing is read
// from the disk, so the fuzz target can drive the choice with any bytes.
[[nodiscard]] uint64_t selectArchiveMemberInMemory(const unsigned char* data, size_t size,
                                                   const char* path);
