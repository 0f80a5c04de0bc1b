// The category configuration file VellInfo.cfg beside the program: name
// patterns with target folders, extensions and a counted flag, the candidate
// extension list, and a CRC key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kMaxCategoryRules = 64;
constexpr const char* kDefaultExtensionList = ".gb.sgb.gbc.cgb.boy";
constexpr const char* kConfigFileName = "VellInfo.cfg";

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

extern CategoryConfig gConfig;

// Free slots, key 0, the default extension list, nothing loaded.
void resetCategoryConfig();

// Reads programDir + "VellInfo.cfg" once; a call after a successful read does
// nothing.
void loadCategoryConfig();

// Applies the text of a configuration file (the parser behind
// loadCategoryConfig, usable on bytes in memory).
void parseCategoryConfig(const unsigned char* data, size_t size);

// The first rule whose pattern matches the entry's name, or -1.
[[nodiscard]] int matchCategory(int index);
[[nodiscard]] int matchCategoryName(const char* name);
