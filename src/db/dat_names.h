// Names from a user's catalogue, made safe to become file names.
//
// A DAT is outside input, so its names keep the rules the built-in table
// keeps (data/README.md): printable ASCII only (accented Latin letters lose
// their accents, other scripts are left out), control characters become
// blanks, none of / \ : * ? " < > | { } (each becomes '-'), so no name holds
// a path separator or can be "." or ".."; no doubled blanks, no leading '.',
// '-' or blank, no trailing '.' or blank; no Windows device name before the
// first '.'; at most kDatNameLimit characters; and no two names equal
// ignoring letter case. force63 and the separator options then apply to
// them as to any table name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/dat_file.h"

// Long enough for any catalogue's names, short enough that a name with its
// extension, a category folder's and the temporary names made beside it
// stay within the 255 bytes a file name may have.
constexpr size_t kDatNameLimit = 160;

enum class NameFix { kKept, kChanged, kLeftOut };

// Makes one name safe. kLeftOut (safe is then empty) when nothing usable
// remains or the name is in another script; why says what happened.
[[nodiscard]] NameFix makeSafeName(std::string_view raw, std::string& safe, std::string& why);

// The canonical name of a rom: its name without the extension, or the
// game's name when the rom has none.
[[nodiscard]] std::string canonicalDatName(const DatRom& rom);

// One entry of a catalogue made from DAT files.
struct DatEntry {
  uint32_t crc = 0;
  uint64_t size = 0;
  bool hasSize = false;
  std::string name;  // safe and unique ignoring case
};

// A DAT file as read, with the name it is known by in messages.
struct LoadedDat {
  std::string fileName;
  DatContents contents;
};

// The entries of all the files together, in file order: roms without a CRC
// are skipped, the first rom of a CRC wins, every name is made safe and
// unique ignoring case (a later name that would equal an earlier one gets
// " [aN]" with the lowest N that parts them). notes gets one line per name
// changed or left out ("DAT x.dat line 12: ..."), without line ends, with
// every byte outside printable ASCII written as \xNN.
void nameDatEntries(const std::vector<LoadedDat>& files, std::vector<DatEntry>& entries,
                    std::vector<std::string>& notes);
