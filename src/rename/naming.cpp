#include "rename/naming.h"

#include "platform/platform_texts.h"

// Last: its macros must not reach the headers above.
#include "common/banned.h"

namespace {

constexpr size_t kForceLimit = 60;
constexpr size_t kForceHead = 21;
constexpr size_t kForceTail = 36;

std::string withoutBlanks(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ') out += c;
  return out;
}

}  // namespace

std::string extensionOf(const std::string& name) {
  std::string::size_type dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::string();
  return name.substr(dot);
}

std::string lowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Long names are shortened for players whose file systems cut names at 63
// characters: blanks go first, then the middle.
std::string shortenLongName(const std::string& name) {
  if (name.size() <= kForceLimit) return name;
  std::string shorter = withoutBlanks(name);
  if (shorter.size() <= kForceLimit) return shorter;
  return shorter.substr(0, kForceHead) + "..." + shorter.substr(shorter.size() - kForceTail);
}

std::string reshapeSeparators(const std::string& name, const RunOptions& options) {
  if (!options.separatorGiven) return name;
  if (options.noSeparator) return withoutBlanks(name);
  std::string out = name;
  for (char& c : out)
    if (c == ' ') c = options.separatorChar;
  return out;
}

// Numbers the last two characters of the path. A separator or the dot of an
// extension in the second-to-last place is never turned into a digit: the
// copy would land outside QorDupes or lose its extension, so the numbering
// ends after 9 there instead.
std::string nextDupeName(const std::string& path) {
  std::string next = path;
  const size_t length = next.size();
  if (length == 0) return std::string();
  char last = next[length - 1];
  const bool hasPrevious = length >= 2;
  char previous = hasPrevious ? next[length - 2] : kPathSeparator;
  const bool previousFixed = isPathSeparator(previous) || previous == '.';
  if (last == '9' && (previous == '9' || previousFixed)) return std::string();
  if (previous < '0' || previous > '9') previous = '0';
  if (last >= '0' && last <= '9') {
    ++last;
    if (last > '9') {
      last = '0';
      ++previous;
    }
  } else {
    last = '0';
  }
  next[length - 1] = last;
  if (hasPrevious && !previousFixed && previous != '0') next[length - 2] = previous;
  return next;
}
