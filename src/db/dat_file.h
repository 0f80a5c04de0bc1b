// Reading a user's catalogue file (a DAT) into plain values.
//
// Two formats are read, told apart by their first bytes and never by the
// file's name: Logiqx XML (<datafile>, <game name>, <rom name size crc md5
// sha1 status>) and clrmamepro text (game ( name "..." rom ( name "..."
// size N crc X ... ) )). A DAT is outside input: the readers check every
// byte, bound the nesting, and report the first fault with its line; the
// names they return are still raw and go through dat_names.h before any of
// them reaches a path.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One rom of one game, as the file writes it.
struct DatRom {
  std::string game;  // the game's (or machine's) name
  std::string name;  // the rom's name, extension included
  uint64_t size = 0;
  bool hasSize = false;
  uint32_t crc = 0;
  bool hasCrc = false;  // a "nodump" rom has none and can identify nothing
  std::string md5;
  std::string sha1;
  std::string status;
  int line = 0;  // where the rom is written, for messages about it
};

struct DatContents {
  std::string name;  // the header's name; empty when the file gives none
  std::vector<DatRom> roms;
};

// The first fault found: its line (1 = the first) and what is wrong.
struct DatError {
  int line = 0;
  std::string message;
};

// Larger files are refused unread: the largest public catalogues of any
// system are a few tens of MiB.
constexpr uint64_t kDatFileLimit = 256u << 20;

// Blocks (clrmamepro) or elements (XML) nested deeper than this are refused;
// real catalogues nest three or four levels.
constexpr int kDatNestingLimit = 16;

enum class DatFormat { kClrmamepro, kLogiqx };

// XML when the first character after an optional byte order mark and blanks
// is '<' (or the file is UTF-16); clrmamepro text otherwise.
[[nodiscard]] DatFormat detectDatFormat(std::string_view bytes);

// Each returns true and fills contents, or returns false and fills error
// (contents then holds what was read before the fault and must not be used).
[[nodiscard]] bool parseClrmamepro(std::string_view bytes, DatContents& contents, DatError& error);
[[nodiscard]] bool parseLogiqx(std::string_view bytes, DatContents& contents, DatError& error);
[[nodiscard]] bool parseDat(std::string_view bytes, DatContents& contents, DatError& error);

// Whether this build reads Logiqx XML (it needs expat), and the words
// --version uses to say which formats it reads.
[[nodiscard]] bool logiqxSupported();
[[nodiscard]] std::string datFormatsText();

// Reads and parses the DAT at path through the platform seam. On failure
// message holds the whole line for the user ("Cannot read DAT x.dat line 12:
// ..."), without a line end. A file over kDatFileLimit, one that is not a
// regular file (a FIFO, a folder), an unreadable one and one with no rom
// carrying a CRC are all refused this way.
[[nodiscard]] bool loadDatFile(const std::string& path, DatContents& contents, std::string& message);

// For the readers: a CRC-32 written as 1 to 8 hexadecimal digits of either
// case, and a size as decimal digits that fit 64 bits; false for anything
// else.
[[nodiscard]] bool readDatCrc(std::string_view text, uint32_t& crc);
[[nodiscard]] bool readDatSize(std::string_view text, uint64_t& size);
