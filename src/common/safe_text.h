// Names from the disk, the environment or the command line as they may be
// shown: control characters (a line end, a tab, ESC...) become '?', so that
// no name can add or split lines of a report or of the console, forge a
// line of the program's own, or drive the terminal.
#pragma once

#include <string>

[[nodiscard]] inline std::string safeName(std::string name) {
  for (char& c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) c = '?';
  }
  return name;
}

[[nodiscard]] inline std::string safeName(const char* name) {
  return safeName(std::string(name ? name : ""));
}
