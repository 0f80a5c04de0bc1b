#include "front/long_options.h"

#include <cstdio>
#include <cstring>

#include "db/dat_file.h"
#include "db/rom_database.h"
#include "front/run.h"
#include "front/usage.h"
#include "run/run_options.h"
#include "run/settings_folder.h"
#include "scan/crc32.h"
#include "scan/identify_ahead.h"
#include "zip/libarchive_reader.h"
#include "zip/zip_extract.h"
#include "common/banned.h"

namespace {

bool startsWithDashes(const char* word) { return word[0] == '-' && word[1] == '-'; }

constexpr const char* kDryRunWord = "--dry-run";
constexpr const char* kVerifyWord = "--verify";
constexpr const char* kThreadsPrefix = "--threads=";
constexpr const char* kDatPrefix = "--dat=";
constexpr const char* kArchivesPrefix = "--archives=";

bool hasPrefix(const char* word, const char* prefix) {
  return std::strncmp(word, prefix, std::strlen(prefix)) == 0;
}
bool isThreadsWord(const char* word) { return hasPrefix(word, kThreadsPrefix); }
bool isArchivesWord(const char* word) { return hasPrefix(word, kArchivesPrefix); }

bool hasWord(int argc, char* const* argv, const char* wanted) {
  for (int i = 1; i < argc; ++i)
    if (argv[i] && std::strcmp(argv[i], wanted) == 0) return true;
  return false;
}

struct ArchiveKindName {
  const char* name;
  unsigned bit;
};
constexpr ArchiveKindName kArchiveKindNames[] = {
    {"zip", kArchiveZip}, {"7z", kArchive7z}, {"rar", kArchiveRar}};

// "zip,7z": each kind once at most, none empty; 0 for anything else.
unsigned parseArchiveKinds(const char* text) {
  unsigned kinds = 0;
  for (;;) {
    const char* comma = std::strchr(text, ',');
    const size_t length = comma ? static_cast<size_t>(comma - text) : std::strlen(text);
    unsigned bit = 0;
    for (const ArchiveKindName& kind : kArchiveKindNames)
      if (std::strlen(kind.name) == length && std::strncmp(text, kind.name, length) == 0) bit = kind.bit;
    if (bit == 0 || (kinds & bit)) return 0;
    kinds |= bit;
    if (!comma) return kinds;
    text = comma + 1;
  }
}

bool isDatWord(const char* word) { return std::strncmp(word, kDatPrefix, std::strlen(kDatPrefix)) == 0; }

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
    } else if (std::strcmp(word, kDryRunWord) == 0 || std::strcmp(word, kVerifyWord) == 0 ||
               isThreadsWord(word) || isDatWord(word) || isArchivesWord(word)) {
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

bool asksForDryRun(int argc, char* const* argv) { return hasWord(argc, argv, kDryRunWord); }

bool asksForVerify(int argc, char* const* argv) { return hasWord(argc, argv, kVerifyWord); }

int askedArchiveKinds(int argc, char* const* argv, std::string& badWord) {
  int kinds = static_cast<int>(kEveryArchiveKind);
  for (int i = 1; i < argc; ++i) {
    if (!argv[i] || !isArchivesWord(argv[i])) continue;
    const unsigned asked = parseArchiveKinds(argv[i] + std::strlen(kArchivesPrefix));
    badWord = argv[i];
    if (asked == 0) return kArchiveListBad;
    if ((asked & ~kArchiveZip) && !libarchiveAvailable()) return kArchiveListUnreadable;
    kinds = static_cast<int>(asked);
  }
  badWord.clear();
  return kinds;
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

bool askedDatFiles(int argc, char* const* argv, std::vector<std::string>& files, std::string& badWord) {
  for (int i = 1; i < argc; ++i) {
    if (!argv[i] || !isDatWord(argv[i])) continue;
    const char* path = argv[i] + std::strlen(kDatPrefix);
    if (*path == '\0') {
      badWord = argv[i];
      return false;
    }
    files.emplace_back(path);
  }
  return true;
}

void printVersion() {
  std::printf("%s %s\n", kProgramName, kVersion);
  std::printf("Built-in table: %d entries\n", gDb.entryCount());
  std::printf("CRC-32: %s\n", crc32ImplementationName());
  std::printf("Inflate: %s\n", inflateImplementationName().c_str());
  std::printf("DAT files (--dat): %s\n", datFormatsText().c_str());
  std::printf("Archives: %s\n", archiveKindsDescription().c_str());
  std::string folder;
  if (findSettingsFolder(folder)) {
    std::printf("Settings folder (VellInfo.cfg, VellQor.db): %s\n", folder.c_str());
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
      std::fprintf(stderr, "Unknown option %s; see --help\n", unknownWord.c_str());
      return kExitUsage;
    case LongOption::kNone:
      break;
  }
  return -1;
}
