#include "front/demo.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/crc_forge.h"
#include "db/rom_database.h"
#include "front/exit_codes.h"
#include "platform/platform.h"
#include "platform/platform_texts.h"
#include "scan/crc32.h"
#include "common/banned.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr size_t kImageSize = 32768;
constexpr size_t kLogoOffset = 0x104;
constexpr size_t kColourFlagOffset = 0x143;
// After the cartridge header, inside no field the program reads.
constexpr size_t kForgeOffset = 0x150;
constexpr uint32_t kFirstUnknownCrc = 0x5EEDF00Du;

// Which table entry each known image of the demo is: spread over the table,
// so the names show its variety whatever table is built in.
constexpr int kKnownImages = 6;

int spreadEntry(const Catalogue& table, int k) {
  return static_cast<int>(static_cast<long long>(table.entryCount()) * (2 * k + 1) / (2 * kKnownImages));
}

// A synthetic image: filler from the seed, the header's logo bytes the
// program recognises, the colour flag when asked, and the CRC forced.
Bytes makeImage(uint32_t crc, uint32_t seed, bool colour) {
  Bytes data(kImageSize);
  uint32_t state = seed * 2654435761u + 12345u;
  for (unsigned char& byte : data) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<unsigned char>(state >> 16);
  }
  const unsigned char logo[4] = {0xCE, 0xED, 0x66, 0x66};
  for (size_t i = 0; i < 4; ++i) data[kLogoOffset + i] = logo[i];
  data[kColourFlagOffset] = colour ? 0x80 : 0x00;
  forceCrc32(data.data(), data.size(), kForgeOffset, crc);
  return data;
}

uint32_t unknownCrc(const Catalogue& table) {
  uint32_t crc = kFirstUnknownCrc;
  while (table.lookupCrc(crc) >= 0) ++crc;
  return crc;
}

void putLe(Bytes& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

struct ZipMember {
  std::string name;
  Bytes data;
};

// A ZIP archive of stored members: the local headers and data, the central
// directory, and its end record.
Bytes makeZip(const std::vector<ZipMember>& members) {
  Bytes out;
  Bytes directory;
  constexpr uint32_t kDosDate = 0x21;  // 1980-01-01
  for (const ZipMember& member : members) {
    const uint32_t crc = crc32Update(0, member.data.data(), member.data.size());
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const uint32_t size = static_cast<uint32_t>(member.data.size());
    const uint32_t nameLength = static_cast<uint32_t>(member.name.size());
    // Shared by both headers: version needed, flags, method, time, date,
    // CRC, both sizes, name length, extra length.
    Bytes common;
    for (uint32_t field : {20u, 0u, 0u, 0u}) putLe(common, field, 2);
    putLe(common, kDosDate, 2);
    for (uint32_t field : {crc, size, size}) putLe(common, field, 4);
    putLe(common, nameLength, 2);
    putLe(common, 0, 2);
    putLe(out, 0x04034b50u, 4);
    out.insert(out.end(), common.begin(), common.end());
    out.insert(out.end(), member.name.begin(), member.name.end());
    out.insert(out.end(), member.data.begin(), member.data.end());
    putLe(directory, 0x02014b50u, 4);
    putLe(directory, 20, 2);  // made by
    directory.insert(directory.end(), common.begin(), common.end());
    for (int field = 0; field < 3; ++field) putLe(directory, 0, 2);  // comment, disk, internal attributes
    putLe(directory, 0, 4);                                          // external attributes
    putLe(directory, offset, 4);
    directory.insert(directory.end(), member.name.begin(), member.name.end());
  }
  const uint32_t directoryOffset = static_cast<uint32_t>(out.size());
  out.insert(out.end(), directory.begin(), directory.end());
  putLe(out, 0x06054b50u, 4);
  putLe(out, 0, 4);  // this disk, the directory's disk
  putLe(out, static_cast<uint32_t>(members.size()), 2);
  putLe(out, static_cast<uint32_t>(members.size()), 2);
  putLe(out, static_cast<uint32_t>(directory.size()), 4);
  putLe(out, directoryOffset, 4);
  putLe(out, 0, 2);  // comment length
  return out;
}

struct DemoFile {
  std::string name;  // inside the demo folder; "/" separates the subfolder
  std::string what;
  Bytes data;
};

Bytes textBytes(const char* text) { return Bytes(text, text + std::char_traits<char>::length(text)); }

std::vector<DemoFile> demoFiles() {
  // The built-in table, whatever a run would be given with --dat.
  const Catalogue table = builtInCatalogue();
  uint32_t known[kKnownImages];
  for (int k = 0; k < kKnownImages; ++k) known[k] = table.entryCrc(spreadEntry(table, k));
  Bytes single = makeZip({{"game.gb", makeImage(known[3], 4, false)}});
  Bytes damaged = makeZip({{"lost.gb", makeImage(known[0], 9, false)}});
  damaged.resize(damaged.size() / 2);  // cut off with its directory: a broken download
  std::vector<DemoFile> files;
  files.push_back({"game one.gb", "a known image under a wrong name", makeImage(known[0], 1, false)});
  files.push_back(
      {"copy of game one.gb", "the same image again: a duplicate", makeImage(known[0], 1, false)});
  files.push_back({"colour game.gbc", "a known Game Boy Color image", makeImage(known[1], 2, true)});
  files.push_back({"UNSORTED_07.GB", "a known image, upper-case name", makeImage(known[2], 3, false)});
  files.push_back(
      {"homebrew.gb", "an image the table does not know", makeImage(unknownCrc(table), 5, false)});
  files.push_back({"one game.zip", "a ZIP holding one known image", single});
  files.push_back(
      {"two games.zip", "a ZIP holding two images",
       makeZip({{"first.gb", makeImage(known[4], 6, false)}, {"second.gb", makeImage(known[5], 7, false)}})});
  files.push_back({"damaged.zip", "a ZIP cut short", damaged});
  files.push_back({"notes.txt", "a text file, not an image",
                   textBytes("A demo collection made by VellQor --demo: synthetic images, no game data.\n")});
  files.push_back({"more/another game.gb", "in a subfolder: rename leaves it, scand and listd see it",
                   makeImage(known[1], 8, true)});
  return files;
}

std::string joinPath(const std::string& folder, const std::string& name) {
  std::string path = folder;
  if (!path.empty() && !isPathSeparator(path.back())) path += kPathSeparator;
  for (char c : name) path += c == '/' ? kPathSeparator : c;
  return path;
}

// The folder may be new or empty; anything else is refused.
bool folderIsFree(const std::string& folder, bool& exists) {
  FolderEntry entry;
  exists = describePath(folder, entry) == kPlatformOk;
  if (!exists) return true;
  if (entry.isLink || !entry.isFolder) return false;
  std::vector<FolderEntry> entries;
  if (listFolder(folder, entries) != kPlatformOk) return false;
  for (const FolderEntry& inside : entries)
    if (!inside.isDots) return false;
  return true;
}

int failed(const char* what, const std::string& path, Console& console) {
  console.warn("Cannot %s %s: %s\n", what, path.c_str(), lastPlatformError().c_str());
  return kExitFailures;
}

int writeNewFile(const std::string& path, const Bytes& data) {
  FILE* file = nullptr;
  int code = createExclusive(path, false, file);
  if (code != kPlatformOk) return code;
  if (!data.empty() && std::fwrite(data.data(), 1, data.size(), file) != data.size()) {
    (void)syncAndCloseFile(file);
    return kErrOther;
  }
  return syncAndCloseFile(file);
}

}  // namespace

int makeDemoCollection(const std::string& folder, bool dryRun, Console& console) {
  bool exists = false;
  if (folder.empty()) {
    console.writeError("Give the demo a folder: --demo=FOLDER\n");
    return kExitUsage;
  }
  if (!folderIsFree(folder, exists)) {
    console.warn("Not making a demo in %s: it is there and is not an empty folder\n", folder.c_str());
    return kExitUsage;
  }
  if (dryRun) {
    console.say("would make a demo collection in %s\n", folder.c_str());
    return kExitOk;
  }
  // One level only: the demo never makes a folder outside the one named.
  if (!exists && makeFolder(folder) != kPlatformOk) return failed("make folder", folder, console);
  const std::vector<DemoFile> files = demoFiles();
  // Told in full, so the folder can be found again after the runs.
  std::string shown = folder;
  std::string current;
  const bool absolute = isPathSeparator(folder.front()) || (folder.size() > 1 && folder[1] == ':');
  if (!absolute && getCurrentFolder(current) == kPlatformOk)
    shown = folder == "." ? current : joinPath(current, folder);
  console.say("A demo collection in %s (synthetic images, no game data):\n", shown.c_str());
  bool subfolderMade = false;
  for (const DemoFile& file : files) {
    if (!subfolderMade && file.name.find('/') != std::string::npos) {
      const std::string sub = joinPath(folder, file.name.substr(0, file.name.find('/')));
      if (makeFolder(sub) != kPlatformOk) return failed("make folder", sub, console);
      subfolderMade = true;
    }
    const std::string path = joinPath(folder, file.name);
    if (writeNewFile(path, file.data) != kPlatformOk) return failed("write", path, console);
    console.say("  %-22s %s\n", file.name.c_str(), file.what.c_str());
  }
  return kExitOk;
}
