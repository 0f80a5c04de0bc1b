// Opens the input as a ZIP archive held in memory, walks its directory and
// extracts every member of a bounded size into a buffer of exactly that
// size, so any write past the stated size lands outside the allocation. The
// reader only notes its errors, so nothing is printed or written.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "zip/zip_extract.h"
#include "zip/zip_reader.h"

namespace {

constexpr uint32_t kLargestMember = 1 << 20;
constexpr int kMostEntries = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZipNotices notices;
  ZipArchiveHandle archive(openZipArchiveFromMemory(data, size, "fuzz.zip", notices));
  int entries = 0;
  while (archive && entries++ < kMostEntries) {
    const ZipEntry* entry = nextZipEntry(archive.get());
    if (!entry) break;
    if (entry->uncompressedSize > kLargestMember) continue;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[entry->uncompressedSize]);
    (void)readZipEntry(archive.get(), entry, buffer.get());
  }
  archive.reset();
  // Every note names an error or a diagnostic line; none may be empty.
  for (const ZipNotice& notice : notices)
    if (notice.logText.empty() || (!notice.diagnostic && !notice.consoleText)) __builtin_trap();
  return 0;
}
