// The change log: which renames are recorded, in which form, and where.
#include "rename/change_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "db/rom_database.h"
#include "rename/naming.h"
#include "rename/rename.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "support/test_support.h"

namespace {

// The tests hand logChange a source file name and a database name, then compare the line on the
// console with the one in QorLog.txt. The log stays open in the run's state from one call to the
// next, so logFile flushes it before reading, and closeWalkReports has to close it before a test
// can start a new one. SetUp turns logging on after the base class has prepared the run. The last
// test reaches the log through renameImage.
class ChangeLog : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    run_.options.logChanges = true;
  }

  std::string logCapturing(const std::string& source, const std::string& dbName) {
    testing::internal::CaptureStdout();
    logChange(run_.context, source.c_str(), dbName.c_str());
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  std::string logFile() {
    // The pointer is null until a line has been recorded, and also after a failed open. Without
    // the flush a recorded line could still sit in the stdio buffer and be missing from the file.
    if (run_.state.changeLog.file) std::fflush(run_.state.changeLog.file);
    return readText(folder_.path() + "/QorLog.txt");
  }
};

TEST_F(ChangeLog, WritesOneLineInTheFormTheOptionsAsk) {
  const std::string name = "Sample Quest (E) [!]";
  // Not static, unlike the tables without lambdas: these capture this, and a static table would
  // keep pointing at the fixture of its first use.
  const struct {
    const char* name;
    std::function<void()> setUp;
    // The log shows this name without its last extension: "sq.GB" gives sq, "a.b.gb" gives a.b and
    // "sq." gives sq. In ".gb" the only dot comes first, so the name is kept whole.
    const char* source;
    const char* line;  // empty: nothing recorded
  } cases[] = {
      {"changes", [] {}, "sq.GB", "N: \"Sample Quest (E) [!]\"  O: \"sq\"\n"},
      {"changes-", [this] { run_.options.logReversed = true; }, "sq.GB",
       "O: \"sq\"  N: \"Sample Quest (E) [!]\"\n"},
      {"changes keeps equal names", [] {}, "Sample Quest (E) [!].gb",
       "N: \"Sample Quest (E) [!]\"  O: \"Sample Quest (E) [!]\"\n"},
      {"changesnew skips equal names", [this] { run_.options.logAllChanges = false; },
       "Sample Quest (E) [!].gb", ""},
      {"changesnew with sep_",
       [this] {
         // The separator is applied before the names are compared. The database name equals the
         // source, but "Sample_Quest_(E)_[!]" does not, so the change is recorded.
         run_.options.logAllChanges = false;
         run_.options.separatorGiven = true;
         run_.options.separatorChar = '_';
       },
       "Sample Quest (E) [!].gb", "N: \"Sample_Quest_(E)_[!]\"  O: \"Sample Quest (E) [!]\"\n"},
      {"changesnew- records a difference in case only",
       [this] {
         // The comparison respects case, so "sample quest" and "Sample Quest" count as different
         // names.
         run_.options.logAllChanges = false;
         run_.options.logReversed = true;
       },
       "sample quest (e) [!].gb", "O: \"sample quest (e) [!]\"  N: \"Sample Quest (E) [!]\"\n"},
      {"nosep", [this] { run_.options.separatorGiven = run_.options.noSeparator = true; }, "sq.gb",
       "N: \"SampleQuest(E)[!]\"  O: \"sq\"\n"},
      {"a dot first is kept", [] {}, ".gb", "N: \"Sample Quest (E) [!]\"  O: \".gb\"\n"},
      {"a final dot goes", [] {}, "sq.", "N: \"Sample Quest (E) [!]\"  O: \"sq\"\n"},
      {"only the last extension goes", [] {}, "a.b.gb", "N: \"Sample Quest (E) [!]\"  O: \"a.b\"\n"},
      {"parked file in the second walk", [] {}, "{Vell}Sample Quest (E) [!].gb",
       "N: \"Sample Quest (E) [!]\"  O: \"{Vell}Sample Quest (E) [!]\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The order matters: the options go back to their defaults first, the old log is closed so
    // that it can be removed, and only then does the case apply its own settings on top.
    run_.options = RunOptions{};
    closeWalkReports(run_.state);
    std::remove((folder_.path() + "/QorLog.txt").c_str());
    run_.options.logChanges = true;
    c.setUp();
    EXPECT_EQ(logCapturing(c.source, name), c.line);
    EXPECT_EQ(logFile(), c.line);
    // Nothing recorded: the log is not even created.
    EXPECT_EQ(fileExists(folder_.path() + "/QorLog.txt"), *c.line != '\0');
  }
}

TEST_F(ChangeLog, WithoutTheOptionNothingIsRecorded) {
  // Turns off again what SetUp turned on.
  run_.options.logChanges = false;
  EXPECT_EQ(logCapturing("sq.gb", "Sample Quest (E) [!]"), "");
  EXPECT_FALSE(fileExists("QorLog.txt"));
}

TEST_F(ChangeLog, QuietKeepsTheFileButNotTheConsole) {
  run_.options.quiet = true;
  EXPECT_EQ(logCapturing("a.gb", "Alpha (U)"), "");
  EXPECT_EQ(logCapturing("b.gb", "Beta (U)"), "");
  // Both lines are there in the order of the calls, so the second call goes on after the first and
  // does not start the file anew.
  EXPECT_EQ(logFile(), "N: \"Alpha (U)\"  O: \"a\"\nN: \"Beta (U)\"  O: \"b\"\n");
}

TEST_F(ChangeLog, LinesAccumulateAcrossRuns) {
  writeText("QorLog.txt", textLines("N: \"Old (U)\"  O: \"old\"\n"));  // as a run here writes it
  logCapturing("a.gb", "Alpha (U)");
  // The earlier line stays first and unchanged, which means the log is opened for appending.
  EXPECT_EQ(logFile(), "N: \"Old (U)\"  O: \"old\"\nN: \"Alpha (U)\"  O: \"a\"\n");
}

TEST_F(ChangeLog, ALogThatCannotOpenIsTriedAgainForTheNextLine) {
  const std::string start = run_.state.startDir;
  // With no start folder the log can't be opened, yet the console line must still appear and the
  // file pointer stay null.
  run_.state.startDir.clear();  // no place for text reports at all
  EXPECT_EQ(logCapturing("a.gb", "Alpha (U)"), "N: \"Alpha (U)\"  O: \"a\"\n");
  EXPECT_EQ(run_.state.changeLog.file, nullptr);
  run_.state.startDir = start;
  logCapturing("b.gb", "Beta (U)");
  // The line for a.gb is absent: a line that could not be written is not kept for later, and only
  // the next one reaches the file.
  EXPECT_EQ(logFile(), "N: \"Beta (U)\"  O: \"b\"\n");
}

// Through the renamer: recorded before the move and whatever its outcome,
// in move and list modes too, with the unshortened name.
TEST_F(ChangeLog, TheRenamerRecordsEveryKnownImage) {
  // Finds the first entry whose name is longer than 60 characters; with ".gb" added it passes 63.
  // The index stays at -1 when there is none.
  int longOne = -1;
  for (int i = 0; i < gCatalogue.entryCount() && longOne < 0; ++i)
    if (std::string(gCatalogue.entryName(i)).size() > 60) longOne = i;
  if (longOne < 0) GTEST_SKIP() << "the table has no name longer than 60 characters";
  const std::string name = gCatalogue.entryName(longOne);
  const std::string crc = gCatalogue.crcText(longOne);
  const struct {
    const char* name;
    std::function<void()> setUp;
  } modes[] = {
      {"rename", [] {}},
      {"move", [this] { run_.options.moveMode = true; }},
      {"list", [this] { run_.options.listMode = true; }},
      {"force63 with changesnew and the shortened name",
       [this] {
         // The source already has the shortened name, and equal names are not recorded in this
         // setting. A line appears only if the comparison uses the full database name.
         run_.options.force63 = true;
         run_.options.logAllChanges = false;
       }},
  };
  for (const auto& m : modes) {
    SCOPED_TRACE(m.name);
    TempFolder folder;
    freshRun(folder.path());
    run_.options.renameMode = run_.options.logChanges = true;
    m.setUp();
    const std::string source = run_.options.force63 ? shortenLongName(name) + ".gb" : "x.gb";
    writeFile(source, makeImage(4096, tableCrc(longOne)));
    testing::internal::CaptureStdout();
    EXPECT_EQ(renameImage(crc.c_str(), source.c_str()), 1);
    std::fflush(stdout);
    // Cuts the three characters of ".gb" from the source. The captured output must equal this line
    // exactly, so nothing else may be printed in these modes.
    const std::string expected = "N: \"" + name + "\"  O: \"" + source.substr(0, source.size() - 3) + "\"\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    // Closing the log writes out its buffer, so the file can be read back complete.
    closeWalkReports(run_.state);
    EXPECT_EQ(readText("QorLog.txt"), expected);
  }
}

}  // namespace
