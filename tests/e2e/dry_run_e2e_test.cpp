// A dry run must decide exactly as the real run does and change nothing:
// over folders of cases (collisions into QorDupes, numbered names, category
// folders, an in-place swap through parking and the second walk) its steps
// are compared with the moves and folders the real run then makes, and the
// tree, program folder included, must be byte for byte as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db/rom_database.h"
#include "front/run.h"
#include "platform/platform.h"
#include "platform/platform_texts.h"
#include "support/platform_fake.h"
#include "support/program_sandbox.h"
#include "support/test_support.h"

namespace {

// Every folder (as "name/") and every file with its bytes under root, read
// through the seam so that empty folders count too.
using Tree = std::map<std::string, Bytes>;

void snapshot(const std::string& root, const std::string& below, Tree& tree) {
  std::vector<FolderEntry> entries;
  ASSERT_EQ(listFolder(root + (below.empty() ? "" : "/" + below), entries), kPlatformOk);
  for (const FolderEntry& entry : entries) {
    if (entry.isDots) continue;
    const std::string path = below.empty() ? entry.name : below + "/" + entry.name;
    if (entry.isFolder) {
      tree[path + "/"];
      snapshot(root, path, tree);
    } else {
      ASSERT_TRUE(readFile(root + "/" + path, tree[path])) << path;
    }
  }
}

Tree treeOf(const std::string& root) {
  Tree tree;
  snapshot(root, "", tree);
  return tree;
}

// The first table entry whose name holds `piece` and could be a file name.
int entryWith(const char* piece, int after = -1) {
  for (int i = after + 1; i < gCatalogue.entryCount(); ++i) {
    const std::string name = gCatalogue.entryName(i);
    if (name.find(piece) != std::string::npos && name.find_first_of("/\\") == std::string::npos &&
        name.find("[C]") == std::string::npos)
      return i;
  }
  return -1;
}

std::string nameOf(int index) { return gCatalogue.entryName(index); }

Bytes imageOf(int index, uint32_t seed) { return makeImage(4096, tableCrc(index), seed); }

std::string withoutDotSlash(std::string path) {
  const std::string here = std::string(".") + kPathSeparator;
  return path.rfind(here, 0) == 0 ? path.substr(here.size()) : path;
}

// A printed path in the tree's own form ('/' between folders).
std::string treePath(std::string path) {
  for (char& c : path)
    if (c == kPathSeparator) c = '/';
  return path;
}

// The moves and folders the real run made, from the seam's record, in the
// form the dry run tells them (the walk stays in the start folder here).
std::vector<std::string> madeByRealRun() {
  std::vector<std::string> made;
  const std::string ok = " = 1";
  for (const std::string& call : platformCallLog()) {
    if (call.size() < ok.size() || call.compare(call.size() - ok.size(), ok.size(), ok) != 0) continue;
    const std::string body = call.substr(0, call.size() - ok.size());
    if (body.rfind("move ", 0) == 0) {
      const size_t arrow = body.find(" -> ");
      made.push_back("would move " + withoutDotSlash(body.substr(5, arrow - 5)) + " -> " +
                     withoutDotSlash(body.substr(arrow + 4)));
    } else if (body.rfind("mkdir ", 0) == 0) {
      made.push_back("would create folder " + withoutDotSlash(body.substr(6)));
    }
  }
  return made;
}

std::vector<std::string> movesOf(const std::vector<std::string>& steps) {
  std::vector<std::string> moves;
  for (const std::string& step : steps)
    if (step.rfind("would move ", 0) == 0) moves.push_back(step);
  return moves;
}

std::vector<std::string> withoutDryRunLines(const std::string& text,
                                            std::vector<std::string>* told = nullptr) {
  std::vector<std::string> kept;
  for (const std::string& line : splitLines(text)) {
    if (line.rfind("would ", 0) == 0) {
      if (told) told->push_back(line);
    } else {
      kept.push_back(line);
    }
  }
  return kept;
}

class DryRun : public InProcessRunTest {
 protected:
  // Each run, dry or real, starts as a run of its own would.
  RunResult runHere(std::vector<std::string> words) {
    freshProcessState();
    return InProcessRunTest::runHere(std::move(words));
  }
};

TEST_F(DryRun, TellsExactlyWhatTheRealRunDoesAndChangesNothing) {
  const int usa = entryWith("(U)");
  const int europe = entryWith("(E)");
  const int japan = entryWith("(J)");
  const int swapA = entryWith("(U)", usa);
  const int swapB = entryWith("(E)", europe);
  ASSERT_TRUE(usa >= 0 && europe >= 0 && japan >= 0 && swapA >= 0 && swapB >= 0);
  const Bytes unknown = makeImage(4096, 0x5eed1234u, 3);
  ASSERT_LT(gCatalogue.lookupCrc(crcOf(unknown)), 0);

  struct File {
    std::string path;
    Bytes bytes;
  };
  const struct {
    const char* label;
    std::vector<std::string> words;
    std::vector<File> files;
    std::vector<std::string> shown;  // pieces the dry run's lines must hold
  } cases[] = {
      {"categories, a duplicate and a numbered duplicate",
       {"rename", "dirs", "changes"},
       {{"usa.gb", imageOf(usa, 1)},
        {"usa copy.gb", imageOf(usa, 2)},
        {"usa third.gb", imageOf(usa, 3)},
        {"euro.gbc", imageOf(europe, 4)},
        {"japan.gb", imageOf(japan, 5)},
        {"unknown.gb", unknown},
        {"notes.txt", Bytes(100, 'n')}},
       {"would create folder QorRen\n", "would create folder QorRen/USA\n", "would create folder QorDupes\n",
        " -> QorRen/USA/" + nameOf(usa) + ".gb\n", " -> QorRen/Europe/" + nameOf(europe) + ".gbc\n",
        " -> QorRen/" + nameOf(japan) + ".gb\n", " -> QorDupes/" + nameOf(usa) + ".gb\n",
        " -> QorDupes/" + nameOf(usa) + ".g0\n"}},
      {"a move into an existing output folder whose name is taken",
       {"move"},
       {{"QorRen/m.gb", Bytes(10, 'o')}, {"m.gb", imageOf(usa, 6)}, {"e.gb", imageOf(europe, 7)}},
       {"would move m.gb -> QorDupes/m.gb\n", "would move e.gb -> QorRen/e.gb\n"}},
      {"an in-place swap through parking and the second walk",
       {"inplace"},
       {{nameOf(swapA) + ".gb", imageOf(swapB, 8)},
        {nameOf(swapB) + ".gb", imageOf(swapA, 9)},
        {"lone.gb", imageOf(japan, 10)}},
       {"{Vell}", "would move lone.gb -> " + nameOf(japan) + ".gb\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_NO_FATAL_FAILURE(freshFolder());
    if (c.words[0] == "move") {
      ASSERT_TRUE(makeDirectory(root_ + "/QorRen"));
    }
    writeText(root_ + "/prog/VellInfo.cfg", "[Qor]\n(U):USA\n(E):Europe\n");
    for (const File& file : c.files) writeFile(root_ + "/" + file.path, file.bytes);
    const Tree before = treeOf(root_);

    std::vector<std::string> words = c.words;
    words.push_back("--dry-run");
    const RunResult dry = runHere(words);
    EXPECT_EQ(treeOf(root_), before);
    for (const std::string& piece : c.shown)
      EXPECT_NE(dry.out.find(nativePath(piece)), std::string::npos) << piece << dry.out;

    const RunResult real = runHere(c.words);
    const std::vector<std::string> made = madeByRealRun();
    EXPECT_EQ(dry.status, real.status);
    // The console says what the real run says, with the dry run's lines
    // added: every step the real run makes, the moves in the order made (a
    // new folder is told just before the next move).
    std::vector<std::string> told;
    EXPECT_EQ(withoutDryRunLines(dry.out, &told), withoutDryRunLines(real.out));
    EXPECT_EQ(dry.err, real.err);
    EXPECT_EQ(movesOf(told), movesOf(made));
    std::vector<std::string> toldSorted = told;
    std::vector<std::string> madeSorted = made;
    std::sort(toldSorted.begin(), toldSorted.end());
    std::sort(madeSorted.begin(), madeSorted.end());
    EXPECT_EQ(toldSorted, madeSorted);
  }
}

// The program itself: its dry run leaves the start folder and its own folder
// as they were, and the moves it prints, made on a copy of the tree, give
// the tree the real run leaves behind (its reports aside).
class DryRunProgram : public ProgramSandboxTest {};

TEST_F(DryRunProgram, PrintsTheMovesTheRealRunMakesAndWritesNothing) {
  const std::string work = sandbox_->workFolder();
  const std::string prog = sandbox_->programFolder();
  writeText(prog + "/VellInfo.cfg", "[Qor]\n(U):USA\n(E):Europe\n");
  const int usa = entryWith("(U)");
  const int europe = entryWith("(E)");
  writeFile(work + "/a.gb", imageOf(usa, 1));
  writeFile(work + "/b.gb", imageOf(usa, 2));
  writeFile(work + "/c.gbc", imageOf(europe, 3));
  const Tree workBefore = treeOf(work);
  const Tree progBefore = treeOf(prog);

  const RunResult dry = sandbox_->run("rename dirs changes --dry-run");
  EXPECT_EQ(dry.status, 0) << dry.err;
  EXPECT_EQ(treeOf(work), workBefore);
  EXPECT_EQ(treeOf(prog), progBefore);

  Tree expected = workBefore;
  for (const std::string& line : splitLines(dry.out)) {
    const std::string move = "would move ";
    const std::string folder = "would create folder ";
    if (line.rfind(folder, 0) == 0) expected[treePath(line.substr(folder.size())) + "/"];
    if (line.rfind(move, 0) != 0) continue;
    const size_t arrow = line.find(" -> ");
    const std::string from = treePath(line.substr(move.size(), arrow - move.size()));
    ASSERT_EQ(expected.count(from), 1u) << line;
    expected[treePath(line.substr(arrow + 4))] = expected[from];
    expected.erase(from);
  }
  EXPECT_NE(dry.out.find(nativePath(".gb -> QorDupes/")), std::string::npos) << dry.out;

  const RunResult real = sandbox_->run("rename dirs changes");
  EXPECT_EQ(real.status, 0) << real.err;
  Tree after = treeOf(work);
  for (const char* report : {"QorHave.txt", "QorMiss.txt", "QorLog.txt", "QorDupesG.txt", "QorDupesL.txt"})
    EXPECT_EQ(after.erase(report), 1u) << report;
  EXPECT_EQ(after, expected);
}

// A preview of the fixed-folder move says what it would do and that the
// folder is missing, and counts no failure for moves it never tried.
TEST_F(DryRunProgram, TheFixedFolderMoveIsPreviewedNotTried) {
  FolderEntry fixed;
  if (describePath(kFixedMoveFolder, fixed) == kPlatformOk)
    GTEST_SKIP() << kFixedMoveFolder << " exists here";
  const std::string work = sandbox_->workFolder();
  writeFile(work + "/a.gb", imageOf(0, 1));
  writeFile(work + "/b.gb", makeImage(4096, 0x1234u, 2));  // unknown images move too
  const Tree before = treeOf(work);
  const RunResult dry = sandbox_->run("moveit --dry-run");
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(dry.err.find("Cannot move"), std::string::npos) << dry.err;
  EXPECT_EQ(dry.err.find("failed"), std::string::npos) << dry.err;
  EXPECT_EQ(dry.out.find("Moving"), std::string::npos) << dry.out;
  for (const char* name : {"a.gb", "b.gb"}) {
    EXPECT_NE(dry.out.find(std::string("would move ") + name + " -> " + kFixedMoveFolder + name +
                           ", but the folder " + kFixedMoveFolder + " is missing\n"),
              std::string::npos)
        << dry.out;
  }
  EXPECT_EQ(treeOf(work), before);
}

}  // namespace
