// The real program over a folder of archives: one known by its directory
// CRC, one unknown, one with several images and one that is no archive.
// Only the known one moves, archive errors reach the console whatever quiet
// says, and the ZIP error log in the start folder grows from run to run.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "db/rom_database.h"
#include "support/test_support.h"
#include "zip/zip_builder.h"

using namespace zipbuild;

namespace {

class ZipEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    resetAllState();
    temp_ = std::make_unique<TempFolder>();
    root_ = temp_->path();
    ASSERT_EQ(mkdir((root_ + "/prog").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root_ + "/work").c_str(), 0700), 0);
    Bytes program;
    ASSERT_TRUE(readFile(VQ_BINARY_PATH, program));
    writeFile(root_ + "/prog/VellQor", program);
    ASSERT_EQ(chmod((root_ + "/prog/VellQor").c_str(), 0700), 0);
  }
  void TearDown() override { temp_.reset(); }

  std::string run(const std::string& arguments) {
    std::string command = "cd '" + root_ + "/work' && '" + root_ + "/prog/VellQor' " + arguments +
                          " >'" + root_ + "/stdout' 2>/dev/null </dev/null";
    int raw = std::system(command.c_str());
    EXPECT_TRUE(raw != -1 && WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
    return readText(root_ + "/stdout");
  }

  void put(const std::string& name, const Bytes& bytes) { writeFile(root_ + "/work/" + name, bytes); }

  std::unique_ptr<TempFolder> temp_;
  std::string root_;
};

Bytes archiveOf(std::vector<Member> members) {
  Layout layout;
  layout.members = std::move(members);
  return build(layout);
}

TEST_F(ZipEndToEnd, RenameMovesOnlyTheKnownArchiveAndLogsArchiveErrors) {
  // Damaged data behind a known directory CRC: a rename never reads it.
  Member known = deflated("game.gb", makeImage(16384, tableCrc(5), 1));
  known.payload = Bytes(200, 0xFF);
  const Bytes knownZip = archiveOf({known});
  put("known.zip", knownZip);
  put("unknown.zip", archiveOf({deflated("other.gb", makeImage(16384, 0x0badf00d, 2))}));
  put("multi.zip", archiveOf({deflated("a.gb", makeImage(16384, 0x01, 3)),
                              deflated("b.gbc", makeImage(16384, 0x02, 4))}));
  put("broken.zip", Bytes(100, 'x'));

  std::string out = run("rename quiet");
  EXPECT_NE(out.find("Error in zipfile broken.zip\nThe zipfile seems to be corrupt, please check it\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Multiple ROMS found in multi.zip ... skipping\n"), std::string::npos) << out;

  std::vector<std::string> files = listTree(root_ + "/work");
  std::string moved;
  for (const std::string& f : files) {
    if (f.rfind("QorRen/", 0) == 0) moved = f;
  }
  ASSERT_FALSE(moved.empty()) << out;
  EXPECT_EQ(moved.substr(moved.size() - 4), ".zip");
  Bytes movedBytes;
  ASSERT_TRUE(readFile(root_ + "/work/" + moved, movedBytes));
  EXPECT_TRUE(movedBytes == knownZip);
  for (const char* stays : {"unknown.zip", "multi.zip", "broken.zip"}) {
    EXPECT_TRUE(fileExists(root_ + "/work/" + stays)) << stays;
  }
  EXPECT_FALSE(fileExists(root_ + "/work/known.zip"));

  const std::string line = "Error in zipfile broken.zip: Reading ECD (end of central directory)\n";
  EXPECT_EQ(readText(root_ + "/work/Vell_ZIP.txt"), line);
  run("rename");
  EXPECT_EQ(readText(root_ + "/work/Vell_ZIP.txt"), line + line);
}

}  // namespace
