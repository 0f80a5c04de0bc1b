// Identifies the input as an image a run found, without a file: it stands
// in the image buffer as an extracted archive member does, so the size
// window, the signatures, the drop of a copier header, the CRC, the table
// lookup and the scan listing line (written to memory) all see it. The
// buffer's capacity is the image's length, and the signature test also runs
// on the input itself, whose allocation is exactly its length, so a test
// that reads past a short image reads outside either.
//
// Input: one byte of options, four bytes of CRC key (used when the options
// ask for one), then the image.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "context/run_context.h"
#include "db/rom_database.h"
#include "reports/scan_listing.h"
#include "scan/identify.h"
#include "support/quiet_console.h"
#include "common/banned.h"

namespace {

constexpr size_t kOptionBytes = 5;
char gListingBytes[4096];

uint32_t readKey(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Catalogue catalogue = builtInCatalogue();
  if (size < kOptionBytes) return 0;
  const uint8_t options = data[0];
  const uint8_t* image = data + kOptionBytes;
  const size_t length = size - kOptionBytes;
  (void)isGameBoyImage(image, length);

  // A buffer of its own holding exactly the image: a read past its length
  // leaves the buffer's capacity and is caught.
  ImageBuffer buffer;
  if (!buffer.ensure(length)) return 0;
  if (length > 0) std::memcpy(buffer.data(), image, length);
  RunOptions runOptions;
  runOptions.scanMode = true;
  runOptions.scanNewOnly = (options & 1) != 0;
  runOptions.deepMode = (options & 2) != 0;
  CategoryConfig config;
  config.crcKey = (options & 4) != 0 ? readKey(data + 1) : 0;
  catalogue.setLookupKey(config.crcKey);
  MemberChoice choice;
  choice.fromArchive = true;
  choice.memberLoaded = true;
  choice.size = length;
  // A directory CRC the table knows, as when the member was chosen by it.
  if ((options & 8) != 0 && catalogue.entryCount() > 0) {
    choice.archiveCrc = catalogue.entryCrc(
        static_cast<int>(readKey(data + 1) % static_cast<uint32_t>(catalogue.entryCount())));
  }

  const ScanContext context{runOptions, config.extensionList, catalogue};
  Identification result;
  identifyImage("fuzz.gb", length, choice, context, buffer, result);
  if (result.identified && result.image && result.length > length) __builtin_trap();
  if (result.identified) {
    // The listing line as the run would write it, into memory.
    FILE* listing = fmemopen(gListingBytes, sizeof gListingBytes, "w");
    if (!listing) return 0;
    RunState state;
    QuietConsole console;
    state.console = &console;
    state.scanFile.file = listing;
    const RunContext run{runOptions, config, state, catalogue};
    writeScanLine(run, result.tableIndex, result.crc, "fuzz.gb", result.image, result.length);
    std::fclose(listing);
  }
  std::fflush(stdout);
  return 0;
}
