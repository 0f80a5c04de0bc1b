// Chooses the member that stands for a 7z or RAR archive held in memory,
// through libarchive: the walk over its headers, the refusals, the bounded
// read of the chosen member and its CRC.
//
// Input: one mode byte (bits 0-4 as support/run_modes.h: rename, list, scan,
// fixed-folder move, quiet; bit 5: the archive is a .rar, else a .7z; bit 6:
// --verify), then the archive, which libarchive reads from libFuzzer's own
// buffer of exactly its size. Nothing is printed or opened on disk.
#include <zlib.h>

#include <cstddef>
#include <cstdint>

#include "config/category_config.h"
#include "db/rom_database.h"
#include "scan/archive_member.h"
#include "scan/identify.h"
#include "support/run_modes.h"
#include "common/banned.h"

namespace {

constexpr uint8_t kRar = 32;
constexpr uint8_t kVerify = 64;

}  // namespace

// libarchive sizes some allocations from header fields before it reads
// what they describe (terabytes, from a few bytes of input). A program run
// gets such a block as untouched address space, or nothing at all, and
// libarchive reports the archive as damaged; under the sanitizer a request
// beyond 1 GiB is answered with nothing, as a process with a memory limit
// would be, rather than stopping the fuzzer as out of memory.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=1024";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  RunOptions options = fuzzedModes(data[0]);
  options.verify = (data[0] & kVerify) != 0;
  const CategoryConfig config;
  static const Catalogue catalogue = builtInCatalogue();
  // A buffer of its own, sized by the member it receives: a write past the
  // member's length leaves the image and is caught.
  ImageBuffer buffer;
  const ScanContext context{options, config.extensionList, catalogue};
  Notices notices;
  const char* name = (data[0] & kRar) ? "fuzz.rar" : "fuzz.7z";
  const MemberChoice choice = selectArchiveMemberInMemory(data + 1, size - 1, name, context, buffer, notices);
  // A loaded member is in the buffer whole, only members inside the size
  // window are ever loaded, its CRC is zlib's over the same bytes, and only
  // known CRCs are counted as owned.
  if (choice.memberLoaded) {
    if (choice.size > kMaxImageSize || choice.size > buffer.capacity() || !buffer.data()) __builtin_trap();
    if (choice.loadedCrcChecked &&
        crc32_z(0, buffer.data(), static_cast<size_t>(choice.size)) != choice.loadedCrc)
      __builtin_trap();
  }
  for (int index : choice.ownedEntries)
    if (index < 0 || index >= catalogue.entryCount()) __builtin_trap();
  return 0;
}
