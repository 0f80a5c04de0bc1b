// The words that begin with "--" (and -h). The recognition rules of the
// command line never look at a word that starts with '-', so these are
// answered before those rules run, and a run that asks for one of them does
// nothing else.
//
// Every such word is one entry of the table in long_options.cpp: it drives
// recognition, the lines of --help, and the refusal of the same word typed
// without its dashes, so an option added there is covered by all three.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "common/console.h"
#include "reports/run_reports.h"

struct LongOptionInfo {
  const char* name;         // without the dashes: "dry-run"
  const char* value;        // nullptr, or what follows '=' in the help ("N" for --threads=N)
  const char* description;  // its line of --help
};

// Every long option, in the order --help shows them.
[[nodiscard]] std::span<const LongOptionInfo> longOptions();

enum class LongOption { kNone, kHelp, kDemo, kShowVersion, kUnknown, kDashless };

// What the arguments ask for, argv[0] skipped. kUnknown (the first such word
// in word, and the option it is a near miss of, if any, in suggestion) when a
// word starting with '-' is not one of ours, so that a mistyped option never
// runs a mode; kDashless when a word that no recognition rule reads is one of
// our options written without its dashes ("dry-run", "dryrun", "threads=4"),
// so that a preview typed without its dashes never becomes a real run. Else
// kHelp when --help or -h is among them; else kDemo for --demo=FOLDER (the
// folder in word, dryRun when --dry-run is given too); else kShowVersion for
// --version; else kNone.
struct LongOptionRequest {
  LongOption option = LongOption::kNone;
  std::string word;
  std::string suggestion;  // "--dry-run", "--threads=4"; empty when none
  bool dryRun = false;
};
[[nodiscard]] LongOptionRequest findLongOption(int argc, char* const* argv);

// The text after "--name=" of the last such word, or nullptr when none is
// given (an option that takes a value and is given without one is refused
// as unknown before this is asked).
[[nodiscard]] const char* longOptionValue(int argc, char* const* argv, const char* name);

// True when --dry-run is among the arguments: the run then shows the moves
// and folders it would make and writes nothing (platform/dry_run.h).
[[nodiscard]] bool asksForDryRun(int argc, char* const* argv);

// True when --verify is among the arguments: archive members are read and
// checked against their stored CRC before that CRC is trusted.
[[nodiscard]] bool asksForVerify(int argc, char* const* argv);

// The archive kinds --archives=LIST asks for, as RunOptions::archiveKinds
// bits (every kind when the word is absent; the last such word counts), or
// one of these with the offending word in badWord.
constexpr int kArchiveListBad = -1;         // not a list of distinct kinds from zip,7z,rar
constexpr int kArchiveListUnreadable = -2;  // names 7z or rar in a build without libarchive
[[nodiscard]] int askedArchiveKinds(int argc, char* const* argv, std::string& badWord);

// The thread count --threads=N asks for: 0 when the word is absent (one
// thread per core), -1 when N is not a whole number from 1 to kMaxThreads
// (the offending word in badWord). The last such word counts.
[[nodiscard]] int askedThreadCount(int argc, char* const* argv, std::string& badWord);

// The files of every --dat=FILE word, in order (a run then identifies
// against them instead of the built-in table). False, with the word in
// badWord, for a --dat= without a file.
[[nodiscard]] bool askedDatFiles(int argc, char* const* argv, std::vector<std::string>& files,
                                 std::string& badWord);

// The files of every --dat=FILE word, in order (a run then identifies
// against them instead of the built-in table). False, with the word in
// badWord, for a --dat= without a file.
[[nodiscard]] bool askedDatFiles(int argc, char* const* argv, std::vector<std::string>& files,
                                 std::string& badWord);

// The reports --csv=FILE, --html=FILE and --fixdat=FILE ask for (the last
// of each counts). False, with the offending word in badWord, when a FILE
// is empty.
[[nodiscard]] bool askedReports(int argc, char* const* argv, ReportRequest& request, std::string& badWord);

// "VellQor 1.00" and what this build carries: the table's size, the CRC-32
// and inflate implementations, the archive kinds it reads, and the settings
// folder in use.
void printVersion(Console& console);

// The lines of --help for the long options.
[[nodiscard]] std::string longOptionHelpText();
