#include "db/dat_file.h"

#include <algorithm>

#include "common/bytes.h"
#include "platform/platform.h"

#include "common/banned.h"

namespace {

// The file's own name, for messages: the user knows which of several --dat
// files is meant without the folders in front of it.
std::string baseName(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string readFailure(int code) {
  switch (code) {
    case kErrTooLarge:
      return "larger than 256 MiB";
    case kErrNotRegular:
      return "not a regular file";
    case kErrNotFound:
      return "no such file";
    case kErrAccess:
      return "permission denied";
    default: {
      const std::string words = lastPlatformError();
      return words.empty() ? "read error" : words;
    }
  }
}

}  // namespace

bool readDatCrc(std::string_view text, uint32_t& crc) {
  if (text.empty() || text.size() > 8) return false;
  uint32_t value = 0;
  for (char ch : text) {
    const int digit = hexDigitValue(ch);
    if (digit < 0) return false;
    value = (value << 4) | static_cast<uint32_t>(digit);
  }
  crc = value;
  return true;
}

bool readDatSize(std::string_view text, uint64_t& size) {
  if (text.empty() || text.size() > 20) return false;
  uint64_t value = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(ch - '0');
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
  }
  size = value;
  return true;
}

DatFormat detectDatFormat(std::string_view bytes) {
  if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF") return DatFormat::kLogiqx;
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  for (char ch : bytes) {
    if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') continue;
    return ch == '<' ? DatFormat::kLogiqx : DatFormat::kClrmamepro;
  }
  return DatFormat::kClrmamepro;
}

namespace {

// About as many roms as the file writes: every rom's element or block is
// named "rom", which few other words of a catalogue contain. Room made for
// them at once spares the list its regrowth (each a copy of every rom so
// far). The guess never exceeds what the file's bytes could hold as roms,
// nor the largest catalogues there are: beyond that the list grows as read.
size_t estimatedRomCount(std::string_view bytes) {
  size_t count = 0;
  for (size_t at = bytes.find("rom"); at != std::string_view::npos; at = bytes.find("rom", at + 3)) ++count;
  constexpr size_t kShortestRom = 16;  // "rom ( crc 0 )" and its line
  constexpr size_t kMostReserved = 1u << 18;
  return std::min({count, bytes.size() / kShortestRom, kMostReserved});
}

}  // namespace

bool parseDat(std::string_view bytes, DatContents& contents, DatError& error) {
  contents.roms.reserve(estimatedRomCount(bytes));
  if (detectDatFormat(bytes) == DatFormat::kLogiqx) return parseLogiqx(bytes, contents, error);
  return parseClrmamepro(bytes, contents, error);
}

bool loadDatFile(const std::string& path, DatContents& contents, std::string& message) {
  const std::string prefix = "Cannot read DAT " + baseName(path);
  std::string bytes;
  const int code = readWholeFile(path, kDatFileLimit, bytes);
  if (code != kPlatformOk) {
    message = prefix + ": " + readFailure(code);
    return false;
  }
  DatError error;
  if (!parseDat(bytes, contents, error)) {
    message = prefix + " line " + std::to_string(error.line) + ": " + error.message;
    return false;
  }
  bool any = false;
  for (const DatRom& rom : contents.roms) any = any || rom.hasCrc;
  if (!any) {
    message = prefix + ": no entry with a CRC-32";
    return false;
  }
  return true;
}
