/*
 * Checks how dashed words on the command line are recognised, refused and answered, at two levels.
 * The parsing tests call findLongOption, askedThreadCount and askedArchiveKinds in this process on
 * vectors built by argvOf. The LongOptionRuns tests start the program in a sandbox and compare its
 * status, both output streams and the files left behind. findLongOption leaves a bad value such as
 * --threads=x to the run, so the first table accepts it and the sandbox tests see such words
 * refused. The help expected from the program is printed here by printHelp, and a test of its own
 * fixes the wording.
 */
#include "front/long_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/dat_file.h"
#include "db/rom_database.h"
#include "front/arguments.h"
#include "front/run.h"
#include "front/usage.h"
#include "run/run_options.h"
#include "scan/crc32.h"
#include "support/program_sandbox.h"
#include "support/test_support.h"
#include "zip/libarchive_reader.h"
#include "zip/zip_extract.h"

namespace {

// The program's argument vector for these words, its name in front.
std::vector<char*> argvOf(const std::vector<const char*>& words) {
  // Only the pointers are copied, so the words must outlive the result. There is no closing null
  // pointer: callees get the size as their count and must not read past it. The casts only fit the
  // argv type; writing through them into a literal would be undefined.
  std::vector<char*> argv{const_cast<char*>("VellQor")};
  for (const char* w : words) argv.push_back(const_cast<char*>(w));
  return argv;
}

TEST(LongOptionWords, WhatTheArgumentsAskFor) {
  // One refused word outranks a request for help: --help --dry --run gives kUnknown for --dry, the
  // first such word. Otherwise help wins over the version, even when it comes later. The word and
  // suggestion stay empty unless the answer is kUnknown or kDashless. A suggestion overlooks case,
  // dashes and underscores, so DryRun and dry_run both lead to --dry-run, and it keeps a given
  // value: threads=4 gives --threads=4, while a bare threads gives --threads=N.
  static const struct {
    std::vector<const char*> words;
    LongOption want;
    const char* word;
    const char* suggestion;
  } cases[] = {
      {{}, LongOption::kNone, "", ""},
      {{"rename", "quiet"}, LongOption::kNone, "", ""},
      {{"--help"}, LongOption::kHelp, "", ""},
      {{"-h"}, LongOption::kHelp, "", ""},
      {{"scan", "--help"}, LongOption::kHelp, "", ""},
      {{"--version"}, LongOption::kShowVersion, "", ""},
      {{"--version", "-h"}, LongOption::kHelp, "", ""},
      {{"--HELP"}, LongOption::kUnknown, "--HELP", "--help"},
      {{"--"}, LongOption::kUnknown, "--", ""},
      {{"--helpme"}, LongOption::kUnknown, "--helpme", ""},
      {{"--help", "--dry", "--run"}, LongOption::kUnknown, "--dry", ""},
      {{"rename", "--dry-run"}, LongOption::kNone, "", ""},  // a run, answered by the run itself
      {{"--dry-run", "--help"}, LongOption::kHelp, "", ""},
      {{"--dry-run", "--dryrun"}, LongOption::kUnknown, "--dryrun", "--dry-run"},
      {{"scan", "--threads=3"}, LongOption::kNone, "", ""},  // a run; the count is read by the run
      {{"scan", "--threads=x"}, LongOption::kNone, "", ""},  // refused by the run, with its own text
      {{"scan", "--threads", "3"}, LongOption::kUnknown, "--threads", "--threads=N"},
      // One dash: no recognition rule reads such a word, so it is refused.
      {{"rename", "-n"}, LongOption::kUnknown, "-n", ""},
      {{"-"}, LongOption::kUnknown, "-", ""},
      {{"-dry-run", "--help"}, LongOption::kUnknown, "-dry-run", "--dry-run"},
      // Our own options without their dashes, which no rule reads.
      {{"rename", "dry-run"}, LongOption::kDashless, "dry-run", "--dry-run"},
      {{"rename", "DryRun"}, LongOption::kDashless, "DryRun", "--dry-run"},
      {{"dry_run", "--help"}, LongOption::kDashless, "dry_run", "--dry-run"},
      {{"scan", "threads=4"}, LongOption::kDashless, "threads=4", "--threads=4"},
      {{"scan", "threads"}, LongOption::kDashless, "threads", "--threads=N"},
      {{"help"}, LongOption::kDashless, "help", "--help"},
      // Words a rule reads keep their rule, whatever they look like.
      {{"version", "deep", "dirs"}, LongOption::kNone, "", ""},
      {{"rename", "dryer"}, LongOption::kNone, "", ""},  // read by no rule, and no option either
      {{"list", "--verify", "--archives=7z"}, LongOption::kNone, "", ""},
      {{"list", "--archives", "7z"}, LongOption::kUnknown, "--archives", "--archives=L"},
      {{"list", "verify"}, LongOption::kDashless, "verify", "--verify"},
  };
  for (const auto& c : cases) {
    std::vector<char*> argv = argvOf(c.words);
    std::string trace;
    for (const char* w : c.words) trace += std::string(w) + " ";
    SCOPED_TRACE(trace);
    const LongOptionRequest request = findLongOption(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(request.option, c.want);
    EXPECT_EQ(request.word, c.word);
    EXPECT_EQ(request.suggestion, c.suggestion);
  }
}

// Every option of the table is refused without its dashes (unless a rule
// reads that word), so options added later are covered without a new case.
TEST(LongOptionWords, EveryOptionWithoutItsDashesIsRefused) {
  for (const LongOptionInfo& option : longOptions()) {
    std::string word = option.name;
    // An option that takes a value gets one here, so the suggestion can be checked as the whole
    // word with its dashes: threads=1 must give --threads=1.
    if (option.value) word += "=1";
    SCOPED_TRACE(word);
    // A word such as version is also a plain argument with a meaning of its own, and then its rule
    // wins over the refusal.
    if (argumentRuleReads(word.c_str())) continue;
    std::vector<char*> argv = argvOf({"rename", word.c_str()});
    const LongOptionRequest request = findLongOption(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(request.option, LongOption::kDashless);
    EXPECT_EQ(request.suggestion, "--" + word);
  }
}

// GoogleTest allows one capture of standard output at a time, so this must not be called while
// another is open.
std::string helpText() {
  testing::internal::CaptureStdout();
  printHelp(streamConsole());
  return testing::internal::GetCapturedStdout();
}

class LongOptionRuns : public ProgramSandboxTest {};

// Standard input stays open and silent: an answer that waited on it would
// never come.
TEST_F(LongOptionRuns, AnswerAtOnceAndRunNothingElse) {
  // Built from this process's own catalogue and library descriptions, so it matches only if the
  // program under test has the same table and archive support. The last line ends in the sandbox's
  // program folder, with its slash.
  const std::string version =
      std::string("VellQor 1.00\n") + "Built-in table: " + std::to_string(gCatalogue.entryCount()) +
      " entries\n" + "CRC-32: " + crc32ImplementationName() + "\n" +
      "Inflate: " + inflateImplementationName() + "\n" + "DAT files (--dat): " + datFormatsText() + "\n" +
      "Archives: " + archiveKindsDescription() + "\n" +
      "Settings folder (VellInfo.cfg, VellQor.db): " + nativePath(sandbox_->programFolder() + "/") + "\n";
  static const struct {
    const char* arguments;
    int status;
    bool help;  // else the version
  } answers[] = {
      {"--help", kExitOk, true},
      {"-h", kExitOk, true},
      {"rename convert --help", kExitOk, true},
      {"--version", kExitOk, false},
      {"list --version", kExitOk, false},
  };
  // An image with a CRC from the table gives a real run something to work on; a.gb still being the
  // sole file afterwards shows that none took place.
  writeFile(root_ + "/work/a.gb", makeImage(32768, tableCrc(0)));
  RunSetup setup;
  setup.stdinNeverEnds = true;
  for (const auto& c : answers) {
    SCOPED_TRACE(c.arguments);
    RunResult r = sandbox_->run(c.arguments, sandbox_->workFolder(), setup);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.help ? helpText() : version);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(listTree(root_ + "/work"), std::vector<std::string>{"a.gb"});
    EXPECT_EQ(listTree(root_ + "/prog"), std::vector<std::string>{kSandboxProgramName});
  }
}

// A thread count that is no count stops the run before it reads or writes
// anything, as an unknown word does.
TEST_F(LongOptionRuns, ABadThreadCountStopsTheRun) {
  writeFile(root_ + "/work/a.gb", makeImage(32768, tableCrc(0)));
  for (const char* word : {"--threads=0", "--threads=two", "--threads=65"}) {
    SCOPED_TRACE(word);
    RunResult r = sandbox_->run(std::string("rename ") + word);
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_EQ(r.out, "");
    // Compared whole, so not even the banner may come before the message, which repeats the word
    // as typed.
    EXPECT_EQ(r.err, std::string("Bad thread count in ") + word + ": give a whole number from 1 to 64\n");
    EXPECT_EQ(listTree(root_ + "/work"), std::vector<std::string>{"a.gb"});
    EXPECT_EQ(listTree(root_ + "/prog"), std::vector<std::string>{kSandboxProgramName});
  }
}

// Each refusal must be a single line on standard error and leave the image alone. The --help
// --verbose case shows the ranking of the first table in a real run: the unknown word is reported
// and no help is printed.
TEST_F(LongOptionRuns, AnUnknownOrDashlessOptionStopsTheRun) {
  static const struct {
    const char* arguments;
    const char* err;
  } cases[] = {
      {"--dryrun", "Unknown option --dryrun: did you mean --dry-run?\n"},  // runs nothing
      {"rename --frobnicate", "Unknown option --frobnicate; see --help\n"},
      {"--help --verbose", "Unknown option --verbose; see --help\n"},
      {"rename -n", "Unknown option -n; see --help\n"},
      // A preview asked for without its dashes must not become a real run.
      {"rename dry-run", "Unknown word dry-run: did you mean --dry-run?\n"},
      {"rename dryrun", "Unknown word dryrun: did you mean --dry-run?\n"},
      {"rename threads=2", "Unknown word threads=2: did you mean --threads=2?\n"},
  };
  writeFile(root_ + "/work/a.gb", makeImage(32768, tableCrc(0)));
  RunSetup setup;
  setup.stdinNeverEnds = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    RunResult r = sandbox_->run(c.arguments, sandbox_->workFolder(), setup);
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(listTree(root_ + "/work"), std::vector<std::string>{"a.gb"});
    EXPECT_EQ(listTree(root_ + "/prog"), std::vector<std::string>{kSandboxProgramName});
  }
}

// The help is the usage screen as the program shows it without a mode, only
// on standard output and without the pause, and then the new words.
TEST(LongOptionHelp, IsTheUsageScreenWithoutThePause) {
  resetSharedState();
  std::string help = helpText();
  testing::internal::CaptureStdout();
  printBanner(ConsoleSide(streamConsole(), false));
  std::string banner = testing::internal::GetCapturedStdout();
  ASSERT_EQ(help.rfind(banner, 0), 0u);
  EXPECT_NE(help.find("force63    = force all filenames into Joliet CD format\n"
                      "\nSeveral output files are created depending on selected options:\n"),
            std::string::npos);
  EXPECT_EQ(help.find("Hit ENTER"), std::string::npos);
  // Matched as one piece, so the wording, order and spacing of these lines are all fixed: an
  // option added to the help between them needs its line here too.
  const std::string tail =
      "Vell_ZIP     = log of ZIP errors\n\n"
      "--help        = show this screen (also -h)\n"
      "--version     = show the version, the built-in table and the settings folder\n"
      "--dry-run     = print the moves and folders a run would make; write nothing but the reports asked "
      "for\n"
      "--demo=FOLDER = make a small demo collection in FOLDER (new or empty) to try the program on\n"
      "--dat=FILE    = identify against this DAT file (clrmamepro or Logiqx XML) instead of the built-in "
      "table; "
      "may be given again\n"
      "--threads=N   = identify with N threads, 1 to 64 (1: one file at a time; default: one per core, at "
      "most 8)\n"
      "--archives=L  = open only these archive kinds, from zip,7z,rar (default: all this build reads)\n"
      "--verify      = read and check every archive member before trusting its stored CRC\n"
      "--csv=FILE    = write to FILE one CSV row per file met: status, catalogue name, action\n"
      "--html=FILE   = write to FILE a page of the collection: owned and missing by group\n"
      "--fixdat=FILE = write to FILE a Logiqx DAT of the entries still missing\n"
      "More in the manual page: man VellQor\n"
      "\nExamples:\n";  // the examples follow (manual_test.cpp)
  EXPECT_NE(help.find(tail), std::string::npos) << help;
}

// --archives=LIST takes distinct kinds from zip,7z,rar; the last word
// counts, and 7z or RAR in a build without libarchive is refused.
TEST(ArchivesOption, IsAListOfDistinctKnownKinds) {
  // The result depends on the build: with libarchive the word is accepted as 7z; without it the
  // list is well formed but cannot be served, which has a code of its own apart from
  // kArchiveListBad.
  const int sevenZipOrRefused = libarchiveAvailable() ? static_cast<int>(kArchive7z) : kArchiveListUnreadable;
  // An absent option means every kind. In the third case the later --archives=7z replaces zip,rar
  // and is not added to it. An empty list, a trailing comma, a repeated kind, capitals and an
  // unknown kind are all bad, and one bad item spoils the list: zip,tar does not fall back to zip.
  const struct {
    std::vector<const char*> words;
    int want;
  } cases[] = {
      {{"rename"}, static_cast<int>(kEveryArchiveKind)},
      {{"--archives=zip"}, static_cast<int>(kArchiveZip)},
      {{"--archives=zip,rar", "--archives=7z"}, sevenZipOrRefused},
      {{"--archives="}, kArchiveListBad},
      {{"--archives=zip,"}, kArchiveListBad},
      {{"--archives=zip,zip"}, kArchiveListBad},
      {{"--archives=ZIP"}, kArchiveListBad},
      {{"--archives=zip,tar"}, kArchiveListBad},
  };
  for (const auto& c : cases) {
    std::vector<char*> argv = argvOf(c.words);
    std::string bad;
    EXPECT_EQ(askedArchiveKinds(static_cast<int>(argv.size()), argv.data(), bad), c.want) << c.words.back();
    // A want above zero is a set of kinds and must leave bad empty; for a refusal bad has to be
    // filled.
    EXPECT_EQ(bad.empty(), c.want > 0) << c.words.back();
  }
}

TEST(ThreadCountOption, IsAWholeNumberFromOneToTheCap) {
  // The field want has three meanings: 0 when no count was asked for, 1 to 64 for a count, and -1
  // for a word that holds no valid count, which then stands in bad exactly as typed.
  struct Case {
    std::vector<const char*> words;
    int want;
    const char* bad;
  };
  // The refusals cover what a loose number reader would let through: 99999999999 does not fit in
  // 32 bits, 2x starts with a number, and the last word has a blank that strtol would skip. In
  // that last case the good --threads=4 before it does not save the run.
  const std::vector<Case> cases = {
      {{"scan"}, 0, ""},
      {{"scan", "--threads=1"}, 1, ""},
      {{"--threads=64", "list"}, 64, ""},
      {{"--threads=2", "--threads=5"}, 5, ""},  // the last word counts
      {{"--threads=0"}, -1, "--threads=0"},
      {{"--threads=65"}, -1, "--threads=65"},
      {{"--threads=99999999999"}, -1, "--threads=99999999999"},
      {{"--threads="}, -1, "--threads="},
      {{"--threads=-2"}, -1, "--threads=-2"},
      {{"--threads=2x"}, -1, "--threads=2x"},
      {{"--threads=4", "--threads= 4"}, -1, "--threads= 4"},
  };
  for (const auto& c : cases) {
    std::vector<char*> argv = argvOf(c.words);
    SCOPED_TRACE(c.words.back());
    std::string bad;
    EXPECT_EQ(askedThreadCount(static_cast<int>(argv.size()), argv.data(), bad), c.want);
    EXPECT_EQ(bad, c.bad);
  }
}

}  // namespace
