// Archives beyond ZIP for the tests: 7z archives made by the 7z program, and
// RAR archives (the 1.5 to 4.x format) written here byte by byte with their
// members stored, not compressed: no RAR creator is packaged here, and the
// stored form is all the tests need to drive libarchive's RAR reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

struct RarMember {
  RarMember(std::string memberName, Bytes memberData)
      : name(std::move(memberName)), data(std::move(memberData)) {}

  std::string name;
  Bytes data;
  bool encrypted = false;              // the header says the data is encrypted
  std::optional<uint32_t> crc;         // written instead of the data's own
  std::optional<uint32_t> statedSize;  // the unpacked size written instead of the data's length
};

// Marker, archive header, one file header and its data per member, end block.
Bytes storedRar(const std::vector<RarMember>& members);

// Whether the 7z program can be run (it cannot under Wine).
bool haveSevenZipProgram();

// Runs 7z to make `archive` of the files (written first, removed after)
// with the given switches ("-m0=LZMA2 -ms=on"); false when 7z failed.
bool sevenZip(const std::string& archive, const std::string& switches,
              const std::vector<std::pair<std::string, Bytes>>& files);
