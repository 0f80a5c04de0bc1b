/*
 * Checks how command-line words become a RunOptions record, and what the clash check and mode
 * count then make of that record. Word lists pass through readWords, which builds an argv and
 * calls readArguments on default options. One table compares the whole record and the console text
 * for each row. A second table runs applyClashChecks on the record and then countModes, in that
 * order, because the check changes what is counted.
 */
#include "front/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording_console.h"
#include "support/test_support.h"

namespace {

// Every field, so that a rule that sets something it should not is caught as
// surely as one that misses its own field.
void expectSameOptions(const RunOptions& got, const RunOptions& want) {
// EXPECT rather than ASSERT, so one failing case reports every listed field that differs, and
// #field puts its name in the message. A field added to RunOptions goes unchecked until it gets a
// line here.
#define VQ_SAME(field) EXPECT_EQ(got.field, want.field) << #field
  VQ_SAME(bannerToStdout);
  VQ_SAME(renameMode);
  VQ_SAME(moveMode);
  VQ_SAME(inplaceMode);
  VQ_SAME(fixedFolderMove);
  VQ_SAME(scanMode);
  VQ_SAME(scanNewOnly);
  VQ_SAME(scanRecursive);
  VQ_SAME(listMode);
  VQ_SAME(listRecursive);
  VQ_SAME(auditMode);
  VQ_SAME(audit2);
  VQ_SAME(audit3);
  VQ_SAME(audit4);
  VQ_SAME(audit5);
  VQ_SAME(dirsMode);
  VQ_SAME(deepMode);
  VQ_SAME(quiet);
  VQ_SAME(noDb);
  VQ_SAME(force63);
  VQ_SAME(separatorGiven);
  VQ_SAME(noSeparator);
  VQ_SAME(separatorChar);
  VQ_SAME(logChanges);
  VQ_SAME(logAllChanges);
  VQ_SAME(logReversed);
  VQ_SAME(messMode);
  VQ_SAME(messVariant);
#undef VQ_SAME
}

// Reads the words as a command line would give them, program name first;
// what reading them said goes to `console`.
RunOptions readWords(const std::vector<std::string>& words, Console& console) {
  // The list must be complete before any pointer into it is taken: growing the vector later could
  // move the strings and leave argv dangling.
  std::vector<std::string> storage = {"VellQor"};
  storage.insert(storage.end(), words.begin(), words.end());
  std::vector<char*> argv;
  // Taken by reference, so data() points into storage and not into a copy that dies with each
  // pass.
  for (std::string& s : storage) argv.push_back(s.data());
  // Ends the array with a null pointer, as main's argv does. It is not counted: for "rename quiet"
  // the count passed is 3 while argv holds 4 pointers.
  argv.push_back(nullptr);
  RunOptions options;
  readArguments(static_cast<int>(storage.size()), argv.data(), options, console);
  return options;
}

// For callers that look only at the options: the recording console is local, so what was said is
// dropped on return.
RunOptions readWords(const std::vector<std::string>& words) {
  RecordingConsole console;
  return readWords(words, console);
}

using Expect = void (*)(RunOptions&);

struct ArgumentCase {
  const char* name;
  std::vector<std::string> words;
  // A plain function pointer, so the lambdas in the table can capture nothing.
  Expect expect;  // applied to default options to give the expected record
};

// Reading the words touches nothing but the options record it returns.
class Arguments : public ::testing::Test {};

TEST_F(Arguments, EachWordSetsExactlyItsFields) {
  static const ArgumentCase cases[] = {
      {"nothing", {}, [](RunOptions&) {}},
      {"unknown words are ignored", {"hello", "x", "-v", "", "123"}, [](RunOptions&) {}},
      {"r", {"r"}, [](RunOptions& o) { o.renameMode = true; }},
      {"R", {"R"}, [](RunOptions& o) { o.renameMode = true; }},
      {"rescan is rename", {"rescan"}, [](RunOptions& o) { o.renameMode = true; }},
      {"rename", {"rename"}, [](RunOptions& o) { o.renameMode = true; }},
      {"move", {"move"}, [](RunOptions& o) { o.moveMode = o.renameMode = true; }},
      {"mov moves without the fixed folder",
       {"mov"},
       [](RunOptions& o) { o.moveMode = o.renameMode = true; }},
      {"moveit", {"moveit"}, [](RunOptions& o) { o.moveMode = o.renameMode = o.fixedFolderMove = true; }},
      {"MOVEIT", {"MOVEIT"}, [](RunOptions& o) { o.moveMode = o.renameMode = o.fixedFolderMove = true; }},
      {"inplace", {"inplace"}, [](RunOptions& o) { o.renameMode = o.inplaceMode = true; }},
      {"list", {"list"}, [](RunOptions& o) { o.listMode = true; }},
      {"listd", {"listd"}, [](RunOptions& o) { o.listMode = o.listRecursive = true; }},
      {"LISTD", {"LISTD"}, [](RunOptions& o) { o.listMode = o.listRecursive = true; }},
      {"lis still lists", {"lis"}, [](RunOptions& o) { o.listMode = true; }},
      {"scan", {"scan"}, [](RunOptions& o) { o.scanMode = true; }},
      {"scand", {"scand"}, [](RunOptions& o) { o.scanMode = o.scanRecursive = true; }},
      {"scannew", {"scannew"}, [](RunOptions& o) { o.scanMode = o.scanNewOnly = true; }},
      {"scannewd", {"scannewd"}, [](RunOptions& o) { o.scanMode = o.scanNewOnly = o.scanRecursive = true; }},
      {"ScanNewD", {"ScanNewD"}, [](RunOptions& o) { o.scanMode = o.scanNewOnly = o.scanRecursive = true; }},
      {"audit", {"audit"}, [](RunOptions& o) { o.auditMode = true; }},
      {"audit7 sets no digit flag", {"audit7"}, [](RunOptions& o) { o.auditMode = true; }},
      {"audit2", {"audit2"}, [](RunOptions& o) { o.auditMode = o.audit2 = true; }},
      {"audit3", {"audit3"}, [](RunOptions& o) { o.auditMode = o.audit3 = true; }},
      {"audit4", {"AUDIT4"}, [](RunOptions& o) { o.auditMode = o.audit4 = true; }},
      {"audit5", {"audit5"}, [](RunOptions& o) { o.auditMode = o.audit5 = true; }},
      {"changes", {"changes"}, [](RunOptions& o) { o.logChanges = true; }},
      {"changes-", {"changes-"}, [](RunOptions& o) { o.logChanges = o.logReversed = true; }},
      {"changesnew",
       {"changesnew"},
       [](RunOptions& o) {
         // Spelled out so that the row holds whatever the field's default is; the plain "changes"
         // rows leave it at that default.
         o.logChanges = true;
         o.logAllChanges = false;
       }},
      {"changesnew-",
       {"changesnew-"},
       [](RunOptions& o) {
         o.logChanges = o.logReversed = true;
         o.logAllChanges = false;
       }},
      {"ch is enough for changes", {"ch"}, [](RunOptions& o) { o.logChanges = true; }},
      {"sepn is scan with separator n",
       {"sepn"},
       [](RunOptions& o) {
         // One word has two effects here: it selects scan, as "scan" itself does with its s first
         // and n fourth, and its fourth letter is also the separator.
         o.scanMode = o.separatorGiven = true;
         o.separatorChar = 'n';
       }},
      {"SEPN keeps its case",
       {"SEPN"},
       [](RunOptions& o) {
         // Words match in either case, but the separator must be taken from the word as typed, so
         // N is not folded to n.
         o.scanMode = o.separatorGiven = true;
         o.separatorChar = 'N';
       }},
      {"sep_",
       {"sep_"},
       [](RunOptions& o) {
         o.separatorGiven = true;
         o.separatorChar = '_';
       }},
      {"sep with a blank", {"sep "}, [](RunOptions& o) { o.separatorGiven = true; }},
      {"sep is too short", {"sep"}, [](RunOptions&) {}},
      {"sep__ is too long", {"sep__"}, [](RunOptions&) {}},
      {"nosep", {"nosep"}, [](RunOptions& o) { o.separatorGiven = o.noSeparator = true; }},
      {"nodb", {"nodb"}, [](RunOptions& o) { o.noDb = true; }},
      {"quiet", {"quiet"}, [](RunOptions& o) { o.quiet = true; }},
      {"q", {"q"}, [](RunOptions& o) { o.quiet = true; }},
      {"dirs", {"dirs"}, [](RunOptions& o) { o.dirsMode = true; }},
      {"deep", {"deep"}, [](RunOptions& o) { o.deepMode = true; }},
      {"force63", {"force63"}, [](RunOptions& o) { o.force63 = true; }},
      {"version", {"version"}, [](RunOptions& o) { o.bannerToStdout = true; }},
      {"any V word with N at 6", {"VxxxxxN"}, [](RunOptions& o) { o.bannerToStdout = true; }},
      {"convert sets nothing", {"convert"}, [](RunOptions&) {}},
      {"M with S at 8", {"mame_crcs"}, [](RunOptions& o) { o.messMode = 1; }},
      {"M with C at 4",
       {"messcrc"},
       [](RunOptions& o) {
         // Positions in these row names count from zero: the c of "messcrc" is at 4, and the last
         // s of "mame_crcs" is at 8.
         o.messMode = 1;
         o.messVariant = true;
       }},
      {"M with C at 4 and S at 8",
       {"MESSCRCES"},
       [](RunOptions& o) {
         // Both positions match in this word, yet messMode must stay 1 and not add up to 2, the
         // value that marks a clash in the second table.
         o.messMode = 1;
         o.messVariant = true;
       }},
      {"positions beyond the end never match",
       {"versio", "aud", "sca", "inplac", "force6", "di", "no", "c", "mess", "mo"},
       [](RunOptions&) {}},
      {"several words add up",
       {"rename", "quiet", "sep-", "changesnew", "dirs", "nodb", "deep", "force63"},
       [](RunOptions& o) {
         o.renameMode = o.quiet = o.separatorGiven = o.logChanges = o.dirsMode = o.noDb = o.deepMode =
             o.force63 = true;
         o.separatorChar = '-';
         o.logAllChanges = false;
       }},
  };
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from the defaults, so a field the row's lambda leaves alone is expected to keep its
    // default.
    RunOptions want;
    c.expect(want);
    // A new console for each row, so that text from one row cannot satisfy or spoil the next.
    RecordingConsole console;
    RunOptions got = readWords(c.words, console);
    expectSameOptions(got, want);
    // The std::string makes this a comparison of text, not of pointers. The row's name is the key
    // here, so renaming that row makes its expected output empty and the test fail.
    EXPECT_EQ(console.said(), c.name == std::string("convert sets nothing")
                                  ? "Cannot convert this system to other formats\n"
                                  : "");
    EXPECT_EQ(console.trouble(), "");
  }
}

// Two spellings of the word must give two lines, and neither may stop the reading: the "rename"
// after them still takes effect and is the one mode counted.
TEST_F(Arguments, ConvertAnswersEachTimeItIsRead) {
  RecordingConsole console;
  RunOptions got = readWords({"convert", "CONVERT", "rename"}, console);
  EXPECT_EQ(console.said(),
            "Cannot convert this system to other formats\nCannot convert this system to other formats\n");
  EXPECT_TRUE(got.renameMode);
  EXPECT_EQ(countModes(got), 1);
}

struct ModeCase {
  const char* name;
  std::vector<std::string> words;
  bool clash;
  // Counted after the clash check, and a clash adds two. "inplace" alone gives 1 and with "dirs"
  // gives 3; "sep_" with "nosep" selects no mode and still gives 2.
  int modes;
};

// Pairs that clash do so in either order, as the two rows with "sep_" and "nosep" swapped show. A
// blank separator beside "nosep" is no clash.
TEST_F(Arguments, ClashChecksAndModeCount) {
  static const ModeCase cases[] = {
      {"no words", {}, false, 0},
      {"modifiers only", {"quiet", "deep", "dirs", "nodb", "sep_", "changes"}, false, 0},
      {"convert alone is no mode", {"convert"}, false, 0},
      {"rename", {"rename"}, false, 1},
      {"rename and move share one mode", {"rename", "move"}, false, 1},
      {"list and rename are two modes", {"list", "rename"}, false, 2},
      {"scan and scannew are one mode", {"scan", "scannew"}, false, 1},
      {"audit and audit2 are one mode", {"audit", "audit2"}, false, 1},
      {"a mode and the banner rule are two", {"scan", "version"}, false, 2},
      {"the banner rule alone is a mode", {"version"}, false, 1},
      {"mess export", {"messcrc"}, false, 1},
      {"inplace alone", {"inplace"}, false, 1},
      {"dirs and move", {"dirs", "move"}, false, 1},
      {"dirs and inplace clash", {"dirs", "inplace"}, true, 3},
      {"move and inplace clash", {"move", "inplace"}, true, 3},
      {"a clash with quiet words around it", {"quiet", "inplace", "deep", "dirs"}, true, 3},
      {"sepX and nosep clash", {"sep_", "nosep"}, true, 2},
      {"nosep then sepX clash", {"nosep", "sepx"}, true, 2},
      {"a blank separator and nosep do not clash", {"sep ", "nosep"}, false, 0},
      {"nosep alone", {"nosep"}, false, 0},
      {"sepn and nosep clash on top of scan", {"sepn", "nosep"}, true, 3},
      {"a separator that would make folders clashes", {"sep/"}, true, 2},
      {"a line end as separator clashes", {"sep\n"}, true, 2},
      {"a tab as separator clashes", {"rename", "sep\t"}, true, 3},
      {"a dot or a byte above ASCII is a name character", {"sep.", "sep\xE9"}, false, 0},
  };
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Keeps anything printed straight to standard output during the reading out of the test log.
    testing::internal::CaptureStdout();
    RunOptions options = readWords(c.words);
    fflush(stdout);
    // Called to end the capture, its text being unused; GoogleTest allows one capture of a stream
    // at a time, so the next row's would fail otherwise.
    testing::internal::GetCapturedStdout();
    // Must come before the two checks below, since it is this call that sets messMode to 2 on a
    // clash.
    EXPECT_EQ(applyClashChecks(options), c.clash);
    // Checked both ways: a clash must leave 2, and a row without one must not, so "messcrc" alone
    // keeps its 1.
    EXPECT_EQ(options.messMode == 2, c.clash);
    EXPECT_EQ(countModes(options), c.modes);
  }
}

}  // namespace
