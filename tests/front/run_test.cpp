/*
 * Checks whole runs of the program by their exit status, by which output stream each text goes to,
 * and by the files left in the work folder and beside the program. Most tests start the program in
 * a sandbox through RunBinary; the RunInProcess tests call runProgram inside the test process and
 * so need the shared state reset around them. The expected banner and statistics are made in this
 * process from printBanner and the catalogue, so both sides must be built with the same table.
 */
#include "front/run.h"
#include "run/settings_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "db/rom_database.h"
#include "front/usage.h"
#include "platform/platform.h"
#include "platform/platform_texts.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "support/program_sandbox.h"
#include "support/test_support.h"

namespace {

// The slash stays on the folder, and a path that already ends in one is taken whole. A dot in the
// path plays no part. Without a slash there is no folder to give: the call fails and must leave
// the caller's string alone, which the starting value "untouched" makes visible.
TEST(RunProgramFolder, CutAtTheLastSlash) {
  static const struct {
    const char* path;
    bool ok;
    const char* folder;
  } cases[] = {
      {"/usr/local/bin/VellQor", true, "/usr/local/bin/"},
      {"/VellQor", true, "/"},
      {"/opt/vq/", true, "/opt/vq/"},
      {"/opt/v.q/VellQor.bin", true, "/opt/v.q/"},
      {"VellQor", false, "untouched"},
      {"", false, "untouched"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string folder = "untouched";
    EXPECT_EQ(programFolderFromPath(c.path, folder), c.ok);
    EXPECT_EQ(folder, c.folder);
  }
}

// The expected statistics line, counted here without the program's helpers.
std::string expectedStatisticsLine() {
  int redumps = 0, hacks = 0, bad = 0, unclassed = 0;
  for (int i = 0; i < gCatalogue.entryCount(); ++i) {
    std::string n = gCatalogue.entryName(i);
    auto has = [&n](const char* piece) { return n.find(piece) != std::string::npos; };
    redumps += has("[!]");
    // Several marks of one group in a name count once, but a name can count in more than one
    // group: [h1][t1][b1] adds one to the hacks and one to the bad ones.
    hacks += has("[h") || has("[t") || has("Hack)");
    bad += has("[b") || has("[o");
    unclassed += has("ZZZ_");
  }
  // The bracketed part is left out altogether when the count is zero.
  std::string part = unclassed ? " (" + std::to_string(unclassed) + " unclassed)" : "";
  return "\nStats: " + std::to_string(gCatalogue.entryCount()) + " entries" + part + ", " +
         std::to_string(redumps) + " redumps, " + std::to_string(hacks) + " hacks/trainers, " +
         std::to_string(bad) + " bad/overdumps\n";
}

std::string bannerText() {
  testing::internal::CaptureStdout();
  printBanner(ConsoleSide(streamConsole(), false));
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

const char kModeError[] =
    "Cannot use more than one of scan,list,rename\n"
    "and cannot mix 'sep' and 'nosep' or 'dirs' and 'inplace'\n";

// Runs a copy of the program kept in its own folder (so the configuration and
// collection database it looks for beside itself are the test's), with the
// given folder current and standard input closed.
class RunBinary : public ProgramSandboxTest {
 protected:
  RunResult run(const std::string& arguments, const std::string& folder) {
    return sandbox_->run(arguments, folder);
  }
};

bool startsWith(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }
bool endsWith(const std::string& text, const std::string& tail) {
  // The length check comes first because the subtraction would wrap for a text shorter than the
  // tail, and compare throws when its start is past the end.
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// Without a mode the output is split: banner and statistics go to standard output, the usage
// screen with its prompt to standard error. The prompt does not hold up the test, as standard
// input is closed.
TEST_F(RunBinary, NoArgumentsShowsUsageAndStatistics) {
  RunResult r = run("", root_ + "/work");
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.out, bannerText() + expectedStatisticsLine());
  EXPECT_TRUE(startsWith(r.err, "Usage: VellQor [rename|move|"));
  EXPECT_NE(r.err.find("Hit ENTER to continue \n"), std::string::npos);
  EXPECT_TRUE(endsWith(r.err, "Vell_ZIP     = log of ZIP errors\n\n"));
  // Nothing is read or written on this path: no configuration notice, no files.
  EXPECT_EQ(r.err.find("VellInfo.cfg"), std::string::npos);
  EXPECT_EQ(listTree(root_ + "/work").size(), 0u);
  EXPECT_EQ(listTree(root_ + "/prog"), std::vector<std::string>{kSandboxProgramName});
}

TEST_F(RunBinary, ConvertAloneAnswersThenShowsUsage) {
  RunResult r = run("convert", root_ + "/work");
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.out, "Cannot convert this system to other formats\n" + bannerText() + expectedStatisticsLine());
}

// A clash of layout words is refused with a mode, as in sep_ nosep rename, and without one, as in
// dirs inplace. The word version moves the banner to standard output; in the other cases it stands
// on standard error ahead of the usage screen.
TEST_F(RunBinary, ClashesAndSeveralModesEndWithStatusTwo) {
  static const struct {
    const char* arguments;
    bool bannerToStdout;
  } cases[] = {
      {"list rename", false},        {"scan audit", false},        {"dirs inplace", false},
      {"move inplace quiet", false}, {"sep_ nosep rename", false}, {"rename version", true},
  };
  const std::string banner = bannerText();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    RunResult r = run(c.arguments, root_ + "/work");
    EXPECT_EQ(r.status, kExitUsage);
    EXPECT_EQ(r.out, c.bannerToStdout ? banner : "");
    EXPECT_TRUE(startsWith(r.err, (c.bannerToStdout ? "" : banner) + "Usage: VellQor "));
    EXPECT_TRUE(endsWith(r.err, std::string("Vell_ZIP     = log of ZIP errors\n\n") + kModeError));
    EXPECT_EQ(r.out.find("Stats:"), std::string::npos);
    EXPECT_EQ(listTree(root_ + "/work").size(), 0u);
    EXPECT_EQ(listTree(root_ + "/prog"), std::vector<std::string>{kSandboxProgramName});
  }
}

TEST_F(RunBinary, ARunPrintsBannerStatisticsAndTheScanningLine) {
  static const struct {
    const char* arguments;
    bool bannerToStdout;
  } cases[] = {
      {"scan", false},
      {"scan quiet", false},
      {"version", true},
  };
  const std::string banner = bannerText();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    RunResult r = run(c.arguments, root_ + "/work");
    EXPECT_EQ(r.status, kExitOk);
    EXPECT_EQ(startsWith(r.out, banner), c.bannerToStdout);
    EXPECT_EQ(startsWith(r.err, banner), !c.bannerToStdout);
    size_t stats = r.out.find(expectedStatisticsLine());
    size_t scanning = r.out.find(nativePath("Scanning ./*.gb.sgb.gbc.cgb.boy\n"));
    // Both finds are checked by themselves because npos is the largest value: a missing scanning
    // line would still pass the comparison of the two positions.
    EXPECT_NE(stats, std::string::npos);
    EXPECT_NE(scanning, std::string::npos);
    EXPECT_LT(stats, scanning);
    EXPECT_EQ(r.err.find("Usage:"), std::string::npos);
  }
}

// The configuration is read from beside the program, never from the folder
// being scanned, before the walk: its extension list decides the candidates
// and is announced, and its key combines the listed CRCs.
TEST_F(RunBinary, ConfigurationBesideTheProgramShapesTheScan) {
  writeText(root_ + "/prog/VellInfo.cfg", "[Qor]\nEXT=gbc\nKEY=000000ff\n");
  // A decoy: were this one read, plain.gb would be listed in place of colour.gbc.
  writeText(root_ + "/work/VellInfo.cfg", "[Qor]\nEXT=gb\nKEY=1\n");
  writeFile(root_ + "/work/colour.gbc", makeImage(32768, 0x12345678u));
  writeFile(root_ + "/work/plain.gb", makeImage(32768, 0x0badcafeu));
  RunResult r = run("scan", root_ + "/work");
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.out.find("Cannot open"), std::string::npos);
  EXPECT_NE(r.out.find(nativePath("Scanning ./*.gbc\n")), std::string::npos);
  // The key is combined by exclusive or: 12345678 with 000000ff turns the last byte 78 into 87.
  // The whole report is compared, so plain.gb, which EXT=gbc leaves out, may not appear.
  EXPECT_EQ(readText(root_ + "/work/QorScan.txt"), "\"12345687-colour\",\n");
}

TEST_F(RunBinary, MessExportLeavesOutTheStatisticsAndTheWalk) {
  RunResult r = run("messcrc", root_ + "/work");
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.out.find("Stats:"), std::string::npos);
  EXPECT_EQ(r.out.find("Scanning"), std::string::npos);
  EXPECT_TRUE(startsWith(r.err, bannerText()));
}

TEST_F(RunBinary, AuditRunsWithoutAWalk) {
  RunResult r = run("audit", root_ + "/work");
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_NE(r.out.find(expectedStatisticsLine()), std::string::npos);
  EXPECT_EQ(r.out.find("Scanning"), std::string::npos);
}

TEST_F(RunBinary, VanishedStartFolderStopsWithAClearError) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows does not let the current folder of a running process be removed";
#else
  ASSERT_TRUE(makeDirectory((root_ + "/work/gone")));
  // The folder is entered and removed before the program starts.
  RunSetup setup;
  setup.startFolderVanishes = true;
  RunResult r = sandbox_->run("scan", root_ + "/work/gone", setup);
  EXPECT_EQ(r.status, kExitNoPlace);
  EXPECT_NE(r.err.find("Cannot determine the current folder\n"), std::string::npos);
  EXPECT_EQ(r.out.find("Scanning"), std::string::npos);
  EXPECT_EQ(listTree(root_ + "/prog"), std::vector<std::string>{kSandboxProgramName});
#endif
}

// In-process: the banner rule alone runs a walk that neither lists nor moves,
// records both folders, releases the buffer and leaves the start folder current.
class RunInProcess : public ::testing::Test {
 protected:
  // Here runProgram works inside the test process, so shared state is reset on both sides: a run
  // neither starts from what an earlier test left nor passes its own on.
  void SetUp() override { resetSharedState(); }
  void TearDown() override { resetSharedState(); }
  // The tests give runProgram no folder yet look for its files here, so this has to be the current
  // folder while a test runs.
  TempFolder folder_;
};

TEST_F(RunInProcess, BannerRuleAloneWalksAndRestoresTheStartFolder) {
  std::string start;
  ASSERT_EQ(getCurrentFolder(start), kPlatformOk);
  char arg0[] = "VellQor";
  char arg1[] = "version";
  char* argv[] = {arg0, arg1, nullptr};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int status = runProgram(2, argv);
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  // The text is thrown away, but it has to be fetched: a capture left open would make the next one
  // fail.
  testing::internal::GetCapturedStderr();

  EXPECT_EQ(status, kExitOk);
  EXPECT_TRUE(startsWith(out, bannerText()));
  EXPECT_NE(out.find(nativePath("Scanning ./*")), std::string::npos);
  std::string now;
  ASSERT_EQ(getCurrentFolder(now), kPlatformOk);
  EXPECT_EQ(now, start);
  EXPECT_EQ(listTree(folder_.path()).size(), 0u);
}

// Asked for with list and without rename, the run must still write QorMiss.txt, even in an empty
// folder; that file is how the test sees that rename mode was on.
TEST_F(RunInProcess, ListModeTurnsOnRenameModeForTheWalk) {
  char arg0[] = "VellQor";
  char arg1[] = "list";
  char arg2[] = "nodb";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  int status = runProgram(3, argv);
  fflush(stdout);
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, kExitOk);
  // The renamer's end of a run: the missing list is written.
  EXPECT_TRUE(fileExists(folder_.path() + "/QorMiss.txt"));
}

}  // namespace
