/*
 * Exercises composeTextReportPath and the openReport functions against real files in a temporary
 * folder. The fixture resets the shared run state and then makes the folder, which serves as the
 * start folder until a test changes gRunState. Text reports go to the start folder or, when that
 * refuses, to a fallback folder, while the .db file is tied to the program folder. The tests break
 * one of these places, capture stderr for the fallback notice, and check the reported path and the
 * files left on disk.
 */
#include "cli/report_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "cli/run_state.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace {

class ReportFile : public ::testing::Test {
 protected:
  void SetUp() override {
    resetAllState();
    // The temp folder is made after the reset, which would otherwise clear
    // the folders it records.
    temp_ = std::make_unique<TempFolder>();
    root_ = temp_->path();
  }
  void TearDown() override { temp_.reset(); }

  // Has no trailing slash, so paths are built as root_ + "/name".
  std::string root_;

 private:
  std::unique_ptr<TempFolder> temp_;
};

// Reads from the current position until fread returns 0, which means the end or an error alike.
// The stream stays open, and closing it is left to the caller.
std::string readAll(FILE* file) {
  std::string text;
  char chunk[256];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, n);
  return text;
}

TEST_F(ReportFile, TextReportPathComposition) {
  // With "/QorMiss.txt" behind it this folder makes a path of exactly the limit.
  std::string longFolder(kMaxReportPath - std::string("/QorMiss.txt").size(), 'x');
  // Overwrites the first x, so the folder becomes absolute while its length stays at the limit
  // minus 12, the length of "/QorMiss.txt".
  longFolder[0] = '/';
  const struct {
    const char* name;
    std::string folder;
    const char* baseName;
    bool ok;
    std::string path;
  } cases[] = {
      {"plain", "/data/roms", "QorMiss", true, "/data/roms/QorMiss.txt"},
      {"folder with slash", "/data/roms/", "QorHave", true, "/data/roms/QorHave.txt"},
      {"root gets no second slash", "/", "QorScan", true, "/QorScan.txt"},
      {"no second .txt", "/data", "Notes.txt", true, "/data/Notes.txt"},
      {".txt anywhere counts", "/data", "old.txt.bak", true, "/data/old.txt.bak"},
      {".TXT is not .txt", "/data", "NOTES.TXT", true, "/data/NOTES.TXT.txt"},
      {"suffix appended", "/data", "QorDupesG", true, "/data/QorDupesG.txt"},
      {"empty folder has no place", "", "QorMiss", false, ""},
      {"longest allowed", longFolder, "QorMiss", true, longFolder + "/QorMiss.txt"},
      {"one too long", longFolder + "y", "QorMiss", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A marker value, because a refused composition has to leave the output string as it was; the
    // empty path in those table rows is not compared.
    std::string path = "untouched";
    EXPECT_EQ(composeTextReportPath(c.folder, c.baseName, path), c.ok);
    EXPECT_EQ(path, c.ok ? c.path : "untouched");
    if (c.ok) {
      EXPECT_LE(path.size(), kMaxReportPath);
    }
  }
}

TEST_F(ReportFile, TextReportsGoToTheStartFolderWhateverIsCurrent) {
  ASSERT_TRUE(makeDirectory((root_ + "/deep")));
  ASSERT_EQ(setCurrentFolder(root_ + "/deep"), kPlatformOk);
  std::string opened;
  testing::internal::CaptureStderr();
  FILE* file = openReportAt("QorMiss", "w", &opened);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_NE(file, nullptr);
  fputs("line\n", file);
  // Closing first flushes stdio's buffer, so the text is written before readText looks, and a
  // result of 0 shows that the flush succeeded.
  EXPECT_EQ(fclose(file), 0);
  EXPECT_EQ(opened, root_ + "/QorMiss.txt");
  EXPECT_EQ(readText(root_ + "/QorMiss.txt"), "line\n");
  EXPECT_FALSE(fileExists(root_ + "/deep/QorMiss.txt"));
}

TEST_F(ReportFile, AppendModeKeepsWhatIsThere) {
  writeText(root_ + "/QorLog.txt", "first\n");
  FILE* file = openReport("QorLog", "a");
  ASSERT_NE(file, nullptr);
  fputs("second\n", file);
  EXPECT_EQ(fclose(file), 0);
  EXPECT_EQ(readText(root_ + "/QorLog.txt"), "first\nsecond\n");
}

TEST_F(ReportFile, DatabaseFileLivesBesideTheProgramWithoutFallback) {
  ASSERT_TRUE(makeDirectory((root_ + "/prog")));
  ASSERT_TRUE(makeDirectory((root_ + "/deep")));
  gRunState.programDir = root_ + "/prog/";
  ASSERT_EQ(setCurrentFolder(root_ + "/deep"), kPlatformOk);

  std::string opened;
  FILE* file = openReportAt("VellQor.db", "wb", &opened);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(fclose(file), 0);
  EXPECT_EQ(opened, root_ + "/prog/VellQor.db");
  EXPECT_TRUE(fileExists(root_ + "/prog/VellQor.db"));
  // The name a text report would have had in the start folder; the .db name gets neither that
  // folder nor the .txt suffix.
  EXPECT_FALSE(fileExists(root_ + "/VellQor.db.txt"));

  // A program folder that refuses gets no second place, not even the given
  // fallback, and no notice.
  gRunState.programDir = root_ + "/gone/";
  ASSERT_TRUE(makeDirectory((root_ + "/fallback")));
  testing::internal::CaptureStderr();
  file = openReportWithFallback("VellQor.db", "wb", root_ + "/fallback/", &opened);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(file, nullptr);
  // The string still held the path from the successful call above, so finding it empty shows that
  // a failed open clears it.
  EXPECT_EQ(opened, "");
  EXPECT_EQ(listTree(root_ + "/fallback").size(), 0u);
}

TEST_F(ReportFile, FallbackFolderIsUsedForReadingAndWritingWithANotice) {
  ASSERT_TRUE(makeDirectory((root_ + "/home")));
  const std::string home = root_ + "/home/";
  writeText(home + "QorHave.txt", "have\n");
  // This folder is not created, so opening there fails for "r" and "w" alike and both calls go on
  // to home.
  gRunState.startDir = root_ + "/vanished";

  std::string opened;
  testing::internal::CaptureStderr();
  FILE* file = openReportWithFallback("QorHave", "r", home, &opened);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Using default log: " + home + "QorHave.txt\n");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(readAll(file), "have\n");
  fclose(file);
  EXPECT_EQ(opened, home + "QorHave.txt");

  testing::internal::CaptureStderr();
  file = openReportWithFallback("QorMiss", "w", home, &opened);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Using default log: " + home + "QorMiss.txt\n");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(fclose(file), 0);
  EXPECT_TRUE(fileExists(home + "QorMiss.txt"));
}

TEST_F(ReportFile, NothingOpenedAnywhereGivesNullAndNoNotice) {
  std::string opened = "stale";
  gRunState.startDir = root_ + "/vanished";
  testing::internal::CaptureStderr();
  // Reading a list that exists nowhere creates nothing in either place.
  FILE* file = openReportWithFallback("QorHave", "r", root_ + "/", &opened);
  EXPECT_EQ(file, nullptr);
  file = openReportWithFallback("QorMiss", "w", root_ + "/alsogone/", &opened);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(opened, "");
  // The first call had root_ itself as its fallback and the second a folder that does not exist,
  // so one empty tree covers both.
  EXPECT_EQ(listTree(root_).size(), 0u);
}

TEST_F(ReportFile, RealHomeFallbackIsOnlyReadWhenReadingFails) {
  // Reading through the real home folder: a name that exists nowhere must
  // come back as none, and nothing may be created in the home folder.
  std::string home;
  ASSERT_EQ(getHomeFolder(home), kPlatformOk);
  ASSERT_EQ(home.back(), '/');
  // The process id makes a clash with an existing file unlikely, which matters because the lookup
  // goes to the user's real home folder.
  const std::string name = "VellQorNoSuchReport_" + std::to_string(getpid());
  gRunState.startDir = root_ + "/vanished";
  testing::internal::CaptureStderr();
  EXPECT_EQ(openReport(name.c_str(), "r"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fileExists(home + name + ".txt"));
}

TEST_F(ReportFile, OverlongPathsFailInsteadOfBeingShortened) {
  // A start folder whose report path would pass the limit counts as a place
  // that refuses: the fallback is used, and no shortened name appears.
  ASSERT_TRUE(makeDirectory((root_ + "/fallback")));
  // The run of x alone is as long as the limit, so the path is too long before a file name is
  // added, whatever the length of root_.
  gRunState.startDir = root_ + "/" + std::string(kMaxReportPath, 'x');
  std::string opened;
  testing::internal::CaptureStderr();
  FILE* file = openReportWithFallback("QorScan", "a", root_ + "/fallback/", &opened);
  testing::internal::GetCapturedStderr();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(fclose(file), 0);
  EXPECT_EQ(opened, root_ + "/fallback/QorScan.txt");
  // listTree gives files by relative path and no entry for the folder itself, so this exact list
  // also rules out a file with a shortened name.
  EXPECT_EQ(listTree(root_), std::vector<std::string>{"fallback/QorScan.txt"});

  gRunState.programDir = root_ + "/" + std::string(kMaxReportPath, 'y') + "/";
  EXPECT_EQ(openReport("VellQor.db", "wb"), nullptr);
}

// An empty folder string is treated differently from a folder that cannot be used: root_ is a
// usable fallback here, yet nothing is opened in it.
TEST_F(ReportFile, NoPlaceBeforeTheFoldersAreKnown) {
  gRunState.startDir.clear();
  gRunState.programDir.clear();
  testing::internal::CaptureStderr();
  EXPECT_EQ(openReportWithFallback("QorMiss", "w", root_ + "/", nullptr), nullptr);
  EXPECT_EQ(openReport("VellQor.db", "wb"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(listTree(root_).size(), 0u);
}

}  // namespace
