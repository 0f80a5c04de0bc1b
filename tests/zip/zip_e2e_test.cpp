// The real program over a folder of archives: one known by its directory
// CRC, one unknown, one with several images and one that is no archive.
// Only the known one moves, archive errors reach the console whatever quiet
// says, and the ZIP error log in the start folder grows from run to run.
#include <gtest/gtest.h>

#include <string>

#include "db/rom_database.h"
#include "support/program_sandbox.h"
#include "support/test_support.h"
#include "zip/zip_builder.h"

using namespace zipbuild;

namespace {

class ZipEndToEnd : public ProgramSandboxTest {
 protected:
  // Every run here must end normally; only its console output matters.
  std::string run(const std::string& arguments) {
    RunResult result = sandbox_->run(arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
  }

  void put(const std::string& name, const Bytes& bytes) { writeFile(root_ + "/work/" + name, bytes); }
};

TEST_F(ZipEndToEnd, RenameMovesOnlyTheKnownArchiveAndLogsArchiveErrors) {
  // Damaged data behind a known directory CRC: a rename never reads it.
  Member known = deflated("game.gb", makeImage(16384, tableCrc(5), 1));
  known.payload = Bytes(200, 0xFF);
  const Bytes knownZip = archiveOf({known});
  put("known.zip", knownZip);
  put("unknown.zip", archiveOf({deflated("other.gb", makeImage(16384, 0x0badf00d, 2))}));
  put("multi.zip",
      archiveOf({deflated("a.gb", makeImage(16384, 0x01, 3)), deflated("b.gbc", makeImage(16384, 0x02, 4))}));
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
