#include "run/settings_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "run/report_file.h"
#include "run/run_state.h"
#include "support/program_sandbox.h"
#include "support/test_support.h"

namespace {

TEST(SettingsFolderChoice, PortableCopyElseTheUsersConfigurationFolder) {
  static const struct {
    bool writable;
    const char* xdg;
    const char* home;
    const char* want;
  } cases[] = {
      {true, "/x/config", "/home/u", "/opt/vq/"},
      {false, "/x/config", "/home/u", "/x/config/VellQor/"},
      {false, "/x/config/", "/home/u", "/x/config/VellQor/"},
      {false, nullptr, "/home/u", "/home/u/.config/VellQor/"},
      {false, "", "/home/u/", "/home/u/.config/VellQor/"},
      {false, "relative/config", "/home/u", "/home/u/.config/VellQor/"},
      {false, nullptr, "/", "/.config/VellQor/"},
      {false, nullptr, "relative", "/opt/vq/"},
      {false, nullptr, nullptr, "/opt/vq/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.writable ? "writable " : "") + (c.xdg ? c.xdg : "(unset)") + " " +
                 (c.home ? c.home : "(unset)"));
    EXPECT_EQ(chooseSettingsFolder("/opt/vq/", c.writable, c.xdg, c.home), c.want);
  }
}

// A program where packages and installs put programs is not a portable
// copy, whoever may write there (root may write anywhere).
TEST(SettingsFolderChoice, SystemAndInstallFoldersAreNotPortable) {
  static const struct {
    const char* folder;
    const char* installBin;
    bool installed;
  } cases[] = {
      {"/usr/bin/", nullptr, true},
      {"/usr/local/bin/", nullptr, true},
      {"/bin/", nullptr, true},
      {"/usr/games/", nullptr, true},
      {"/usr/local/games/", "", true},
      {"/opt/vq/bin/", "/opt/vq/bin/", true},
      {"/opt/vq/bin/", "/opt/vq/bin", true},
      {"/opt/vq/", "/opt/vq/bin/", false},
      {"/usr/bin/sub/", nullptr, false},
      {"/home/u/VellQor/", "/usr/local/bin/", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.folder) + " " + (c.installBin ? c.installBin : "(none)"));
    EXPECT_EQ(isInstalledProgramFolder(c.folder, c.installBin), c.installed);
  }
}

TEST(SettingsFolderMaking, MakesEveryMissingLevel) {
  TempFolder temp;
  const std::string deep = temp.path() + "/a/b/VellQor/";
  EXPECT_TRUE(makeFolderPath(deep));
  EXPECT_TRUE(makeFolderPath(deep));  // already there
  struct stat st;
  ASSERT_EQ(stat(deep.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
#ifndef _WIN32
  // The user's own settings, and the levels made for them, are the user's
  // alone.
  for (const std::string& level : {temp.path() + "/a", deep}) {
    ASSERT_EQ(stat(level.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << level;
  }
#endif
  writeText(temp.path() + "/file", "x");
  EXPECT_FALSE(makeFolderPath(temp.path() + "/file/"));
  EXPECT_FALSE(makeFolderPath(temp.path() + "/file/sub/"));
}

// Only the user's configuration folder is made, and only for writing.
TEST(SettingsFolderMaking, TheConfigurationFolderIsMadeForTheFirstFileWritten) {
  TempFolder temp;
  TestRun run(temp.path());
  run.state.programDir = temp.path() + "/config/VellQor/";
  run.state.programDirMadeOnNeed = true;
  std::string contents;
  EXPECT_EQ(readReport(run.state, "VellQor.db", contents), kErrNotFound);
  EXPECT_FALSE(fileExists(run.state.programDir));
  Replacement db;
  ASSERT_EQ(replaceReport(run.state, "VellQor.db", db), kPlatformOk);
  ASSERT_EQ(commitReplacement(db), kPlatformOk);
  EXPECT_TRUE(fileExists(run.state.programDir + "VellQor.db"));
}

// The program copy sits in a folder its user cannot write to, as an
// installed program does: the configuration is read from, and the
// collection saved to, the user's configuration folder, which the first
// save makes.
class InstalledProgram : public InstalledSandboxTest {
 protected:
  RunResult run(const std::string& arguments) {
    return sandbox_->run(arguments, sandbox_->workFolder(), setup_);
  }
  std::string settings() const { return root_ + "/config/VellQor/"; }
};

TEST_F(InstalledProgram, KeepsItsFilesInTheUsersConfigurationFolder) {
  writeFile(root_ + "/work/a.gb", makeImage(32768, tableCrc(0)));

  RunResult version = run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_NE(version.out.find("Settings folder (VellInfo.cfg, VellQor.db): " + settings() + "\n"),
            std::string::npos);

  // A preview makes nothing, and says nothing of the missing folder.
  RunResult preview = run("scan --dry-run");
  EXPECT_EQ(preview.status, 0);
  EXPECT_EQ(preview.err.find("Cannot lock"), std::string::npos) << preview.err;
  EXPECT_FALSE(fileExists(settings()));

  // The first run makes the folder, for the user alone, before locking it.
  RunResult scan = run("scan");
  EXPECT_EQ(scan.status, 0);
  EXPECT_NE(scan.out.find("Cannot open " + settings() + "VellInfo.cfg Using Defaults\n"), std::string::npos);
  EXPECT_EQ(scan.err.find("Cannot lock"), std::string::npos) << scan.err;
  struct stat st;
  ASSERT_EQ(stat(settings().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
#ifndef _WIN32
  EXPECT_EQ(st.st_mode & 0777, 0700u);
#endif

  RunResult first = run("list");
  EXPECT_EQ(first.status, 0);
  EXPECT_NE(first.out.find("Unable to open VellQor.db\n"), std::string::npos);
  EXPECT_TRUE(fileExists(settings() + "VellQor.db"));
  EXPECT_EQ(listTree(root_ + "/prog"), std::vector<std::string>{"VellQor"});

  writeText(settings() + "VellInfo.cfg", "[Qor]\nEXT=gbc\n");
  RunResult second = run("list");
  EXPECT_EQ(second.status, 0);
  EXPECT_EQ(second.out.find("Unable to open"), std::string::npos);
  EXPECT_NE(second.out.find("Found VellQor.db, Ignoring QorHave\n"), std::string::npos);
  EXPECT_NE(second.out.find("Scanning ./*.gbc\n"), std::string::npos);
}

}  // namespace
