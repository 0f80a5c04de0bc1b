// Reads the header of a 7z archive held in memory: the signature header,
// the next header (plain or LZMA/LZMA2-encoded) and the member list.
//
// Input: the archive's bytes, read through a memory source of exactly their
// size. Nothing is printed or opened on disk.
#include <cstddef>
#include <cstdint>
#include <string>

#include "zip/sevenzip_header.h"
#include "zip/zip_source.h"
#include "common/banned.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ZipSource source;
  if (!openMemorySource(data, size, source)) return 0;
  SevenZipHeader header;
  std::string reason;
  const bool read = readSevenZipHeader(source, header, reason);
  // A read says why it failed, and a failed read lists nothing.
  if (read != reason.empty() || (!read && !header.members.empty())) __builtin_trap();
  // The same bytes read again give the same members: nothing of the first
  // read is left behind in the source.
  SevenZipHeader again;
  std::string reasonAgain;
  if (readSevenZipHeader(source, again, reasonAgain) != read || again.members.size() != header.members.size())
    __builtin_trap();
  for (size_t i = 0; i < header.members.size(); ++i) {
    const SevenZipMember& a = header.members[i];
    const SevenZipMember& b = again.members[i];
    if (a.name != b.name || a.size != b.size || a.crc != b.crc || a.hasCrc != b.hasCrc ||
        a.isFile != b.isFile)
      __builtin_trap();
    // Folders hold no data.
    if (!a.isFile && (a.size != 0 || a.hasCrc)) __builtin_trap();
  }
  closeZipSource(source);
  return 0;
}
