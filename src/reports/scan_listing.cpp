/*
 * Builds one listing line from an image's path, length, checksum and colour flag, and appends it
 * to a log that stays open in the run state between calls.
 */
#include "reports/scan_listing.h"

#include <cstdio>
#include <string>

#include "run/report_file.h"
#include "common/banned.h"

namespace {

constexpr size_t kColourByte = 0x143;
constexpr unsigned char kColourBit = 0x80;
constexpr const char* kColourTag = " [C]";

// The length must be at least 0x144 for the byte to be inside the image; a null image counts as
// not colour.
bool hasColourBit(const unsigned char* image, size_t length) {
  return image && length > kColourByte && (image[kColourByte] & kColourBit) != 0;
}

}  // namespace

void writeScanLine(const RunContext& context, int index, uint32_t crc, const char* path,
                   const unsigned char* image, size_t length) {
  if (!path) return;
  const RunOptions& options = context.options;
  const uint32_t key = context.config.crcKey;
  bool known = index >= 0;
  bool detailed = options.scanNewOnly || options.deepMode;
  // Deep mode overrides the new-only filter, so known images are then listed too.
  if (options.scanNewOnly && !options.deepMode && known) return;
  FILE* listing = walkReportFile(context.state, context.state.scanFile, "QorScan");
  if (!listing) return;

  std::string name = reportSafeName(path);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  if (detailed) {
    char suffix[40];
    // Pads to seven digits: 32768 gives " (L-0032768)".
    std::snprintf(suffix, sizeof suffix, " (L-%07ld)", static_cast<long>(length));
    name += suffix;
  }
  if (hasColourBit(image, length) && (detailed || !known) && name.find(kColourTag) == std::string::npos) {
    name += kColourTag;
  }
  // The checksum is written XORed with the key, and a "-" after it instead of a blank marks a
  // nonzero key.
  std::fprintf(listing, "\"%08lx%s%s\",\n", static_cast<unsigned long>(crc ^ key), key != 0 ? "-" : " ",
               name.c_str());
}
