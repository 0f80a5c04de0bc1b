/*
 * Writes one table-style line per image to the scan listing; the run options and a database lookup
 * decide whether a known image is left out and how much its name tells.
 */
#include "scan/scan_listing.h"

#include <cstdio>
#include <string>

#include "config/category_config.h"
#include "db/rom_database.h"
#include "run/report_file.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "common/banned.h"

namespace {

constexpr size_t kColourByte = 0x143;
constexpr unsigned char kColourBit = 0x80;
constexpr const char* kColourTag = " [C]";

// Offset 0x143 is 323, so at least 324 bytes must be present; a null image counts as having no
// colour bit, whatever its length.
bool hasColourBit(const unsigned char* image, size_t length) {
  return image && length > kColourByte && (image[kColourByte] & kColourBit) != 0;
}

}  // namespace

void writeScanLine(uint32_t crc, const char* crcText, const char* path, const unsigned char* image,
                   size_t length) {
  if (!crcText || !path) return;
  bool known = gDb.lookupCrcText(crcText, 0) >= 0;
  bool detailed = gOptions.scanNewOnly || gOptions.deepMode;
  // Deep mode overrides the new-only filter, so known images are then listed too.
  if (gOptions.scanNewOnly && !gOptions.deepMode && known) return;
  FILE* listing = walkReportFile(gRunState.scanFile, "QorScan");
  if (!listing) return;

  std::string name = reportSafeName(path);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  if (detailed) {
    char suffix[40];
    // A length of 32768 gives " (L-0032768)".
    std::snprintf(suffix, sizeof suffix, " (L-%07ld)", static_cast<long>(length));
    name += suffix;
  }
  if (hasColourBit(image, length) && (detailed || !known) && name.find(kColourTag) == std::string::npos) {
    name += kColourTag;
  }
  // A dash after the CRC marks it as XORed with a non-zero key.
  std::fprintf(listing, "\"%08lx%s%s\",\n", static_cast<unsigned long>(crc ^ gConfig.crcKey),
               gConfig.crcKey != 0 ? "-" : " ", name.c_str());
}
