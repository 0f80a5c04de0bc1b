// Identification of one candidate: size window, whole-file read, joining of
// split images, 512-byte header drop, the Game Boy signature test, CRC-32,
// and the hand-off to the renamer or the scan listing.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint64_t kMinImageSize = 4096;
constexpr uint64_t kMaxImageSize = 8390144;

void identifyImage(const char* path, uint64_t size);
[[nodiscard]] bool isGameBoyImage(const unsigned char* bytes, size_t length);
// Appends further parts behind the first `length` bytes of the image buffer
// and returns the new length.
[[nodiscard]] size_t joinMultipart(const char* path, size_t length);
// Length of the regular file that path names; 0 for a folder or nothing.
[[nodiscard]] uint64_t fileSize(const char* path);
