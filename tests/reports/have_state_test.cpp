// The have state: loading from the collection database or the have list,
// and writing both, with the duplicate lists, at the end of a run.
#include "reports/have_state.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "db/rom_database.h"
#include "platform/platform.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "support/platform_fake.h"
#include "support/test_support.h"

namespace {

// Builds a database image: an eight-byte header, then one four-byte record for each CRC, high byte
// first, so 0x12345678 is stored as 12 34 56 78. The header can be replaced to test how the loader
// judges it; the records follow in the order given, duplicates included.
Bytes dbBytes(const std::vector<uint32_t>& crcs,
              const Bytes& header = Bytes{'V', 'E', 'L', 'L', 0, 0, 0, 4}) {
  Bytes out = header;
  for (uint32_t crc : crcs) {
    out.push_back(static_cast<unsigned char>(crc >> 24));
    out.push_back(static_cast<unsigned char>(crc >> 16));
    out.push_back(static_cast<unsigned char>(crc >> 8));
    out.push_back(static_cast<unsigned char>(crc));
  }
  return out;
}

// Walks the table from the start, so the result is in ascending order and an entry with several
// copies appears once. Expected vectors must be given in table order too.
std::vector<int> ownedEntries() {
  std::vector<int> out;
  for (int i = 0; i < gCatalogue.entryCount(); ++i)
    if (gCatalogue.haveCount(i) != 0) out.push_back(i);
  return out;
}

class HaveState : public RunTest {
 protected:
  void SetUp() override {
    RunTest::SetUp();
    // A few entries spread over the table, in table order.
    const int n = gCatalogue.entryCount();
    // The indexes ascend and are distinct as long as the table has at least four entries; with 12
    // entries they are 0, 4, 6 and 11.
    picks_ = {0, n / 3, n / 2, n - 1};
  }

  // Runs a load or write step on the fixture's context and returns what it printed. Stdout is
  // flushed before the capture ends, so buffered text is credited to this call and not to a later
  // one.
  std::string capture(void (*action)(const RunContext&)) {
    testing::internal::CaptureStdout();
    action(run_.context);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  // The count line as printed on the console, with the empty line after it. The have list holds
  // the same text behind one leading blank, which haveListOf adds.
  std::string header(int owned) {
    return "You have " + std::to_string(owned) + " of " + std::to_string(gCatalogue.entryCount()) +
           " known Gameboy-Gameboy Color (1.00) ROMS\n\n";
  }

  // Names appear in the order of the argument. The writer goes in table order, so a list compared
  // with its output must be built from ascending indexes.
  std::string haveListOf(const std::vector<int>& entries) {
    std::string text = " " + header(static_cast<int>(entries.size()));
    for (int i : entries) text += std::string(gCatalogue.entryName(i)) + "\n";
    return text;
  }

  // Marks entries as if they came from an earlier run: they count as one copy held, but not as a
  // copy found in this session. The duplicate tests depend on this difference from find().
  void own(const std::vector<int>& entries) {
    for (int i : entries) gCatalogue.markOwned(i);
  }

  // As the renamer counts a copy found in this run.
  void find(int index, int copies = 1) {
    for (int k = 0; k < copies; ++k) gCatalogue.countCopy(index);
  }

  std::vector<int> picks_;
};

TEST_F(HaveState, WritesBothFilesAndReadsThemBack) {
  own(picks_);
  const std::string out = capture(writeHaveState);
  EXPECT_EQ(out, header(4));
  EXPECT_EQ(readText("QorHave.txt"), haveListOf(picks_));
  Bytes db;
  ASSERT_TRUE(readFile("VellQor.db", db));
  std::vector<uint32_t> crcs;
  for (int i : picks_) crcs.push_back(tableCrc(i));
  // The records are expected in table order, with nothing after the last one.
  EXPECT_EQ(db, dbBytes(crcs));
  EXPECT_EQ(listTree(folder_.path()), (std::vector<std::string>{"QorHave.txt", "VellQor.db"}));

  // Next run: the database is preferred and the list ignored.
  gCatalogue.resetCounters();
  // The list names a different entry from the database. If both were read, entry 1 would turn up
  // among the owned ones (in a table of six or more entries, where picks_ leaves it out).
  writeText("QorHave.txt", haveListOf({1}));
  EXPECT_EQ(capture(loadHaveState), "Found VellQor.db, Ignoring QorHave\n");
  EXPECT_EQ(ownedEntries(), picks_);
}

TEST_F(HaveState, WithoutTheDatabaseTheListIsRead) {
  writeText("QorHave.txt", haveListOf(picks_));
  EXPECT_EQ(capture(loadHaveState), "Unable to open VellQor.db\n");
  EXPECT_EQ(ownedEntries(), picks_);
}

// With neither file in the folder, loading still completes: it reports the database and leaves
// every counter at zero.
TEST_F(HaveState, AFirstRunOwnsNothing) {
  EXPECT_EQ(capture(loadHaveState), "Unable to open VellQor.db\n");
  EXPECT_TRUE(ownedEntries().empty());
}

// Either quiet or the mess export is enough to hide the message about a database that was found,
// and quiet also hides the NODB one. A database that cannot be opened is reported even under
// quiet.
TEST_F(HaveState, MessagesOfLoadingFollowQuietAndMess) {
  writeFile("VellQor.db", dbBytes({tableCrc(0)}));
  static const struct {
    const char* name;
    bool quiet;
    int mess;
    bool noDb;
    const char* expected;
  } cases[] = {
      {"found", false, 0, false, "Found VellQor.db, Ignoring QorHave\n"},
      {"found, quiet", true, 0, false, ""},
      {"found, mess export", false, 1, false, ""},
      {"nodb", false, 0, true, "NODB specified, ignoring VellQor.db\n"},
      {"nodb, quiet", true, 0, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gCatalogue.resetCounters();
    run_.options.quiet = c.quiet;
    run_.options.messMode = c.mess;
    run_.options.noDb = c.noDb;
    EXPECT_EQ(capture(loadHaveState), c.expected);
  }
  // The last case leaves noDb set, which would lead to the NODB branch instead of the attempt to
  // open the removed file.
  run_.options = RunOptions{};
  std::remove("VellQor.db");
  run_.options.quiet = true;
  EXPECT_EQ(capture(loadHaveState), "Unable to open VellQor.db\n");  // quiet does not hide it
}

// A database is used when it starts with the exact magic and its eighth byte is 4; the three bytes
// before that may be 00 or FF. One that is refused prints nothing, unlike one that is absent, and
// the have list is read in its place.
TEST_F(HaveState, TheDatabaseHeaderDecidesWhetherItIsUsed) {
  writeText("QorHave.txt", haveListOf({picks_[1]}));
  const uint32_t crc = tableCrc(picks_[0]);
  static const struct {
    const char* name;
    Bytes bytes;
    bool used;
  } cases[] = {
      {"type 00 00 00 04", dbBytes({crc}), true},
      {"type FF FF FF 04", dbBytes({crc}, {'V', 'E', 'L', 'L', 0xFF, 0xFF, 0xFF, 4}), true},
      {"type 04 00 00 00", dbBytes({crc}, {'V', 'E', 'L', 'L', 4, 0, 0, 0}), false},
      {"wrong magic", dbBytes({crc}, {'V', 'E', 'L', 'l', 0, 0, 0, 4}), false},
      {"shorter than its header", Bytes{'V', 'E', 'L', 'L', 0, 0, 0}, false},
      {"empty", Bytes{}, false},
      {"header only", dbBytes({}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gCatalogue.resetCounters();
    writeFile("VellQor.db", c.bytes);
    const std::string out = capture(loadHaveState);
    EXPECT_EQ(out, c.used ? "Found VellQor.db, Ignoring QorHave\n" : "");
    std::vector<int> expected;
    if (!c.used) expected = {picks_[1]};
    // Eight bytes is the bare header. Such a database is valid but empty: nothing is owned, and
    // the list is still ignored, so picks_[1] must not appear.
    if (c.used && c.bytes.size() > 8) expected = {picks_[0]};
    EXPECT_EQ(ownedEntries(), expected);
  }
}

TEST_F(HaveState, DatabaseRecordsMarkOnceAndSkipTheUnknown) {
  // The second record must be a CRC that the table does not contain. The entry recorded twice must
  // end with a count of 1, otherwise loading alone would make it look like a duplicate.
  Bytes bytes = dbBytes({tableCrc(picks_[2]), 0x0badc0deu, tableCrc(picks_[0]), tableCrc(picks_[2])});
  bytes.push_back(0x12);  // a trailing piece shorter than a record
  bytes.push_back(0x34);
  writeFile("VellQor.db", bytes);
  capture(loadHaveState);
  EXPECT_EQ(ownedEntries(), (std::vector<int>{picks_[0], picks_[2]}));
  EXPECT_EQ(gCatalogue.haveCount(picks_[2]), 1);
}

// A match moves the search forward in the table, so later lines can only name later entries. In
// the reversed list the first line matches picks_[2], and the two names after it lie behind that
// point and are missed. A line that names nothing does not stop later names from being found.
TEST_F(HaveState, TheListIsReadInOnePassInTableOrder) {
  const std::string a = gCatalogue.entryName(picks_[0]);
  const std::string b = gCatalogue.entryName(picks_[1]);
  const std::string c = gCatalogue.entryName(picks_[2]);
  std::string lower = c;
  // Only A to Z are changed. The case needs a name with at least one capital, or the lowered text
  // would still match.
  for (char& ch : lower)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  // Names must match exactly from the first byte of a line, while a carriage return at the end is
  // tolerated. In the long-line case the 199 filler characters use up one piece, so the name
  // starts the next piece and is found there.
  static const struct {
    const char* name;
    std::string text;
    std::vector<int> owned;
  } cases[] = {
      {"as written", haveListOf({picks_[0], picks_[1], picks_[2]}), {picks_[0], picks_[1], picks_[2]}},
      {"reverse order: only the first name", c + "\n" + b + "\n" + a + "\n", {picks_[2]}},
      {"last line without a break", a + "\n" + c, {picks_[0], picks_[2]}},
      {"letter case differs", lower + "\n", {}},
      {"leading blank", " " + a + "\n", {}},
      {"control byte first", "\t" + a + "\n", {}},
      {"byte above 0x7f first", "\x80" + a + "\n", {}},
      {"part of a name", a.substr(0, a.size() - 1) + "\n", {}},
      {"unknown names pass", "No Such Game (U)\n" + c + "\n", {picks_[2]}},
      {"Windows line ends", a + "\r\n" + c + "\r\n", {picks_[0], picks_[2]}},
      {"a long line comes in pieces", std::string(199, 'x') + a + "\n", {picks_[0]}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    gCatalogue.resetCounters();
    writeText("QorHave.txt", k.text);
    readHaveList(run_.context);
    EXPECT_EQ(ownedEntries(), k.owned);
  }
}

TEST_F(HaveState, ShortLinesAreSkipped) {
  // Table names are at least seven characters, so a line of two or fewer
  // (break included) can never name one; the reader must simply not choke.
  writeText("QorHave.txt", std::string("a\n\n\nab") + "\n" + gCatalogue.entryName(picks_[1]) + "\n");
  readHaveList(run_.context);
  EXPECT_EQ(ownedEntries(), std::vector<int>{picks_[1]});
}

// With noDb the have list is both source and target. It supplies picks_[0], the run adds
// picks_[1], and both are written back, while the database keeps its unrelated record of picks_[3]
// byte for byte.
TEST_F(HaveState, NodbRewritesTheListAndLeavesTheDatabase) {
  const Bytes old = dbBytes({tableCrc(picks_[3])});
  writeFile("VellQor.db", old);
  writeText("QorHave.txt", haveListOf({picks_[0]}));
  run_.options.noDb = true;
  EXPECT_EQ(capture(loadHaveState), "NODB specified, ignoring VellQor.db\n");
  find(picks_[1]);
  EXPECT_EQ(capture(writeHaveState), header(2) + "NODB specified, VellQor.db NOT updated\n");
  EXPECT_EQ(readText("QorHave.txt"), haveListOf({picks_[0], picks_[1]}));
  Bytes db;
  ASSERT_TRUE(readFile("VellQor.db", db));
  EXPECT_EQ(db, old);
}

// With no entry owned the writer prints nothing and replaces nothing, so an empty run cannot wipe
// an earlier collection. The three-byte database is not even a valid one, which shows that it is
// left alone whatever it holds.
TEST_F(HaveState, NothingOwnedLeavesEveryFileAsItWas) {
  writeText("QorHave.txt", "old list\n");
  writeText("QorDupesG.txt", "old G\n");
  writeText("QorDupesL.txt", "old L\n");
  writeFile("VellQor.db", Bytes{1, 2, 3});
  EXPECT_EQ(capture(writeHaveState), "");
  EXPECT_EQ(readText("QorHave.txt"), "old list\n");
  EXPECT_EQ(readText("QorDupesG.txt"), "old G\n");
  EXPECT_EQ(readText("QorDupesL.txt"), "old L\n");
  EXPECT_EQ(readText("VellQor.db"), "\x01\x02\x03");
}

// The two lists count differently. QorDupesG takes all copies, so an entry loaded once and found
// once has 2; QorDupesL takes copies found in this session, where that entry has just 1 and is
// left out. QorDupesG is rewritten, while QorDupesL is added to.
TEST_F(HaveState, DuplicatesAreListedByKind) {
  writeText("QorDupesL.txt", textLines("earlier run [2 copies]\n"));  // as a run here writes it
  const int loadedAndFound = picks_[0];
  const int foundTwice = picks_[1];
  const int loadedOnly = picks_[2];
  own({loadedAndFound, loadedOnly});
  find(loadedAndFound);
  find(foundTwice, 2);
  const std::string a = gCatalogue.entryName(loadedAndFound);
  const std::string b = gCatalogue.entryName(foundTwice);
  // Three entries are owned and two have more than one copy. The console names the one duplicated
  // within this session, but the closing total covers both.
  EXPECT_EQ(capture(writeHaveState),
            header(3) + "Multiple copies of the following were found (this session):\n" + b +
                " [2 copies]\n" + "2 duplicates in total were found (previous + this session)\n");
  EXPECT_EQ(readText("QorDupesG.txt"), a + " [2 copies]\n" + b + " [2 copies]\n");
  EXPECT_EQ(readText("QorDupesL.txt"), "earlier run [2 copies]\n" + b + " [2 copies]\n");
}

TEST_F(HaveState, QuietHidesNothingOfTheEnd) {
  run_.options.quiet = true;
  find(picks_[0], 3);
  const std::string a = gCatalogue.entryName(picks_[0]);
  // The closing total counts entries, not surplus copies: one entry with three copies gives 1.
  EXPECT_EQ(capture(writeHaveState),
            header(1) + "Multiple copies of the following were found (this session):\n" + a +
                " [3 copies]\n" + "1 duplicates in total were found (previous + this session)\n");
}

// One entry is loaded and another found, so two are owned but each has a single copy. Without a
// duplicate the old lists are neither emptied nor added to.
TEST_F(HaveState, NoDuplicatesLeavesTheDuplicateListsAlone) {
  writeText("QorDupesG.txt", "old G\n");
  writeText("QorDupesL.txt", "old L\n");
  own({picks_[0]});
  find(picks_[1]);
  EXPECT_EQ(capture(writeHaveState), header(2));
  EXPECT_EQ(readText("QorDupesG.txt"), "old G\n");
  EXPECT_EQ(readText("QorDupesL.txt"), "old L\n");
}

// A write that fails half-way keeps the previous version whole: the new
// one is written beside it and only renamed into place when complete.
TEST_F(HaveState, AFailedWriteKeepsThePreviousVersion) {
  const std::string oldList = haveListOf({picks_[3]});
  const Bytes oldDb = dbBytes({tableCrc(picks_[3])});
  // The two files fail independently. When the list fails, the database is still replaced; when
  // the database fails, the list has already been renewed.
  static const struct {
    const char* name;
    FaultOp op;
    const char* suffix;
    bool listKept;
    bool dbKept;
  } cases[] = {
      {"the list's disk fills", FaultOp::kSyncAndClose, "", true, false},
      {"the list cannot be put in place", FaultOp::kReplaceFile, "QorHave.txt", true, false},
      {"the database cannot be put in place", FaultOp::kReplaceFile, "VellQor.db", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    gCatalogue.resetCounters();
    resetPlatformFaults();
    writeText("QorHave.txt", oldList);
    writeFile("VellQor.db", oldDb);
    own(picks_);
    // Armed after the old files are in place, so the fault strikes the writer and not the
    // preparation of the case.
    armPlatformFault(c.op, c.suffix, kErrNoSpace);
    testing::internal::CaptureStderr();
    capture(writeHaveState);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error writing "), std::string::npos);
    EXPECT_EQ(readText("QorHave.txt") == oldList, c.listKept);
    // Together with the check above, this requires the list to be either the old text or the
    // complete new one, with no partial state.
    EXPECT_EQ(readText("QorHave.txt") == haveListOf(picks_), !c.listKept);
    Bytes db;
    readFile("VellQor.db", db);
    EXPECT_EQ(db == oldDb, c.dbKept);
    // The unfinished file written beside the target must be gone after a failure.
    EXPECT_EQ(listTree(folder_.path()), (std::vector<std::string>{"QorHave.txt", "VellQor.db"}));
  }
}

// Differs from a list that fails while being written: if it cannot even be created, the writer
// stops before the count line and before the database.
TEST_F(HaveState, AListThatCannotBeCreatedLeavesTheDatabaseUntouched) {
  const Bytes oldDb = dbBytes({tableCrc(picks_[3])});
  writeFile("VellQor.db", oldDb);
  own(picks_);
  run_.state.startDir.clear();  // nowhere for text reports
  EXPECT_EQ(capture(writeHaveState), "");
  Bytes db;
  readFile("VellQor.db", db);
  EXPECT_EQ(db, oldDb);
}

}  // namespace
