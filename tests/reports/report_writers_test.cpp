// The CSV, HTML and fixdat writers on plain values: what they write must
// come back out, unchanged in meaning, through readers that know nothing of
// the writers, whatever bytes the names hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reports/csv_report.h"
#include "reports/fixdat.h"
#include "reports/html_report.h"
#include "reports/report_text.h"
#include "support/report_readers.h"

namespace {

// Each control byte becomes its own '?', and each byte that is no part of valid UTF-8 becomes its
// own U+FFFD (EF BF BD). The truncated E2 82 therefore gives two marks, and F4 90 80 80, which
// lies past U+10FFFF, gives four. The NUL case passes its length of 8, since a string built from
// the bare literal would end at "nul".
TEST(ReportText, CleansToValidUtf8WithoutControlCharacters) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"Plain (U) [!]", "Plain (U) [!]"},
      {"line\nend\r\ttab\x7f", "line?end??tab?"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xAE"},
      {"latin1 \xE9t\xE9", "latin1 \xEF\xBF\xBDt\xEF\xBF\xBD"},
      {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD"},
      {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"beyond \xF4\x90\x80\x80", "beyond \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"cut short \xE2\x82", "cut short \xEF\xBF\xBD\xEF\xBF\xBD"},
      {std::string("nul\0byte", 8), "nul?byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(cleanReportText(c.in), c.out) << c.in;
}

// Baseline of a recognised, renamed file; tests copy it and change only the fields they are about.
// Container and member keep their defaults, which a CSV row shows as "plain" and an empty field.
// The CRC starts with zeros, so the column has to be padded to "0000abcd".
FileRecord knownRecord() {
  FileRecord record;
  record.path = "sub/folder/game.gb";
  record.size = 32768;
  record.crcKnown = true;
  record.crc = 0x0000abcd;
  record.status = FileStatus::kKnown;
  record.catalogueName = "Sample Quest (E) [!]";
  record.action = FileAction::kRenamed;
  record.newPath = "QorRen/Sample Quest (E) [!].gb";
  return record;
}

// Whatever a name holds, the row reads back as exactly nine fields in one
// line, with the name's meaning kept (control characters shown as '?').
TEST(CsvReport, EveryAwkwardNameReadsBackInOneRow) {
  // Commas and quotes must survive the round trip as they are, while a member starting with '=' or
  // '-' comes back with an apostrophe in front, so that a spreadsheet takes it as text. The
  // apostrophe is part of the data the reader sees, not CSV quoting.
  const struct {
    std::string name;
    std::string readBack;
  } cases[] = {
      {"a,b.gb", "a,b.gb"},
      {"say \"hi\".gb", "say \"hi\".gb"},
      {"two\nlines\r.gb", "two?lines?.gb"},
      {"\"\",\"\".gb", "\"\",\"\".gb"},
      {"=HYPERLINK(\"x\").gb", "'=HYPERLINK(\"x\").gb"},
      {"-1+2.gb", "'-1+2.gb"},
      {"bad \xFF byte.gb", "bad \xEF\xBF\xBD byte.gb"},
  };
  std::string text = csvHeaderRow();
  for (const auto& c : cases) {
    FileRecord record = knownRecord();
    record.path = "dir/" + c.name;
    record.member = c.name;
    appendCsvRow(text, record, false);
  }
  std::vector<CsvRow> rows;
  ASSERT_TRUE(parseCsv(text, rows));
  ASSERT_EQ(rows.size(), std::size(cases) + 1);
  size_t lines = 0;
  // Stepping by 2 moves past the pair just found. With seven cases the text must hold eight CR LF
  // pairs, one for the header and one per row; a pair left inside a quoted field would raise the
  // count even where a CSV reader accepts it.
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, rows.size()) << "a row broke across lines";
  EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1) << "every line ends with CR LF";
  EXPECT_EQ(rows[0], (CsvRow{"path", "size", "crc32", "container", "member", "status", "catalogue name",
                             "action", "new path"}));
  for (size_t i = 0; i < std::size(cases); ++i) {
    ASSERT_EQ(rows[i + 1].size(), 9u) << cases[i].name;
    EXPECT_EQ(rows[i + 1][4], cases[i].readBack);
    // Only a field that starts like a formula is marked; inside a path it is harmless.
    const std::string& member = cases[i].readBack;
    // The expected path drops the apostrophe that only the member field gets: the member
    // "'-1+2.gb" goes with the path "dir/-1+2.gb".
    EXPECT_EQ(rows[i + 1][0], "dir/" + (member[0] == '\'' ? member.substr(1) : member));
  }
}

// A dry run changes only the wording of the action column, from "renamed to" to "would be renamed
// to"; the new path is given either way. Reasons follow a colon in the column they explain: a
// failed move in the action, an unreadable file in the status.
TEST(CsvReport, ColumnsSayWhatHappenedOrWouldHappen) {
  FileRecord renamed = knownRecord();
  FileRecord failed = knownRecord();
  failed.action = FileAction::kFailed;
  failed.failure = "Permission denied";
  failed.newPath.clear();
  // The CRC is not marked as known here or in skipped, and the expected field is empty rather than
  // "00000000". The size is still written, as "0".
  FileRecord unread;
  unread.path = "broken.zip";
  unread.container = Container::kZip;
  unread.status = FileStatus::kNotRead;
  unread.notReadReason = "Input/output error";
  FileRecord skipped;
  skipped.path = "multi.zip";
  skipped.size = 99;
  skipped.container = Container::kZip;
  skipped.status = FileStatus::kSeveralImages;
  const struct {
    const FileRecord& record;
    bool dryRun;
    CsvRow row;
  } cases[] = {
      {renamed,
       false,
       {"sub/folder/game.gb", "32768", "0000abcd", "plain", "", "known", "Sample Quest (E) [!]", "renamed to",
        "QorRen/Sample Quest (E) [!].gb"}},
      {renamed,
       true,
       {"sub/folder/game.gb", "32768", "0000abcd", "plain", "", "known", "Sample Quest (E) [!]",
        "would be renamed to", "QorRen/Sample Quest (E) [!].gb"}},
      {failed,
       false,
       {"sub/folder/game.gb", "32768", "0000abcd", "plain", "", "known", "Sample Quest (E) [!]",
        "failed: Permission denied", ""}},
      {unread, false, {"broken.zip", "0", "", "zip", "", "not read: Input/output error", "", "none", ""}},
      {skipped, false, {"multi.zip", "99", "", "zip", "", "skipped: several images", "", "none", ""}},
  };
  for (const auto& c : cases) {
    std::string text;
    appendCsvRow(text, c.record, c.dryRun);
    std::vector<CsvRow> rows;
    ASSERT_TRUE(parseCsv(text, rows));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], c.row);
  }
}

TEST(Fixdat, ListsEntriesInTheDtdOrderWithEveryNameEscaped) {
  FixdatHeader header{"Built-in <table>", "2026-12-16", "VellQor 1.00"};
  std::vector<FixdatEntry> entries(2);
  entries[0] = {"Tom & Jerry's \"Cat\" (U) [!]",
                "Tom & Jerry's \"Cat\" (U) [!].gb",
                true,
                65536,
                0x1234abcd,
                "da39a3ee5e6b4b0d3255bfef95601890afd80709",
                "d41d8cd98f00b204e9800998ecf8427e"};
  // The false flag drops the size attribute altogether instead of writing a size of 0, and the
  // empty hash strings drop sha1 and md5. The CRC stays, padded to 00000001.
  entries[1] = {"No Size (J) [C]", "No Size (J) [C].gbc", false, 0, 0x00000001, "", ""};
  const std::string xml = formatFixdat(header, entries);
  EXPECT_EQ(wellFormedFault(xml), "");
  // Comparing the whole text pins the order of elements and attributes as well as the escapes. One
  // date fills the version, date and comment, and the "2 entries" in the description is the size
  // of the vector.
  EXPECT_EQ(
      xml,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" "
      "\"http://www.logiqx.com/Dats/datafile.dtd\">\n"
      "<datafile>\n"
      "\t<header>\n"
      "\t\t<name>Fixdat: Built-in &lt;table&gt;</name>\n"
      "\t\t<description>Missing from Built-in &lt;table&gt; (2 entries)</description>\n"
      "\t\t<version>2026-12-16</version>\n"
      "\t\t<date>2026-12-16</date>\n"
      "\t\t<author>VellQor 1.00</author>\n"
      "\t\t<comment>What the collection lacks on 2026-12-16</comment>\n"
      "\t</header>\n"
      "\t<game name=\"Tom &amp; Jerry&#39;s &quot;Cat&quot; (U) [!]\">\n"
      "\t\t<description>Tom &amp; Jerry&#39;s &quot;Cat&quot; (U) [!]</description>\n"
      "\t\t<rom name=\"Tom &amp; Jerry&#39;s &quot;Cat&quot; (U) [!].gb\" size=\"65536\" crc=\"1234abcd\" "
      "sha1=\"da39a3ee5e6b4b0d3255bfef95601890afd80709\" md5=\"d41d8cd98f00b204e9800998ecf8427e\"/>\n"
      "\t</game>\n"
      "\t<game name=\"No Size (J) [C]\">\n"
      "\t\t<description>No Size (J) [C]</description>\n"
      "\t\t<rom name=\"No Size (J) [C].gbc\" crc=\"00000001\"/>\n"
      "\t</game>\n"
      "</datafile>\n");
}

// A region is taken from a code in parentheses ahead of the square brackets: (UE) and (Tw) count,
// (Proto) and (Poland) do not, and in "Flags First [!] (U)" the (U) comes too late, although [!]
// still makes the entry verified. [C] decides the colour alone, so "[C][h2]" is a colour name of
// the hack and trainer kind.
TEST(HtmlReport, GroupsNamesByRegionKindAndColour) {
  const struct {
    const char* name;
    const char* region;
    EntryKind kind;
    bool colour;
  } cases[] = {
      {"Alleyway (W) [!]", "W", EntryKind::kVerified, false},
      {"007 - The World Is Not Enough (UE) [C][!]", "UE", EntryKind::kVerified, true},
      {"Adventure Island (UE) [t1]", "UE", EntryKind::kHackTrainer, false},
      {"Zelda (J) (V1.1) [C][h2]", "J", EntryKind::kHackTrainer, true},
      {"Pocket Monsters (Tw) [C][b1]", "Tw", EntryKind::kBadDump, true},
      {"Tetris (JU) [o1]", "JU", EntryKind::kBadDump, false},
      {"Bomberman (HK) [a1]", "HK", EntryKind::kAlternate, false},
      {"Some Demo (Proto) [!]", "", EntryKind::kVerified, false},
      {"Homebrew Thing (Unl) (PD)", "", EntryKind::kOther, false},
      {"Translated (J) [T+Eng]", "J", EntryKind::kOther, false},
      {"Wario (Poland) [p1]", "", EntryKind::kOther, false},
      {"Title Only", "", EntryKind::kOther, false},
      {"Flags First [!] (U)", "", EntryKind::kVerified, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(regionOf(c.name), c.region) << c.name;
    EXPECT_EQ(kindOf(c.name), c.kind) << c.name;
    EXPECT_EQ(isColourName(c.name), c.colour) << c.name;
  }
}

// Both page tests render the same seven entries. In each entry the first number tells how many are
// owned, 0 meaning none, and the second is an index into categories, with -1 for no category.
// Changing an entry changes the totals the tests expect.
class HtmlReportPage : public ::testing::Test {
 protected:
  void SetUp() override {
    input_.catalogueName = "Test <catalogue>";
    input_.date = "2026-12-16";
    input_.program = "VellQor 1.00";
    // The last field says whether missing entries of the category count. It is false for (Unl),
    // index 0, so Epsilon is left out, and true for [C], index 1, so Beta is missing.
    input_.categories = {{"(Unl)", "Unlicensed/", false}, {"[C]", "Colour/", true}};
    input_.entries = {
        {"Alpha (U) [!]", 1, -1},
        {"Beta & <Gamma> (J) [C][!]", 0, 1},
        {"Delta (U) [C][a1]", 3, 1},
        {"Epsilon (Unl) (U)", 0, 0},
        {"Zeta (Unl) (E)", 1, 0},
        {"Eta (E) [h1]", 0, -1},
        {"Theta \"quoted\" (E) [b1]", 0, -1},
    };
  }
  HtmlReportInput input_;
};

// The numbers agree with the have and missing lists' arithmetic: a missing
// entry of a category that is not counted is neither owned nor missing.
TEST_F(HtmlReportPage, IsWellFormedAndItsNumbersAddUp) {
  RunDigest run;
  FileRecord moved = knownRecord();
  FileRecord damaged;
  damaged.path = "deep/inside/bad.zip";
  damaged.container = Container::kZip;
  damaged.status = FileStatus::kDamaged;
  FileRecord dupe = knownRecord();
  dupe.action = FileAction::kToDupes;
  dupe.newPath = "QorDupes/x & y.gb";
  for (const FileRecord& record : {moved, damaged, dupe}) addToDigest(run, record);
  // The input holds only a pointer to the digest, so run has to live until renderHtmlReport
  // returns.
  input_.run = &run;

  const std::string page = renderHtmlReport(input_);
  EXPECT_EQ(wellFormedFault(page), "");
  // Alpha, Delta and Zeta are owned: Delta's 3 counts once, and Zeta counts although its category
  // does not. Beta, Eta and Theta are missing and Epsilon is left out, which makes 3 + 3 + 1 = 7
  // entries.
  EXPECT_EQ(elementTextById(page, "owned"), "3");
  EXPECT_EQ(elementTextById(page, "missing"), "3");
  EXPECT_EQ(elementTextById(page, "left-out"), "1");
  EXPECT_EQ(elementTextById(page, "duplicate-count"), "1");
  EXPECT_EQ(elementTextById(page, "troubled-count"), "1");
  // A file moved to the duplicates is in both counts: the renamed record and the duplicate make 2
  // moved, while only the latter is a duplicate.
  EXPECT_EQ(elementTextById(page, "moved-count"), "2");
  EXPECT_NE(page.find("Beta &amp; &lt;Gamma&gt; (J) [C][!]\n"), std::string::npos);
  EXPECT_NE(page.find("deep/inside/bad.zip"), std::string::npos);
  EXPECT_NE(page.find("QorDupes/x &amp; y.gb"), std::string::npos);
  for (const char* banned : {"<script", "<link", "@import", "url(", "src=\""})
    EXPECT_EQ(page.find(banned), std::string::npos) << banned << " would reach outside the page";
}

// Each missing name sits in exactly one group of each grouping, and the
// groups' missing counts add up to the total.
TEST_F(HtmlReportPage, EveryMissingNameFoldsOpenOncePerGrouping) {
  const std::string page = renderHtmlReport(input_);
  for (const char* section : {"categories", "regions", "kinds", "colours"}) {
    const size_t start = page.find("<section id=\"" + std::string(section) + "\"");
    ASSERT_NE(start, std::string::npos) << section;
    const std::string body = page.substr(start, page.find("</section>", start) - start);
    for (const char* name :
         {"Beta &amp; &lt;Gamma&gt; (J) [C][!]", "Eta (E) [h1]", "Theta &quot;quoted&quot; (E) [b1]"}) {
      const size_t first = body.find(std::string(name) + "\n");
      EXPECT_NE(first, std::string::npos) << section << ": " << name;
      // If the name was not found at all, first + 1 wraps round to 0 and this search comes up
      // empty again, so a missing name is reported once, by the check above.
      EXPECT_EQ(body.find(std::string(name) + "\n", first + 1), std::string::npos) << section << ": " << name;
    }
    EXPECT_EQ(body.find("Epsilon"), std::string::npos) << section << ": a name left out was listed";
  }
}

}  // namespace
