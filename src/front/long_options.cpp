#include "front/long_options.h"

#include <cstdio>
#include <cstring>

#include "common/safe_text.h"
#include "db/rom_database.h"
#include "front/run.h"
#include "front/usage.h"
#include "run/settings_folder.h"
#include "scan/crc32.h"
#include "scan/identify_ahead.h"
#include "zip/zip_extract.h"
#include "common/banned.h"

namespace {

bool startsWithDashes(const char* word) { return word[0] == '-' && word[1] == '-'; }

constexpr const char* kDryRunWord = "--dry-run";
constexpr const char* kThreadsPrefix = "--threads=";

bool isThreadsWord(const char* word) {
  return std::strncmp(word, kThreadsPrefix, std::strlen(kThreadsPrefix)) == 0;
}

// A plain decimal count, nothing before or after it.
int parseThreadCount(const char* text) {
  if (*text == '\0') return -1;
  int value = 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return -1;
    value = value * 10 + (*text - '0');
    if (value > kMaxThreads) return -1;
  }
  return value >= 1 ? value : -1;
}

}  // namespace

LongOption findLongOption(int argc, char* const* argv, std::string& unknownWord) {
  bool help = false;
  bool version = false;
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    if (!word) continue;
    if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
      help = true;
    } else if (std::strcmp(word, "--version") == 0) {
      version = true;
    } else if (std::strcmp(word, kDryRunWord) == 0 || isThreadsWord(word)) {
      continue;
    } else if (startsWithDashes(word)) {
      unknownWord = word;
      return LongOption::kUnknown;
    }
  }
  if (help) return LongOption::kHelp;
  if (version) return LongOption::kShowVersion;
  return LongOption::kNone;
}

bool asksForDryRun(int argc, char* const* argv) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] && std::strcmp(argv[i], kDryRunWord) == 0) return true;
  return false;
}

int askedThreadCount(int argc, char* const* argv, std::string& badWord) {
  int threads = 0;
  for (int i = 1; i < argc; ++i) {
    if (!argv[i] || !isThreadsWord(argv[i])) continue;
    threads = parseThreadCount(argv[i] + std::strlen(kThreadsPrefix));
    if (threads < 0) {
      badWord = argv[i];
      return -1;
    }
  }
  return threads;
}

void printVersion() {
  std::printf("%s %s\n", kProgramName, kVersion);
  std::printf("Built-in table: %d entries\n", gDb.entryCount());
  std::printf("CRC-32: %s\n", crc32ImplementationName());
  std::printf("Inflate: %s\n", inflateImplementationName().c_str());
  std::string folder;
  if (findSettingsFolder(folder)) {
    std::printf("Settings folder (VellInfo.cfg, VellQor.db): %s\n", safeName(folder).c_str());
  } else {
    std::puts(
        "Settings folder (VellInfo.cfg, VellQor.db): unknown, the program's folder cannot be determined");
  }
  std::fflush(stdout);
}

int answerLongOption(LongOption option, const std::string& unknownWord) {
  switch (option) {
    case LongOption::kHelp:
      printHelp();
      return kExitOk;
    case LongOption::kShowVersion:
      printVersion();
      return kExitOk;
    case LongOption::kUnknown:
      std::fprintf(stderr, "Unknown option %s; see --help\n", safeName(unknownWord).c_str());
      return kExitUsage;
    case LongOption::kNone:
      break;
  }
  return -1;
}
