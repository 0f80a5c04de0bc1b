/*
 * Runs the functions that open, read, append to and replace reports against real folders, and
 * checks where each report lands, what is left behind and what is told on stderr. Text reports
 * follow run_.state.startDir and the database follows programDir, so the tests steer them by
 * changing those two strings. A replaced report is opened, written through its stream and then put
 * in place by commitReplacement, or by the commit of a ReportBatch, while an appended one is
 * simply closed. Many cases capture stderr around the call, because the notice about a fallback,
 * or its absence, is part of the behaviour under test.
 */
#include "run/report_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/platform_texts.h"
#include "run/run_state.h"
#include "support/test_support.h"

namespace {

class ReportFile : public RunTest {
 protected:
  const std::string root_ = folder_.path();
};

// Writes one line into a stream opened for a report and closes it.
void writeAndClose(FILE* file, const char* text) {
  // A failed ASSERT leaves only this helper, not the test that called it. The result of fclose is
  // checked because buffered text may reach the file, and fail, only then.
  ASSERT_NE(file, nullptr);
  fputs(text, file);
  EXPECT_EQ(fclose(file), 0);
}

// A separator is added only when the folder does not end in one, and ".txt" only when the name
// does not contain it anywhere in lower case: "old.txt.bak" stays as it is, while "NOTES.TXT"
// becomes "NOTES.TXT.txt". An empty folder is refused.
TEST_F(ReportFile, TextReportPathComposition) {
  // No length cap of our own: the system decides what it accepts.
  const std::string longFolder = "/" + std::string(600, 'x');
  const std::string sep(1, kPathSeparator);  // what the composition adds
  const struct {
    const char* name;
    std::string folder;
    const char* baseName;
    bool ok;
    std::string path;
  } cases[] = {
      {"plain", "/data/roms", "QorMiss", true, "/data/roms" + sep + "QorMiss.txt"},
      {"folder with slash", "/data/roms/", "QorHave", true, "/data/roms/QorHave.txt"},
      {"root gets no second slash", "/", "QorScan", true, "/QorScan.txt"},
      {"no second .txt", "/data", "Notes.txt", true, "/data" + sep + "Notes.txt"},
      {".txt anywhere counts", "/data", "old.txt.bak", true, "/data" + sep + "old.txt.bak"},
      {".TXT is not .txt", "/data", "NOTES.TXT", true, "/data" + sep + "NOTES.TXT.txt"},
      {"suffix appended", "/data", "QorDupesG", true, "/data" + sep + "QorDupesG.txt"},
      {"empty folder has no place", "", "QorMiss", false, ""},
      {"long folders are not cut", longFolder, "QorMiss", true, longFolder + sep + "QorMiss.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The marker shows that a refused composition leaves the caller's string alone.
    std::string path = "untouched";
    EXPECT_EQ(composeTextReportPath(c.folder, c.baseName, path), c.ok);
    EXPECT_EQ(path, c.ok ? c.path : "untouched");
  }
}

TEST_F(ReportFile, TextReportsGoToTheStartFolderWhateverIsCurrent) {
  ASSERT_TRUE(makeDirectory((root_ + "/deep")));
  ASSERT_EQ(setCurrentFolder(root_ + "/deep"), kPlatformOk);
  Replacement list;
  testing::internal::CaptureStderr();
  ASSERT_EQ(replaceReport(run_.state, "QorMiss", list), kPlatformOk);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  fputs("line\n", list.file);
  ASSERT_EQ(commitReplacement(list), kPlatformOk);
  EXPECT_EQ(list.finalPath, root_ + kPathSeparator + "QorMiss.txt");
  EXPECT_EQ(readText(root_ + "/QorMiss.txt"), "line\n");
  EXPECT_FALSE(fileExists(root_ + "/deep/QorMiss.txt"));
}

TEST_F(ReportFile, AppendModeKeepsWhatIsThere) {
  writeText(root_ + "/QorLog.txt", textLines("first\n"));  // as a run here writes it
  FILE* file = nullptr;
  ASSERT_EQ(appendReport(run_.state, "QorLog", file), kPlatformOk);
  writeAndClose(file, "second\n");
  EXPECT_EQ(readText(root_ + "/QorLog.txt"), "first\nsecond\n");
}

TEST_F(ReportFile, DatabaseFileLivesBesideTheProgramWithoutFallback) {
  ASSERT_TRUE(makeDirectory((root_ + "/prog")));
  ASSERT_TRUE(makeDirectory((root_ + "/deep")));
  // The name VellQor.db sends the report to this folder instead of the start folder, and it keeps
  // its own extension where the other names get ".txt".
  run_.state.programDir = root_ + "/prog/";
  ASSERT_EQ(setCurrentFolder(root_ + "/deep"), kPlatformOk);

  Replacement db;
  ASSERT_EQ(replaceReport(run_.state, "VellQor.db", db), kPlatformOk);
  // Nothing was written to the stream, and the commit still puts an empty file in place.
  ASSERT_EQ(commitReplacement(db), kPlatformOk);
  EXPECT_EQ(db.finalPath, root_ + "/prog/VellQor.db");
  EXPECT_TRUE(fileExists(root_ + "/prog/VellQor.db"));
  EXPECT_FALSE(fileExists(root_ + "/VellQor.db.txt"));

  // A program folder that refuses gets no second place, not even the given
  // fallback, and no notice.
  run_.state.programDir = root_ + "/gone/";
  ASSERT_TRUE(makeDirectory((root_ + "/fallback")));
  testing::internal::CaptureStderr();
  EXPECT_NE(replaceReportWithFallback(run_.state, "VellQor.db", root_ + "/fallback/", db), kPlatformOk);
  std::string contents;
  // A leftover value that has to be cleared: on failure the opened path must come back empty, so
  // that a caller cannot take an old one for the file just read.
  std::string opened = "stale";
  EXPECT_EQ(readReportWithFallback(run_.state, "VellQor.db", root_ + "/fallback/", contents, &opened),
            kErrNotFound);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(opened, "");
  EXPECT_EQ(listTree(root_ + "/fallback").size(), 0u);
}

TEST_F(ReportFile, FallbackFolderIsUsedForReadingAndWritingWithANotice) {
  ASSERT_TRUE(makeDirectory((root_ + "/home")));
  const std::string home = root_ + "/home/";
  writeText(home + "QorHave.txt", "have\n");
  // This folder is never created, so opening a report in the start folder fails and the fallback
  // gets its turn.
  run_.state.startDir = root_ + "/vanished";

  std::string opened;
  std::string contents;
  testing::internal::CaptureStderr();
  ASSERT_EQ(readReportWithFallback(run_.state, "QorHave", home, contents, &opened), kPlatformOk);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Using default log: " + home + "QorHave.txt\n");
  EXPECT_EQ(contents, "have\n");
  EXPECT_EQ(opened, home + "QorHave.txt");

  testing::internal::CaptureStderr();
  FILE* file = nullptr;
  ASSERT_EQ(appendReportWithFallback(run_.state, "QorLog", home, file, &opened), kPlatformOk);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Using default log: " + home + "QorLog.txt\n");
  writeAndClose(file, "x\n");
  EXPECT_TRUE(fileExists(home + "QorLog.txt"));

  testing::internal::CaptureStderr();
  Replacement list;
  ASSERT_EQ(replaceReportWithFallback(run_.state, "QorMiss", home, list), kPlatformOk);
  // The notice is out before the commit, since the place is settled when the report is opened and
  // not when it is put in place.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Using default log: " + home + "QorMiss.txt\n");
  ASSERT_EQ(commitReplacement(list), kPlatformOk);
  EXPECT_TRUE(fileExists(home + "QorMiss.txt"));
}

// A folder, pipe or socket at a report's name is a place the report cannot
// go: it falls back with its notice, for reading, appending and writing
// whole. A link at the name is never worked around.
TEST_F(ReportFile, ASpecialFileAtTheNameFallsBackALinkDoesNot) {
  ASSERT_TRUE(makeDirectory(root_ + "/home"));
  const std::string home = root_ + "/home/";
  writeText(home + "QorHave.txt", "have\n");
  enum class Kind { kFolder, kFifo };
  static const struct {
    const char* name;
    Kind kind;
  } plantings[] = {
      {"folder", Kind::kFolder},
#ifndef _WIN32
      {"named pipe", Kind::kFifo},
#endif
  };
  for (const auto& p : plantings) {
    SCOPED_TRACE(p.name);
    run_.state.startDir = root_ + "/" + p.name;
    ASSERT_TRUE(makeDirectory(run_.state.startDir));
    // One name for each way in: QorHave is read, QorLog is appended to and QorMiss is written
    // whole.
    for (const char* name : {"QorHave", "QorLog", "QorMiss"}) {
      const std::string at = run_.state.startDir + "/" + name + ".txt";
#ifndef _WIN32
      if (p.kind == Kind::kFifo) {
        // An ordinary open for reading waits until a pipe has a writer, so code that did not
        // recognise the pipe would hang here instead of falling back.
        ASSERT_EQ(mkfifo(at.c_str(), 0600), 0);
      } else
#endif
      {
        // Where the pipe branch is compiled out, this block has no else in front of it and runs
        // for each name, so it needs its own braces.
        ASSERT_TRUE(makeDirectory(at));
      }
    }
    std::string contents;
    std::string opened;
    testing::internal::CaptureStderr();
    EXPECT_EQ(readReportWithFallback(run_.state, "QorHave", home, contents, &opened), kPlatformOk);
    FILE* file = nullptr;
    EXPECT_EQ(appendReportWithFallback(run_.state, "QorLog", home, file, &opened), kPlatformOk);
    if (file) writeAndClose(file, "x\n");
    Replacement list;
    EXPECT_EQ(replaceReportWithFallback(run_.state, "QorMiss", home, list), kPlatformOk);
    if (list.file) {
      EXPECT_EQ(commitReplacement(list), kPlatformOk);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Using default log: " + home + "QorHave.txt\n" +
                                                          "Using default log: " + home + "QorLog.txt\n" +
                                                          "Using default log: " + home + "QorMiss.txt\n");
    EXPECT_EQ(contents, "have\n");
    EXPECT_TRUE(fileExists(home + "QorMiss.txt"));
  }
#ifndef _WIN32
  run_.state.startDir = root_;
  writeText(root_ + "/elsewhere", "precious\n");
  ASSERT_EQ(symlink((root_ + "/elsewhere").c_str(), (root_ + "/QorLog.txt").c_str()), 0);
  FILE* file = nullptr;
  // The home folder could take the log, yet the link gives an error of its own instead of a
  // fallback, since following it would add text to a file somewhere else. The last argument may be
  // null when the caller does not want the path.
  EXPECT_EQ(appendReportWithFallback(run_.state, "QorLog", home, file, nullptr), kErrNotRegular);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(readText(root_ + "/elsewhere"), "precious\n");
#endif
}

TEST_F(ReportFile, NothingOpenedAnywhereGivesAFailureAndNoNotice) {
  std::string opened = "stale";
  run_.state.startDir = root_ + "/vanished";
  testing::internal::CaptureStderr();
  // Reading a list that exists nowhere creates nothing in either place.
  std::string contents;
  EXPECT_EQ(readReportWithFallback(run_.state, "QorHave", root_ + "/", contents, &opened), kErrNotFound);
  Replacement list;
  EXPECT_NE(replaceReportWithFallback(run_.state, "QorMiss", root_ + "/alsogone/", list), kPlatformOk);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(opened, "");
  // An empty tree also rules out a temporary file left behind or a folder made on the way.
  EXPECT_EQ(listTree(root_).size(), 0u);
}

TEST_F(ReportFile, RealHomeFallbackIsOnlyReadWhenReadingFails) {
  // Reading through the real home folder: a name that exists nowhere must
  // come back as none, and nothing may be created in the home folder.
  std::string home;
  ASSERT_EQ(getHomeFolder(home), kPlatformOk);
  ASSERT_EQ(home.back(), kPathSeparator);
  // The process number keeps runs at the same time apart and makes it unlikely that the home
  // folder holds such a file already.
  const std::string name = "VellQorNoSuchReport_" + std::to_string(getpid());
  run_.state.startDir = root_ + "/vanished";
  testing::internal::CaptureStderr();
  std::string contents;
  EXPECT_NE(readReport(run_.state, name.c_str(), contents), kPlatformOk);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fileExists(home + name + ".txt"));
}

TEST_F(ReportFile, LongPathsAreUsedAsTheSystemTakesThem) {
  // Deeper than any cap of our own used to allow: the report lands there.
  std::string folder = root_;
  // Six levels of 121 characters add 726 to the length of root_, while each single name stays at
  // 120, because file systems commonly limit one name to 255.
  for (int level = 0; level < 6; ++level) {
    folder += "/" + std::string(120, static_cast<char>('a' + level));
    ASSERT_TRUE(makeDirectory(folder));
  }
  run_.state.startDir = folder;
  run_.state.programDir = folder + "/";
  FILE* file = nullptr;
  ASSERT_EQ(appendReport(run_.state, "QorScan", file), kPlatformOk);
  writeAndClose(file, "x\n");
  EXPECT_EQ(readText(folder + "/QorScan.txt"), "x\n");
  Replacement db;
  ASSERT_EQ(replaceReport(run_.state, "VellQor.db", db), kPlatformOk);
  ASSERT_EQ(commitReplacement(db), kPlatformOk);
  EXPECT_TRUE(fileExists(folder + "/VellQor.db"));
}

TEST_F(ReportFile, ABatchPutsItsReportsInPlaceOnlyAtItsCommit) {
  ASSERT_TRUE(makeDirectory(root_ + "/program"));
  run_.state.startDir = root_;
  run_.state.programDir = root_ + "/program/";
  writeText(root_ + "/QorMiss.txt", "old list\n");
  writeText(root_ + "/program/VellQor.db", "old db\n");
  // Listing root_ takes in the program folder too, so the database's temporary file is counted.
  // For a name without a separator find_last_of gives npos, and npos + 1 is 0, which keeps the
  // whole name.
  auto temporaries = [&] {
    int count = 0;
    for (const std::string& name : listTree(root_))
      if (isProgramTempName(name.substr(name.find_last_of("/\\") + 1))) ++count;
    return count;
  };
  // The batch lives as long as this call and is tied to run_.state, which is how startWholeReport
  // and finishWholeReport, given only the state, come to use it. Leaving without a commit drops
  // the finished temporaries.
  auto writeBatch = [&](bool commit) {
    ReportBatch batch(run_.state);
    for (const char* name : {"QorMiss", "QorHave", "VellQor.db"}) {
      Replacement report;
      ASSERT_TRUE(startWholeReport(run_.state, name, report));
      std::fprintf(report.file, "new %s\n", name);
      EXPECT_TRUE(finishWholeReport(run_.state, report));
      EXPECT_EQ(report.file, nullptr);
    }
    // Finished but not yet in place: the old list still reads as it was.
    EXPECT_EQ(readText(root_ + "/QorMiss.txt"), "old list\n");
    EXPECT_FALSE(fileExists(root_ + "/QorHave.txt"));
    EXPECT_EQ(temporaries(), 3);
    if (commit) batch.commit();
  };

  // Never committed (a run stopped before its end): nothing changes.
  writeBatch(false);
  EXPECT_EQ(readText(root_ + "/QorMiss.txt"), "old list\n");
  EXPECT_FALSE(fileExists(root_ + "/QorHave.txt"));
  EXPECT_EQ(temporaries(), 0);
  // The batch must unhook itself when it ends, or later reports would go through a pointer to an
  // object that is gone.
  EXPECT_EQ(run_.state.reportBatch, nullptr);

  // One report of the batch fails; the others are put in place all the same.
  armPlatformFault(FaultOp::kReplaceFile, "QorHave.txt", kErrNoSpace);
  testing::internal::CaptureStderr();
  // The dropped batch left the old list in place, so the checks inside writeBatch hold for this
  // second call too.
  writeBatch(true);
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_EQ(readText(root_ + "/QorMiss.txt"), "new QorMiss\n");
  EXPECT_FALSE(fileExists(root_ + "/QorHave.txt"));
  EXPECT_EQ(readText(root_ + "/program/VellQor.db"), "new VellQor.db\n");
  EXPECT_NE(told.find("Error writing "), std::string::npos) << told;
  EXPECT_NE(told.find("QorHave.txt: injected failure"), std::string::npos) << told;
  // Only the report that failed is counted. Its temporary has to go as well, which the next check
  // shows together with those moved into place.
  EXPECT_EQ(run_.state.failedOperations, 1);
  EXPECT_EQ(temporaries(), 0);

  // After the commit, reports are put in place one by one again.
  Replacement later;
  ASSERT_TRUE(startWholeReport(run_.state, "QorMiss", later));
  std::fputs("later\n", later.file);
  // With no batch in the state, finishing the report replaces the file itself, so the new text can
  // be read at once.
  EXPECT_TRUE(finishWholeReport(run_.state, later));
  EXPECT_EQ(readText(root_ + "/QorMiss.txt"), "later\n");
}

TEST_F(ReportFile, NoPlaceBeforeTheFoldersAreKnown) {
  run_.state.startDir.clear();
  run_.state.programDir.clear();
  testing::internal::CaptureStderr();
  Replacement list;
  // root_ exists and could take the list, but an empty start folder gets no fallback, unlike a
  // start folder that has vanished.
  EXPECT_NE(replaceReportWithFallback(run_.state, "QorMiss", root_ + "/", list), kPlatformOk);
  EXPECT_NE(replaceReport(run_.state, "VellQor.db", list), kPlatformOk);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(listTree(root_).size(), 0u);
}

TEST(ReportSafeName, ControlCharactersCannotSplitLines) {
  EXPECT_EQ(reportSafeName("plain (U) [!].gb"), "plain (U) [!].gb");
  EXPECT_EQ(reportSafeName(std::string("a\nN: \"forged\"\r\tb\x7f.gb")), "a?N: \"forged\"??b?.gb");
  EXPECT_EQ(reportSafeName("caf\xc3\xa9.gb"), "caf\xc3\xa9.gb");  // UTF-8 stays
}

}  // namespace
