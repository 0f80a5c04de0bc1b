#include "scan/candidate.h"

#include <string>

#include "common/banned.h"

namespace {

// Plain ASCII folding: extensions are ASCII, and the C locale's tolower would
// make the match depend on the user's locale.
char foldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool endsWithFolded(const std::string& name, const char* extension, size_t extensionLength) {
  if (name.size() < extensionLength) return false;
  size_t start = name.size() - extensionLength;
  for (size_t i = 0; i < extensionLength; ++i) {
    if (foldCase(name[start + i]) != foldCase(extension[i])) return false;
  }
  return true;
}

}  // namespace

bool extMatches(const char* name, const char* extension) {
  if (!name || !extension) return false;
  std::string text = name;
  return endsWithFolded(text, extension, std::char_traits<char>::length(extension));
}

bool matchesExtList(const char* name, const char* list) {
  if (!name || !list) return false;
  std::string text = name;
  std::string extensions = list;
  size_t dot = extensions.find('.');
  while (dot != std::string::npos) {
    size_t next = extensions.find('.', dot + 1);
    size_t length = (next == std::string::npos ? extensions.size() : next) - dot;
    // A dot standing alone (two dots in a row, or one at the end) is the
    // configured way of admitting every file.
    if (length == 1) return true;
    if (endsWithFolded(text, extensions.c_str() + dot, length)) return true;
    dot = next;
  }
  return false;
}
