#include "config/category_config.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include "common/bytes.h"
#include "common/safe_text.h"
#include "platform/platform.h"
#include "platform/platform_texts.h"
#include "common/banned.h"

namespace {

constexpr std::string_view kSectionHeader = "[Qor]";
constexpr std::string_view kKeyPrefix = "KEY=";
constexpr std::string_view kExtPrefix = "EXT=";

// The parse in progress: the section state and the next free slot.
struct ConfigParse {
  CategoryConfig& config;
  Console& console;
  bool inSection = false;
  int ruleCount = 0;
  bool stopped = false;  // the slots are full; the rest of the file is not read
};

void clearRulesAndExtensions(CategoryConfig& config) {
  for (CategoryRule& rule : config.rules) rule = CategoryRule{};
  config.extensionList.clear();
}

bool isControlOrHigh(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u < 32 || u > 127;
}

// Cuts a text at its first character below 32 or above 127; that is how the
// line end and any stray control bytes leave a value.
std::string_view cutAtControl(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (isControlOrHigh(text[i])) return text.substr(0, i);
  }
  return text;
}

// Hexadecimal digits up to the first other character; none give 0. A value
// beyond 32 bits stays at the largest one, as an overflowing unsigned
// conversion does, rather than wrapping to an unrelated key.
uint32_t parseHexKey(std::string_view text) {
  uint64_t value = 0;
  for (char c : text) {
    int digit = hexDigitValue(c);
    if (digit < 0) break;
    value = value * 16 + static_cast<uint64_t>(digit);
    if (value > 0xFFFFFFFFu) value = 0x100000000u;  // saturated; stays above the limit
  }
  return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(value);
}

bool isSectionOpener(std::string_view line) {
  return line.substr(0, kSectionHeader.size()) == kSectionHeader;
}

// Another section's header such as "[XYZ]" ends ours. A ':' after the first
// character makes the line a category instead ("[b:Bad").
bool isSectionCloser(std::string_view line) {
  if (line.empty() || line[0] != '[') return false;
  std::string_view rest = line.substr(1);
  return rest.find(']') != std::string_view::npos && rest.find(':') == std::string_view::npos;
}

void reportUninterpretable(std::string_view line, Console& console) {
  console.say("Cannot interpret \"%.*s\"\n", static_cast<int>(line.size()), line.data());
}

// Whether a folder path (ending with the separator) has a ".." step.
bool leavesItsFolder(const std::string& folder) {
  size_t start = 0;
  for (size_t end = folder.find(kPathSeparator); end != std::string::npos;
       start = end + 1, end = folder.find(kPathSeparator, start)) {
    if (folder.compare(start, end - start, "..") == 0) return true;
  }
  return false;
}

// Stores "pattern:folder;ext;N" into the next slot. Returns false when the
// line cannot be stored: the caller reports it and the slot stays free.
bool storeCategory(std::string_view line, size_t colon, CategoryRule& rule) {
  std::string_view pattern = line.substr(0, colon);
  std::string_view rest = cutAtControl(line.substr(colon + 1));

  bool counted = true;
  std::string_view extension;
  bool keepExtension = false;
  size_t firstSemicolon = rest.find(';');
  if (firstSemicolon != std::string_view::npos) {
    std::string_view afterFirst = rest.substr(firstSemicolon + 1);
    size_t secondSemicolon = afterFirst.find(';');
    if (secondSemicolon != std::string_view::npos) {
      if (secondSemicolon + 1 < afterFirst.size()) {
        char flag = afterFirst[secondSemicolon + 1];
        if (flag == 'N' || flag == 'n') counted = false;
      }
      afterFirst = afterFirst.substr(0, secondSemicolon);
    }
    // A longer extension is dropped, so the category keeps the usual one.
    if (afterFirst.size() <= kMaxRuleExtensionLength) {
      extension = afterFirst;
      keepExtension = true;
    }
    rest = rest.substr(0, firstSemicolon);
  }

  // Folders are written with '\' or '/' on any system; both are accepted and
  // the folder is kept with the system's separator so it joins paths
  // directly.
  std::string folder(rest);
  for (char& c : folder) {
    if (c == '\\' || c == '/') c = kPathSeparator;
  }
  if (folder.empty() || folder.back() != kPathSeparator) folder.push_back(kPathSeparator);

  // Cutting a long pattern would widen what it matches, and cutting a long
  // folder would send images somewhere the user never named; such a line is
  // refused whole instead.
  if (pattern.size() > kMaxPatternLength || folder.size() > kMaxFolderLength) return false;
  // Category folders lie inside the output folder, and the extension ends a
  // file name: a ".." step out of it, or a separator in the extension, would
  // move images elsewhere, so the line is refused.
  if (leavesItsFolder(folder) || extension.find_first_of("/\\") != std::string_view::npos) return false;

  rule.pattern.assign(pattern);
  rule.folder = std::move(folder);
  if (keepExtension) rule.extension.assign(extension);
  rule.counted = counted;
  return true;
}

void handleSectionLine(std::string_view line, ConfigParse& parse) {
  if (isSectionCloser(line)) {
    parse.inSection = isSectionOpener(line);
    return;
  }
  if (line.substr(0, kKeyPrefix.size()) == kKeyPrefix) {
    parse.config.crcKey = parseHexKey(line.substr(kKeyPrefix.size()));
    return;
  }
  if (line.substr(0, kExtPrefix.size()) == kExtPrefix) {
    std::string_view list = cutAtControl(line).substr(kExtPrefix.size());
    // Built aside and moved in: GCC 12 at -O3 misreads an in-place
    // assign-then-append on the global string as an overlapping copy.
    std::string extensions;
    extensions.reserve(list.size() + 1);
    if (list.empty() || list[0] != '.') extensions.push_back('.');
    extensions.append(list);
    parse.config.extensionList = std::move(extensions);
    return;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos || !storeCategory(line, colon, parse.config.rules[parse.ruleCount])) {
    reportUninterpretable(line, parse.console);
    return;
  }
  ++parse.ruleCount;
  if (parse.ruleCount == kMaxCategoryRules) {
    parse.console.say("Only %d patterns allowed!\n", kMaxCategoryRules);
    parse.stopped = true;
  }
}

void handleLine(std::string_view line, ConfigParse& parse) {
  if (line.size() <= 2 || line[0] == '#') return;
  if (!parse.inSection) {
    parse.inSection = isSectionOpener(line);
    return;
  }
  handleSectionLine(line, parse);
}

// Takes the next line: up to and including a line end, of which only the
// first kConfigLineLimit characters count; the rest of a longer line is
// passed over, so the tail of a long comment can never be read as a
// statement. A CR directly before the line end is dropped, as text-mode
// reading does. Bytes after a NUL inside the line are not part of it, just as
// a C string ends there.
std::string nextPiece(const unsigned char* data, size_t size, size_t& pos) {
  std::string piece;
  bool ended = false;
  while (pos < size && piece.size() < kConfigLineLimit) {
    char c = static_cast<char>(data[pos]);
    if (c == '\r' && pos + 1 < size && data[pos + 1] == '\n') {
      ++pos;
      continue;
    }
    piece.push_back(c);
    ++pos;
    if (c == '\n') {
      ended = true;
      break;
    }
  }
  while (!ended && pos < size) {
    if (data[pos++] == '\n') break;
  }
  size_t nul = piece.find('\0');
  if (nul != std::string::npos) piece.resize(nul);
  return piece;
}

void applyDefaultExtensions(CategoryConfig& config) {
  if (config.extensionList.empty()) config.extensionList = kDefaultExtensionList;
}

// Reads the whole file (a regular file of bounded size); false when it
// cannot be opened or read, with the reason on standard error where the
// file is there but refused.
bool readConfigFile(const std::string& path, std::string& text, Console& console) {
  int code = readWholeFile(path, kTextFileLimit, text);
  if (code == kErrNotRegular || code == kErrTooLarge) {
    console.warn("Not reading %s: %s\n", safeName(path).c_str(),
                 code == kErrNotRegular ? "not a regular file" : "file too large");
  }
  return code == kPlatformOk;
}

// Editors on Windows start UTF-8 files with a byte-order mark; it is no part
// of the first line.
constexpr unsigned char kByteOrderMark[] = {0xEF, 0xBB, 0xBF};

size_t byteOrderMarkLength(const unsigned char* data, size_t size) {
  if (size < sizeof kByteOrderMark) return 0;
  return std::memcmp(data, kByteOrderMark, sizeof kByteOrderMark) == 0 ? sizeof kByteOrderMark : 0;
}

bool matchesPattern(std::string_view name, std::string_view pattern) {
  size_t start = 0;
  while (true) {
    size_t star = pattern.find('*', start);
    std::string_view piece =
        pattern.substr(start, star == std::string_view::npos ? std::string_view::npos : star - start);
    if (!piece.empty() && name.find(piece) == std::string_view::npos) return false;
    if (star == std::string_view::npos) return true;
    start = star + 1;
  }
}

}  // namespace

void parseCategoryConfig(CategoryConfig& config, const unsigned char* data, size_t size, Console& console) {
  clearRulesAndExtensions(config);
  ConfigParse parse{config, console};
  size_t pos = data ? byteOrderMarkLength(data, size) : 0;
  while (pos < size && !parse.stopped) {
    std::string piece = nextPiece(data, size, pos);
    handleLine(piece, parse);
  }
  config.configLoaded = true;
  applyDefaultExtensions(config);
}

void loadCategoryConfig(CategoryConfig& config, const std::string& programDir, Console& console) {
  if (config.configLoaded) return;
  std::string path = programDir + kConfigFileName;
  std::string text;
  if (!readConfigFile(path, text, console)) {
    clearRulesAndExtensions(config);
    console.say("Cannot open %s Using Defaults\n", safeName(path).c_str());
    applyDefaultExtensions(config);
    return;
  }
  parseCategoryConfig(config, reinterpret_cast<const unsigned char*>(text.data()), text.size(), console);
}

int matchCategoryName(const CategoryConfig& config, const char* name) {
  if (!name) return -1;
  std::string_view text(name);
  for (int i = 0; i < kMaxCategoryRules; ++i) {
    const std::string& pattern = config.rules[i].pattern;
    if (pattern.empty()) break;
    if (matchesPattern(text, pattern)) return i;
  }
  return -1;
}
