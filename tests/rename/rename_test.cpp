// The renamer, called directly as identification would call it: one CRC
// text and one bare file name in the current folder.
#include "rename/rename.h"
#include "rename/naming.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "config/category_config.h"
#include "db/rom_database.h"
#include "platform/platform.h"
#include "platform/platform_texts.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "support/platform_fake.h"
#include "support/test_support.h"

namespace {

std::string crcTextOf(int index) { return gCatalogue.crcText(index); }

// The first table entry whose name passes the test, or -1.
int findEntry(const std::function<bool(const std::string&)>& test, int from = 0) {
  // Starting at from lets a caller ask for an entry other than one it already holds: the swap test
  // passes index_ + 1. Callers check for -1 before they use the result as an index.
  for (int i = from; i < gCatalogue.entryCount(); ++i)
    if (test(gCatalogue.entryName(i))) return i;
  return -1;
}

std::string withBlanksAs(std::string name, char separator) {
  for (char& c : name)
    if (c == ' ') c = separator;
  return name;
}

std::string withoutBlanks(const std::string& name) {
  std::string out;
  for (char c : name)
    if (c != ' ') out += c;
  return out;
}

Bytes bytesOf(const std::string& path) {
  Bytes data;
  readFile(path, data);
  return data;
}

// Holds one table entry and an image made to carry that entry's CRC. A test writes the image into
// the current folder under some name, sets options in run_, calls renameCapturing, and then checks
// the folder tree, the counters and the platform call log.
class RenameImage : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    run_.options.renameMode = true;
    // An everyday entry: blanks in its name, short enough for force63 to
    // leave it alone.
    index_ =
        findEntry([](const std::string& n) { return n.find(' ') != std::string::npos && n.size() <= 60; });
    // A fatal failure here makes Google Test skip the test body, so no test goes on with index_ at
    // -1, and entryName below is not asked for it.
    ASSERT_GE(index_, 0);
    name_ = gCatalogue.entryName(index_);
    crc_ = crcTextOf(index_);
    // The arguments are a size and the CRC to hit. A third one, given further down, yields other
    // bytes under the same CRC, so copies of one entry can be told apart.
    image_ = makeImage(4096, tableCrc(index_));
  }

  // Runs one call and returns its standard output.
  std::string renameCapturing(const std::string& source, int* result = nullptr, const std::string& crc = "") {
    testing::internal::CaptureStdout();
    // An empty crc stands for the fixture's own entry. fromArchive_ and pass_ are members, so a
    // test sets them before the call, and they keep their value for later calls until changed
    // again.
    int r = renameImage(crc.empty() ? crc_ : crc, source, fromArchive_, pass_);
    // Text printed through C stdio may still sit in its buffer; without the flush it could miss
    // this capture and turn up in the next one.
    std::fflush(stdout);
    if (result) *result = r;
    return testing::internal::GetCapturedStdout();
  }

  int counted() const { return gCatalogue.haveCount(index_); }

  bool fromArchive_ = false;  // the image stands for a ZIP archive
  WalkPass pass_ = WalkPass::kFirst;

  int index_ = -1;
  std::string name_;
  std::string crc_;
  Bytes image_;
};

TEST_F(RenameImage, BuildsEachKindOfDestination) {
  struct Case {
    const char* name;
    std::function<void()> setUp;
    std::string source;
    std::function<std::string(const std::string&)> expected;
  };
  const auto withRule = [this](const std::string& pattern, const char* folder, const char* extension) {
    // Fills the first rule by hand and marks the configuration as loaded, so the rows need no
    // configuration file on disk.
    run_.config.configLoaded = true;
    run_.config.rules[0].pattern = pattern;
    run_.config.rules[0].folder = nativePath(folder);  // as the configuration reader stores it
    run_.config.rules[0].extension = extension;
  };
  const std::string name = name_;
  const Case cases[] = {
      {"rename", [] {}, "sq.GB", [](const std::string& n) { return "QorRen/" + n + ".gb"; }},
      {"rename sep_",
       [this] {
         run_.options.separatorGiven = true;
         run_.options.separatorChar = '_';
       },
       "sq.GB", [](const std::string& n) { return "QorRen/" + withBlanksAs(n, '_') + ".gb"; }},
      {"rename nosep", [this] { run_.options.separatorGiven = run_.options.noSeparator = true; }, "sq.GB",
       [](const std::string& n) { return "QorRen/" + withoutBlanks(n) + ".gb"; }},
      {"inplace", [this] { run_.options.inplaceMode = true; }, "sq.GB",
       [](const std::string& n) { return n + ".gb"; }},
      {"move", [this] { run_.options.moveMode = true; }, "sq.GB",
       [](const std::string&) { return "QorRen/sq.GB"; }},
      {"move ignores dirs",
       [&] {
         // Both modes are on and the rule matches, yet the image must land at QorRen/sq.GB: moving
         // keeps the name and the extension's case as found, and neither the rule's folder nor its
         // extension is applied.
         run_.options.moveMode = run_.options.dirsMode = true;
         withRule(name, "Action/", "cgb");
       },
       "sq.GB", [](const std::string&) { return "QorRen/sq.GB"; }},
      {"dirs with a matching rule",
       [&] {
         // The pattern is the whole table name, so the rule matches. Its folder goes between
         // QorRen and the name, and its extension replaces the source's: sq.GB ends up in
         // QorRen/Action/Quest/ under the table name with .cgb.
         run_.options.dirsMode = true;
         withRule(name, "Action/Quest/", "cgb");
       },
       "sq.GB", [](const std::string& n) { return "QorRen/Action/Quest/" + n + ".cgb"; }},
      {"dirs, rule without extension",
       [&] {
         run_.options.dirsMode = true;
         withRule(name, "Action/", "");
       },
       "sq.GB", [](const std::string& n) { return "QorRen/Action/" + n + ".gb"; }},
      {"dirs, no rule matches",
       [&] {
         // This row relies on no table name holding the text. The image then goes straight into
         // QorRen with its own extension in lower case, as it does without dirs mode.
         run_.options.dirsMode = true;
         withRule("\x01no such piece", "Action/", "cgb");
       },
       "sq.GB", [](const std::string& n) { return "QorRen/" + n + ".gb"; }},
      {"dirs without a configuration file", [this] { run_.options.dirsMode = true; }, "sq.GB",
       [](const std::string& n) { return "QorRen/" + n + ".gb"; }},
      {"from an archive", [&] { fromArchive_ = true; }, "sq.ZIP",
       [](const std::string& n) { return "QorRen/" + n + ".zip"; }},
      {"archive beats the rule's extension",
       [&] {
         // The rule still picks the folder, but the extension stays .zip, because the file being
         // moved is the archive and not the image inside it.
         fromArchive_ = true;
         run_.options.dirsMode = true;
         withRule(name, "Action/", "cgb");
       },
       "sq.ZIP", [](const std::string& n) { return "QorRen/Action/" + n + ".zip"; }},
      {"last dot counts", [] {}, "a.b.GBC", [](const std::string& n) { return "QorRen/" + n + ".gbc"; }},
      {"only dot first: no extension", [] {}, ".gb", [](const std::string& n) { return "QorRen/" + n; }},
      {"no dot: no extension", [] {}, "image", [](const std::string& n) { return "QorRen/" + n; }},
      {"ending in a dot", [] {}, "image.", [](const std::string& n) { return "QorRen/" + n + "."; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    // The run is renewed before any option is set, so that one row's options do not reach the
    // next. That is why renameMode, already set in SetUp, is given again.
    freshRun(folder.path());
    // Belongs to the fixture and not to run_, so it is reset by hand; otherwise the rows after an
    // archive row would be renamed as archives too.
    fromArchive_ = false;
    run_.options.renameMode = true;
    c.setUp();
    writeFile(c.source, image_);
    int result = 0;
    renameCapturing(c.source, &result);
    EXPECT_EQ(result, 1);
    const std::string expected = c.expected(name_);
    EXPECT_EQ(bytesOf(expected), image_) << expected;
    EXPECT_FALSE(fileExists(c.source));
    EXPECT_EQ(listTree(folder.path()).size(), 1u);
    EXPECT_EQ(counted(), 1);
    EXPECT_EQ(gCatalogue.sessionCount(index_), 1);
  }
}

// Entry i of inputs belongs to entry i of expected. A name of up to 60 characters is left alone; a
// longer one first loses its blanks, and its middle is cut only if it is still too long.
TEST_F(RenameImage, Force63ShortensOnlyLongNames) {
  const std::string sixty = "Sixty Characters Exactly With Blanks In It (U) (Beta) [a1]!!";
  ASSERT_EQ(sixty.size(), 60u);
  const std::string sixtyOne = sixty + "x";
  const std::string blankless(70, 'A');
  // This is 97 characters long, and 86 without blanks, so it must still be cut. The head kept is
  // HeadOfTheNameHere and four of the Ms; the tail is the last 17 Ms and the 19 characters after
  // them.
  const std::string longWithBlanks =
      "Head Of The Name Here " + std::string(50, 'M') + " and its tail end (U) [!]";
  static const struct {
    const char* name;
    const std::string* input;
  } inputs[] = {{"60 stays", &sixty},
                {"61 loses blanks", &sixtyOne},
                {"no blanks", &blankless},
                {"still long", &longWithBlanks}};
  // A cut name is 21 characters from the front, three dots and 36 from the end: 21 + 3 + 36 = 60.
  // For the 70-character name the tail starts at 70 - 36 = 34, so characters 21 to 33 are dropped.
  const std::string expected[] = {
      sixty, withoutBlanks(sixtyOne), blankless.substr(0, 21) + "..." + blankless.substr(70 - 36),
      withoutBlanks(longWithBlanks).substr(0, 21) + "..." +
          withoutBlanks(longWithBlanks).substr(withoutBlanks(longWithBlanks).size() - 36)};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(inputs[i].name);
    EXPECT_EQ(shortenLongName(*inputs[i].input), expected[i]);
    EXPECT_LE(shortenLongName(*inputs[i].input).size(), 60u);
  }
}

// Shortening takes the blanks out before the separator is applied, so nothing is left for '_' to
// replace. In the other order the underscores would count as ordinary characters and stay in the
// name.
TEST_F(RenameImage, Force63ComesBeforeTheSeparator) {
  const int longOne =
      findEntry([](const std::string& n) { return n.size() > 60 && n.find(' ') != std::string::npos; });
  if (longOne < 0) GTEST_SKIP() << "the table has no name longer than 60 characters";
  run_.options.force63 = true;
  run_.options.separatorGiven = true;
  run_.options.separatorChar = '_';
  writeFile("long.gb", makeImage(4096, tableCrc(longOne)));
  renameCapturing("long.gb", nullptr, crcTextOf(longOne));
  const std::string expected = "QorRen/" + shortenLongName(gCatalogue.entryName(longOne)) + ".gb";
  EXPECT_TRUE(fileExists(expected)) << expected;
  EXPECT_EQ(expected.find('_'), std::string::npos);
}

TEST_F(RenameImage, AnUnknownImageIsLeftAlone) {
  for (bool list : {false, true}) {
    SCOPED_TRACE(list ? "list" : "rename");
    run_.options.listMode = list;
    run_.options.logChanges = true;
    writeFile("odd.gb", image_);
    int result = -1;
    EXPECT_EQ(renameCapturing("odd.gb", &result, "0badc0de"), "");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(listTree(folder_.path()), std::vector<std::string>{"odd.gb"});
    // Not even the output folder is made: an unknown CRC ends the call before it reaches the
    // platform.
    EXPECT_TRUE(platformCallLog().empty());
  }
}

TEST_F(RenameImage, ListModeMovesNothingButLogsAndCounts) {
  run_.options.listMode = true;
  run_.options.logChanges = true;
  writeFile("sq.GB", image_);
  int result = 0;
  const std::string out = renameCapturing("sq.GB", &result);
  EXPECT_EQ(result, 1);
  // N: shows the table name and O: the source name with its extension taken off, so sq.GB appears
  // as sq.
  EXPECT_EQ(out, "N: \"" + name_ + "\"  O: \"sq\"\n");
  EXPECT_EQ(listTree(folder_.path()), (std::vector<std::string>{"QorLog.txt", "sq.GB"}));
  EXPECT_TRUE(platformCallLog().empty());  // no folder made, no move tried
  EXPECT_EQ(counted(), 1);
  EXPECT_EQ(gCatalogue.sessionCount(index_), 1);
}

// Follows the chain of fallbacks: the first file gets the output name, the next the table name in
// QorDupes, and later ones a number in place of the extension's last character.
TEST_F(RenameImage, CopiesOfOneImageGoToQorDupesThenNumberedNames) {
  const char* sources[] = {"a.gb", "b.GB", "c.gb", "d.gb"};
  Bytes copies[4];
  std::string out;
  for (int i = 0; i < 4; ++i) {
    copies[i] = makeImage(4096 + 512 * i, tableCrc(index_), 10 + i);  // same CRC, different bytes
    writeFile(sources[i], copies[i]);
    out += renameCapturing(sources[i]);
  }
  const std::string destination = nativePath("QorRen/") + name_ + ".gb";
  // The message names the output path that was taken, not the place found in QorDupes. For b.GB it
  // still ends in .gb, because the output extension is put in lower case before the move is tried.
  EXPECT_EQ(out, "File " + destination + " already exists (Original: b.GB)\n" + "File " + destination +
                     " already exists (Original: c.gb)\n" + "File " + destination +
                     " already exists (Original: d.gb)\n");
  EXPECT_EQ(bytesOf(destination), copies[0]);
  // The duplicate keeps the table name as stored and the extension as found.
  EXPECT_EQ(bytesOf("QorDupes/" + name_ + ".GB"), copies[1]);
  if (kNamesIgnoreCase) {
    // ".gb" is the name ".GB" already took.
    EXPECT_EQ(bytesOf("QorDupes/" + name_ + ".g0"), copies[2]);
    EXPECT_EQ(bytesOf("QorDupes/" + name_ + ".g1"), copies[3]);
  } else {
    // Where case matters, .GB and .gb are two different files, so c.gb still finds the plain
    // duplicate name free and d.gb is the first to need a number: .gb becomes .g0.
    EXPECT_EQ(bytesOf("QorDupes/" + name_ + ".gb"), copies[2]);
    EXPECT_EQ(bytesOf("QorDupes/" + name_ + ".g0"), copies[3]);
  }
  EXPECT_EQ(counted(), 4);
}

TEST_F(RenameImage, QuietSilencesTheCollisionMessage) {
  run_.options.quiet = true;
  writeFile("a.gb", image_);
  writeFile("b.gb", makeImage(8192, tableCrc(index_), 3));
  // C++ does not fix which of these two calls runs first. The checks hold in either order, because
  // both sources end in .gb and whichever comes second gets the same duplicate name.
  EXPECT_EQ(renameCapturing("a.gb") + renameCapturing("b.gb"), "");
  EXPECT_TRUE(fileExists("QorDupes/" + name_ + ".gb"));
}

TEST_F(RenameImage, DuplicatesKeepTheirOwnNameInMoveModeAndTheirExtensionFromArchives) {
  static const struct {
    const char* name;
    bool move;
    bool archive;
    const char* source;
    // A lambda converts to a plain function pointer only if its return type matches exactly, so
    // the rows with a fixed path wrap it in std::string.
    std::string (*first)(const std::string&);
    std::string (*dupe)(const std::string&);
  } cases[] = {
      {"move", true, false, "sq.GB", [](const std::string&) { return std::string("QorRen/sq.GB"); },
       [](const std::string&) { return std::string("QorDupes/sq.GB"); }},
      {"archive", false, true, "sq.ZIP", [](const std::string& n) { return "QorRen/" + n + ".zip"; },
       [](const std::string& n) { return "QorDupes/" + n + ".ZIP"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    freshRun(folder.path());
    run_.options.renameMode = true;
    run_.options.moveMode = c.move;
    fromArchive_ = c.archive;
    const Bytes other = makeImage(8192, tableCrc(index_), 5);
    writeFile(c.source, image_);
    renameCapturing(c.source);
    writeFile(c.source, other);
    renameCapturing(c.source);
    EXPECT_EQ(bytesOf(c.first(name_)), image_);
    EXPECT_EQ(bytesOf(c.dupe(name_)), other);
  }
}

TEST_F(RenameImage, RunningOutOfNumberedNamesLeavesTheFileWhereItIs) {
  // Every destination is taken: the output name, the duplicate name and all
  // hundred numbered names.
  armPlatformFault(FaultOp::kMove, "", kErrExists, 1000);
  writeFile("sq.gb", image_);
  const std::string out = renameCapturing("sq.gb");
  EXPECT_NE(out.find("already exists"), std::string::npos);
  EXPECT_NE(out.find("Out of temp filenames!\n"), std::string::npos);
  EXPECT_EQ(bytesOf("sq.gb"), image_);
  // The image counts although it has not left its place: here the failed moves do not take the
  // count back.
  EXPECT_EQ(counted(), 1);
  const auto& log = platformCallLog();
  int moves = 0;
  for (const std::string& line : log)
    if (line.rfind("move ", 0) == 0) ++moves;
  // One try at the output name, one at the duplicate name, then the numbers: .g0 to .g9 are ten
  // and .10 to .99 are ninety.
  EXPECT_EQ(moves, 1 + 1 + 100);
  const std::string lastTried =
      "move sq.gb -> " + nativePath("QorDupes/") + name_ + ".99 = " + std::to_string(kErrExists);
  EXPECT_EQ(log.back(), lastTried);
}

// An access error on the output path is taken to mean that the name is in use, so the message and
// the move to QorDupes are those of a collision. The fault is tied to that one path, and the
// second move goes through.
TEST_F(RenameImage, AccessDeniedSetsTheFileAsideLikeACollision) {
  armPlatformFault(FaultOp::kMove, nativePath("QorRen/") + name_ + ".gb", kErrAccess);
  writeFile("sq.gb", image_);
  const std::string out = renameCapturing("sq.gb");
  EXPECT_EQ(out, "File " + nativePath("QorRen/") + name_ + ".gb already exists (Original: sq.gb)\n");
  EXPECT_EQ(bytesOf("QorDupes/" + name_ + ".gb"), image_);
}

// Whatever fails, the image is somewhere exactly once and nothing that was
// already there changed.
TEST_F(RenameImage, NoInjectedFailureLosesOrOverwritesAFile) {
  // Spelled with the platform's separators, the form in which moves appear in the call log,
  // because the faults are armed for this very path.
  const std::string destination = nativePath("QorRen/") + name_ + ".gb";
  const Bytes occupant = makeImage(8192, tableCrc(index_), 99);
  static const struct {
    const char* name;
    bool occupied;
    std::function<void(const std::string&)> arm;
    const char* expectedHome;  // "source", "destination" or "dupes"
  } cases[] = {
      {"disk full", false, [](const std::string& d) { armPlatformFault(FaultOp::kMove, d, kErrNoSpace); },
       "source"},
      {"folder gone", false, [](const std::string& d) { armPlatformFault(FaultOp::kMove, d, kErrNotFound); },
       "source"},
      {"across devices", false,
       [](const std::string& d) { armPlatformFault(FaultOp::kMoveAcrossDevices, d, 0); }, "destination"},
      {"across devices onto a copy", true,
       [](const std::string& d) { armPlatformFault(FaultOp::kMoveAcrossDevices, d, 0); }, "dupes"},
      {"disk full mid-copy", false,
       [](const std::string& d) {
         // Data is copied only when the plain move cannot cross devices, so that fault is armed as
         // well. The copy then breaks off, and the file count at the end of the loop shows that no
         // partial destination is left behind.
         armPlatformFault(FaultOp::kMoveAcrossDevices, d, 0);
         armCopyFault(CopyFault::kWrite, kErrNoSpace, 1000);
       },
       "source"},
      {"disk full at close", false,
       [](const std::string& d) {
         // Here the failure comes only on closing the copy, so the source may not be removed until
         // the close has succeeded.
         armPlatformFault(FaultOp::kMoveAcrossDevices, d, 0);
         armCopyFault(CopyFault::kClose, kErrNoSpace);
       },
       "source"},
      {"no hard links", true,
       [](const std::string& d) { armPlatformFault(FaultOp::kMoveWithoutHardLinks, d, 0); }, "dupes"},
      {"exists", false, [](const std::string& d) { armPlatformFault(FaultOp::kMove, d, kErrExists); },
       "dupes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    freshRun(folder.path());
    run_.options.renameMode = true;
    if (c.occupied) {
      ASSERT_EQ(makeFolder("QorRen"), kPlatformOk);
      writeFile(destination, occupant);
    }
    writeFile("sq.gb", image_);
    // Armed last, so that the folder and files which set up the case are not hit by its faults.
    c.arm(destination);
    int result = 0;
    renameCapturing("sq.gb", &result);
    // A failed move still returns 1 and is counted. A folder that cannot be made, tested further
    // down, gives 0 instead.
    EXPECT_EQ(result, 1);
    EXPECT_EQ(counted(), 1);
    const std::string home = c.expectedHome;
    const std::string where = home == "source"        ? "sq.gb"
                              : home == "destination" ? destination
                                                      : "QorDupes/" + name_ + ".gb";
    EXPECT_EQ(bytesOf(where), image_) << where;
    if (c.occupied) {
      EXPECT_EQ(bytesOf(destination), occupant);
    }
    EXPECT_EQ(listTree(folder.path()).size(), c.occupied ? 2u : 1u);
    resetPlatformFaults();
  }
}

TEST_F(RenameImage, AVanishedSourceIsPassedOverSilently) {
  writeFile("sq.gb", image_);
  armPlatformFault(FaultOp::kMoveVanishedSource, nativePath("QorRen/") + name_ + ".gb", 0);
  int result = 0;
  EXPECT_EQ(renameCapturing("sq.gb", &result), "");
  // The CRC was known, so the result is 1. A source that disappears during the move is no
  // collision: there is no message, and QorDupes is not made.
  EXPECT_EQ(result, 1);
  EXPECT_FALSE(fileExists("QorRen/" + name_ + ".gb"));
  EXPECT_FALSE(fileExists("QorDupes"));
}

TEST_F(RenameImage, AFailedOutputFolderIsReportedOnceAndNotRetried) {
  armPlatformFault(FaultOp::kMakeFolder, "QorRen", kErrAccess);
  run_.options.logChanges = true;
  writeFile("a.gb", image_);
  testing::internal::CaptureStderr();
  int result = -1;
  const std::string out = renameCapturing("a.gb", &result);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error creating dir: 'QorRen'\n");
  EXPECT_EQ(result, 0);
  EXPECT_EQ(out, "");       // neither logged
  EXPECT_EQ(counted(), 0);  // nor counted
  // The next image does not try again; its move fails for want of the folder,
  // silently, and it is counted.
  EXPECT_NE(renameCapturing("a.gb", &result), "");
  EXPECT_EQ(result, 1);
  EXPECT_EQ(counted(), 1);
  // Two calls but a single mkdir entry in the call log: the renamer remembers the failed attempt
  // for the rest of the run.
  int folders = 0;
  for (const std::string& line : platformCallLog())
    if (line.rfind("mkdir ", 0) == 0) ++folders;
  EXPECT_EQ(folders, 1);
  EXPECT_EQ(bytesOf("a.gb"), image_);
}

TEST_F(RenameImage, AFailedDuplicatesFolderLeavesTheCopyUncounted) {
  writeFile("a.gb", image_);
  renameCapturing("a.gb");
  armPlatformFault(FaultOp::kMakeFolder, "QorDupes", kErrNoSpace);
  const Bytes other = makeImage(8192, tableCrc(index_), 4);
  writeFile("b.gb", other);
  testing::internal::CaptureStderr();
  int result = -1;
  renameCapturing("b.gb", &result);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error creating dir: 'QorDupes'\n");
  // The call ends before counting, unlike the case that runs out of numbered names. The count of 1
  // below comes from a.gb alone.
  EXPECT_EQ(result, 0);
  EXPECT_EQ(counted(), 1);
  EXPECT_EQ(bytesOf("b.gb"), other);
}

TEST_F(RenameImage, AnExistingOutputFolderIsUsedSilently) {
  ASSERT_EQ(makeFolder("QorRen"), kPlatformOk);
  writeFile("sq.gb", image_);
  testing::internal::CaptureStderr();
  EXPECT_EQ(renameCapturing("sq.gb"), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(fileExists("QorRen/" + name_ + ".gb"));
}

// Two files that must swap names: the first is parked, the second moves, and
// the second walk finishes the parked one without counting it again.
TEST_F(RenameImage, InplaceSwapsNamesThroughParkingAndTheSecondWalk) {
  const int other = findEntry([](const std::string& n) { return n.size() <= 60; }, index_ + 1);
  ASSERT_GE(other, 0);
  const std::string otherName = gCatalogue.entryName(other);
  const Bytes otherImage = makeImage(8192, tableCrc(other), 8);
  run_.options.inplaceMode = true;
  writeFile(otherName + ".gb", image_);  // holds our image under the other's name
  writeFile(name_ + ".gb", otherImage);

  // The wanted name is held by the other file, which may itself move away later in the first walk.
  // The image therefore waits under the {Vell} prefix instead of going to QorDupes.
  std::string out = renameCapturing(otherName + ".gb");
  EXPECT_EQ(out, "");
  EXPECT_TRUE(run_.renamer().parkedFiles());
  EXPECT_EQ(bytesOf("{Vell}" + name_ + ".gb"), image_);
  // Parking has freed the other entry's name, so this move goes straight through and in turn frees
  // name_ for the parked file.
  out = renameCapturing(name_ + ".gb", nullptr, crcTextOf(other));
  EXPECT_EQ(bytesOf(otherName + ".gb"), otherImage);

  pass_ = WalkPass::kSecond;
  out = renameCapturing("{Vell}" + name_ + ".gb");
  EXPECT_EQ(out, "");
  EXPECT_EQ(bytesOf(name_ + ".gb"), image_);
  EXPECT_EQ(listTree(folder_.path()).size(), 2u);
  EXPECT_EQ(counted(), 1);
  EXPECT_EQ(gCatalogue.haveCount(other), 1);
}

TEST_F(RenameImage, InplaceSecondWalkSendsAStillOccupiedNameToDuplicates) {
  run_.options.inplaceMode = true;
  const Bytes occupant = makeImage(8192, tableCrc(index_), 6);
  // The occupant already bears its right name and is not passed to the renamer here, so the name
  // is still taken when the second walk comes.
  writeFile(name_ + ".gb", occupant);
  writeFile("copy.gb", image_);
  renameCapturing("copy.gb");
  EXPECT_EQ(bytesOf("{Vell}" + name_ + ".gb"), image_);
  pass_ = WalkPass::kSecond;
  const std::string out = renameCapturing("{Vell}" + name_ + ".gb");
  EXPECT_EQ(out,
            "File " + nativePath("./") + name_ + ".gb already exists (Original: {Vell}" + name_ + ".gb)\n");
  EXPECT_EQ(bytesOf("QorDupes/" + name_ + ".gb"), image_);
  EXPECT_EQ(bytesOf(name_ + ".gb"), occupant);
  EXPECT_EQ(counted(), 1);  // counted when parked, not again
}

TEST_F(RenameImage, InplaceKeepsAFileThatAlreadyBearsItsName) {
  run_.options.inplaceMode = true;
  writeFile(name_ + ".gb", image_);
  // Source and destination are the same file. Taking that for a collision would park the image or
  // send it to QorDupes, though it is already where it belongs.
  EXPECT_EQ(renameCapturing(name_ + ".gb"), "");
  EXPECT_FALSE(run_.renamer().parkedFiles());
  EXPECT_EQ(bytesOf(name_ + ".gb"), image_);
  EXPECT_EQ(listTree(folder_.path()).size(), 1u);
  EXPECT_EQ(counted(), 1);
}

TEST_F(RenameImage, InplaceWithATakenParkingNameGoesToDuplicates) {
  run_.options.inplaceMode = true;
  const Bytes occupant = makeImage(8192, tableCrc(index_), 6);
  const Bytes parked = makeImage(12288, tableCrc(index_), 7);
  writeFile(name_ + ".gb", occupant);
  writeFile("{Vell}" + name_ + ".gb", parked);
  writeFile("copy.gb", image_);
  // Parking would overwrite the file already parked under that name, so with both names taken the
  // copy goes to QorDupes in the first walk.
  const std::string out = renameCapturing("copy.gb");
  EXPECT_EQ(out, "File " + nativePath("./") + name_ + ".gb already exists (Original: copy.gb)\n");
  EXPECT_EQ(bytesOf("QorDupes/" + name_ + ".gb"), image_);
  EXPECT_EQ(bytesOf(name_ + ".gb"), occupant);
  EXPECT_EQ(bytesOf("{Vell}" + name_ + ".gb"), parked);
}

TEST_F(RenameImage, TheFixedFolderMoveTakesEveryFileAndCountsNothing) {
  run_.options.fixedFolderMove = run_.options.moveMode = true;
  run_.options.logChanges = true;
  const std::string fixed = kFixedMoveFolder;
  // Both attempts are refused here, so nothing can reach a real folder of
  // that name on this machine.
  armPlatformFault(FaultOp::kMove, fixed + "sq.gb", kErrExists);
  armPlatformFault(FaultOp::kMove, fixed + "sq.gb_", kErrNotFound);
  armPlatformFault(FaultOp::kMove, fixed + "odd.gb", kErrNotFound);
  armPlatformFault(FaultOp::kMove, fixed + "odd.gb_", kErrNotFound);
  writeFile("sq.gb", image_);
  writeFile("odd.gb", image_);
  int known = -1;
  int unknown = -1;
  // The CRC affects just the return value in this mode: both files are moved, the known one giving
  // 1 and the unknown one 0.
  std::string out = renameCapturing("sq.gb", &known);
  out += renameCapturing("odd.gb", &unknown, "0badc0de");
  EXPECT_EQ(out, "Moving sq.gb to " + fixed + "sq.gb\nMoving odd.gb to " + fixed + "odd.gb\n");
  EXPECT_EQ(known, 1);
  EXPECT_EQ(unknown, 0);
  // Each file gets two tries, the plain name and then the same with an underscore added. The
  // second try follows both a target that exists and one that is not found. The list is exact, so
  // a third try would fail the test.
  EXPECT_EQ(platformCallLog(), (std::vector<std::string>{
                                   "move sq.gb -> " + fixed + "sq.gb = " + std::to_string(kErrExists),
                                   "move sq.gb -> " + fixed + "sq.gb_ = " + std::to_string(kErrNotFound),
                                   "move odd.gb -> " + fixed + "odd.gb = " + std::to_string(kErrNotFound),
                                   "move odd.gb -> " + fixed + "odd.gb_ = " + std::to_string(kErrNotFound),
                               }));
  EXPECT_EQ(counted(), 0);
  EXPECT_FALSE(fileExists("QorLog.txt"));
  run_.options.quiet = true;
  armPlatformFault(FaultOp::kMove, fixed + "sq.gb", kErrNotFound, 2);
  armPlatformFault(FaultOp::kMove, fixed + "sq.gb_", kErrNotFound);
  EXPECT_EQ(renameCapturing("sq.gb"), "");
}

// nextDupeName counts up the last two characters of the whole path.
TEST(NextDupeName, CountsUpTheLastTwoCharacters) {
  // How the totals arise: from .gb the names run .g0 to .g9 and then .10 to .99, 10 + 90 = 100.
  // From .a7 they are .a8, .a9 and the same ninety, 92. From .77 they are .78 to .99, 22. Where
  // only the last character may change, the digits 0 to 9 give 10.
  static const struct {
    const char* name;
    const char* start;
    std::vector<std::string> expected;  // the first names produced
    int total;                          // names until it runs out
  } cases[] = {
      {"letters", "QorDupes/Game.gb", {"QorDupes/Game.g0", "QorDupes/Game.g1"}, 100},
      {"carry", "QorDupes/Game.a7", {"QorDupes/Game.a8", "QorDupes/Game.a9", "QorDupes/Game.10"}, 92},
      {"two digits", "QorDupes/Game.77", {"QorDupes/Game.78", "QorDupes/Game.79", "QorDupes/Game.80"}, 22},
      {"exhausted", "QorDupes/Game.99", {}, 0},
      // A separator or an extension's dot in the second-to-last place stays:
      // the copy keeps to QorDupes and keeps its extension.
      {"one-letter name", "QorDupes/x", {"QorDupes/0", "QorDupes/1"}, 10},
      {"one-letter extension", "QorDupes/Game.x", {"QorDupes/Game.0", "QorDupes/Game.1"}, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> produced;
    // Each result is fed back in as the next start; an empty string is how nextDupeName says that
    // it has run out.
    for (std::string next = nextDupeName(c.start); !next.empty(); next = nextDupeName(next)) {
      produced.push_back(next);
      ASSERT_LE(produced.size(), 200u);
    }
    EXPECT_EQ(static_cast<int>(produced.size()), c.total);
    for (size_t i = 0; i < c.expected.size(); ++i) EXPECT_EQ(produced[i], c.expected[i]);
    const std::string prefix = std::string(c.start).substr(0, std::string(c.start).size() - 2);
    for (const std::string& p : produced) {
      EXPECT_EQ(p.size(), std::string(c.start).size());
      if (c.total == 10) {
        EXPECT_EQ(p.substr(0, prefix.size()), prefix);
      }
    }
  }
}

TEST_F(RenameImage, AOneLetterNameIsNumberedInsideQorDupes) {
  run_.options.moveMode = true;
  ASSERT_EQ(makeFolder("QorRen"), kPlatformOk);
  ASSERT_EQ(makeFolder("QorDupes"), kPlatformOk);
  // Takes the digits 0 to 9. With QorRen/x and QorDupes/x written below, no name that x could get
  // is left.
  for (int i = 0; i < 10; ++i) {
    writeFile(std::string("QorDupes/") + static_cast<char>('0' + i), Bytes{1});
  }
  writeFile("QorRen/x", Bytes{2});
  writeFile("QorDupes/x", Bytes{3});
  writeFile("x", image_);
  const std::string out = renameCapturing("x");
  EXPECT_NE(out.find("Out of temp filenames!\n"), std::string::npos);
  EXPECT_EQ(bytesOf("x"), image_);
  // Carrying from 9 into the separator would turn QorDupes/9 into QorDupes10, a file outside the
  // folder.
  EXPECT_FALSE(fileExists("QorDupes10"));
  // Freeing one number shows that the search passes over the taken 0 to 6, and that running out
  // once does not stop a later call.
  std::remove("QorDupes/7");
  renameCapturing("x");
  EXPECT_EQ(bytesOf("QorDupes/7"), image_);
}

}  // namespace
