// Chooses the member that stands for a 7z or RAR archive held in memory,
// through libarchive: the walk over its headers, the refusals, the bounded
// read of the chosen member and its CRC. The first byte picks the mode and
// the kind; the rest is the archive, copied into a buffer of exactly its
// size so that any read past its end is caught. Nothing is printed or
// opened on disk.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "config/category_config.h"
#include "db/rom_database.h"
#include "run/run_options.h"
#include "scan/archive_member.h"
#include "scan/identify.h"
#include "common/banned.h"

namespace {

constexpr uint8_t kRar = 32;
constexpr uint8_t kVerify = 64;

void setMode(uint8_t mode) {
  resetRunOptions();
  gOptions.renameMode = (mode & 1) != 0;
  gOptions.listMode = (mode & 2) != 0;
  gOptions.scanMode = (mode & 4) != 0;
  gOptions.fixedFolderMove = (mode & 8) != 0;
  gOptions.quiet = (mode & 16) != 0;
  gOptions.verify = (mode & kVerify) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  setMode(data[0]);
  const size_t length = size - 1;
  std::unique_ptr<unsigned char[]> archive(new unsigned char[length ? length : 1]);
  if (length) std::memcpy(archive.get(), data + 1, length);
  static ImageBuffer buffer;  // reused, as a run reuses its buffer
  const ScanContext context{gOptions, gConfig.extensionList};
  Notices notices;
  const char* name = (data[0] & kRar) ? "fuzz.rar" : "fuzz.7z";
  const MemberChoice choice =
      selectArchiveMemberInMemory(archive.get(), length, name, context, buffer, notices);
  // A loaded member is in the buffer whole, and only members inside the size
  // window are ever loaded; only known CRCs are counted as owned.
  if (choice.memberLoaded &&
      (choice.size > kMaxImageSize || choice.size > buffer.capacity() || !buffer.data()))
    __builtin_trap();
  if (choice.memberLoaded && choice.loadedCrcChecked) {
    Identification result;
    identifyImage(name, choice.size, choice, context, buffer, result);
  }
  for (uint32_t crc : choice.ownedCrcs)
    if (gDb.lookupCrc(crc) < 0) __builtin_trap();
  return 0;
}
