// Chooses the member that stands for an archive held in memory, as a run
// does for a .zip file the walk found: the survey, the refusals, the lookup
// of directory CRCs and the extraction into the image buffer. The first byte
// picks the mode; the rest is the archive. Selection only notes what it has
// to say, so nothing is printed or opened on disk.
#include <cstddef>
#include <cstdint>

#include "config/category_config.h"
#include "db/rom_database.h"
#include "scan/archive_member.h"
#include "scan/identify.h"
#include "support/run_modes.h"
#include "common/banned.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const RunOptions options = fuzzedModes(data[0]);
  const CategoryConfig config;
  static const Catalogue catalogue = builtInCatalogue();
  // A buffer of its own, sized by the member it receives: a write past the
  // member's length leaves the image and is caught.
  ImageBuffer buffer;
  const ScanContext context{options, config.extensionList, catalogue};
  Notices notices;
  const MemberChoice choice =
      selectArchiveMemberInMemory(data + 1, size - 1, "fuzz.zip", context, buffer, notices);
  // A loaded member is in the buffer whole, and only members inside the size
  // window are ever loaded; only known CRCs are counted as owned.
  if (choice.memberLoaded &&
      (choice.size > kMaxImageSize || choice.size > buffer.capacity() || !buffer.data()))
    __builtin_trap();
  for (int index : choice.ownedEntries)
    if (index < 0 || index >= catalogue.entryCount()) __builtin_trap();
  return 0;
}
