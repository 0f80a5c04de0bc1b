// Member selection as a real run makes it: the input (a mode byte, then the
// archive) is written to a file and selection opens it from the disk,
// through the seam and the ZIP reader's file source, with its reads and
// seeks. The same bytes are also chosen from memory; both roads must make
// the same choice, load the same bytes and say the same things.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "config/category_config.h"
#include "db/rom_database.h"
#include "platform/platform.h"
#include "scan/archive_member.h"
#include "support/run_modes.h"

namespace {

// A name of this process's own, removed again after every input.
const std::string& scratchFile() {
  static const std::string path = [] {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/vq-fuzz-" + std::to_string(getpid()) + ".zip";
  }();
  return path;
}

bool writeScratch(const uint8_t* data, size_t size) {
  (void)removeFile(scratchFile());
  FILE* file = nullptr;
  if (createExclusive(scratchFile(), false, file) != kPlatformOk) return false;
  const bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

bool sameNotices(const Notices& a, const Notices& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].sink != b[i].sink || a[i].text != b[i].text) return false;
  return true;
}

bool sameChoice(const MemberChoice& a, const MemberChoice& b) {
  return a.fromArchive == b.fromArchive && a.archiveCrc == b.archiveCrc && a.memberLoaded == b.memberLoaded &&
         a.size == b.size && a.loadedCrcChecked == b.loadedCrcChecked && a.loadedCrc == b.loadedCrc &&
         a.ownedEntries == b.ownedEntries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const RunOptions options = fuzzedModes(data[0]);
  const CategoryConfig config;
  static const Catalogue catalogue = builtInCatalogue();
  if (!writeScratch(data + 1, size - 1)) std::abort();
  const ScanContext context{options, config.extensionList, catalogue};
  const std::string& path = scratchFile();
  ImageBuffer fromDisk;
  Notices diskNotices;
  const MemberChoice disk = selectArchiveMember(path.c_str(), size - 1, context, fromDisk, diskNotices);
  ImageBuffer fromMemory;
  Notices memoryNotices;
  const MemberChoice memory =
      selectArchiveMemberInMemory(data + 1, size - 1, path.c_str(), context, fromMemory, memoryNotices);
  (void)removeFile(path);
  if (!sameChoice(disk, memory) || !sameNotices(diskNotices, memoryNotices)) __builtin_trap();
  if (disk.memberLoaded && std::memcmp(fromDisk.data(), fromMemory.data(), disk.size) != 0) __builtin_trap();
  return 0;
}
