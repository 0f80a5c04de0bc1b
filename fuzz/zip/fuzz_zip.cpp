// Opens the input as a ZIP archive held in memory, walks its directory and
// extracts every member of a bounded size into a buffer of exactly that
// size, so any write past the stated size lands outside the allocation.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "cli/run_state.h"
#include "zip/zip_extract.h"
#include "zip/zip_reader.h"

namespace {

constexpr uint32_t kLargestMember = 1 << 20;
constexpr int kMostEntries = 256;

// The error log lives in memory: with a log already open, nothing is ever
// opened on disk, and zlib's diagnostics are written too.
char gLogBytes[8192];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* log = fmemopen(gLogBytes, sizeof gLogBytes, "w");
  if (!log) return 0;
  gRunState.zipLog.file = log;
  ZipArchiveHandle archive(openZipArchiveFromMemory(data, size, "fuzz.zip"));
  int entries = 0;
  while (archive && entries++ < kMostEntries) {
    const ZipEntry* entry = nextZipEntry(archive.get());
    if (!entry) break;
    if (entry->uncompressedSize > kLargestMember) continue;
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[entry->uncompressedSize]);
    (void)readZipEntry(archive.get(), entry, buffer.get());
  }
  archive.reset();
  gRunState.zipLog.file = nullptr;
  std::fclose(log);
  return 0;
}
