// Opens the input as a ZIP archive held in memory, walks its directory and
// extracts every member of a bounded size into a buffer of exactly that
// size, so any write past the stated size lands outside the allocation. The
// reader only notes its errors, so nothing is printed or written.
//
// Every member is read twice, over two openings of the same bytes: once as
// the program reads it (whole with libdeflate where it can) and once by
// zlib's stream alone. The two must agree on the result, on every note and,
// on success, on every byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "zip/zip_extract.h"
#include "zip/zip_reader.h"

namespace {

constexpr uint32_t kLargestMember = 1 << 20;
constexpr int kMostEntries = 256;

bool sameNotices(const ZipNotices& a, const ZipNotices& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].diagnostic != b[i].diagnostic || a[i].logText != b[i].logText ||
        a[i].consoleText != b[i].consoleText)
      return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Kept from input to input, as a run keeps one from archive to archive.
  static ZipInflater inflater;
  ZipInflater streaming(ZipInflater::Mode::kStreamOnly);
  ZipNotices notices;
  ZipNotices streamedNotices;
  ZipArchiveHandle archive(openZipArchiveFromMemory(data, size, "fuzz.zip", notices));
  ZipArchiveHandle streamed(openZipArchiveFromMemory(data, size, "fuzz.zip", streamedNotices));
  int entries = 0;
  while (archive && streamed && entries++ < kMostEntries) {
    const ZipEntry* entry = nextZipEntry(archive.get());
    const ZipEntry* streamedEntry = nextZipEntry(streamed.get());
    if (!entry || !streamedEntry) break;
    if (entry->uncompressedSize > kLargestMember) continue;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[entry->uncompressedSize]);
    std::unique_ptr<unsigned char[]> streamedBuffer(new unsigned char[entry->uncompressedSize]);
    const int result = readZipEntry(archive.get(), entry, buffer.get(), &inflater);
    const int streamedResult = readZipEntry(streamed.get(), streamedEntry, streamedBuffer.get(), &streaming);
    if (result != streamedResult || !sameNotices(notices, streamedNotices)) __builtin_trap();
    if (result == kZipReadOk && std::memcmp(buffer.get(), streamedBuffer.get(), entry->uncompressedSize) != 0)
      __builtin_trap();
  }
  archive.reset();
  streamed.reset();
  // Every note names an error or a diagnostic line; none may be empty.
  for (const ZipNotice& notice : notices)
    if (notice.logText.empty() || (!notice.diagnostic && !notice.consoleText)) __builtin_trap();
  return 0;
}
