/*
 * Builds the catalogue a run identifies against from the user's DAT files. All the files are
 * loaded first, then named together by nameDatEntries, and the named entries become one Catalogue;
 * the database name comes from the same loaded files. Both output arguments are written only after
 * the last check, so a false result leaves them as they were.
 */
#include "front/dat_catalogue.h"

#include <cstdio>

#include "db/dat_file.h"
#include "db/rom_database.h"

#include "common/banned.h"

namespace {

// Cuts at either separator whatever the platform: "dats/gb.dat" and "dats\gb.dat" both give
// "gb.dat".
std::string baseName(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Room for the prefix, the ".db" and the temporary names made beside it.
constexpr size_t kDbNameLimit = 100;

}  // namespace

std::string datCollectionDbName(const std::vector<LoadedDat>& files) {
  std::string joined;
  for (const LoadedDat& file : files) {
    std::string name = file.contents.name;
    // Without a dot, rfind gives npos and the whole file name stays; "gb.v2.dat" gives "gb.v2".
    if (name.empty()) name = file.fileName.substr(0, file.fileName.rfind('.'));
    if (!joined.empty()) joined += " + ";
    joined += name;
  }
  std::string safe;
  std::string why;
  if (makeSafeName(joined, safe, why) == NameFix::kLeftOut) safe = "DAT";
  if (safe.size() > kDbNameLimit) safe.resize(kDbNameLimit);
  return std::string(kProgramName) + "-" + safe + ".db";
}

bool useDatCatalogue(const std::vector<std::string>& paths, Catalogue& catalogue,
                     std::string& collectionDbName, Console& console) {
  std::vector<LoadedDat> files(paths.size());
  for (size_t i = 0; i < paths.size(); ++i) {
    files[i].fileName = baseName(paths[i]);
    std::string message;
    if (!loadDatFile(paths[i], files[i].contents, message)) {
      console.warn("%s\n", message.c_str());
      return false;
    }
  }
  std::vector<DatEntry> named;
  std::vector<std::string> notes;
  nameDatEntries(files, named, notes);
  for (const std::string& note : notes) console.warn("%s\n", note.c_str());
  if (named.empty()) {
    console.warn("Cannot read DAT %s: no entry with a usable name\n", files[0].fileName.c_str());
    return false;
  }
  std::vector<CatalogueEntry> entries;
  entries.reserve(named.size());
  for (DatEntry& entry : named) {
    // Taken before the next statement moves the name out of the entry.
    const uint8_t flags = flagsFromName(entry.name);
    entries.push_back(
        CatalogueEntry{entry.crc, std::move(entry.name), entry.hasSize ? entry.size : 0, flags});
  }
  catalogue = Catalogue::fromEntries(entries);
  catalogue.setChecksSizes(true);
  collectionDbName = datCollectionDbName(files);
  return true;
}
