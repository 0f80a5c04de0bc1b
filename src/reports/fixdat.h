// The fixdat: a Logiqx XML datafile of the entries a collection still
// misses, which other ROM managers (and --dat) load to look for them. The
// elements and attributes come in the order of the Logiqx DTD
// (header: name, description, version, date, author, comment; game:
// description, rom; rom: name, size, crc, sha1, md5), so a validating reader
// accepts it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FixdatEntry {
  std::string name;     // the catalogue's name of the game
  std::string romName;  // the file name inside it, extension included
  bool sizeKnown = false;
  uint64_t size = 0;
  uint32_t crc = 0;
  std::string sha1;  // lower-case hex, or empty
  std::string md5;
};

struct FixdatHeader {
  std::string catalogueName;  // what the entries are missing from
  std::string date;           // YYYY-MM-DD
  std::string author;
};

// The whole file. A size the catalogue does not give is left out of its rom
// element rather than guessed.
[[nodiscard]] std::string formatFixdat(const FixdatHeader& header, const std::vector<FixdatEntry>& entries);
