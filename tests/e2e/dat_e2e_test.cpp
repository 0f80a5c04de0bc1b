// The real program on the user's own DAT files: the No-Intro catalogue in
// both formats renames a folder alike, list keeps its state apart from
// VellQor.db, hostile names stay inside QorRen/, and a damaged DAT stops the
// run before anything is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "db/dat_file.h"
#include "db/dat_names.h"
#include "support/program_sandbox.h"
#include "support/test_support.h"

namespace {

class DatEndToEnd : public ProgramSandboxTest {
 protected:
  std::string work() const { return sandbox_->workFolder(); }

  // Runs start in the work folder, so a DAT written to root_ is passed as ../name and stays out of
  // tree().
  RunResult run(const std::string& arguments) { return sandbox_->run(arguments, work()); }

  // The files under the start folder with their bytes.
  std::map<std::string, Bytes> tree() const {
    std::map<std::string, Bytes> files;
    // files[path] creates the key before the read, so a file that cannot be read still shows up in
    // a comparison of trees.
    for (const std::string& path : listTree(work())) readFile(work() + "/" + path, files[path]);
    return files;
  }
};

struct Picked {
  std::string name;  // the catalogue's, without extension
  Bytes image;
};

// A few small images of the No-Intro Game Boy catalogue, made to its CRCs
// and sizes, and one with the CRC of another entry but not its size.
// entryCount is what the catalogue holds once its names are made.
std::vector<Picked> pickNoIntroImages(const std::string& text, Bytes& wrongSize, std::string& wrongName,
                                      size_t& entryCount) {
  // nameDatEntries takes a list of loaded files, so the single catalogue goes into a vector of
  // one.
  std::vector<LoadedDat> files(1);
  DatError error;
  // A fatal assertion cannot be used in a function that returns a value. After a failed parse the
  // caller's check for six images is what ends the test.
  EXPECT_TRUE(parseClrmamepro(text, files[0].contents, error)) << error.message;
  std::vector<DatEntry> entries;
  std::vector<std::string> notes;
  nameDatEntries(files, entries, notes);
  entryCount = entries.size();
  std::vector<Picked> picked;
  std::string safe;
  std::string why;
  for (const DatRom& rom : files[0].contents.roms) {
    // Names that makeSafeName would change are passed over, so the output file can be expected
    // under exactly the catalogue's name.
    if (!rom.hasCrc || rom.size != 32768 || makeSafeName(canonicalDatName(rom), safe, why) != NameFix::kKept)
      continue;
    // The seventh suitable entry supplies the mismatch: its listed size is 32768, and the image
    // made with its CRC has 65536 bytes.
    if (picked.size() == 6) {
      wrongName = canonicalDatName(rom);
      wrongSize = makeImage(65536, rom.crc, 99);
      break;
    }
    picked.push_back(
        {canonicalDatName(rom), makeImage(32768, rom.crc, static_cast<uint32_t>(picked.size()))});
  }
  return picked;
}

TEST_F(DatEndToEnd, NoIntroDatRenamesAlikeInBothFormatsAndKeepsItsOwnState) {
  const std::string text = readText(std::string(VQ_SOURCE_DIR) + "/data/sources/no-intro--game-boy.dat");
  Bytes wrongSize;
  std::string wrongName;
  size_t entryCount = 0;
  const std::vector<Picked> picked = pickNoIntroImages(text, wrongSize, wrongName, entryCount);
  ASSERT_EQ(picked.size(), 6u);
  writeText(root_ + "/gb.dat", text);
  // The XML is converted from the same text, so any difference between the two results comes from
  // reading the format.
  writeText(root_ + "/gb.xml", datAsLogiqx(text));
  // The built-in table's state, which no DAT run may touch.
  const Bytes builtInDb = {'V', 'E', 'L', 'L', 0, 0, 0, 4, 0x12, 0x34, 0x56, 0x78};
  writeFile(root_ + "/prog/VellQor.db", builtInDb);

  std::map<std::string, Bytes> renamed[2];
  const char* dats[] = {"gb.dat", "gb.xml"};
  // Without Logiqx support only form 0, the clrmamepro text, is run.
  for (int form = 0; form < (logiqxSupported() ? 2 : 1); ++form) {
    SCOPED_TRACE(dats[form]);
    for (size_t i = 0; i < picked.size(); ++i)
      writeFile(work() + "/in" + std::to_string(i) + ".gb", picked[i].image);
    writeFile(work() + "/wrong.gb", wrongSize);
    const RunResult r = run(std::string("rename --dat=../") + dats[form]);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Stats: " + std::to_string(entryCount) + " entries"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("wrong.gb has the CRC-32 of " + wrongName + " but 65536 bytes, not 32768"),
              std::string::npos)
        << r.out;
    renamed[form] = tree();
    // Looking up a missing path with [] gives empty bytes, so a file that was not renamed fails
    // the comparison.
    for (const Picked& p : picked) EXPECT_EQ(renamed[form]["QorRen/" + p.name + ".gb"], p.image) << p.name;
    EXPECT_EQ(renamed[form]["wrong.gb"], wrongSize);
    const std::string have = readText(work() + "/QorHave.txt");
    // The line ends on both sides demand a whole line, so a longer name that contains this one
    // does not count.
    for (const Picked& p : picked) EXPECT_NE(have.find("\n" + p.name + "\n"), std::string::npos) << p.name;
    // An image of the wrong size must not count as owned, so its entry stays in the miss list.
    EXPECT_NE(readText(work() + "/QorMiss.txt").find(wrongName), std::string::npos);
    ASSERT_TRUE(fileExists(root_ + "/prog/VellQor-Nintendo - Game Boy.db"));
    Bytes db;
    ASSERT_TRUE(readFile(root_ + "/prog/VellQor.db", db));
    EXPECT_EQ(db, builtInDb);
    // The next run finds the first one's state: list on an empty folder
    // still has all six.
    for (const auto& [path, bytes] : renamed[form]) (void)std::remove((work() + "/" + path).c_str());
    (void)std::remove((work() + "/QorRen").c_str());
    const RunResult listed = run(std::string("list --dat=../") + dats[form]);
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("You have 6 of"), std::string::npos) << listed.out;
    ASSERT_TRUE(readFile(root_ + "/prog/VellQor.db", db));
    EXPECT_EQ(db, builtInDb);
    (void)std::remove((root_ + "/prog/VellQor-Nintendo - Game Boy.db").c_str());
    // list has written reports again. With these and the state file gone, the gb.xml pass starts
    // from nothing and cannot inherit the six images from the first pass.
    for (const auto& [path, bytes] : tree()) (void)std::remove((work() + "/" + path).c_str());
  }
  if (logiqxSupported()) {
    // The maps hold the reports as well as the images, so QorHave.txt and QorMiss.txt must also
    // match byte for byte.
    EXPECT_EQ(renamed[0], renamed[1]);
  }
}

TEST_F(DatEndToEnd, HostileNamesStayInsideQorRenAndAreTold) {
  const char* names[] = {"../../evil.gb", "CON.gb", "a/b.gb", "bell\x07.gb", "..", "C:\\x.gb"};
  // Paired with names by index. The null marks the entry that is left out, so its image h4.gb must
  // stay where it was.
  const char* safe[] = {"evil", "CON-", "a-b", "bell", nullptr, "C--x"};
  std::string dat = "clrmamepro ( name \"../Hostile\" )\n";
  for (uint32_t i = 0; i < 6; ++i) {
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08X", 0x51A70000u + i);
    dat += std::string("game ( name g rom ( name \"") + names[i] + "\" size 32768 crc " + crc + " ) )\n";
    writeFile(work() + "/h" + std::to_string(i) + ".gb", makeImage(32768, 0x51A70000u + i, i));
  }
  writeText(root_ + "/hostile.dat", dat);
  const RunResult r = run("rename --dat=../hostile.dat");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("DAT hostile.dat line 2: \"../../evil\" named \"evil\""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("DAT hostile.dat line 5: \"bell\\x07\" named \"bell\""), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("DAT hostile.dat line 6: left out \"..\""), std::string::npos) << r.err;
  std::vector<std::string> expected;
  for (int i = 0; i < 6; ++i)
    expected.push_back(safe[i] ? "work/QorRen/" + std::string(safe[i]) + ".gb" : "work/h4.gb");
  // The whole sandbox is listed, not just the work folder, so that a file that climbed out through
  // ../ would be found.
  for (const std::string& path : listTree(root_)) {
    // Position 5 is just past "work/". With no further slash the path is a report directly in the
    // work folder, while work/QorRen/ paths still go through the check.
    if (path.rfind("work/Qor", 0) == 0 && path.find('/', 5) == std::string::npos) continue;  // reports
    if (path.rfind("prog/", 0) == 0 || path.rfind("out/", 0) == 0 || path == "hostile.dat") continue;
    EXPECT_NE(std::find(expected.begin(), expected.end(), path), expected.end()) << path;
  }
  // The loop above finds files that should not exist, and this one finds expected files that are
  // missing.
  for (const std::string& path : expected) EXPECT_TRUE(fileExists(root_ + "/" + path)) << path;
  // The state file's name is the header's, made safe.
  EXPECT_TRUE(fileExists(root_ + "/prog/VellQor-Hostile.db"));
}

TEST_F(DatEndToEnd, DamagedDatStopsTheRunBeforeAnythingIsTouched) {
  // The first case names this very CRC and size before its text breaks off, so a run that used the
  // part it could read would have a file to move.
  writeFile(work() + "/a.gb", makeImage(32768, 0x0A1B2C3D, 1));
  std::string deep;
  // A million elements that are opened and never closed, to show that deep nesting ends in an
  // ordinary message.
  for (int i = 0; i < 1000000; ++i) deep += "<g>";
  // The binary case is split after \x7f because the E would otherwise be read as part of the hex
  // escape, and its length of 9 is given because it contains zero bytes.
  const struct {
    std::string bytes;
    std::string line;  // the whole message, or its start
  } cases[] = {
      {"game ( name x rom ( name \"a.gb\" size 32768 crc 0A1B2C3D",
       "Cannot read DAT bad.dat line 1: the file ends"},
      {"<datafile>\n<game name=\"x\">\n</datafile>\n", "Cannot read DAT bad.dat line 3: "},
      {std::string("\x7f"
                   "ELF\x02\x01\x01\x00\x00",
                   9),
       "Cannot read DAT bad.dat line 1: unexpected byte 0x7f"},
      {"<datafile>\n" + deep, "Cannot read DAT bad.dat line 2: "},
      {"clrmamepro ( name x )\n", "Cannot read DAT bad.dat: no entry with a CRC-32"},
  };
  const auto before = tree();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // A leading '<' marks the XML cases, which need Logiqx support.
    if (c.bytes[0] == '<' && !logiqxSupported()) continue;
    writeFile(root_ + "/bad.dat", Bytes(c.bytes.begin(), c.bytes.end()));
    const RunResult r = run("rename --dat=../bad.dat");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << r.err;
    // Exactly one line end means that the error is the only thing printed there, with no banner or
    // second message.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(tree(), before);
    // The last case has a valid header named x but no entries, and even that must not create a
    // state file.
    EXPECT_FALSE(fileExists(root_ + "/prog/VellQor-x.db"));
  }
  const RunResult empty = run("rename --dat=");
  EXPECT_EQ(empty.status, 2);
  EXPECT_EQ(empty.err, "--dat= names no DAT file\n");
}

}  // namespace
