// The demo collection: made only in a new or empty folder, never outside it,
// and messy in exactly the ways the main job then sorts out.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "front/run.h"
#include "support/program_sandbox.h"
#include "support/test_support.h"

namespace {

class Demo : public ProgramSandboxTest {};

// Kept in the order listTree returns, since the vectors are compared whole: bytewise, so the
// capital U comes before the small letters. The folder "more" appears only through the file in it,
// as listTree names files and not folders.
const std::vector<std::string> kDemoFiles = {
    "UNSORTED_07.GB", "colour game.gbc",      "copy of game one.gb", "damaged.zip",  "game one.gb",
    "homebrew.gb",    "more/another game.gb", "notes.txt",           "one game.zip", "two games.zip"};

TEST_F(Demo, IsMadeInAnEmptyFolderAndShowsTheMainJob) {
  const std::string work = sandbox_->workFolder();
  RunResult made = sandbox_->run("--demo=demo");
  ASSERT_EQ(made.status, kExitOk) << made.err;
  EXPECT_EQ(made.err, "");
  EXPECT_EQ(listTree(work + "/demo"), kDemoFiles);
  // The tree of the work folder holds the same ten files under demo/, so an equal count leaves no
  // room for an eleventh file next to it.
  EXPECT_EQ(listTree(work).size(), kDemoFiles.size());  // nothing beside it
  EXPECT_EQ(listTree(root_ + "/prog"), std::vector<std::string>{kSandboxProgramName});

  const std::string demo = work + "/demo";
  RunResult preview = sandbox_->run("rename changes --dry-run", demo);
  EXPECT_EQ(preview.status, kExitOk) << preview.err;
  EXPECT_EQ(listTree(demo), kDemoFiles);

  RunResult renamed = sandbox_->run("rename changes", demo);
  EXPECT_EQ(renamed.status, kExitOk) << renamed.err;
  EXPECT_NE(renamed.out.find("Multiple ROMS found in two games.zip"), std::string::npos) << renamed.out;
  std::vector<std::string> inRen, inDupes, left;
  for (const std::string& path : listTree(demo)) {
    // Sorts what the run left by its place. Other names starting with Qor, and Vell_ZIP.txt, are
    // output of the run and are dropped, so "left" holds just the demo files that stayed where
    // they were.
    if (path.rfind("QorRen/", 0) == 0)
      inRen.push_back(path);
    else if (path.rfind("QorDupes/", 0) == 0)
      inDupes.push_back(path);
    else if (path.rfind("Qor", 0) != 0 && path != "Vell_ZIP.txt")
      left.push_back(path);
  }
  // The three groups add up to the ten files made: 4 renamed, 1 duplicate and 5 left in place, so
  // none is lost.
  EXPECT_EQ(inRen.size(), 4u);  // the two loose names, the colour image, the one-image ZIP
  EXPECT_EQ(inDupes.size(), 1u);
  EXPECT_EQ(left, (std::vector<std::string>{"damaged.zip", "homebrew.gb", "more/another game.gb", "notes.txt",
                                            "two games.zip"}));
  EXPECT_TRUE(fileExists(demo + "/Vell_ZIP.txt"));

  // An existing empty folder serves as well (a fresh temporary folder).
  ASSERT_TRUE(makeDirectory(work + "/empty"));
  EXPECT_EQ(sandbox_->run("--demo=empty").status, kExitOk);
  EXPECT_EQ(listTree(work + "/empty"), kDemoFiles);
}

TEST_F(Demo, AnythingButANewOrEmptyFolderIsRefusedUntouched) {
  const std::string work = sandbox_->workFolder();
  ASSERT_TRUE(makeDirectory(work + "/full"));
  writeText(work + "/full/mine.gb", "mine");
  writeText(work + "/file", "mine");
#ifndef _WIN32
  ASSERT_TRUE(makeDirectory(root_ + "/elsewhere"));
  // The target is an empty folder, so the link itself is the only ground for refusing it;
  // following it would write outside the work folder.
  ASSERT_EQ(symlink((root_ + "/elsewhere").c_str(), (work + "/link").c_str()), 0);
#endif
  static const struct {
    const char* arguments;
    int status;
  } cases[] = {
      {"--demo=full", kExitUsage},         {"--demo=file", kExitUsage}, {"--demo=", kExitUsage},
      {"--demo=gone/demo", kExitFailures},  // only the folder named is made, never one above it
#ifndef _WIN32
      {"--demo=link", kExitUsage},
#endif
      {"--demo=new --dry-run", kExitOk},
  };
  // Taken once, after the setup: every case must leave the tree as it was, the accepted dry run
  // included.
  const std::vector<std::string> before = listTree(work);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    RunResult r = sandbox_->run(c.arguments);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Holds both ways: a refusal must explain itself on standard error, and an accepted run must
    // keep it empty.
    EXPECT_EQ(r.status == kExitOk, r.err.empty()) << r.err;
    EXPECT_EQ(listTree(work), before);
    EXPECT_FALSE(fileExists(work + "/new"));
    EXPECT_FALSE(fileExists(work + "/gone"));
  }
#ifndef _WIN32
  EXPECT_EQ(listTree(root_ + "/elsewhere"), std::vector<std::string>{});
#endif
}

}  // namespace
