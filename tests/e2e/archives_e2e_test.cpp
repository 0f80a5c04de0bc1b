// The real program over 7z and RAR archives beside ZIPs: which are moved,
// refused, counted or left alone, with --archives, --dry-run and --verify.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "db/rom_database.h"
#include "support/other_archives.h"
#include "support/program_sandbox.h"
#include "support/report_readers.h"
#include "support/test_support.h"
#include "zip/libarchive_reader.h"
#include "zip/zip_builder.h"

namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class ArchivesEndToEnd : public ProgramSandboxTest {
 protected:
  // The fatal-failure check returns early when the base setup fails, so sandbox_ is not used
  // before it exists.
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProgramSandboxTest::SetUp());
    work_ = sandbox_->workFolder();
  }

  // Starting in work_ makes relative names in the arguments resolve there: --csv=run.csv is later
  // read back as at("run.csv").
  RunResult run(const std::string& arguments) { return sandbox_->run(arguments, work_); }
  std::string at(const std::string& name) const { return work_ + "/" + name; }
  // An archive is named after the image inside but keeps its own extension, so callers pass ".7z",
  // ".rar" or ".zip", dot included.
  std::string renamed(int index, const char* extension) const {
    return at(std::string("QorRen/") + gCatalogue.entryName(index) + extension);
  }

  std::string work_;
};

// a.7z (one known image, LZMA2), b.rar (one known image) and c.7z (two
// images) in one folder.
TEST_F(ArchivesEndToEnd, SevenZipAndRarAreRenamedRefusedAndListed) {
  if (!libarchiveAvailable() || !haveSevenZipProgram()) GTEST_SKIP() << "no libarchive or no 7z program";
  // Each image carries the CRC of a different table entry, 0 and 1 for the single-image archives
  // and 2 and 3 for c.7z, so a name found later points to one archive only.
  ASSERT_TRUE(sevenZip(at("a.7z"), "-m0=LZMA2", {{"a.gb", makeImage(8192, tableCrc(0), 1)}}));
  ASSERT_TRUE(
      sevenZip(at("c.7z"), "-m0=LZMA2",
               {{"c1.gb", makeImage(8192, tableCrc(2), 2)}, {"c2.gbc", makeImage(8192, tableCrc(3), 3)}}));
  writeFile(at("b.rar"), storedRar({{"b.gb", makeImage(8192, tableCrc(1), 4)}}));
  Bytes a, b, c;
  // These copies are taken before any run so that the end of the test can tell a plain move from a
  // rewritten archive.
  ASSERT_TRUE(readFile(at("a.7z"), a) && readFile(at("b.rar"), b) && readFile(at("c.7z"), c));

  // The runs that must move nothing come first. The real rename is last because it takes a.7z and
  // b.rar out of the folder.
  const RunResult zipOnly = run("rename --archives=zip");
  EXPECT_EQ(zipOnly.status, 0);
  for (const char* name : {"a.7z", "b.rar", "c.7z"}) {
    EXPECT_TRUE(fileExists(at(name))) << name;
    EXPECT_FALSE(contains(zipOnly.out, name)) << zipOnly.out;
  }

  const RunResult dry = run("rename --dry-run");
  EXPECT_TRUE(contains(
      dry.out, "would move a.7z -> " + nativePath(std::string("QorRen/") + gCatalogue.entryName(0) + ".7z")))
      << dry.out;
  EXPECT_TRUE(contains(dry.out, "would move b.rar -> " +
                                    nativePath(std::string("QorRen/") + gCatalogue.entryName(1) + ".rar")))
      << dry.out;
  EXPECT_TRUE(fileExists(at("a.7z")));

  const RunResult listed = run("list");
  EXPECT_EQ(listed.status, 0);
  const std::string have = readText(at("QorHave.txt"));
  // Entries 2 and 3 are expected too: list counts both images in c.7z, although rename refuses
  // that archive.
  for (int index = 0; index < 4; ++index) EXPECT_TRUE(contains(have, gCatalogue.entryName(index))) << index;

  const RunResult renamedRun = run("rename --csv=run.csv");
  EXPECT_EQ(renamedRun.status, 0);
  // path, container, member, status, action of each archive's row
  std::vector<CsvRow> rows;
  ASSERT_TRUE(parseCsv(readText(at("run.csv")), rows));
  std::vector<std::vector<std::string>> seen;
  // The filter drops the heading and the row for QorHave.txt. Of the nine columns, 0, 3, 4, 5 and
  // 7 are kept, in the order that want uses.
  for (const CsvRow& row : rows)
    if (row.size() == 9 && row[0] != "path" && row[0] != "QorHave.txt")
      seen.push_back({row[0], row[3], row[4], row[5], row[7]});
  // The refused archive has an empty member column, as no single image stands for it.
  const std::vector<std::vector<std::string>> want = {
      {"a.7z", "7z", "a.gb", "known", "renamed to"},
      {"b.rar", "rar", "b.gb", "known", "renamed to"},
      {"c.7z", "7z", "", "skipped: several images", "none"},
  };
  // Each wanted row is searched for, so neither the order of the rows nor extra rows matter.
  for (const auto& row : want)
    EXPECT_NE(std::find(seen.begin(), seen.end(), row), seen.end()) << row[0] << " " << row[3];
  EXPECT_TRUE(contains(renamedRun.out, "Multiple ROMS found in c.7z ... skipping\n")) << renamedRun.out;
  Bytes moved;
  EXPECT_TRUE(readFile(renamed(0, ".7z"), moved) && moved == a);
  EXPECT_TRUE(readFile(renamed(1, ".rar"), moved) && moved == b);
  EXPECT_TRUE(readFile(at("c.7z"), moved) && moved == c);
  EXPECT_FALSE(fileExists(at("a.7z")));
}

// A ZIP whose directory names a known CRC but whose data is damaged is
// trusted as the directory says, unless --verify reads it first.
TEST_F(ArchivesEndToEnd, VerifyReadsWhatTheDirectoryVouchesFor) {
  zipbuild::Member member = zipbuild::stored("game.gb", makeImage(8192, tableCrc(0), 5));
  // The payload starts as a copy of the data, and then one of its 8192 bytes is inverted. The
  // member's data field stays intact, so only the payload differs from the image made for entry 0.
  member.payload = member.data;
  (*member.payload)[3000] ^= 0xFF;
  const Bytes zip = zipbuild::archiveOf({member});
  writeFile(at("z.zip"), zip);

  // Both --verify runs must leave z.zip where it is, because the plain rename below needs it.
  // Having rename and list here shows that the check does not depend on moving files.
  for (const char* mode : {"rename --verify", "list --verify"}) {
    SCOPED_TRACE(mode);
    const RunResult checked = run(mode);
    EXPECT_TRUE(contains(checked.out, "Error reading z.zip ... skipping\n")) << checked.out;
    EXPECT_TRUE(fileExists(at("z.zip")));
    EXPECT_FALSE(contains(readText(at("QorHave.txt")), gCatalogue.entryName(0)));
  }

  const RunResult trusted = run("rename");
  EXPECT_FALSE(contains(trusted.out, "Error reading")) << trusted.out;
  EXPECT_FALSE(fileExists(at("z.zip")));
  EXPECT_TRUE(fileExists(renamed(0, ".zip")));
}

}  // namespace
