/*
 * Reads the dashed words of the command line in two stages. findLongOption goes first: it checks
 * each word against one table and stops at the first it must refuse. The functions that fetch
 * values then scan argv again on their own, share no state, and pass over whatever lacks their
 * exact "--name=" prefix, so a misspelt word would go unnoticed if the first stage were skipped.
 * The functions with a badWord argument use it to hand back the word whose value they refuse.
 */
#include "front/long_options.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/safe_text.h"
#include "db/dat_file.h"
#include "db/rom_database.h"
#include "front/arguments.h"
#include "run/run_options.h"
#include "run/settings_folder.h"
#include "scan/crc32.h"
#include "scan/identify_ahead.h"
#include "zip/libarchive_reader.h"
#include "zip/zip_extract.h"
#include "common/banned.h"

namespace {

// clang-format off
constexpr LongOptionInfo kLongOptions[] = {
    {"help",    nullptr, "show this screen (also -h)"},
    {"version", nullptr, "show the version, the built-in table and the settings folder"},
    {"dry-run", nullptr, "print the moves and folders a run would make; write nothing but the reports asked for"},
    {"demo",    "FOLDER", "make a small demo collection in FOLDER (new or empty) to try the program on"},
    {"dat",     "FILE",   "identify against this DAT file (clrmamepro or Logiqx XML) instead of the built-in table; may be given again"},
    {"threads", "N",     "identify with N threads, 1 to 64 (1: one file at a time; default: one per core, at most 8)"},
    {"archives", "L",    "open only these archive kinds, from zip,7z,rar (default: all this build reads)"},
    {"verify",  nullptr, "read and check every archive member before trusting its stored CRC"},
    {"csv",     "FILE",  "write to FILE one CSV row per file met: status, catalogue name, action"},
    {"html",    "FILE",  "write to FILE a page of the collection: owned and missing by group"},
    {"fixdat",  "FILE",  "write to FILE a Logiqx DAT of the entries still missing"},
};
// clang-format on

constexpr const char* kHelpShortWord = "-h";

// Callers test an argv entry for null first, since a string_view cannot be made from a null
// pointer. A bare "--" passes too.
bool isDoubleDash(std::string_view word) { return word.size() >= 2 && word[0] == '-' && word[1] == '-'; }

// Compares whole words, so "--verify=1" does not count as "--verify".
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
  // Each turn takes the piece up to the next comma. "zip,7z" sets the zip bit, then the 7z bit,
  // and returns when no comma follows. "zip," gives 0 for its empty last piece, and "zip,zip"
  // gives 0 because the bit is already set.
  unsigned kinds = 0;
  for (;;) {
    const char* comma = std::strchr(text, ',');
    const size_t length = comma ? static_cast<size_t>(comma - text) : std::strlen(text);
    unsigned bit = 0;
    // The lengths must agree as well as the characters, so neither "zi" nor "zipx" passes for
    // "zip".
    for (const ArchiveKindName& kind : kArchiveKindNames)
      if (std::strlen(kind.name) == length && std::strncmp(text, kind.name, length) == 0) bit = kind.bit;
    if (bit == 0 || (kinds & bit)) return 0;
    kinds |= bit;
    if (!comma) return kinds;
    text = comma + 1;
  }
}

// The entry a word "--name" or "--name=value" is, or nullptr.
const LongOptionInfo* exactOption(std::string_view body) {
  // An option that takes a value needs its '=', but the value may be empty: "threads=" matches and
  // "threads" does not. An option without one must match whole, so "dry-run=1" is no match.
  for (const LongOptionInfo& option : kLongOptions) {
    std::string_view name(option.name);
    const bool withValue =
        body.size() > name.size() && body.substr(0, name.size()) == name && body[name.size()] == '=';
    if (option.value ? withValue : body == name) return &option;
  }
  return nullptr;
}

// The letters and digits of a word up to its '=', in lower case: "Dry_Run",
// "dryrun" and "dry-run" all come out "dryrun". How near misses are told.
std::string looseKey(std::string_view word) {
  std::string key;
  for (char c : word) {
    if (c == '=') break;
    // A plain char may be negative for bytes above 127, which isalnum and tolower do not accept;
    // the cast keeps them in range.
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) key += static_cast<char>(std::tolower(u));
  }
  return key;
}

// "--name" (with "=value" for an option that takes one, the value given
// kept) when the word is a near miss of an option; else empty.
std::string nearMiss(std::string_view word) {
  // A word of dashes alone, or with nothing before its '=', has an empty key and resembles no
  // option.
  const std::string key = looseKey(word);
  if (key.empty()) return "";
  for (const LongOptionInfo& option : kLongOptions) {
    if (looseKey(option.name) != key) continue;
    std::string suggestion = std::string("--") + option.name;
    if (option.value) {
      const size_t equals = word.find('=');
      suggestion += '=';
      // "Threads=4" keeps its 4 and becomes "--threads=4"; "threads" and "threads=" have no value
      // to keep and get the help's placeholder, "--threads=N".
      suggestion += equals != std::string_view::npos && equals + 1 < word.size()
                        ? word.substr(equals + 1)
                        : std::string_view(option.value);
    }
    return suggestion;
  }
  return "";
}

// A plain decimal count, nothing before or after it.
int parseThreadCount(const char* text) {
  if (*text == '\0') return -1;
  int value = 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return -1;
    value = value * 10 + (*text - '0');
    // Tested after every digit, so a very long number is refused before the multiplication can
    // overflow.
    if (value > kMaxThreads) return -1;
  }
  // A lone "0" gets through the loop and is refused here; leading zeros are harmless, so "04"
  // gives 4.
  return value >= 1 ? value : -1;
}

}  // namespace

// The table is a constant with static lifetime, so the span stays valid for the whole run.
std::span<const LongOptionInfo> longOptions() { return kLongOptions; }

LongOptionRequest findLongOption(int argc, char* const* argv) {
  bool help = false;
  bool version = false;
  const char* demo = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    const std::string_view word(argv[i]);
    if (word == kHelpShortWord) {
      help = true;
      continue;
    }
    const bool dashed = !word.empty() && word[0] == '-';
    const LongOptionInfo* option = isDoubleDash(word) ? exactOption(word.substr(2)) : nullptr;
    if (option) {
      help = help || std::strcmp(option->name, "help") == 0;
      version = version || std::strcmp(option->name, "version") == 0;
      // Points into argv just past the '='. "--demo=" therefore gives an empty string, not null,
      // and still counts as a demo request; makeDemoCollection answers the empty folder.
      if (std::strcmp(option->name, "demo") == 0) demo = argv[i] + std::strlen("--demo=");
      continue;
    }
    // No recognition rule reads a word starting with '-'; a word without one
    // that some rule reads keeps its rule, whatever it looks like.
    if (!dashed && argumentRuleReads(argv[i])) continue;
    std::string suggestion = nearMiss(word);
    // A dashed word is refused even with nothing to suggest, while an undashed one is refused only
    // when it resembles an option; otherwise it is passed over and the scan goes on.
    if (dashed) return {LongOption::kUnknown, std::string(word), suggestion};
    if (!suggestion.empty()) return {LongOption::kDashless, std::string(word), suggestion};
  }
  // Decided only after the whole scan, so a refused word wins over --help wherever it stands:
  // "--help --dryrun" comes out as kUnknown.
  if (help) return {LongOption::kHelp, "", ""};
  if (demo) return {LongOption::kDemo, demo, "", asksForDryRun(argc, argv)};
  if (version) return {LongOption::kShowVersion, "", ""};
  return {};
}

const char* longOptionValue(int argc, char* const* argv, const char* name) {
  const char* value = nullptr;
  const size_t length = std::strlen(name);
  for (int i = 1; i < argc; ++i) {
    const char* word = argv[i];
    // The index 2 + length is read only once the name has matched in full, so it falls on the
    // terminating null at the furthest.
    if (word && isDoubleDash(word) && std::strncmp(word + 2, name, length) == 0 && word[2 + length] == '=')
      value = word + 3 + length;
  }
  return value;
}

bool asksForDryRun(int argc, char* const* argv) { return hasWord(argc, argv, "--dry-run"); }

bool asksForVerify(int argc, char* const* argv) { return hasWord(argc, argv, "--verify"); }

int askedArchiveKinds(int argc, char* const* argv, std::string& badWord) {
  int kinds = static_cast<int>(kEveryArchiveKind);
  for (int i = 1; i < argc; ++i) {
    if (!argv[i] || !isDoubleDash(argv[i]) || std::strncmp(argv[i] + 2, "archives=", 9) != 0) continue;
    const unsigned asked = parseArchiveKinds(argv[i] + 11);
    // Set ahead of the checks so that both error returns carry the word; cleared at the end when
    // every list has passed.
    badWord = argv[i];
    if (asked == 0) return kArchiveListBad;
    // Any kind besides zip needs libarchive, so "zip" alone is accepted in every build.
    if ((asked & ~kArchiveZip) && !libarchiveAvailable()) return kArchiveListUnreadable;
    kinds = static_cast<int>(asked);
  }
  badWord.clear();
  return kinds;
}

int askedThreadCount(int argc, char* const* argv, std::string& badWord) {
  int threads = 0;
  for (int i = 1; i < argc; ++i) {
    if (!argv[i] || !isDoubleDash(argv[i]) || std::strncmp(argv[i] + 2, "threads=", 8) != 0) continue;
    threads = parseThreadCount(argv[i] + 10);
    // The first bad count ends the search even if a good one follows; among good ones, each
    // replaces the one before.
    if (threads < 0) {
      badWord = argv[i];
      return -1;
    }
  }
  return threads;
}

bool askedDatFiles(int argc, char* const* argv, std::vector<std::string>& files, std::string& badWord) {
  for (int i = 1; i < argc; ++i) {
    if (!argv[i] || !isDoubleDash(argv[i]) || std::strncmp(argv[i] + 2, "dat=", 4) != 0) continue;
    const char* path = argv[i] + 6;
    if (*path == '\0') {
      badWord = argv[i];
      return false;
    }
    // Repeats add up here instead of replacing one another, and the order is kept because the
    // catalogue's name is joined from the files in that order.
    files.emplace_back(path);
  }
  return true;
}

bool askedReports(int argc, char* const* argv, ReportRequest& request, std::string& badWord) {
  // Pairs each prefix with the request field it fills, so one loop serves all the reports. The '='
  // belongs to the prefix, which leaves the path starting right after it.
  static constexpr struct {
    const char* name;  // with its '='
    std::string ReportRequest::*path;
  } kReportWords[] = {
      {"csv=", &ReportRequest::csvPath},
      {"html=", &ReportRequest::htmlPath},
      {"fixdat=", &ReportRequest::fixdatPath},
  };
  for (int i = 1; i < argc; ++i) {
    if (!argv[i] || !isDoubleDash(argv[i])) continue;
    for (const auto& report : kReportWords) {
      const size_t length = std::strlen(report.name);
      if (std::strncmp(argv[i] + 2, report.name, length) != 0) continue;
      const char* path = argv[i] + 2 + length;
      if (*path == '\0') {
        badWord = argv[i];
        return false;
      }
      // A later word for the same report overwrites the earlier path; a report not asked for keeps
      // its field as the caller passed it.
      request.*report.path = path;
    }
  }
  return true;
}

// Counts the built-in table even when --dat is given, and an unknown settings folder changes only
// the last line.
void printVersion(Console& console) {
  console.say("%s %s\n", kProgramName, kVersion);
  console.say("Built-in table: %d entries\n", builtInCatalogue().entryCount());
  console.say("CRC-32: %s\n", crc32ImplementationName());
  console.say("Inflate: %s\n", inflateImplementationName().c_str());
  console.say("DAT files (--dat): %s\n", datFormatsText().c_str());
  console.say("Archives: %s\n", archiveKindsDescription().c_str());
  std::string folder;
  if (findSettingsFolder(folder)) {
    console.say("Settings folder (VellInfo.cfg, VellQor.db): %s\n", safeName(folder).c_str());
  } else {
    console.write(
        "Settings folder (VellInfo.cfg, VellQor.db): unknown, the program's folder cannot be determined\n");
  }
}

std::string longOptionHelpText() {
  // One column for every description, as wide as the usage screen's or the
  // longest word needs.
  int width = 13;
  // The width must exceed the longest word, or no space would be left before the '='.
  // "--demo=FOLDER" has 13 characters, which equals the starting width, so the column grows to 14.
  for (const LongOptionInfo& option : kLongOptions) {
    const size_t length = 2 + std::strlen(option.name) + (option.value ? 1 + std::strlen(option.value) : 0);
    if (static_cast<int>(length) >= width) width = static_cast<int>(length) + 1;
  }
  std::string text;
  for (const LongOptionInfo& option : kLongOptions) {
    std::string word = std::string("--") + option.name;
    if (option.value) word += std::string("=") + option.value;
    text += formatted("%-*s= %s\n", width, word.c_str(), option.description);
  }
  return text;
}
