/*
 * Checks the audit of the name table at three levels. The CSV row builder and the balance check
 * are first called directly with crafted names. The whole audit is then run over the real table
 * and its captured output compared with text worked out from the same table, partly by separate
 * code and partly by those two functions. Last, the built program is run and its export is read
 * back by Python. Options and configuration live in run_ and carry over between captures in one
 * test, so a test that changes the configuration file must clear run_.config first if the new text
 * is to be read.
 */
#include "reports/audit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "config/category_config.h"
#include "db/rom_database.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "support/program_sandbox.h"
#include "support/test_support.h"

namespace {

class AuditTest : public RunTest {
 protected:
  // The configuration is handed over along with the context because the audit may load it itself;
  // a test can look at run_.config afterwards to see whether it did.
  std::string captureAudit() {
    testing::internal::CaptureStdout();
    runAudit(run_.context, run_.config);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
};

// Splits a line of double-quoted fields joined by commas; an empty result
// when the line does not have that shape. Field texts hold no '"'.
std::vector<std::string> splitQuotedFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t pos = 0;
  while (true) {
    // Also turns away an empty line and a line that ends in a comma, since both leave pos at the
    // end where a quote is due. For "a","b" the first field closes at 2, the second opens at 4 and
    // closes at 6, and pos 7 is the line's end.
    if (pos >= line.size() || line[pos] != '"') return {};
    size_t close = line.find('"', pos + 1);
    if (close == std::string::npos) return {};
    fields.push_back(line.substr(pos + 1, close - pos - 1));
    pos = close + 1;
    if (pos == line.size()) return fields;
    if (line[pos] != ',') return {};
    ++pos;
  }
}

// One crafted name and the row it must give. flags maps a flag column, counted from 0 after the
// six leading fields, to its text; a column not in the map must be empty. notices are kept apart
// from the row itself.
struct CsvCase {
  std::string name;
  std::string input;
  std::string nameField;
  std::string listedTag;
  std::string otherTag;
  std::map<int, std::string> flags;
  std::string notices;
};

const std::string kUnknown = "Unknown Flag\n";
const std::string kMultiple = "Multiple flags of same type\n";

TEST_F(AuditTest, CsvRowsOfCraftedNames) {
  // A flag's first character picks its column: '!' is 0, a to z are 1 to 26, A to Z are 27 to 52.
  // So [b1] goes to 2, [C] to 27 + 2 = 29 and [T+Eng] to 27 + 19 = 46. A second flag for a filled
  // column replaces the first and adds a notice. An unknown flag stays in the name together with
  // the flags after it, while a listed tag further on is still taken out.
  const CsvCase cases[] = {
      {"example with version, listed tag and two flags",
       "Sample Game (V1.1) (JU) [C][!]",
       "Sample Game ",
       "JU",
       "V1.1",
       {{0, "!"}, {29, "C"}},
       ""},
      {"other tag taken, later unlisted tag stays",
       "Sample Demo (Lab) (Extra) (PD)",
       "Sample Demo (Extra) ",
       "PD",
       "Lab",
       {},
       ""},
      {"tag after the listed tag dropped",
       "Sample Game (E) (M5) [b1]",
       "Sample Game ",
       "E",
       "",
       {{2, "b1"}},
       ""},
      {"no tags and no flags", "Plain Name Here", "Plain Name Here", "", "", {}, ""},
      {"flag columns at the ends of each range",
       "Game [!][a][z1][A][Z9]",
       "Game",
       "",
       "",
       {{0, "!"}, {1, "a"}, {26, "z1"}, {27, "A"}, {52, "Z9"}},
       ""},
      {"flags before tags", "Game [T+Eng] (U)", "Game ", "U", "", {{46, "T+Eng"}}, ""},
      {"two flags of one kind: later wins", "Game (U) [b1][b2]", "Game ", "U", "", {{2, "b2"}}, kMultiple},
      {"three flags of one kind: two notices",
       "Game [a1][a2][a3]",
       "Game",
       "",
       "",
       {{1, "a3"}},
       kMultiple + kMultiple},
      {"unknown flag keeps it and the rest", "Game [1st][a1] (U)", "Game[1st][a1] ", "U", "", {}, kUnknown},
      {"unknown flag after a known one", "Game [a1][*x] (J)", "Game[*x] ", "J", "", {{1, "a1"}}, kUnknown},
      {"empty brackets are an unknown flag", "Game [] (U)", "Game[] ", "U", "", {}, kUnknown},
      {"notices in the order they arise",
       "Game [a1][a2][?]",
       "Game[?]",
       "",
       "",
       {{1, "a2"}},
       kMultiple + kUnknown},
      {"other tag only once", "Game (Alpha) (Beta) (U)", "Game (Beta) ", "U", "Alpha", {}, ""},
      {"listed test is case-sensitive", "Game (Unl) (unl)", "Game ", "Unl", "", {}, ""},
      {"unlisted lower-case tag becomes other", "Game (unl) (Unl)", "Game ", "Unl", "unl", {}, ""},
      {"listed list holds multi-region tags", "Game (UEJ) (Proto)", "Game ", "UEJ", "", {}, ""},
      {"a tag spanning listed neighbours is not listed", "Game (EJ)", "Game ", "", "EJ", {}, ""},
      {"tag with inner parenthesis runs to the first close", "Game (a(b) c)", "Game c)", "", "a(b", {}, ""},
      {"empty tag leaves other tag free", "Game () (Proto) (U)", "Game ", "U", "Proto", {}, ""},
      {"doubled blanks folded, trailing blank stays",
       "Game  Title   (X) end ",
       "Game Title end ",
       "",
       "X",
       {},
       ""},
      {"leading flag", "[!] Game", " Game", "", "", {{0, "!"}}, ""},
      {"leading tag", "(Lab) Game (U)", " Game ", "U", "Lab", {}, ""},
      {"leading tag then one at the front after removal", "(X)(Y) Game (U)", "(Y) Game ", "U", "X", {}, ""},
      {"leading listed tag empties the name", "(U) Game", "", "U", "", {}, ""},
      {"unclosed flag runs to the end of the name", "Game [b1", "Game", "", "", {{2, "b1"}}, ""},
      {"unclosed bracket at the very end", "Game [", "Game[", "", "", {}, kUnknown},
      {"unclosed unlisted tag runs to the end", "Game (Lab", "Game ", "", "Lab", {}, ""},
      {"unclosed listed tag", "Game (U", "Game ", "U", "", {}, ""},
      {"unclosed tag at the very end", "Game (", "Game ", "", "", {}, ""},
  };
  for (const CsvCase& c : cases) {
    SCOPED_TRACE(c.name);
    AuditCsvRow row = buildAuditCsvRow("12345678", c.input.c_str());
    EXPECT_EQ(row.notices, c.notices);
    std::vector<std::string> fields = splitQuotedFields(row.line);
    // Fatal, because the checks below index the fields without looking at their number.
    ASSERT_EQ(fields.size(), static_cast<size_t>(kAuditCsvFieldCount)) << row.line;
    EXPECT_EQ(fields[0], "[Qor]");
    EXPECT_EQ(fields[1], "12345678");
    EXPECT_EQ(fields[2], "");
    EXPECT_EQ(fields[3], c.nameField);
    EXPECT_EQ(fields[4], c.listedTag);
    EXPECT_EQ(fields[5], c.otherTag);
    // Goes through all the flag columns and not just those in the map, so a flag put into a wrong
    // column fails as well.
    for (int column = 0; column < kFlagColumnCount; ++column) {
      auto it = c.flags.find(column);
      EXPECT_EQ(fields[6 + column], it == c.flags.end() ? "" : it->second) << "column " << column;
    }
  }
}

// Compares the raw line, which pins down the quotes and commas that splitQuotedFields strips away.
// The loop starts at 1 because column 0, the "!", is already in the text.
TEST_F(AuditTest, CsvRowExactText) {
  AuditCsvRow row = buildAuditCsvRow("0000abcd", "Sample Game (V1.1) (JU) [C][!]");
  std::string expected = "\"[Qor]\",\"0000abcd\",\"\",\"Sample Game \",\"JU\",\"V1.1\",\"!\"";
  for (int column = 1; column < kFlagColumnCount; ++column) expected += column == 29 ? ",\"C\"" : ",\"\"";
  EXPECT_EQ(row.line, expected);
}

struct BalanceCase {
  std::string name;
  std::string input;
  bool parens;
  bool brackets;
  std::string expected;
};

TEST_F(AuditTest, BalanceCheckOfCraftedNames) {
  // Balance is a matter of counts alone, so )( passes. An opening sign counts before its echo, a
  // closing one after it, and a closing one ends the line: ((a)) gives ((a) and then ). With both
  // echoes on, each character goes to the parenthesis echo first and then to the bracket echo. In
  // "A (x[y)z]" the [ and y lie inside both and come out twice, and the ) is echoed with a line
  // break, then again for the brackets.
  const BalanceCase cases[] = {
      {"balanced, no echo", "Sample Game (V1.1) (JU) [C][!]", false, false, ""},
      {"audit3 echoes each parenthesised part", "Sample Game (V1.1) (JU) [C][!]", true, false,
       "(V1.1)\n(JU)\n"},
      {"audit4 echoes each bracketed part", "Sample Game (V1.1) (JU) [C][!]", false, true, "[C]\n[!]\n"},
      {"both interleave character by character", "A (x[y)z]", true, true, "(x[[yy)\n)z]\n"},
      {"audit4 echoes a bracketed part whole, parentheses included", "G [T+Fre(1.0)] (U)", false, true,
       "[T+Fre(1.0)]\n"},
      {"audit3 alone leaves brackets out", "G [T+Fre(1.0)] (U)", true, false, "(1.0)\n(U)\n"},
      {"open parenthesis", "Game (U", false, false, "unmatched () Game (U\n"},
      {"open bracket", "Game [b1", false, false, "unmatched [] Game [b1\n"},
      {"both unbalanced, parentheses first", "Game ([", false, false,
       "unmatched () Game ([\nunmatched [] Game ([\n"},
      {"stray closing bracket", "Game ]", false, false, "unmatched [] Game ]\n"},
      {"closing before opening balances out", "Game )(", false, false, ""},
      {"stray close echoes the rest with audit3", "a)bc(d)", true, false, "\nbc\nunmatched () a)bc(d)\n"},
      {"nested groups echo once per character", "((a))", true, false, "((a)\n)\n"},
  };
  for (const BalanceCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(checkNameBalance(c.input.c_str(), c.parens, c.brackets), c.expected);
  }
}

int countOf(const std::string& text, char c) {
  int n = 0;
  for (char d : text) n += d == c;
  return n;
}

// Names whose () or [] counts differ, computed apart from the audit.
std::vector<std::string> unbalancedReportsOverTable() {
  std::vector<std::string> reports;
  for (int i = 0; i < gCatalogue.entryCount(); ++i) {
    std::string name = gCatalogue.entryName(i);
    // The parentheses are reported before the brackets of the same name, and names come in table
    // order, because the tests compare the audit's output with this list line by line.
    if (countOf(name, '(') != countOf(name, ')')) reports.push_back("unmatched () " + name);
    if (countOf(name, '[') != countOf(name, ']')) reports.push_back("unmatched [] " + name);
  }
  return reports;
}

TEST_F(AuditTest, PlainAuditOverTheTableWithoutConfig) {
  run_.options.auditMode = true;
  std::string out = captureAudit();

  std::string expected;
  for (const std::string& line : unbalancedReportsOverTable()) expected += line + "\n";
  expected += "Unmatched listings in VellInfo.cfg\n";
  // No configuration file has been written, so both the failed open and the "not found" line are
  // expected, in this order, after the heading.
  expected += "Cannot open " + run_.state.programDir + "VellInfo.cfg Using Defaults\n";
  expected += "VellInfo.cfg not found\n";
  expected += " \n";
  EXPECT_EQ(out, expected);
  std::printf("[ figures  ] balance reports: %zu\n", unbalancedReportsOverTable().size());
}

TEST_F(AuditTest, LongNamesOverTheTable) {
  run_.options.auditMode = true;
  run_.options.audit2 = true;
  std::string out = captureAudit();

  std::vector<std::string> expectedLong;
  size_t longest = 0;
  for (int i = 0; i < gCatalogue.entryCount(); ++i) {
    std::string name = gCatalogue.entryName(i);
    longest = std::max(longest, name.size());
    // The report starts at 62 characters, so a name of exactly 61 is not listed. A name of 62
    // gives a line starting with "Long: [62] ".
    if (name.size() > 61) {
      char length[16];
      std::snprintf(length, sizeof length, "%02d", static_cast<int>(name.size()));
      expectedLong.push_back(std::string("Long: [") + length + "] " + name);
    }
  }
  std::vector<std::string> gotLong;
  // The lines are picked out by their prefix, so balance reports printed among them do not disturb
  // the comparison.
  for (const std::string& line : splitLines(out)) {
    if (line.rfind("Long: [", 0) == 0) gotLong.push_back(line);
  }
  EXPECT_EQ(gotLong, expectedLong);
  size_t unmatchedAt = out.find("Unmatched listings in VellInfo.cfg\n");
  ASSERT_NE(unmatchedAt, std::string::npos);
  if (!expectedLong.empty()) {
    EXPECT_LT(out.rfind("Long: ["), unmatchedAt);
  }
  std::printf("[ figures  ] audit2 long names: %zu (longest %zu)\n", expectedLong.size(), longest);
}

TEST_F(AuditTest, EchoOptionsReachTheBalanceCheck) {
  run_.options.auditMode = true;
  run_.options.audit3 = true;
  run_.options.audit4 = true;
  std::string out = captureAudit();
  std::string expected;
  for (int i = 0; i < gCatalogue.entryCount(); ++i)
    expected += checkNameBalance(gCatalogue.entryName(i), true, true);
  // rfind with position 0 tests whether the output starts with the text. The comparison stops at
  // the heading, because what follows depends on the configuration and not on the echo options.
  EXPECT_EQ(out.rfind(expected + "Unmatched listings in VellInfo.cfg\n", 0), 0u);
}

TEST_F(AuditTest, UnmatchedNamesAgainstAConfig) {
  // The second pattern has a leading '*', which is not part of the text looked for: the expected
  // list below treats both lines as a plain search for (U) or (J) anywhere in the name.
  writeText(run_.state.programDir + "VellInfo.cfg", "[Qor]\n(U):USA\n*(J):Japan\n");
  run_.options.auditMode = true;
  std::string out = captureAudit();

  std::string expected;
  for (const std::string& line : unbalancedReportsOverTable()) expected += line + "\n";
  expected += "Unmatched listings in VellInfo.cfg\n";
  int unmatched = 0;
  for (int i = 0; i < gCatalogue.entryCount(); ++i) {
    std::string name = gCatalogue.entryName(i);
    if (name.find("(U)") == std::string::npos && name.find("(J)") == std::string::npos) {
      expected += name + "\n";
      ++unmatched;
    }
  }
  if (unmatched == 0) expected += "[None found]\n";
  expected += " \n";
  EXPECT_EQ(out, expected);
  std::printf("[ figures  ] names with neither (U) nor (J): %d\n", unmatched);
}

TEST_F(AuditTest, ConfigMatchingEverythingOrNothing) {
  run_.options.auditMode = true;
  std::string path = run_.state.programDir + "VellInfo.cfg";

  writeText(path, "[Qor]\n*:All\n");
  std::string out = captureAudit();
  EXPECT_NE(out.find("Unmatched listings in VellInfo.cfg\n[None found]\n \n"), std::string::npos);

  // A configuration that is already loaded is not read again, so without this reset the audit
  // would go on matching against "*:All".
  run_.config = CategoryConfig{};
  writeText(path, "[Qor]\nno name holds this text:Nowhere\n");
  out = captureAudit();
  std::string names;
  for (int i = 0; i < gCatalogue.entryCount(); ++i) names += std::string(gCatalogue.entryName(i)) + "\n";
  EXPECT_NE(out.find("Unmatched listings in VellInfo.cfg\n" + names + " \n"), std::string::npos);

  // A file whose first slot has an empty pattern counts as no configuration.
  run_.config = CategoryConfig{};
  writeText(path, "[Qor]\n:Empty\nA:B\n");
  // The file does exist this time, so the "Cannot open" line is missing between the heading and
  // "not found".
  out = captureAudit();
  EXPECT_NE(out.find("Unmatched listings in VellInfo.cfg\nVellInfo.cfg not found\n \n"), std::string::npos);
}

TEST_F(AuditTest, ConfigLoadedAtStartIsNotReadAgain) {
  std::string path = run_.state.programDir + "VellInfo.cfg";
  writeText(path, "[Qor]\n*:All\n");
  testing::internal::CaptureStdout();
  loadCategoryConfig(run_.config, run_.state.programDir, run_.console);
  std::fflush(stdout);
  (void)testing::internal::GetCapturedStdout();
  // The file now holds a pattern meant to match nothing. Reading it again would list the names as
  // unmatched, so "[None found]" shows that the rules loaded earlier are still in use.
  writeText(path, "[Qor]\nno name holds this text:Nowhere\n");
  run_.options.auditMode = true;
  EXPECT_NE(captureAudit().find("[None found]\n \n"), std::string::npos);
}

TEST_F(AuditTest, CsvExportOverTheTable) {
  run_.options.auditMode = true;
  run_.options.audit5 = true;
  // A readable configuration is put in place on purpose: configLoaded staying false then shows
  // that the export skipped it, not that there was none.
  writeText(run_.state.programDir + "VellInfo.cfg", "[Qor]\n(U):USA\n");
  std::string out = captureAudit();
  EXPECT_FALSE(run_.config.configLoaded) << "the export does not read the configuration";

  int row = 0;
  int notices = 0;
  for (const std::string& line : splitLines(out)) {
    // Notices share the output with the rows and are set aside here, so that row stays in step
    // with the table index.
    if (line == "Unknown Flag" || line == "Multiple flags of same type") {
      ++notices;
      continue;
    }
    ASSERT_LT(row, gCatalogue.entryCount()) << line;
    std::vector<std::string> fields = splitQuotedFields(line);
    ASSERT_EQ(fields.size(), static_cast<size_t>(kAuditCsvFieldCount)) << line;
    EXPECT_EQ(fields[0], "[Qor]");
    EXPECT_EQ(fields[1], gCatalogue.crcText(row));
    AuditCsvRow expected = buildAuditCsvRow(fields[1].c_str(), gCatalogue.entryName(row));
    EXPECT_EQ(line, expected.line);
    ++row;
  }
  EXPECT_EQ(row, gCatalogue.entryCount());
  EXPECT_EQ(out.back(), '\n');
  std::printf("[ figures  ] export rows: %d, notices: %d\n", row, notices);
}

// The binary writes the export on standard output with only the statistics
// line (and the line break before it) ahead of it; Python's csv module must
// read every row as 60 fields.
TEST_F(AuditTest, BinaryExportIsWellFormedCsv) {
  if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not available";
  ProgramSandbox sandbox;
  ASSERT_TRUE(sandbox.ready());
  const std::string folder = sandbox.root();
  writeText(sandbox.programFolder() + "/VellInfo.cfg", "[Qor]\n(U):USA\n");
  // A collection file with a valid header and no records keeps the have
  // state quiet, and quiet keeps "Found ... Ignoring ..." off the output.
  writeFile(sandbox.programFolder() + "/VellQor.db", Bytes{'V', 'E', 'L', 'L', 0, 0, 0, 4});
  const RunResult export5 = sandbox.run("audit5 quiet");
  ASSERT_EQ(export5.status, 0) << export5.err;
  writeText(folder + "/out.csv", export5.out);

  // The script drops empty lines and the statistics line and parses the rest in strict mode, where
  // csv raises an error on malformed quoting. It prints the number of rows and of rows without 60
  // fields. A stray message on the output would be read as a row with too few fields and so be
  // counted as bad.
  const std::string script =
      "import csv,sys\n"
      "lines=open(sys.argv[1],newline='').read().split('\\n')\n"
      "body=[l for l in lines if l and not l.startswith('Stats: ')]\n"
      "rows=list(csv.reader(body,strict=True))\n"
      "bad=[r for r in rows if len(r)!=60]\n"
      "print(len(rows),len(bad))\n";
  writeText(folder + "/check.py", script);
  // Errors go to result.txt together with the normal output, so a Python traceback shows up in the
  // failure text.
  const std::string run = "cd '" + folder + "' && python3 check.py out.csv >result.txt 2>&1";
  ASSERT_EQ(std::system(run.c_str()), 0) << readText(folder + "/result.txt");
  std::string result = readText(folder + "/result.txt");
  // One row for each table entry and no bad ones. On a mismatch the start of the export is
  // printed, cut to 2000 characters to keep the report readable.
  EXPECT_EQ(result, std::to_string(gCatalogue.entryCount()) + " 0\n")
      << readText(folder + "/out.csv").substr(0, 2000);
}

}  // namespace
