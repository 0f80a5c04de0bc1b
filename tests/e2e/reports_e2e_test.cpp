// The per-file CSV, the HTML page and the fixdat of a real run over a messy
// folder: every row must match what happened on the disk, the page's totals
// what the have and missing lists say, and the fixdat the missing list.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/rom_database.h"
#include "support/program_sandbox.h"
#include "support/report_readers.h"
#include "support/test_support.h"
#include "zip/zip_builder.h"

namespace {

struct Expected {
  std::string status;
  std::string action;   // the action column; one ending with ':' is its start
  std::string newPath;  // with '/'; empty when the file stays
};

class ReportsEndToEnd : public ProgramSandboxTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ProgramSandboxTest::SetUp());
    work_ = sandbox_->workFolder();
  }

  void put(const std::string& path, const Bytes& bytes) {
    writeFile(work_ + "/" + path, bytes);
    bytes_[path] = bytes;
  }

  static std::string name(int index) { return gCatalogue.entryName(index); }

  static uint32_t unknownCrc() {
    uint32_t crc = 0x5eed1234u;
    while (gCatalogue.lookupCrc(crc) >= 0) ++crc;
    return crc;
  }

  // Reads the CSV back and checks each row against `expected` (by path) and
  // against the disk: a file moved is at its new path with its own bytes,
  // a file that stayed is where it was. Two copies of one image (`first`,
  // `second`) are told apart by the walk's order, which is the folder
  // listing's: the expectations of `first` go to whichever comes first.
  void checkCsv(const std::string& csvName, std::map<std::string, Expected> expected, bool moved,
                const std::string& first = "", const std::string& second = "") {
    std::vector<CsvRow> rows;
    ASSERT_TRUE(parseCsv(readText(work_ + "/" + csvName), rows));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0][0], "path");
    for (const CsvRow& row : rows) {
      if (row[0] == first) break;
      if (row[0] == second) {
        std::swap(expected[first], expected[second]);
        break;
      }
    }
    std::set<std::string> seen;
    for (size_t i = 1; i < rows.size(); ++i) {
      const CsvRow& row = rows[i];
      ASSERT_EQ(row.size(), 9u);
      std::string path = row[0];
      for (char& c : path)
        if (c == '\\') c = '/';
      seen.insert(path);
      auto found = expected.find(path);
      if (found == expected.end()) continue;  // the run's own reports
      EXPECT_EQ(row[5], found->second.status) << path;
      // A failure's reason is the system's own words: only its start is fixed.
      const std::string& action = found->second.action;
      if (action.back() == ':')
        EXPECT_EQ(row[7].rfind(action + " ", 0), 0u) << path << ": " << row[7];
      else
        EXPECT_EQ(row[7], action) << path;
      EXPECT_EQ(row[8], nativePath(found->second.newPath)) << path;
      if (!bytes_.count(path)) continue;
      const std::string at = moved && !found->second.newPath.empty() ? found->second.newPath : path;
      Bytes onDisk;
      EXPECT_TRUE(readFile(work_ + "/" + at, onDisk)) << at;
      EXPECT_EQ(onDisk, bytes_[path]) << at;
    }
    for (const auto& [path, row] : expected) EXPECT_TRUE(seen.count(path)) << "no row for " << path;
  }

  std::string work_;
  std::map<std::string, Bytes> bytes_;
};

// Subfolders, ZIPs (one standing for its image, one with two images, one
// damaged), a duplicate whose way to QorDupes is blocked, an unknown image,
// a file of the right name that is no image and one of another name.
TEST_F(ReportsEndToEnd, RenameRowsMatchTheDiskAndThePageAndFixdatMatchTheLists) {
  put("a.gb", makeImage(8192, tableCrc(0), 1));
  put("b.GB", makeImage(16384, tableCrc(0), 2));
  put("c.zip",
      zipbuild::archiveOf({zipbuild::deflated("inner, \"odd\".gb", makeImage(4096, tableCrc(1), 3))}));
  put("multi.zip", zipbuild::archiveOf({zipbuild::stored("x.gb", makeImage(4096, tableCrc(2), 4)),
                                        zipbuild::stored("y.gb", makeImage(4096, tableCrc(3), 5))}));
  put("broken.zip", Bytes{'P', 'K', 3, 4, 'j', 'u', 'n', 'k'});
  put("unknown.gb", makeImage(4096, unknownCrc(), 6));
  put("junk.gb", Bytes(5000, 'x'));
  put("notes.txt", Bytes(10, 'n'));
  // A regular file where the duplicates folder belongs: the second copy
  // cannot be set aside and stays.
  writeText(work_ + "/QorDupes", "in the way");

  RunResult r = sandbox_->run("rename --csv=r.csv --html=r.html --fixdat=f.dat");
  EXPECT_EQ(r.status, 1) << r.err;

  const std::map<std::string, Expected> expected = {
      {"a.gb", {"known", "renamed to", "QorRen/" + name(0) + ".gb"}},
      {"b.GB", {"known", "failed:", ""}},
      {"c.zip", {"known", "renamed to", "QorRen/" + name(1) + ".zip"}},
      {"multi.zip", {"skipped: several images", "none", ""}},
      {"broken.zip", {"damaged", "none", ""}},
      {"unknown.gb", {"unknown", "none", ""}},
      {"junk.gb", {"not an image", "none", ""}},
      {"notes.txt", {"not looked at", "none", ""}},
  };
  ASSERT_NO_FATAL_FAILURE(checkCsv("r.csv", expected, true, "a.gb", "b.GB"));
  std::vector<CsvRow> rows;
  ASSERT_TRUE(parseCsv(readText(work_ + "/r.csv"), rows));
  for (const CsvRow& row : rows)
    if (row[0] == "c.zip") {
      EXPECT_EQ(row[4], "inner, \"odd\".gb");
    }

  // The page's totals are the lists' own.
  const std::string page = readText(work_ + "/r.html");
  EXPECT_EQ(wellFormedFault(page), "");
  const std::string have = readText(work_ + "/QorHave.txt");
  const std::string miss = readText(work_ + "/QorMiss.txt");
  EXPECT_EQ(have.rfind(" You have " + elementTextById(page, "owned") + " of ", 0), 0u) << have.substr(0, 80);
  EXPECT_EQ(miss.rfind(" You are missing " + elementTextById(page, "missing") + " of ", 0), 0u)
      << miss.substr(0, 80);
  EXPECT_EQ(elementTextById(page, "troubled-count"), "1");

  // The fixdat names exactly the missing list's entries.
  const std::string dat = readText(work_ + "/f.dat");
  EXPECT_EQ(wellFormedFault(dat), "");
  std::set<std::string> datNames;
  for (size_t at = dat.find("<game name=\""); at != std::string::npos;
       at = dat.find("<game name=\"", at + 1)) {
    const size_t start = at + 12;
    std::string value = dat.substr(start, dat.find('"', start) - start);
    for (const auto& [entity, plain] : std::map<std::string, std::string>{
             {"&#39;", "'"}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}})
      for (size_t e = value.find(entity); e != std::string::npos; e = value.find(entity, e + 1))
        value.replace(e, entity.size(), plain);
    datNames.insert(value);
  }
  std::vector<std::string> missLines = splitLines(miss);
  const std::set<std::string> missNames(missLines.begin() + 2, missLines.end());
  EXPECT_EQ(datNames, missNames);
  EXPECT_EQ(missNames.size(), static_cast<size_t>(gCatalogue.entryCount() - 2));
}

// listd walks the subfolders: the rows carry the folders, and nothing moves.
TEST_F(ReportsEndToEnd, ListedRowsCarryTheirFolders) {
  ASSERT_TRUE(makeDirectory(work_ + "/Sub"));
  ASSERT_TRUE(makeDirectory(work_ + "/Sub/Deeper"));
  put("top.gb", makeImage(4096, tableCrc(4), 1));
  put("Sub/mid.gbc", makeImage(4096, tableCrc(5), 2));
  put("Sub/Deeper/low.zip",
      zipbuild::archiveOf({zipbuild::stored("low.gb", makeImage(4096, tableCrc(6), 3))}));
  put("Sub/Deeper/bad.zip", Bytes{'P', 'K', 5, 6, 0, 0});

  RunResult r = sandbox_->run("listd --csv=list.csv --html=list.html");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_NO_FATAL_FAILURE(checkCsv("list.csv",
                                   {{"top.gb", {"known", "none", ""}},
                                    {"Sub/mid.gbc", {"known", "none", ""}},
                                    {"Sub/Deeper/low.zip", {"known", "none", ""}},
                                    {"Sub/Deeper/bad.zip", {"damaged", "none", ""}}},
                                   false));
  const std::string page = readText(work_ + "/list.html");
  EXPECT_NE(page.find(nativePath("Sub/Deeper/bad.zip")), std::string::npos) << "a damaged archive's folder";
}

// A dry run writes the reports it is asked for, saying what would happen,
// and nothing else.
TEST_F(ReportsEndToEnd, DryRunWritesOnlyTheNamedReports) {
  put("a.gb", makeImage(8192, tableCrc(0), 1));
  put("b.gb", makeImage(8192, tableCrc(0), 2));
  RunResult r = sandbox_->run("rename --dry-run --csv=dry.csv --html=dry.html --fixdat=dry.dat");
  EXPECT_EQ(r.status, 0) << r.err;
  ASSERT_NO_FATAL_FAILURE(
      checkCsv("dry.csv",
               {{"a.gb", {"known", "would be renamed to", "QorRen/" + name(0) + ".gb"}},
                {"b.gb", {"known", "would go to QorDupes as", "QorDupes/" + name(0) + ".gb"}}},
               false, "a.gb", "b.gb"));
  EXPECT_EQ(listTree(work_), (std::vector<std::string>{"a.gb", "b.gb", "dry.csv", "dry.dat", "dry.html"}));
}

TEST_F(ReportsEndToEnd, AReportWithoutAFileNameIsRefused) {
  for (const char* word : {"--csv=", "--html=", "--fixdat="}) {
    RunResult r = sandbox_->run(std::string("rename ") + word);
    EXPECT_EQ(r.status, 2) << word;
    EXPECT_NE(r.err.find("No file named in"), std::string::npos) << r.err;
    EXPECT_EQ(listTree(work_), std::vector<std::string>{}) << word;
  }
}

}  // namespace
