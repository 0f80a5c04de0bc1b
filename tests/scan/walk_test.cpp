/*
 * Builds small folder trees on disk, walks them from the current folder and checks which names
 * come out, in what order and with what printed text. Most tests set options, files and faults
 * first, then call walk(), which captures standard output around walkHere() and leaves the test to
 * search the text. The last two hand walkFolder a handler of their own and check the callbacks
 * directly. File names are relative, so all of it depends on the process's current folder, which
 * the walk changes as it descends and has to restore.
 */
#include "scan/walk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "config/category_config.h"
#include "front/candidate_handler.h"
#include "platform/platform.h"
#include "run/run_options.h"
#include "scan/identify.h"
#include "support/platform_fake.h"
#include "support/recording_console.h"
#include "support/test_support.h"

namespace {

// Every file the walk hands on is too small to be an image, so identification
// names it in "Unrecognized image size in NAME": that line tells which names
// reached the dispatch, and from which folder (the name is bare, so each test
// uses names that are unique across its tree).
class WalkTest : public RunTest {
 protected:
  void makeFolder(const std::string& path) { ASSERT_TRUE(makeDirectory(path)) << path; }
  void makeSmallFile(const std::string& path) { writeText(path, "tiny"); }

  // Read when walkHere() runs, so a test sets it before walking. The handler and walkFolder both
  // take the pass from here and cannot disagree.
  WalkPass pass_ = WalkPass::kFirst;

  // Walks the current folder as a run does, every candidate identified.
  void walkHere() {
    ImageBuffer buffer;
    RunWalkHandler handler(run_.context, run_.renamer(), buffer, nullptr);
    handler.setPass(pass_);
    bool stopped = false;
    walkFolder(".", run_.options, run_.config.extensionList, pass_, handler, stopped, run_.console);
  }

  // Walks the current folder and returns standard output; checks that the
  // current folder is the same afterwards.
  std::string walk() {
    std::string before = currentFolder();
    testing::internal::CaptureStdout();
    walkHere();
    // Text still in stdio's buffer has to reach the redirected descriptor before the capture is
    // read.
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    // A fatal ASSERT needs a function returning void; this one returns the output, so the check is
    // an EXPECT.
    EXPECT_EQ(currentFolder(), before);
    return out;
  }

  static std::string currentFolder() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
  }

  // The fixed text before the name and the newline after it make this a whole-name match: a line
  // for "{Vell}inner.gb" does not count as "inner.gb".
  static bool handled(const std::string& out, const std::string& name) {
    return out.find("Unrecognized image size in " + name + "\n") != std::string::npos;
  }
};

TEST_F(WalkTest, SubfoldersArePassedOverSilentlyWithoutARecursiveMode) {
  makeSmallFile("top.gb");
  makeFolder("Sub");
  makeSmallFile("Sub/inner.gb");
  run_.options.scanMode = true;
  std::string out = walk();
  // Shows that the walk did run, so the silence about inner.gb means the folder was passed over.
  EXPECT_TRUE(handled(out, "top.gb"));
  EXPECT_FALSE(handled(out, "inner.gb"));
  EXPECT_EQ(out.find("Scanning"), std::string::npos);
}

TEST_F(WalkTest, EachRecursiveOptionDescendsAndAnnouncesOwnNameOnly) {
  static const struct {
    const char* name;
    // A pointer to member lets one loop body switch on a different option in each case.
    bool RunOptions::*flag;
  } cases[] = {
      {"listd", &RunOptions::listRecursive},
      {"scand", &RunOptions::scanRecursive},
      {"fixed-folder move", &RunOptions::fixedFolderMove},
  };
  makeSmallFile("top.gb");
  makeFolder("Sub");
  makeSmallFile("Sub/inner.gb");
  makeFolder("Sub/Deeper");
  makeSmallFile("Sub/Deeper/deepest.gb");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    freshRun(folder_.path());
    run_.options.*c.flag = true;
    std::string out = walk();
    EXPECT_TRUE(handled(out, "top.gb"));
    EXPECT_TRUE(handled(out, "inner.gb"));
    EXPECT_TRUE(handled(out, "deepest.gb"));
    size_t sub = out.find(nativePath("Scanning ./Sub/*.gb.sgb.gbc.cgb.boy\n"));
    // Deeper lies two levels down, yet its line reads ./Deeper/ and not ./Sub/Deeper/: the path
    // starts at the folder it was entered from.
    size_t deeper = out.find(nativePath("Scanning ./Deeper/*.gb.sgb.gbc.cgb.boy\n"));
    ASSERT_NE(sub, std::string::npos) << out;
    // find gives npos, the largest size_t, for absent text, so "sub < deeper" would pass without
    // any Deeper line. These two checks are therefore fatal and come before the comparisons.
    ASSERT_NE(deeper, std::string::npos) << out;
    // Depth first: the inner folder is walked while its parent's turn lasts.
    EXPECT_LT(sub, deeper);
    EXPECT_LT(deeper, out.find("Unrecognized image size in deepest.gb"));
  }
}

TEST_F(WalkTest, AnnouncementCarriesTheConfiguredExtensionListAndIgnoresQuiet) {
  makeFolder("Sub");
  run_.options.scanRecursive = true;
  run_.options.quiet = true;
  run_.config.extensionList = ".gb.1";
  // Sub is empty, so the announcement is the whole output and can be compared exactly. The list
  // ".gb.1" follows the star unchanged.
  EXPECT_EQ(walk(), nativePath("Scanning ./Sub/*.gb.1\n"));
}

TEST_F(WalkTest, HiddenFoldersAreNeitherAnnouncedNorEntered) {
  makeFolder(".hidden");
  ASSERT_TRUE(markHidden(".hidden"));
  makeSmallFile(".hidden/secret.gb");
  makeSmallFile(".visible-file.gb");
  run_.options.scanRecursive = true;
  std::string out = walk();
  EXPECT_FALSE(handled(out, "secret.gb"));
  EXPECT_EQ(out.find("Scanning"), std::string::npos);
  // A hidden file is a candidate like any other.
  EXPECT_TRUE(handled(out, ".visible-file.gb"));
}

// A marker is noticed later than a hidden folder: the Scanning line is printed even so, and quiet
// drops only the Skipping line. Comparing the whole output also proves that neither inner.gb nor
// anything about Deeper came through.
TEST_F(WalkTest, MarkerFilesKeepTheWalkOutOfAFolderAndItsSubfolders) {
  static const struct {
    const char* marker;
    bool quiet;
  } cases[] = {{"_noscan.Vell", false}, {"_noscan.VellQor", false}, {"_noscan.Vell", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.marker) + (c.quiet ? " quiet" : ""));
    // Each case needs an empty tree. In a shared one the first case's _noscan.Vell would still lie
    // in Sub and keep the walk out whatever the second marker did.
    TempFolder own;
    freshRun(own.path());
    run_.options.scanRecursive = true;
    run_.options.quiet = c.quiet;
    makeFolder("Sub");
    makeSmallFile(std::string("Sub/") + c.marker);
    makeSmallFile("Sub/inner.gb");
    makeFolder("Sub/Deeper");
    makeSmallFile("Sub/Deeper/deepest.gb");
    std::string out = walk();
    std::string expected = "Scanning ./Sub/*.gb.sgb.gbc.cgb.boy\n";
    if (!c.quiet) expected += "Skipping ./Sub (noscan file found)\n";
    EXPECT_EQ(out, nativePath(expected));
  }
}

// A marker counts only for a folder the walk descends into; the folder it starts from is walked
// regardless, and the marker is handed on with the other files.
TEST_F(WalkTest, MarkerInTheStartFolderIsAnOrdinaryFile) {
  makeSmallFile("_noscan.Vell");
  makeSmallFile("top.gb");
  run_.config.extensionList = ".gb.";  // the lone dot admits every name
  std::string out = walk();
  EXPECT_TRUE(handled(out, "_noscan.Vell"));
  EXPECT_TRUE(handled(out, "top.gb"));
}

TEST_F(WalkTest, AFolderNamedLikeAMarkerIsNotAMarker) {
  makeFolder("Sub");
  makeFolder("Sub/_noscan.Vell");
  makeSmallFile("Sub/inner.gb");
  run_.options.scanRecursive = true;
  std::string out = walk();
  EXPECT_TRUE(handled(out, "inner.gb"));
  EXPECT_EQ(out.find("Skipping"), std::string::npos);
}

// The second pass filters files, not folders: Sub carries no {Vell} prefix and is still entered.
// The prefix is compared with case, so {vell} does not qualify.
TEST_F(WalkTest, SecondPassHandsOnOnlyParkedNamesButStillDescends) {
  makeSmallFile("plain.gb");
  makeSmallFile("{Vell}parked.gb");
  makeSmallFile("{vell}wrongcase.gb");
  makeFolder("Sub");
  makeSmallFile("Sub/{Vell}inner.gb");
  makeSmallFile("Sub/other.gb");
  run_.options.listRecursive = true;
  pass_ = WalkPass::kSecond;
  std::string out = walk();
  EXPECT_TRUE(handled(out, "{Vell}parked.gb"));
  EXPECT_TRUE(handled(out, "{Vell}inner.gb"));
  EXPECT_FALSE(handled(out, "plain.gb"));
  EXPECT_FALSE(handled(out, "{vell}wrongcase.gb"));
  EXPECT_FALSE(handled(out, "other.gb"));
}

TEST_F(WalkTest, LinksToFoldersAreNeverEnteredSoALoopCannotHang) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege that tests do not have on Windows; junctions and folder "
                  "links are passed over by the listing's reparse-point bit (windows_seam_test)";
#else
  makeFolder("Sub");
  makeSmallFile("Sub/inner.gb");
  // A link's target is resolved from the link's own folder, so ".." here means the start folder.
  // Following it would meet Sub again, then Loop again, without end.
  ASSERT_EQ(symlink("..", "Sub/Loop"), 0);
  // Entering this one would end, but would announce a second folder and report inner.gb twice.
  ASSERT_EQ(symlink("Sub", "LinkToSub"), 0);
  run_.options.scanRecursive = true;
  std::string out = walk();
  EXPECT_EQ(out,
            "Scanning ./Sub/*.gb.sgb.gbc.cgb.boy\n"
            "Unrecognized image size in inner.gb\n");
#endif
}

TEST_F(WalkTest, LinksToFilesAreCandidatesAndPipesArePassedOver) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no named pipes in a folder and its symbolic links need a privilege; device "
                  "names are refused by the seam (windows_seam_test)";
#else
  makeSmallFile("real.gb");
  ASSERT_EQ(symlink("real.gb", "linked.gb"), 0);
  // The target does not exist, so there is no regular file behind the link to hand on.
  ASSERT_EQ(symlink("nowhere.gb", "dangling.gb"), 0);
  // Opening a pipe for reading blocks until a writer appears, so a walk that handed this name on
  // could hang the test.
  ASSERT_EQ(mkfifo("pipe.gb", 0644), 0);
  run_.options.scanMode = true;
  // Standard error is captured separately, around walk()'s own capture of standard output; it has
  // to stay empty because skipped entries are no cause for complaint.
  testing::internal::CaptureStderr();
  std::string out = walk();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(handled(out, "real.gb"));
  EXPECT_TRUE(handled(out, "linked.gb"));
  EXPECT_EQ(out.find("pipe.gb"), std::string::npos);
  EXPECT_EQ(out.find("dangling.gb"), std::string::npos);
  EXPECT_EQ(err, "");
#endif
}

TEST_F(WalkTest, AFolderThatCannotBeEnteredIsAnnouncedAndSkipped) {
  makeFolder("Locked");
  makeSmallFile("Locked/inside.gb");
  makeFolder("Open");
  makeSmallFile("Open/reachable.gb");
  makeSmallFile("top.gb");
  // The seam refuses the folder instead of permission bits, which would not stop a run as root.
  // The fault is matched against the end of the path, so Open is still entered.
  armPlatformFault(FaultOp::kSetCurrentFolder, nativePath("./Locked"), kErrAccess);
  run_.options.scanRecursive = true;
  std::string out = walk();
  EXPECT_NE(out.find(nativePath("Scanning ./Locked/*.gb.sgb.gbc.cgb.boy\n")), std::string::npos);
  EXPECT_FALSE(handled(out, "inside.gb"));
  EXPECT_TRUE(handled(out, "reachable.gb"));
  EXPECT_TRUE(handled(out, "top.gb"));
}

// When the folder a subfolder was entered from cannot be made current again,
// the names still to come would be looked up in the wrong folder: the walk of
// that level ends instead.
TEST_F(WalkTest, AFailedReturnEndsTheWalkOfThatLevel) {
  makeFolder("Sub");
  makeSmallFile("Sub/inner.gb");
  for (const char* name : {"a.gb", "b.gb", "c.gb", "d.gb"}) makeSmallFile(name);
  std::vector<FolderEntry> order;
  // Which files come after Sub depends on the listing, so its order is recorded here. Nothing may
  // be created or removed between this call and the walk, or the order could differ.
  ASSERT_EQ(listFolder(".", order), kPlatformOk);
  // Returning to a held folder names no path, so the fault cannot be tied to one. Sub is the only
  // subfolder, which makes its return the one that fails.
  armPlatformFault(FaultOp::kReturnToFolder, "", kErrNotFound);
  run_.options.scanRecursive = true;
  std::string before = currentFolder();
  testing::internal::CaptureStdout();
  // walk() would not do here: it expects the current folder to be unchanged, and the failed return
  // leaves the process in Sub.
  walkHere();
  std::fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(handled(out, "inner.gb"));
  bool afterSub = false;
  for (const FolderEntry& e : order) {
    if (e.isDots) continue;
    if (e.name == "Sub") {
      afterSub = true;
      continue;
    }
    SCOPED_TRACE(e.name);
    // With the order a.gb, Sub, b.gb, c.gb, d.gb, only a.gb is expected among the top files.
    // inner.gb is handled too, since the failure comes on leaving Sub.
    EXPECT_EQ(handled(out, e.name), !afterSub);
  }
  // Brings the process back out of Sub, so that whatever runs next starts from the right folder.
  ASSERT_EQ(chdir(before.c_str()), 0);
}

TEST_F(WalkTest, AnUnreadableFolderContributesNothing) {
  makeSmallFile("top.gb");
  armPlatformFault(FaultOp::kListFolder, ".", kErrAccess);
  // top.gb would have given a line had the listing worked, so empty output means that nothing was
  // visited.
  EXPECT_EQ(walk(), "");
}

TEST_F(WalkTest, TemporariesOfAKilledRunAreNeverCandidates) {
  run_.config.extensionList = ".";  // every file would be a candidate
  makeSmallFile(".VellQor-1234-0-abc.tmp");
  makeSmallFile("real.gb");
  std::string out = walk();
  EXPECT_TRUE(handled(out, "real.gb"));
  EXPECT_FALSE(handled(out, ".VellQor-1234-0-abc.tmp"));
}

// What the walk visits, seen through its handler rather than the console.
// A size the listing left unknown is the one the file has when looked at.
class RecordingHandler : public WalkHandler {
 public:
  void onCandidate(const std::string& name, uint64_t size) override {
    // The size is looked up by bare name, which works only because the walk keeps the file's
    // folder current during the callback.
    visited.push_back(name + ":" + std::to_string(size == kSizeUnknown ? fileSize(name.c_str()) : size));
  }
  std::vector<std::string> visited;
};

TEST_F(WalkTest, TheHandlerSeesEveryRegularFileOnce) {
  makeFolder("Sub");
  makeSmallFile("Sub/inner.gb");
  makeSmallFile("top.gb");
  // This name matches no configured extension and still reaches the handler: walkFolder passes on
  // every regular file and leaves the choice by extension to the handler.
  writeText("notes.txt", "longer");
#ifndef _WIN32
  // Hidden by its name here; on Windows hiding is an attribute.
  makeFolder(".hidden");
  makeSmallFile(".hidden/never.gb");
#endif
  RecordingHandler handler;
  bool stopped = false;
  run_.options.listRecursive = true;
  RecordingConsole console;
  walkFolder(".", run_.options, run_.config.extensionList, WalkPass::kFirst, handler, stopped, console);
  EXPECT_EQ(console.trouble(), "");
  // The listing's order is not part of what is tested, so the records are sorted. The sizes are
  // the lengths of the texts written: "tiny" is 4, "longer" is 6.
  std::sort(handler.visited.begin(), handler.visited.end());
  EXPECT_EQ(handler.visited, (std::vector<std::string>{"inner.gb:4", "notes.txt:6", "top.gb:4"}));
  EXPECT_FALSE(stopped);
}

// A handler reading ahead relies on two promises: every candidate is the
// next one of the last announcement, and no announced name is left standing
// when the walk changes folder or ends.
struct AnnouncementChecker : public WalkHandler {
  void onUpcoming(const std::vector<const FolderEntry*>& upcoming) override {
    // A list with names may come only once the last one is used up; an empty list may come at any
    // time and withdraws what is left.
    EXPECT_TRUE(pending.empty() || upcoming.empty()) << "an announcement replaced one still running";
    pending.clear();
    // Kept as text, so no pointer into the walk's entries outlives the call.
    for (const FolderEntry* c : upcoming) pending.push_back(c->name + ":" + std::to_string(c->size));
    // Announced names are bare. Were the folder to change before they are used, reading ahead
    // would look them up in the wrong place.
    folderAtAnnouncement = currentFolder();
    announcements.push_back(upcoming.size());
  }
  void onCandidate(const std::string& name, uint64_t size) override {
    // Fatal, because front() on an empty vector below is undefined.
    ASSERT_FALSE(pending.empty()) << name << " was not announced";
    EXPECT_EQ(pending.front(), name + ":" + std::to_string(size));
    EXPECT_EQ(currentFolder(), folderAtAnnouncement) << name;
    pending.erase(pending.begin());
    taken.push_back(name);
  }
  // The fixture's function of the same name is protected and out of reach for this struct.
  static std::string currentFolder() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
  }
  std::vector<std::string> pending;
  std::string folderAtAnnouncement;
  std::vector<size_t> announcements;
  std::vector<std::string> taken;
};

TEST_F(WalkTest, AnnouncementsListTheCandidatesInOrderUpToEachFolderChange) {
  for (const char* folder : {"A", "A/Inner", "B", "Empty"}) makeFolder(folder);
  for (const char* file : {"a1.gb", "a2.gb", "A/x.gb", "A/Inner/y.gb", "B/z.gb", "m.gb", "z.gb"})
    makeSmallFile(file);
  writeText(".VellQor-1-2-3.tmp", "a killed run's temporary");
  for (bool recursive : {false, true}) {
    SCOPED_TRACE(recursive ? "recursive" : "this folder only");
    run_.options.listRecursive = recursive;
    AnnouncementChecker handler;
    bool stopped = false;
    RecordingConsole console;
    walkFolder(".", run_.options, run_.config.extensionList, WalkPass::kFirst, handler, stopped, console);
    EXPECT_EQ(console.trouble(), "");
    EXPECT_TRUE(handler.pending.empty());
    // Fatal for the same reason: back() needs at least one element.
    ASSERT_FALSE(handler.announcements.empty());
    EXPECT_EQ(handler.announcements.back(), 0u) << "the walk ends with an empty announcement";
    // The start folder holds a1, a2, m and z, which makes 4. Recursion adds A/x, A/Inner/y and B/z
    // for 7; the temporary is in neither count.
    EXPECT_EQ(handler.taken.size(), recursive ? 7u : 4u);
  }
}

}  // namespace
