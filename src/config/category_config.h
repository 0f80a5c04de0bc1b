// The category configuration file VellInfo.cfg beside the program: name
// patterns with target folders, extensions and a counted flag, the candidate
// extension list, and a CRC key.
//
// Calling sequence: the front owns one configuration per run and calls
// loadCategoryConfig once before the walk (and again before an audit, which
// does nothing after a successful read and tries the file once more after a
// failed one); it then gives the key to the catalogue. matchCategoryName may
// be called at any time and sees whatever is loaded (with nothing loaded it
// returns -1).
//
// File format, one statement per line, of which the first kConfigLineLimit
// characters count (the rest of a longer line is ignored); a UTF-8
// byte-order mark at the start is skipped:
//   - a line of 2 characters or fewer (line end included), or one starting
//     with '#', is ignored;
//   - "[Qor]" opens the section; only lines inside it have any effect;
//   - inside: a line starting with '[' that has a ']' and no ':' after its
//     first character closes the section (and is then tested for "[Qor]");
//     "KEY=hex" sets crcKey; "EXT=list" sets extensionList; a line with ':'
//     is a category "pattern:folder;ext;N"; anything else is reported with
//     "Cannot interpret".
// Windows line ends (CR LF) read the same as plain line ends, as they would
// in the text mode the file format was made for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/console.h"

constexpr int kMaxCategoryRules = 64;
constexpr const char* kDefaultExtensionList = ".gb.sgb.gbc.cgb.boy";
constexpr const char* kConfigFileName = "VellInfo.cfg";
// Longest part of a line that counts (line end included).
constexpr size_t kConfigLineLimit = 199;
// Longest pattern and longest folder (final '/' included) a rule holds.
constexpr size_t kMaxPatternLength = 99;
constexpr size_t kMaxFolderLength = 99;
// Longest extension a rule holds; a longer one is dropped.
constexpr size_t kMaxRuleExtensionLength = 5;

struct CategoryRule {
  std::string pattern;    // pieces separated by '*'; empty marks a free slot
  std::string folder;     // relative folder, always ending with '/'
  std::string extension;  // without the dot; may be empty
  bool counted = true;    // cleared: missing entries of this category are excluded
};

struct CategoryConfig {
  CategoryRule rules[kMaxCategoryRules];
  uint32_t crcKey = 0;
  std::string extensionList = kDefaultExtensionList;
  bool configLoaded = false;
};

// Reads programDir + "VellInfo.cfg" (at most kTextFileLimit bytes) once; a call after a successful read does
// nothing. A file that cannot be opened or read says
// "Cannot open <path> Using Defaults" on the console and leaves the
// defaults (no categories, the default extension list; the key unchanged)
// with configLoaded clear, so a later call tries again.
void loadCategoryConfig(CategoryConfig& config, const std::string& programDir, Console& console);

// Applies the text of a configuration file (the parser behind
// loadCategoryConfig, usable on bytes in memory): frees every slot, empties
// the extension list, reads the statements, sets configLoaded, and falls back
// to the default extension list when none was set. The key keeps its value
// unless a KEY line sets it. Messages go to the console.
void parseCategoryConfig(CategoryConfig& config, const unsigned char* data, size_t size, Console& console);

// The first rule whose pattern matches the name, or -1. Matching stops at
// the first free slot.
[[nodiscard]] int matchCategoryName(const CategoryConfig& config, const char* name);
