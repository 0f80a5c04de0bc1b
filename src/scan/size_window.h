// The sizes an image can have: anything outside the window is not read as
// one, whether it is a plain file or an archive member.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint64_t kMinImageSize = 4096;
constexpr uint64_t kMaxImageSize = 8390144;
// Every byte the signature test and the listing look at lies in the first
// 32 KiB of an image (the furthest signature ends at 0x7623).
constexpr size_t kImageHeadKept = 32768;
// The image's head as a result keeps it, behind a copier header at most.
constexpr size_t kCopierHeaderLength = 512;
constexpr size_t kImageHeadRoom = kCopierHeaderLength + kImageHeadKept;
