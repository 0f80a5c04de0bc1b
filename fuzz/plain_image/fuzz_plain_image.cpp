// Identifies the input as a plain image file, or as the first part of a
// split set with further parts beside it, the way a run does: the files
// stand in the memory disk, identification opens and reads them through
// the seam (in pieces, hashing as it goes, joining the parts behind the
// first) and the joined image is written beside them. The CRC must be
// zlib's over the bytes the files hold, and the joined image exactly the
// parts as the joining rules take them.
//
// Input: a byte of flags, a byte whose low two bits count the further parts
// (0-3), three bytes of length for each further part (clamped to what is
// left), then the first file's bytes followed by each further part's.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "config/category_config.h"
#include "db/rom_database.h"
#include "rename/rename.h"
#include "run/run_options.h"
#include "scan/identify.h"
#include "support/memory_disk.h"

namespace {

constexpr size_t kCopierHeader = 512;

enum Flags : uint8_t {
  kNameScheme = 3,  // which names the files get (kSchemes)
  kListMode = 4,    // else scan mode (both join split sets)
  kQuiet = 8,
  kListedLarger = 16,   // the file shrank since it was listed
  kListedSmaller = 32,  // the file grew since it was listed
  kRenameOnly = 64,     // neither list nor scan: split sets are not joined
};

// The first name of each scheme and how the later parts' names count up.
struct Scheme {
  const char* first;
  size_t countAt;  // from the end of the name
};
constexpr Scheme kSchemes[] = {{"game.gb", 0}, {"game.1", 1}, {"sf01a.078", 5}, {"Game.078", 0}};

uint32_t zlibCrc(const unsigned char* data, size_t length) {
  uLong crc = crc32(0L, Z_NULL, 0);
  while (length > 0) {
    const uInt piece = length > (1u << 30) ? (1u << 30) : static_cast<uInt>(length);
    crc = crc32(crc, data, piece);
    data += piece;
    length -= piece;
  }
  return static_cast<uint32_t>(crc);
}

// The joined image as the rules describe it: each further part whole, or
// from behind a copier header when its length is 512 past a whole KiB; a
// part of 512 bytes or less adds nothing; the join stops at the first part
// that would take it past the size window.
std::vector<unsigned char> expectedJoin(const unsigned char* first, size_t firstLength,
                                        const std::vector<std::string>& parts) {
  std::vector<unsigned char> joined(first, first + firstLength);
  for (const std::string& part : parts) {
    if (part.size() <= kCopierHeader) continue;
    const size_t rest = part.size() % 1024;
    const size_t wanted = part.size() - rest;
    const size_t skip = rest == kCopierHeader ? kCopierHeader : 0;
    if (wanted > kMaxImageSize - joined.size()) break;
    const auto* bytes = reinterpret_cast<const unsigned char*>(part.data()) + skip;
    const size_t taken = part.size() - skip < wanted ? part.size() - skip : wanted;
    joined.insert(joined.end(), bytes, bytes + taken);
    if (taken < wanted) break;
  }
  return joined;
}

bool inWindow(uint64_t size) { return size >= kMinImageSize && size <= kMaxImageSize; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t flags = data[0];
  const size_t partCount = data[1] & 3u;
  size_t at = 2;
  std::vector<size_t> partLengths;
  for (size_t i = 0; i < partCount && size - at >= 3; ++i, at += 3)
    partLengths.push_back(static_cast<size_t>(data[at]) | (static_cast<size_t>(data[at + 1]) << 8) |
                          (static_cast<size_t>(data[at + 2]) << 16));
  size_t rest = size - at;
  for (size_t& length : partLengths) {
    if (length > rest) length = rest;
    rest -= length;
  }
  const unsigned char* first = data + at;
  const size_t firstLength = rest;

  const Scheme& scheme = kSchemes[flags & kNameScheme];
  std::string name = scheme.first;
  memoryDiskClear();
  memoryDiskPut(name, first, firstLength);
  std::vector<std::string> parts;
  const unsigned char* next = first + firstLength;
  for (size_t length : partLengths) {
    if (scheme.countAt == 0) break;
    name[name.size() - scheme.countAt]++;
    memoryDiskPut(name, next, length);
    parts.emplace_back(reinterpret_cast<const char*>(next), length);
    next += length;
  }

  RunOptions options;
  options.renameMode = (flags & kRenameOnly) != 0;
  options.listMode = !options.renameMode && (flags & kListMode) != 0;
  options.scanMode = !options.renameMode && !options.listMode;
  options.quiet = (flags & kQuiet) != 0;
  const std::string extensions = std::string(kDefaultExtensionList) + ".1.078";
  static const Catalogue catalogue = builtInCatalogue();
  const ScanContext context{options, extensions, catalogue};

  uint64_t listed = firstLength;
  if ((flags & kListedLarger) != 0) listed += 4096;
  if ((flags & kListedSmaller) != 0) listed /= 2;
  const size_t read = listed < firstLength ? static_cast<size_t>(listed) : firstLength;

  ImageBuffer buffer;  // of its own, so the image's end is the allocation's
  const Identification result = identifyCandidate(scheme.first, listed, context, buffer);

  const bool joins = identificationReadsNeighbours(scheme.first, context) && !parts.empty();
  std::vector<unsigned char> expected =
      joins ? expectedJoin(first, read, parts) : std::vector<unsigned char>(first, first + read);
  if (!inWindow(listed) || !inWindow(read)) {
    if (result.identified) __builtin_trap();
    return 0;
  }
  const unsigned char* whole = expected.data();
  const bool plainSigned = isGameBoyImage(whole, expected.size());
  const bool behindHeader = !plainSigned && expected.size() > kCopierHeader &&
                            isGameBoyImage(whole + kCopierHeader, expected.size() - kCopierHeader);
  if (result.identified != (plainSigned || behindHeader)) __builtin_trap();
  if (joins && !result.joinedName.empty()) {
    if (result.joinedLength != expected.size() ||
        std::memcmp(result.joinedBytes, whole, expected.size()) != 0)
      __builtin_trap();
    // The run writes it beside the parts, never over a file already there.
    Renamer::writeJoinedImage(result.joinedName, result.joinedBytes, result.joinedLength);
    const std::string* written = memoryDiskFile(result.joinedName);
    if (!written || written->size() != expected.size() ||
        std::memcmp(written->data(), whole, expected.size()) != 0)
      __builtin_trap();
  }
  if (!result.identified) return 0;
  const size_t skipped = behindHeader ? kCopierHeader : 0;
  if (result.length != expected.size() - skipped || !result.image) __builtin_trap();
  if (result.crc != zlibCrc(whole + skipped, result.length)) __builtin_trap();
  // The head (header, signatures, listing data) is in the buffer whatever the size.
  const size_t head = result.length < kImageHeadKept ? result.length : kImageHeadKept;
  if (std::memcmp(result.image, whole + skipped, head) != 0) __builtin_trap();
  return 0;
}
