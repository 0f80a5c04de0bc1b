// The real program over a folder of a few hundred synthetic images: known
// ones, copies of them, unknown ones and files that are no images at all, in
// the start folder and in subfolders. Whatever a run moves, every file's
// bytes must still be under the start folder exactly once, and a second run
// must change nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "db/rom_database.h"
#include "platform/platform_texts.h"
#include "support/program_sandbox.h"
#include "support/test_support.h"
#include "zip/zip_builder.h"

namespace {

using Tree = std::map<std::string, Bytes>;

bool isReport(const std::string& path) {
  return path.find('/') == std::string::npos &&
         ((path.rfind("Qor", 0) == 0 && path.size() > 4 && path.compare(path.size() - 4, 4, ".txt") == 0) ||
          path == "Vell_ZIP.txt");
}

class RenameEndToEnd : public ProgramSandboxTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProgramSandboxTest::SetUp());
    work_ = sandbox_->workFolder();
    for (const char* folder : {"/work/Sub", "/work/Sub/Deeper", "/work/.hidden"})
      ASSERT_TRUE(makeDirectory((root_ + folder)));
  }

  RunResult run(const std::string& arguments) { return sandbox_->run(arguments, work_); }

  // Every file under the start folder but the run's own reports.
  Tree collection() {
    Tree tree;
    for (const std::string& path : listTree(work_)) {
      if (isReport(path)) continue;
      readFile(work_ + "/" + path, tree[path]);
    }
    return tree;
  }

  static std::vector<Bytes> contents(const Tree& tree) {
    std::vector<Bytes> out;
    for (const auto& [path, bytes] : tree) out.push_back(bytes);
    std::sort(out.begin(), out.end());
    return out;
  }

  Bytes bytesAt(const std::string& path) {
    Bytes bytes;
    readFile(path, bytes);
    return bytes;
  }

  void put(const std::string& path, const Bytes& bytes) {
    writeFile(work_ + "/" + path, bytes);
    known_[crcOf(bytes)];
  }

  // A collection: `distinct` known images spread over the table, some of them
  // with a second copy (different bytes, same CRC) or an identical twin,
  // unknown images, and files that are no images.
  void buildCollection(int distinct, bool subfolders) {
    const int step = std::max(1, gCatalogue.entryCount() / distinct);
    const char* extensions[] = {".gb", ".GB", ".gbc", ".sgb", ".cgb", ".boy"};
    for (int k = 0; k < distinct; ++k) {
      const int index = (k * step + k / 3) % gCatalogue.entryCount();
      entries_.push_back(index);
      const std::string folder = !subfolders || k % 4 ? "" : k % 8 ? "Sub/" : "Sub/Deeper/";
      const Bytes image = makeImage(4096 + 512 * (k % 5), tableCrc(index), 1000 + k, k % 2 == 1);
      put(folder + "rom" + std::to_string(k) + extensions[k % 6], image);
      if (k % 7 == 0) put("copy" + std::to_string(k) + ".gb", makeImage(8192, tableCrc(index), 5000 + k));
      if (k % 11 == 0) put("twin" + std::to_string(k) + ".gbc", image);
    }
    for (int u = 0; u < 25; ++u) {
      uint32_t crc = 0x5eed0000u + static_cast<uint32_t>(u) * 7919u;
      while (gCatalogue.lookupCrc(crc) >= 0) ++crc;
      put((subfolders && u % 3 == 0 ? "Sub/unknown" : "unknown") + std::to_string(u) + ".gb",
          makeImage(4096, crc, u));
    }
    put("readme.txt.gb", Bytes(5000, 'x'));  // right extension, no image
    put("notes.doc", Bytes(6000, 'y'));      // wrong extension
    put(".hidden/rom.gb", makeImage(4096, tableCrc(entries_[0]), 77));
  }

  std::string work_;
  std::vector<int> entries_;
  std::map<uint32_t, int> known_;
};

std::set<int> ownedIn(const std::string& haveList) {
  std::set<int> owned;
  size_t start = haveList.find("\n\n");
  if (start == std::string::npos) return owned;
  std::map<std::string, int> byName;
  for (int i = 0; i < gCatalogue.entryCount(); ++i) byName[gCatalogue.entryName(i)] = i;
  size_t pos = start + 2;
  while (pos < haveList.size()) {
    size_t end = haveList.find('\n', pos);
    owned.insert(byName.at(haveList.substr(pos, end - pos)));
    pos = end + 1;
  }
  return owned;
}

TEST_F(RenameEndToEnd, ListdCountsEverythingAndMovesNothing) {
  buildCollection(240, true);
  const Tree before = collection();
  RunResult r = run("listd");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(collection(), before);
  const std::set<int> owned = ownedIn(readText(work_ + "/QorHave.txt"));
  EXPECT_EQ(owned, std::set<int>(entries_.begin(), entries_.end()));
  EXPECT_NE(r.out.find("Multiple copies of the following were found (this session):\n"), std::string::npos);
  // The database beside the program holds the same entries.
  Bytes db;
  ASSERT_TRUE(readFile(root_ + "/prog/VellQor.db", db));
  EXPECT_EQ(db.size(), 8 + 4 * owned.size());
}

TEST_F(RenameEndToEnd, RenameKeepsEveryFileExactlyOnceAndASecondRunChangesNothing) {
  buildCollection(240, true);
  const Tree before = collection();
  RunResult r = run("rename");
  EXPECT_EQ(r.status, 0);
  const Tree after = collection();
  EXPECT_EQ(contents(after), contents(before));

  // Every known image of the start folder is now under its canonical name or
  // among the duplicates; subfolders were not entered.
  std::map<uint32_t, int> canonical;
  for (const auto& [path, bytes] : after) {
    const uint32_t crc = crcOf(bytes);
    const int index = gCatalogue.lookupCrc(crc);
    if (path.rfind("QorRen/", 0) == 0) {
      ASSERT_GE(index, 0) << path;
      EXPECT_EQ(path.substr(7, path.rfind('.') - 7), gCatalogue.entryName(index)) << path;
      ++canonical[crc];
    } else if (path.rfind("QorDupes/", 0) == 0) {
      EXPECT_GE(index, 0) << path;
    } else if (path.find('/') == std::string::npos && index >= 0 && bytes.size() >= 4096 &&
               path.find("readme") == std::string::npos) {
      ADD_FAILURE() << "known image left behind: " << path;
    }
  }
  // Copies whose extensions differ each get their own canonical name; those
  // that meet an occupied name are set aside.
  std::set<uint32_t> knownAtTop;
  for (const auto& [path, bytes] : before)
    if (path.find('/') == std::string::npos && gCatalogue.lookupCrc(crcOf(bytes)) >= 0)
      knownAtTop.insert(crcOf(bytes));
  EXPECT_EQ(canonical.size(), knownAtTop.size());
  EXPECT_NE(r.out.find("already exists (Original: "), std::string::npos);
  for (const auto& [path, bytes] : before) {
    if (path.find('/') != std::string::npos) {
      EXPECT_EQ(after.at(path), bytes) << path;
    }
  }

  RunResult again = run("rename");
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(collection(), after);
}

TEST_F(RenameEndToEnd, InplaceSwapsAndSettlesAndASecondRunChangesNothing) {
  buildCollection(200, false);
  // Pairs of images carrying each other's canonical name, and one already
  // carrying its own.
  for (int k = 0; k < 6; k += 2) {
    const int a = entries_[k] + 1;
    const int b = entries_[k + 1] + 1;
    put(std::string(gCatalogue.entryName(b)) + ".gb", makeImage(4096, tableCrc(a), 9000 + k));
    put(std::string(gCatalogue.entryName(a)) + ".gb", makeImage(4096, tableCrc(b), 9100 + k));
  }
  const int settled = entries_[10] + 2;
  put(std::string(gCatalogue.entryName(settled)) + ".gb", makeImage(4096, tableCrc(settled), 9300));
  const Tree before = collection();

  RunResult r = run("inplace");
  EXPECT_EQ(r.status, 0);
  const Tree after = collection();
  EXPECT_EQ(contents(after), contents(before));
  for (const auto& [path, bytes] : after) {
    EXPECT_EQ(path.find("{Vell}"), std::string::npos) << path;
    const int index = gCatalogue.lookupCrc(crcOf(bytes));
    if (path.find('/') == std::string::npos && index >= 0 && path != "readme.txt.gb") {
      EXPECT_EQ(path.substr(0, path.rfind('.')), gCatalogue.entryName(index)) << path;
    }
  }

  RunResult again = run("inplace");
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(collection(), after);
  EXPECT_EQ(again.out.find("already exists"), std::string::npos);
}

// One image of each form the program meets (plain, behind a copier header,
// split into parts, inside a ZIP), copies, an unknown image and a name that
// is already taken, through a list run and a rename run: the console and
// the reports speak in the system's own paths and line ends, and no file is
// replaced.
TEST_F(RenameEndToEnd, EachFormOfImageLandsUnderItsNameAndNothingIsReplaced) {
  const int plain = 3, headed = 40, split = 77, zipped = 120, taken = 160;
  const Bytes plainImage = makeImage(32768, tableCrc(plain), 1);
  const Bytes secondCopy = makeImage(16384, tableCrc(plain), 2);
  const Bytes headedFile = [&] {
    Bytes file(512, 0);
    const Bytes image = makeImage(32768, tableCrc(headed), 3);
    file.insert(file.end(), image.begin(), image.end());
    return file;
  }();
  const Bytes joined = makeImage(32768, tableCrc(split), 4);
  const Bytes zipFile =
      zipbuild::archiveOf({zipbuild::deflated("inner.gb", makeImage(16384, tableCrc(zipped), 5))});
  const Bytes takenImage = makeImage(16384, tableCrc(taken), 6);
  const Bytes occupant = makeImage(8192, tableCrc(taken), 7);
  uint32_t unknownCrc = 0x5eed1234u;
  while (gCatalogue.lookupCrc(unknownCrc) >= 0) ++unknownCrc;
  const Bytes unknownImage = makeImage(16384, unknownCrc, 8);

  put("plain.gb", plainImage);
  put("again.gb", secondCopy);
  put("headed.gb", headedFile);
  put("game.1", Bytes(joined.begin(), joined.begin() + 16384));
  put("game.2", Bytes(joined.begin() + 16384, joined.end()));
  put("packed.zip", zipFile);
  put("taken.gb", takenImage);
  put("odd.gb", unknownImage);
  const std::string sep(1, kPathSeparator);
  const std::string takenName = std::string(gCatalogue.entryName(taken)) + ".gb";
  ASSERT_TRUE(makeDirectory(work_ + "/QorRen"));
  put("QorRen/" + takenName, occupant);
  // Split parts are candidates only when their extension is listed.
  writeText(root_ + "/prog/VellInfo.cfg", "[Qor]\nEXT=gb.1\n");

  // A list run joins the parts and counts every form; the have list is a
  // text report in the system's line ends.
  RunResult listed = run("list");
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("Scanning ." + sep + "*.gb.1\n"), std::string::npos) << listed.out;
  Bytes haveBytes;
  ASSERT_TRUE(readFile(work_ + "/QorHave.txt", haveBytes));
  const std::string have(haveBytes.begin(), haveBytes.end());
  size_t lineEnds = 0;
  for (size_t at = have.find(kTextLineEnd); at != std::string::npos; at = have.find(kTextLineEnd, at + 1))
    ++lineEnds;
  EXPECT_GT(lineEnds, 0u);
  EXPECT_EQ(lineEnds, static_cast<size_t>(std::count(have.begin(), have.end(), '\n'))) << "a bare line end";
  for (int index : {plain, headed, split, zipped, taken})
    EXPECT_NE(have.find(std::string(gCatalogue.entryName(index)) + kTextLineEnd), std::string::npos)
        << gCatalogue.entryName(index);

  RunResult renamed = run("rename");
  ASSERT_EQ(renamed.status, 0) << renamed.err;
  const std::string ren = work_ + "/QorRen/";
  EXPECT_EQ(bytesAt(ren + gCatalogue.entryName(headed) + ".gb"),
            headedFile);  // the header travels with the image
  EXPECT_EQ(bytesAt(ren + gCatalogue.entryName(zipped) + ".zip"), zipFile);
  EXPECT_EQ(bytesAt(ren + takenName), occupant);  // never replaced
  EXPECT_EQ(bytesAt(work_ + "/QorDupes/" + takenName), takenImage);
  EXPECT_NE(renamed.out.find("File QorRen" + sep + takenName + " already exists (Original: taken.gb)\n"),
            std::string::npos)
      << renamed.out;
  // Whichever copy came first holds the name; the other is set aside.
  const std::string plainName = std::string(gCatalogue.entryName(plain)) + ".gb";
  const Bytes first = bytesAt(ren + plainName);
  const Bytes second = bytesAt(work_ + "/QorDupes/" + plainName);
  EXPECT_TRUE((first == plainImage && second == secondCopy) || (first == secondCopy && second == plainImage));
  for (const char* stays : {"odd.gb", "game.1", "game.2"})
    EXPECT_TRUE(fileExists(work_ + "/" + stays)) << stays;
  for (const char* gone : {"plain.gb", "again.gb", "headed.gb", "packed.zip", "taken.gb"})
    EXPECT_FALSE(fileExists(work_ + "/" + gone)) << gone;
}

}  // namespace
