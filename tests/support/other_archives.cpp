/*
 * Makes archives for the tests in two independent ways. storedRar assembles a RAR in memory: each
 * header goes through putBlock, which works out its size and checksum, and a member's data follows
 * its header unchanged. sevenZip writes real files, has the 7z program pack them through the shell
 * and removes them again, so it needs haveSevenZipProgram() to be true.
 */
#include "support/other_archives.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Low byte first: 0x1234 becomes 34 12. Bits above the sixteenth are dropped.
void put16(Bytes& out, uint32_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}

void put32(Bytes& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

constexpr unsigned char kMarker[] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
constexpr unsigned char kMainHead = 0x73;
constexpr unsigned char kFileHead = 0x74;
constexpr unsigned char kEndHead = 0x7B;
constexpr uint16_t kLongBlock = 0x8000;  // a block followed by data (every file header)
constexpr uint16_t kEncrypted = 0x0004;
constexpr uint16_t kEndFlags = 0x4000;
constexpr unsigned char kMethodStore = 0x30;
constexpr unsigned char kVersion20 = 20;
constexpr uint32_t kDosTime = (44u << 25) | (1u << 21) | (1u << 16);  // 2024-01-01 00:00

// A block: its CRC (the low half of the CRC-32 of everything after the CRC
// field) in front of type, flags, size and the rest.
void putBlock(Bytes& out, unsigned char type, uint16_t flags, const Bytes& rest) {
  Bytes body;
  body.push_back(type);
  put16(body, flags);
  // body holds 3 bytes here (type and flags). Adding 2 for the CRC and 2 for this field gives 7
  // with an empty rest, or 13 for the archive header's 6 bytes.
  put16(body, static_cast<uint32_t>(2 + body.size() + 2 + rest.size()));
  body.insert(body.end(), rest.begin(), rest.end());
  put16(out, crcOf(body) & 0xFFFF);
  out.insert(out.end(), body.begin(), body.end());
}

}  // namespace

Bytes storedRar(const std::vector<RarMember>& members) {
  Bytes out(std::begin(kMarker), std::end(kMarker));
  putBlock(out, kMainHead, 0, Bytes(6, 0));
  for (const RarMember& member : members) {
    Bytes rest;
    // Always the real length, even when statedSize differs, since a reader needs it to find the
    // next block.
    put32(rest, static_cast<uint32_t>(member.data.size()));  // packed
    put32(rest, member.statedSize.value_or(static_cast<uint32_t>(member.data.size())));
    rest.push_back(2);  // host: Windows
    put32(rest, member.crc.value_or(crcOf(member.data)));
    put32(rest, kDosTime);
    rest.push_back(kVersion20);
    rest.push_back(kMethodStore);
    put16(rest, static_cast<uint32_t>(member.name.size()));
    put32(rest, 0x20);  // archive attribute
    rest.insert(rest.end(), member.name.begin(), member.name.end());
    putBlock(out, kFileHead, static_cast<uint16_t>(kLongBlock | (member.encrypted ? kEncrypted : 0)), rest);
    out.insert(out.end(), member.data.begin(), member.data.end());
  }
  putBlock(out, kEndHead, kEndFlags, Bytes());
  return out;
}

bool haveSevenZipProgram() {
#ifdef _WIN32
  return false;
#else
  // The shell returns a nonzero status when it finds no such program.
  return std::system("7z i >/dev/null 2>&1") == 0;
#endif
}

bool sevenZip(const std::string& archive, const std::string& switches,
              const std::vector<std::pair<std::string, Bytes>>& files) {
  // The switches go in unquoted, so several in one string reach 7z as separate arguments.
  std::string command = "7z a -bd -bso0 -bse0 -bsp0 " + switches + " '" + archive + "'";
  for (const auto& [name, data] : files) {
    writeFile(name, data);
    command += " '" + name + "'";
  }
  // The result is kept first, so the source files are removed whether or not 7z succeeded.
  const bool made = std::system(command.c_str()) == 0;
  for (const auto& file : files) std::remove(file.first.c_str());
  return made;
}
