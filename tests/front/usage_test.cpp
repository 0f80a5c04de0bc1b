/*
 * Checks the printed statistics and the usage screen by capturing what the program writes and
 * comparing it with text built here. The counting rules are first tried on one-entry tables, then
 * the line printed for the whole shared table is compared with a second, separately written count.
 * The usage tests put a pipe in place of standard input, because the screen pauses for a line in
 * the middle of its text. That replacement has to exist before the screen is printed and is undone
 * when its scope ends.
 */
#include "front/usage.h"

#include <gtest/gtest.h>
#include <unistd.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include <string>

#include "db/rom_database.h"
#include "run/run_options.h"
#include "support/test_support.h"

namespace {

// The table's statistics are counted on the table the process shares.
class Usage : public ::testing::Test {
 protected:
  void SetUp() override { resetSharedState(); }

  // GoogleTest builds a new fixture object for each test, so a mode set in one test does not carry
  // over to the next.
  RunOptions options_;
};

// Counts over names with plain std::string searches, independent of the
// program's own counting.
TableStatistics countIndependently(const std::vector<std::string>& names) {
  TableStatistics s;
  for (const std::string& n : names) {
    // The search is case-sensitive and matches anywhere in the name, so "[h" covers both "[h1]"
    // and "[h1C]".
    auto has = [&n](const char* piece) { return n.find(piece) != std::string::npos; };
    ++s.entries;
    s.redumps += has("[!]");
    // The alternatives are joined before the bool is added, so a name adds at most one: "[h1][t2]"
    // raises hacks by 1, not 2.
    s.hacks += has("[h") || has("[t") || has("Hack)");
    s.badDumps += has("[b") || has("[o");
    s.unclassed += has("ZZZ_");
  }
  return s;
}

std::string statisticsLine(const TableStatistics& s) {
  // The bracketed part disappears entirely at zero, leaving "entries" followed directly by the
  // comma.
  std::string unclassed = s.unclassed > 0 ? " (" + std::to_string(s.unclassed) + " unclassed)" : "";
  return "\nStats: " + std::to_string(s.entries) + " entries" + unclassed + ", " + std::to_string(s.redumps) +
         " redumps, " + std::to_string(s.hacks) + " hacks/trainers, " + std::to_string(s.badDumps) +
         " bad/overdumps\n";
}

TEST_F(Usage, StatisticsRulesPerName) {
  static const struct {
    const char* name;
    int redumps, hacks, badDumps, unclassed;
  } cases[] = {
      {"Tetris (W) (V1.1) [!]", 1, 0, 0, 0},
      {"Tetris (W) [T-Eng]", 0, 0, 0, 0},  // the trainer test is case-sensitive
      {"Tetris (W) [t1]", 0, 1, 0, 0},
      {"Tetris (W) [h1C]", 0, 1, 0, 0},
      {"Tetris (Color Hack)", 0, 1, 0, 0},
      {"Tetris (color hack)", 0, 0, 0, 0},
      {"Tetris (W) [h1][t2]", 0, 1, 0, 0},  // at most one per count
      {"Tetris (W) [b1][o1]", 0, 0, 1, 0},
      {"Tetris (W) [o2]", 0, 0, 1, 0},
      {"Tetris (W) [B1]", 0, 0, 0, 0},
      {"ZZZ_UNK_Tetris", 0, 0, 0, 1},
      {"Tetris (W) [!] [h1] [b2] ZZZ_", 1, 1, 1, 1},
      {"Tetris (W) [a1]", 0, 0, 0, 0},
      {"", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The flags come from flagsFromName and are then counted, so a row fails if either the name
    // parsing or the counting changes.
    const TableStatistics s = Catalogue::fromEntries({{0, c.name, 0, flagsFromName(c.name)}}).statistics();
    EXPECT_EQ(s.entries, 1);
    EXPECT_EQ(s.redumps, c.redumps);
    EXPECT_EQ(s.hacks, c.hacks);
    EXPECT_EQ(s.badDumps, c.badDumps);
    EXPECT_EQ(s.unclassed, c.unclassed);
  }
}

TEST_F(Usage, StatisticsLineAgreesWithAnIndependentCountOfTheTable) {
  std::vector<std::string> names;
  for (int i = 0; i < gCatalogue.entryCount(); ++i) names.push_back(gCatalogue.entryName(i));
  TableStatistics want = countIndependently(names);
  // Stops before the capture begins if the two sides do not cover the same number of entries.
  ASSERT_EQ(want.entries, gCatalogue.entryCount());

  testing::internal::CaptureStdout();
  printStatistics(options_, gCatalogue, streamConsole());
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), statisticsLine(want));
}

TEST_F(Usage, StatisticsAreSilentInMessRunsAndAfterAClash) {
  for (int mess : {1, 2}) {
    SCOPED_TRACE(mess);
    options_.messMode = mess;
    testing::internal::CaptureStdout();
    printStatistics(options_, gCatalogue, streamConsole());
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  }
}

// Feeds standard input from a pipe for the pause of the usage screen, and
// puts the real standard input back afterwards.
class FedStdin {
 public:
  // The whole text is written before anything reads it, so it must fit in the pipe's buffer; a
  // longer one would block here.
  explicit FedStdin(const std::string& text) {
    saved_ = dup(0);
    int fds[2];
#ifdef _WIN32
    // Binary mode keeps line ends as given, with no translation on the way through the pipe.
    if (_pipe(fds, 4096, _O_BINARY) != 0) return;
#else
    if (pipe(fds) != 0) return;
#endif
    if (!text.empty() && write(fds[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) return;
    // With the write end closed, a reader gets end of input after the last byte instead of waiting
    // for more. Empty text therefore means end of input at once.
    close(fds[1]);
    dup2(fds[0], 0);
    close(fds[0]);
    // An end-of-file mark left on stdin by an earlier use would otherwise outlive the switch of
    // descriptor.
    clearerr(stdin);
  }
  // The draining must come before descriptor 0 is restored, while reads still reach the pipe. The
  // loop ends because the write end was closed.
  ~FedStdin() {
    // Drain what stdio buffered from the pipe so none of it is read later.
    char sink[256];
    while (fgets(sink, sizeof sink, stdin)) {
    }
    dup2(saved_, 0);
    close(saved_);
    clearerr(stdin);
  }
  // A copy would restore and close the same saved descriptor a second time.
  FedStdin(const FedStdin&) = delete;
  FedStdin& operator=(const FedStdin&) = delete;

 private:
  int saved_ = -1;
};

// The prompt "Hit ENTER to continue " has no line end of its own. The newline after it is program
// output, since piped input is not echoed.
const char kUsageBody[] =
    "Usage: VellQor [rename|move|scan[d]|scannew[d]|list[d]|audit[2]\n"
    "       [changes[-]] [changesnew[-]] [quiet] [dirs|inplace] [deep] [sep_]\n\n"
    "rename     = rename ROMs\n"
    "move       = move ROMs\n"
    "scan       = generate listing of all ROMs [w/dirs]\n"
    "scannew    = generate listing of unknown ROMs [w/dirs]\n"
    "list       = lists ROMs you have/need [w/dirs]\n"
    "audit      = prints names not matching any line in Vellinfo.cfg\n"
    "inplace    = renames files in same dir, not making 'Ren' dir\n"
    "changes    = log rename/move operations (- reverses)\n"
    "changesnew = log rename/move operations that change a filename\n"
    "dirs       = move to dirs using Vellinfo.cfg info\n"
    "quiet      = suppress most non-error messages\n"
    "sepX       = replaces space in filenames with char X\n"
    "deep       = adds more detail to scanfiles where applicable\n"
    "force63    = force all filenames into Joliet CD format\n"
    "Hit ENTER to continue "
    "\nSeveral output files are created depending on selected options:\n\n"
    "VellQor.db   = database of scanned ROMs\n"
    "QorMiss      = ROMs missing (if in rename/move/list mode)\n"
    "QorHave      = ROMS present (if in rename/move/list mode)\n"
    "QorScan      = log of 'scan' and 'scannew'\n"
    "QorLog       = log of 'changes' and 'changesnew'\n"
    "Vell_ZIP     = log of ZIP errors\n"
    "\n";

// Takes the banner from the real printing function, so the screen test need not repeat its
// wording.
std::string bannerText() {
  testing::internal::CaptureStdout();
  printBanner(ConsoleSide(streamConsole(), false));
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

TEST_F(Usage, BannerNamesTheProgramAndVersionOnTwoLines) {
  std::string banner = bannerText();
  EXPECT_EQ(banner.rfind("VellQor: ", 0), 0u);
  size_t firstEnd = banner.find('\n');
  ASSERT_NE(firstEnd, std::string::npos);
  // " V 1.00" is 7 characters, so starting 7 before the line end and taking 8 includes the
  // newline.
  EXPECT_EQ(banner.substr(firstEnd - 7, 8), " V 1.00\n");
  EXPECT_EQ(banner.find('\n', firstEnd + 1), banner.size() - 1);  // exactly two lines
  EXPECT_GT(banner.size(), firstEnd + 2);                         // the second is not empty
}

TEST_F(Usage, ScreenGoesToStderrWithTheBannerWhereAsked) {
  const std::string banner = bannerText();
  for (bool toStdout : {true, false}) {
    SCOPED_TRACE(toStdout);
    options_.bannerToStdout = toStdout;
    FedStdin input("\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    printUsage(options_, streamConsole());
    fflush(stdout);
    std::string err = testing::internal::GetCapturedStderr();
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, toStdout ? banner : "");
    // The usage text goes to stderr in both cases; only the banner changes stream, and on stderr
    // it comes before the text.
    EXPECT_EQ(err, (toStdout ? "" : banner) + kUsageBody);
  }
}

TEST_F(Usage, PauseEndsAtEndOfInputAndTakesAtMostFifteenCharacters) {
  {
    FedStdin input("");  // end of input at once
    testing::internal::CaptureStderr();
    printUsage(options_, streamConsole());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Vell_ZIP     = log of ZIP errors\n"),
              std::string::npos);
  }
  {
    // The pause takes "0123456789ABCDE", 10 digits and 5 letters, and leaves "FGHIJ" with its
    // newline for the next read.
    FedStdin input("0123456789ABCDEFGHIJ\nnext\n");
    testing::internal::CaptureStderr();
    printUsage(options_, streamConsole());
    testing::internal::GetCapturedStderr();
    char rest[64] = "";
    // Reads through the same stdio buffer as the pause did. It stops at the first newline, so
    // "next" is left for the destructor to drain.
    ASSERT_NE(fgets(rest, sizeof rest, stdin), nullptr);
    EXPECT_STREQ(rest, "FGHIJ\n");
  }
}

}  // namespace
