// Category folders below QorRen: each distinct folder text listed once and
// created parent first.
#include "rename/category_folders.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "config/category_config.h"
#include "db/rom_database.h"
#include "platform/platform.h"
#include "rename/rename.h"
#include "run/run_options.h"
#include "support/platform_fake.h"
#include "support/test_support.h"

namespace {

// The tests put folder texts into the run's rules, call createCategoryFolders with standard output
// captured, and check the listing, the result (1 for success, 0 for failure) and the folders on
// disk. Whether a folder exists is asked by making it again: kErrExists proves that it was there.
// Failures are armed in the platform layer for one exact path. The last test goes through
// renameImage instead, to check when the folders are prepared and that this happens once.
class CategoryFolders : public RunTest {
 protected:
  // Folder texts as the configuration reader stores them: with the
  // system's own separator.
  void setFolders(const std::vector<std::string>& folders) {
    // Only the first folders.size() rules are written; later ones keep what they had. A shorter
    // list after a longer one therefore needs a fresh run first, and the list must not be longer
    // than the rules array.
    for (size_t i = 0; i < folders.size(); ++i) {
      run_.config.rules[i].pattern = "piece" + std::to_string(i);
      run_.config.rules[i].folder = nativePath(folders[i]);
    }
    run_.config.configLoaded = true;
  }

  // Returns what was printed and hands the call's result back through the pointer. The set of
  // refused folders is new for each call and is dropped afterwards, so nothing carries over
  // between calls.
  std::string createCapturing(int* result) {
    testing::internal::CaptureStdout();
    std::set<std::string> refused;
    *result = createCategoryFolders(run_.context, refused);
    // Text still in the stdio buffer has to reach the capture before it is collected.
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(CategoryFolders, ListsEachFolderOnceInTwoColumnsAndCreatesIt) {
  static const struct {
    const char* name;
    std::vector<std::string> folders;
    // Each text is padded to 25 columns and followed by two spaces: "Action/" has 7 characters and
    // so gets 18 + 2 = 20 spaces. A text longer than 25 is not cut and keeps just the two spaces.
    // The line ends after every second entry, and after the last one when the count is odd.
    std::string listing;
    // The parents are included although they get no line of their own: "Deep/Down/Here/" prints
    // one entry but makes three folders.
    std::vector<std::string> created;  // below QorRen
  } cases[] = {
      {"none", {}, "", {}},
      {"one", {"Action/"}, "Creating Action/                    \n", {"Action"}},
      {"three",
       {"Action/", "Puzzle/", "Sports/"},
       "Creating Action/                    Creating Puzzle/                    \n"
       "Creating Sports/                    \n",
       {"Action", "Puzzle", "Sports"}},
      {"repeat listed once", {"Action/", "Action/"}, "Creating Action/                    \n", {"Action"}},
      {"case counts",
       {"Action/", "action/"},
       "Creating Action/                    Creating action/                    \n",
       {"Action", "action"}},
      {"nested after its parent",
       {"Action/", "Action/Quest/"},
       "Creating Action/                    Creating Action/Quest/              \n",
       {"Action", "Action/Quest"}},
      {"nested alone",
       {"Deep/Down/Here/"},
       "Creating Deep/Down/Here/            \n",
       {"Deep", "Deep/Down", "Deep/Down/Here"}},
      {"long text printed whole",
       {"A Very Long Category Folder Name/"},
       "Creating A Very Long Category Folder Name/  \n",
       {"A Very Long Category Folder Name"}},
      {"empty folder text", {"/"}, "Creating /                          \n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own folder, because a folder left from an earlier case would satisfy the
    // existence checks below.
    TempFolder folder;
    freshRun(folder.path());
    setFolders(c.folders);
    int result = 0;
    EXPECT_EQ(createCapturing(&result), nativePath(c.listing));
    EXPECT_EQ(result, 1);
    // If the folder were missing, this call would make it and return kPlatformOk, which fails the
    // check.
    for (const std::string& made : c.created) EXPECT_EQ(makeFolder("QorRen/" + made), kErrExists) << made;
    // The output folder is made even when no category folder is configured, as in the first case.
    EXPECT_EQ(makeFolder("QorRen"), kErrExists);
    // Folder texts are read, never changed.
    for (size_t i = 0; i < c.folders.size(); ++i)
      EXPECT_EQ(run_.config.rules[i].folder, nativePath(c.folders[i]));
  }
}

TEST_F(CategoryFolders, QuietCreatesWithoutListing) {
  run_.options.quiet = true;
  setFolders({"Action/", "Puzzle/Logic/", "Sports/"});
  int result = 0;
  EXPECT_EQ(createCapturing(&result), "");
  EXPECT_EQ(result, 1);
  // Quiet drops the listing only; the nested folder and its parent must still be made.
  EXPECT_EQ(makeFolder("QorRen/Puzzle/Logic"), kErrExists);
  EXPECT_EQ(makeFolder("QorRen/Sports"), kErrExists);
}

TEST_F(CategoryFolders, TheFirstFailureEndsTheCall) {
  setFolders({"Action/", "Puzzle/", "Sports/Team/", "Racing/"});
  // The fault is set on the parent of "Sports/Team/". Folders are made level by level, so the
  // listing shows the whole text while the error message names only "QorRen/Sports".
  armPlatformFault(FaultOp::kMakeFolder, nativePath("QorRen/Sports"), kErrAccess);
  testing::internal::CaptureStderr();
  // Starts at the opposite of the expected value, so the 0 checked below must come from the call.
  int result = 1;
  // The entry being created keeps its line open.
  EXPECT_EQ(createCapturing(&result),
            nativePath("Creating Action/                    Creating Puzzle/                    \n"
                       "Creating Sports/Team/               "));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), nativePath("Error creating dir: 'QorRen/Sports'\n"));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(makeFolder("QorRen/Puzzle"), kErrExists);
  EXPECT_EQ(makeFolder("QorRen/Racing"), kPlatformOk);  // never reached
}

TEST_F(CategoryFolders, AFailedOutputFolderIsReported) {
  setFolders({"Action/"});
  // The output folder comes before any category folder, so this failure leaves the listing empty:
  // not even the first entry is begun.
  armPlatformFault(FaultOp::kMakeFolder, "QorRen", kErrNoSpace);
  testing::internal::CaptureStderr();
  int result = 1;
  EXPECT_EQ(createCapturing(&result), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error creating dir: 'QorRen'\n");
  EXPECT_EQ(result, 0);
}

// The renamer prepares the folders at its first known image only, and not in
// move or list mode.
TEST_F(CategoryFolders, TheRenamerCreatesThemOnceAtTheFirstKnownImage) {
  static const struct {
    const char* name;
    bool move;
    bool list;
    bool expectFolders;
  } modes[] = {{"rename", false, false, true}, {"move", true, false, false}, {"list", false, true, false}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.name);
    TempFolder folder;
    freshRun(folder.path());
    run_.options.renameMode = run_.options.dirsMode = true;
    run_.options.moveMode = m.move;
    run_.options.listMode = m.list;
    setFolders({"Action/", "Puzzle/"});
    const std::string crc = gCatalogue.crcText(0);
    writeFile("a.gb", makeImage(4096, tableCrc(0)));
    // A second image with the same checksum entry but another size. It is also known, so it shows
    // whether the folders are listed a second time.
    writeFile("b.gb", makeImage(8192, tableCrc(0), 2));
    testing::internal::CaptureStdout();
    EXPECT_EQ(renameImage("0badc0de", "a.gb"), 0);  // unknown: prepares nothing
    // An unknown checksum must return before any platform call is made, so the log is still empty
    // at this point.
    EXPECT_TRUE(platformCallLog().empty());
    EXPECT_EQ(renameImage(crc.c_str(), "a.gb"), 1);
    EXPECT_EQ(renameImage(crc.c_str(), "b.gb"), 1);
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string listing =
        nativePath("Creating Action/                    Creating Puzzle/                    \n");
    EXPECT_EQ(out.find(listing) != std::string::npos, m.expectFolders);
    // The first and last match are the same position when the listing was printed once. Both are
    // npos when it was not printed, so the check holds in every mode.
    EXPECT_EQ(out.find(listing), out.rfind(listing));
    EXPECT_EQ(fileExists("QorRen/Puzzle"), m.expectFolders);
  }
}

}  // namespace
