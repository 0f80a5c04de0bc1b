#include "db/dat_names.h"

#include <cstdio>
#include <unordered_set>
#include <utility>

#include "common/banned.h"

namespace {

// The base letter of each of U+00C0 .. U+00FF that decomposes into a letter
// and accents; '.' where the character does not (Æ, Ø, ß, ×, ...).
constexpr char kLatin1Letters[] = "AAAAAA.CEEEEIIII.NOOOOO..UUUUY..aaaaaa.ceeeeiiii.nooooo..uuuuy.y";

bool isForbidden(char ch) {
  switch (ch) {
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

// ASCII letters alone, whatever the locale; other bytes pass unchanged.
char lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

std::string lowerCase(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = lower(ch);
  return out;
}

// The UTF-8 sequence at text[at]: its code point and length, or false when
// the bytes are not UTF-8.
bool decodeUtf8(std::string_view text, size_t at, uint32_t& point, size_t& length) {
  const unsigned char first = static_cast<unsigned char>(text[at]);
  uint32_t min = 0;
  // 0xC0 and 0xC1 are not accepted as first bytes, since they could begin nothing but overlong
  // forms of ASCII.
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2, point = first & 0x1Fu, min = 0x80;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3, point = first & 0x0Fu, min = 0x800;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4, point = first & 0x07u, min = 0x10000;
  } else {
    return false;
  }
  if (at + length > text.size()) return false;
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0u) != 0x80u) return false;
    // Each further byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 = 0xE9.
    point = (point << 6) | (next & 0x3Fu);
  }
  // Refuses overlong forms, such as E0 80 80 for 0, as well as surrogates and values past the end
  // of Unicode.
  return point >= min && point <= 0x10FFFF && !(point >= 0xD800 && point <= 0xDFFF);
}

// Windows opens the device, not a file, for these names whatever follows
// the first '.', so "CON.gb" can never be an image's file there.
bool isDeviceName(std::string_view name) {
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  constexpr size_t kLongestDevice = 7;  // "conout$"
  if (stem.size() > kLongestDevice) return false;
  const std::string word = lowerCase(stem);
  static const char* const kDevices[] = {"con", "prn", "aux", "nul", "conin$", "conout$", "clock$"};
  for (const char* device : kDevices) {
    if (word == device) return true;
  }
  return word.size() == 4 && (word.compare(0, 3, "com") == 0 || word.compare(0, 3, "lpt") == 0) &&
         word[3] >= '1' && word[3] <= '9';
}

// A '-' is trimmed at the front but kept at the end: "- Foo-. " becomes "Foo-". A name made of
// nothing else becomes empty.
void trimEnds(std::string& name) {
  size_t start = 0;
  while (start < name.size() && (name[start] == '.' || name[start] == '-' || name[start] == ' ')) ++start;
  size_t end = name.size();
  while (end > start && (name[end - 1] == '.' || name[end - 1] == ' ')) --end;
  name = name.substr(start, end - start);
}

// A name quoted in a message: bytes outside printable ASCII are written out
// so that a control character in a catalogue cannot act on the terminal.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    const unsigned char byte = static_cast<unsigned char>(ch);
    // The backslash and the quote are escaped as well, so an escape in the message cannot be
    // confused with the same characters in the name.
    if (byte < 0x20 || byte >= 0x7f || ch == '\\' || ch == '"') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

// Whether the rules below would keep the name as it is, which is what most
// names of a catalogue need: printable ASCII of no forbidden character, no
// doubled blank, no end to trim, not too long, no device's name.
bool isAlreadySafe(std::string_view raw) {
  if (raw.empty() || raw.size() > kDatNameLimit) return false;
  char previous = 0;
  for (char ch : raw) {
    const unsigned char byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte >= 0x7f || isForbidden(ch) || (ch == ' ' && previous == ' ')) return false;
    previous = ch;
  }
  const char first = raw.front();
  const char last = raw.back();
  if (first == '.' || first == '-' || first == ' ' || last == '.' || last == ' ') return false;
  return !isDeviceName(raw);
}

}  // namespace

NameFix makeSafeName(std::string_view raw, std::string& safe, std::string& why) {
  safe.clear();
  why.clear();
  if (isAlreadySafe(raw)) {
    safe.assign(raw);
    return NameFix::kKept;
  }
  std::string text;
  text.reserve(raw.size());
  for (size_t at = 0; at < raw.size();) {
    const unsigned char byte = static_cast<unsigned char>(raw[at]);
    if (byte >= 0x20 && byte < 0x7f) {
      text += isForbidden(raw[at]) ? '-' : raw[at];
      ++at;
      continue;
    }
    if (byte < 0x80) {
      text += ' ';  // a control character
      ++at;
      continue;
    }
    uint32_t point = 0;
    size_t length = 0;
    if (!decodeUtf8(raw, at, point, length)) {
      why = "not UTF-8 text";
      return NameFix::kLeftOut;
    }
    if (point >= 0xC0 && point <= 0xFF && kLatin1Letters[point - 0xC0] != '.') {
      text += kLatin1Letters[point - 0xC0];
    } else if (point == 0xA0) {
      text += ' ';
    } else if (!(point >= 0x300 && point <= 0x36F)) {  // combining accents just go
      why = "characters other than Latin letters";
      return NameFix::kLeftOut;
    }
    at += length;
  }
  // Doubled blanks go first, so that trimming sees the real ends.
  std::string single;
  for (char ch : text) {
    if (ch == ' ' && (single.empty() || single.back() == ' ')) continue;
    single += ch;
  }
  trimEnds(single);
  if (single.size() > kDatNameLimit) {
    single.resize(kDatNameLimit);
    trimEnds(single);
  }
  if (single.empty()) {
    why = "nothing usable is left of it";
    return NameFix::kLeftOut;
  }
  if (isDeviceName(single)) {
    const size_t dot = single.find('.');
    if (dot == std::string::npos) {
      single += '-';
    } else {
      single[dot] = '-';
    }
  }
  safe = std::move(single);
  return safe == raw ? NameFix::kKept : NameFix::kChanged;
}

std::string canonicalDatName(const DatRom& rom) {
  if (rom.name.empty()) return rom.game;
  const size_t dot = rom.name.rfind('.');
  // An extension is one to four letters or digits after the last '.'. "Dr. Mario" keeps its full
  // name, as six characters follow the '.', and so does a name whose last '.' is its first or
  // final character.
  if (dot == std::string::npos || dot == 0 || rom.name.size() - dot - 1 > 4 || dot + 1 == rom.name.size()) {
    return rom.name;
  }
  for (size_t i = dot + 1; i < rom.name.size(); ++i) {
    const char ch = rom.name[i];
    if (!((ch >= '0' && ch <= '9') || (lower(ch) >= 'a' && lower(ch) <= 'z'))) return rom.name;
  }
  return rom.name.substr(0, dot);
}

void nameDatEntries(const std::vector<LoadedDat>& files, std::vector<DatEntry>& entries,
                    std::vector<std::string>& notes) {
  size_t total = 0;
  for (const LoadedDat& file : files) total += file.contents.roms.size();
  std::unordered_set<uint32_t> crcs(total);
  std::unordered_set<std::string> names(total);  // lower case
  std::string safe;
  std::string why;
  for (const LoadedDat& file : files) {
    for (const DatRom& rom : file.contents.roms) {
      if (!rom.hasCrc || !crcs.insert(rom.crc).second) continue;
      const std::string raw = canonicalDatName(rom);
      auto where = [&] { return "DAT " + file.fileName + " line " + std::to_string(rom.line) + ": "; };
      const NameFix fix = makeSafeName(raw, safe, why);
      if (fix == NameFix::kLeftOut) {
        notes.push_back(where() + "left out " + quoted(raw) + ": " + why);
        continue;
      }
      bool changed = fix == NameFix::kChanged;
      std::string folded = lowerCase(safe);
      if (names.count(folded) != 0) {
        // The flag goes after the cut, so a long name keeps it.
        std::string base = safe.substr(0, kDatNameLimit - 8);
        trimEnds(base);
        for (int n = 1;; ++n) {
          const std::string candidate = base + " [a" + std::to_string(n) + "]";
          folded = lowerCase(candidate);
          if (names.count(folded) == 0) {
            safe = candidate;
            break;
          }
        }
        changed = true;
      }
      if (changed) notes.push_back(where() + quoted(raw) + " named " + quoted(safe));
      names.insert(std::move(folded));
      entries.push_back(DatEntry{rom.crc, rom.size, rom.hasSize, std::move(safe)});
    }
  }
}
