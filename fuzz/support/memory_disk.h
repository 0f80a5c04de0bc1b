// A side of the platform seam held in memory, for fuzz targets that drive
// whole files through the program (reading images, writing reports, moving
// files) at a rate the real disk could not give: a target links it in place
// of vq_platform (see fuzz/README.md). One flat folder, the current one,
// named kMemoryDiskRoot; folders made inside it exist as names only.
//
// Files written through the seam's streams (appends, exclusive creates,
// replacements) land here as they are flushed; moves never replace, as on
// the real side, and each one asked for is logged. Not thread-safe: the targets that use
// it identify on their own thread.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

inline constexpr const char* kMemoryDiskRoot = "/mem";

// Forgets every file, folder and logged move.
void memoryDiskClear();

// Creates or replaces a file (a relative name or one under kMemoryDiskRoot).
void memoryDiskPut(const std::string& path, const unsigned char* data, size_t size);

// The file's contents, or null when there is none.
[[nodiscard]] const std::string* memoryDiskFile(const std::string& path);

// Every move asked for, made or refused, in order, as (from, to) the way the
// caller named them.
[[nodiscard]] const std::vector<std::pair<std::string, std::string>>& memoryDiskMoves();
