// Reading the header of a 7z archive without libarchive: the member list
// with each member's stored size and CRC-32. libarchive's API does not give
// a member's stored CRC, so without this a listing would have to decompress
// every member to learn it; here it costs the header alone.
//
// Calling sequence:
//   SevenZipHeader header;
//   std::string reason;
//   if (!readSevenZipHeader(source, header, reason)) ... reason
//   for (const SevenZipMember& member : header.members) ...
//
// The source is read where the header says and left wherever the last read
// stopped; the caller seeks it back before handing it on.
//
// Every count and size in the header is measured against the bytes left
// before it is used, memory is capped (kSevenZipHeaderCap for the header as
// stored and again as decoded), and anything doubtful ends the read with a
// short reason instead of a guess: a caller with another way to read the
// archive falls back to it.
//
// A header stored compressed (what 7-Zip writes by default) is decoded with
// liblzma; a build without it (the Windows cross-build) reads plain headers
// only and says the compressed ones are unsupported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "zip/zip_source.h"

// The largest header read, as stored and as decoded.
constexpr uint64_t kSevenZipHeaderCap = uint64_t{4} << 20;

struct SevenZipMember {
  std::string name;     // UTF-8, as stored; only ever compared, never used as a path
  uint64_t size = 0;    // unpacked
  bool isFile = false;  // a file (with data or empty), not a folder
  bool hasCrc = false;  // the archive states its CRC (an empty file has none)
  uint32_t crc = 0;     // that CRC
};

struct SevenZipHeader {
  std::vector<SevenZipMember> members;  // in stored order
  // Every folder of data is packed with methods libarchive decodes, none
  // encrypted, in coder chains it handles: what is listed from this header
  // is what reading the archive would give.
  bool methodsReadable = true;
};

// False, with a short reason, when the header cannot be read or is doubtful.
[[nodiscard]] bool readSevenZipHeader(const ZipSource& source, SevenZipHeader& header, std::string& reason);

// Whether this build decodes compressed headers.
[[nodiscard]] bool sevenZipHeaderDecodes();
