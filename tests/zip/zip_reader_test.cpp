/*
 * Opens good and damaged archives from files, memory and a source that can be made to fail, and
 * checks the entries, the reads made, the console text and the ZIP error log. Opening comes in
 * steps: find the length, search backwards for the end record, check its fields, then load the
 * directory. The walk over the entries follows and does its own checks, so some damage shows only
 * there. openFile and openSource return what opening printed and leave the archive in a handle,
 * which is empty after a failure. The log belongs to the whole test, so its lines add up over the
 * cases.
 */
#include "zip/zip_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "run/run_options.h"
#include "run/run_state.h"
#include "support/test_support.h"
#include "zip/fault_source.h"
#include "zip/zip_builder.h"
#include "zip/zip_folder_test.h"

using namespace zipbuild;

namespace {

// The default byte cannot form part of the "PK" signature, so a file made of it has no end record
// anywhere.
Bytes filler(size_t size, unsigned char value = 'x') { return Bytes(size, value); }

// The directory takes 46 + 4 + 46 + 9 = 105 bytes, so together with the 22-byte end record it fits
// into the first tail of 1024 bytes, while the whole file is longer than that.
Layout twoMembers() {
  Layout layout;
  layout.members.push_back(stored("a.gb", filler(3000, 'a')));
  layout.members.push_back(deflated("dir/b.gbc", filler(3000, 'b')));
  return layout;
}

// A directory longer than the first tail read, so it has a read of its own.
Layout manyMembers() {
  // Each name has 37 or 38 characters, so the 30 headers of 46 bytes plus name come to 2510 bytes,
  // well over the 1024 of the first tail.
  Layout layout;
  for (int i = 0; i < 30; ++i)
    layout.members.push_back(
        stored("folder/a-rather-long-member-name-" + std::to_string(i) + ".gb", filler(40)));
  return layout;
}

// Holds copies, so the list stays valid after the archive it came from has been closed or
// replaced.
struct WalkedEntry {
  std::string name;
  uint32_t crc;
  uint32_t size;
};

class ZipReaderTest : public ZipFolderTest {
 protected:
  // Stops at the first null, which stands both for the regular end and for a damaged header. Only
  // the console and the log tell the two apart, so tests of damage check those as well as the
  // count.
  std::vector<WalkedEntry> walk(ZipArchive* archive) {
    std::vector<WalkedEntry> out;
    while (const ZipEntry* e = reportedNext(archive)) {
      // The name is built from its stated length, so an empty name comes out as an empty string
      // and is kept as an entry.
      out.push_back({std::string(e->name.get(), e->nameLength), e->crc, e->uncompressedSize});
    }
    return out;
  }

  // Opens bytes written to name; returns the console output.
  std::string openFile(const std::string& name, const Bytes& bytes, ZipArchiveHandle& out) {
    writeFile(name, bytes);
    testing::internal::CaptureStdout();
    // The argument is evaluated first, so an archive the handle already holds is closed only after
    // the new one has been opened.
    out.reset(reportedOpen(name.c_str()));
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  // The source has to outlive the handle, because the archive goes on using it until it is closed.
  // The tests declare the source first, so that it is destroyed last.
  std::string openSource(FaultSource& source, ZipArchiveHandle& out) {
    testing::internal::CaptureStdout();
    out.reset(reportedOpenFromSource(source.source(), "src.zip"));
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(ZipReaderTest, WalksEntriesInDirectoryOrderAndEndsSilently) {
  Layout layout = twoMembers();
  layout.members.push_back(stored("", filler(5)));  // returned like any other
  ZipArchiveHandle archive;
  EXPECT_EQ(openFile("two.zip", build(layout), archive), "");
  ASSERT_TRUE(archive);
  testing::internal::CaptureStdout();
  std::vector<WalkedEntry> entries = walk(archive.get());
  // A further call after the end must give null again without printing anything, so callers need
  // not remember that they have finished.
  EXPECT_EQ(reportedNext(archive.get()), nullptr);  // stays at the end
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "a.gb");
  EXPECT_EQ(entries[0].crc, crcOf(filler(3000, 'a')));
  EXPECT_EQ(entries[0].size, 3000u);
  EXPECT_EQ(entries[1].name, "dir/b.gbc");
  EXPECT_EQ(entries[1].size, 3000u);
  EXPECT_EQ(entries[2].name, "");
  EXPECT_EQ(archive->totalEntries, 3);
  // A clean open and walk must not even create the log file.
  EXPECT_FALSE(fileExists("Vell_ZIP.txt"));
}

TEST_F(ZipReaderTest, MemoryAndFileSourcesAgreeAndEveryOpenStartsAgain) {
  Bytes bytes = build(twoMembers());
  ZipArchiveHandle fromFile;
  openFile("two.zip", bytes, fromFile);
  ASSERT_TRUE(fromFile);
  std::vector<WalkedEntry> first = walk(fromFile.get());
  // Opening the same file anew must start at its first entry, whatever position the earlier walk
  // had reached.
  fromFile.reset(reportedOpen("two.zip"));
  ASSERT_TRUE(fromFile);
  std::vector<WalkedEntry> again = walk(fromFile.get());
  // The memory source gets a pointer to these bytes, so the vector is left unchanged while the
  // archive is in use.
  ZipArchiveHandle fromMemory(reportedOpenFromMemory(bytes.data(), bytes.size(), "mem.zip"));
  ASSERT_TRUE(fromMemory);
  std::vector<WalkedEntry> inMemory = walk(fromMemory.get());
  ASSERT_EQ(first.size(), 2u);
  // Both later walks are held against the first one, entry by entry, after the sizes have been
  // found equal.
  for (const auto* other : {&again, &inMemory}) {
    ASSERT_EQ(other->size(), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
      EXPECT_EQ((*other)[i].name, first[i].name);
      EXPECT_EQ((*other)[i].crc, first[i].crc);
    }
  }
}

// Archives that fail to open, each with its console and log text.
struct OpenCase {
  const char* name;
  Bytes bytes;
  const char* logText;
  const char* consoleText;
};

std::vector<OpenCase> openCases() {
  std::vector<OpenCase> cases;
  const Bytes good = build(twoMembers());
  // Without a comment the end record is the last 22 bytes, and its bytes 16 to 19 hold the
  // directory's offset with the lowest byte first.
  const uint32_t goodDirectoryOffset = [&] {
    Bytes b = good;
    size_t end = b.size() - 22;
    return static_cast<uint32_t>(b[end + 16] | (b[end + 17] << 8) | (b[end + 18] << 16) |
                                 (b[end + 19] << 24));
  }();
  // Each case starts from a fresh valid layout and changes one part of it, so the error reported
  // is due to that change.
  auto with = [](auto change) {
    Layout l = twoMembers();
    change(l);
    return build(l);
  };
  cases.push_back({"empty file", Bytes{}, "Empty file", kZipCorruptText});
  cases.push_back({"shorter than an end record", Bytes{'P', 'K', 5, 6, 0, 0, 0},
                   "Reading ECD (end of central directory)", kZipCorruptText});
  cases.push_back({"no end record", filler(5000), "Reading ECD (end of central directory)", kZipCorruptText});
  // One byte short of a full record. The signature is still found, so this covers the check that
  // all 22 bytes are there.
  Bytes cut = good;
  cut.resize(cut.size() - 1);  // the signature is there, but not 22 bytes of record
  cases.push_back({"end record cut short", cut, "Reading ECD (end of central directory)", kZipCorruptText});
  cases.push_back(
      {"second disk", with([](Layout& l) { l.diskNumber = 1; }), "Cannot span disks", kZipUnsupportedText});
  cases.push_back({"directory on another disk", with([](Layout& l) { l.centralDirectoryDisk = 2; }),
                   "Cannot span disks", kZipUnsupportedText});
  cases.push_back({"entry counts differ", with([](Layout& l) { l.entriesOnDisk = 1; }), "Cannot span disks",
                   kZipUnsupportedText});
  // Zero entries agree with each other, yet the archive is refused, with the same text as one
  // spread over several disks.
  Layout none;
  cases.push_back({"no entries", build(none), "Cannot span disks", kZipUnsupportedText});
  cases.push_back({"directory offset past the end",
                   with([](Layout& l) { l.centralDirectoryOffset = 1000000; }), "Reading central directory",
                   kZipCorruptText});
  cases.push_back({"directory size past the end",
                   with([](Layout& l) { l.centralDirectorySize = 0x7FFFFFF0; }), "Reading central directory",
                   kZipCorruptText});
  // Added in 32 bits, the offset and 0xFFFFFFF0 wrap round to 16 less than the offset, which lies
  // inside the file. The sum has to be taken in a wider type for this case to be refused.
  cases.push_back({"offset plus size wraps 32 bits", with([&](Layout& l) {
                     l.centralDirectoryOffset = goodDirectoryOffset;
                     l.centralDirectorySize = 0xFFFFFFF0;
                   }),
                   "Reading central directory", kZipCorruptText});
  // Every byte of it inside the file, but longer than any archive of images
  // has: refused before a byte of memory is taken for it.
  Bytes huge(kMaxCentralDirectorySize + 1, 0);
  // The stated size is one byte above the limit and equals the length of the zeros, so the
  // directory runs from offset 0 right up to the end record and only the limit can refuse it.
  const uint32_t hugeSize = static_cast<uint32_t>(huge.size());
  // A hand-made end record: 12 bytes here, 4 for the size and 6 for the offset and comment length,
  // 22 in all. Both entry counts are 1, so the checks for disks and for an empty archive pass.
  for (unsigned char b : {0x50, 0x4B, 5, 6, 0, 0, 0, 0, 1, 0, 1, 0}) huge.push_back(b);
  for (int shift = 0; shift < 32; shift += 8) huge.push_back(static_cast<unsigned char>(hugeSize >> shift));
  for (int i = 0; i < 6; ++i) huge.push_back(0);  // offset 0, no comment
  cases.push_back(
      {"directory longer than any archive of images", huge, "Reading central directory", kZipCorruptText});
  cases.push_back({"directory of no bytes", with([](Layout& l) { l.centralDirectorySize = 0; }),
                   "Reading central directory", kZipCorruptText});
  // A value of 0xFFFFFFFF marks a field kept in the 64-bit records, so it is refused as
  // unsupported and not as an offset past the end.
  cases.push_back({"64-bit directory offset", with([](Layout& l) { l.centralDirectoryOffset = 0xFFFFFFFF; }),
                   kZip64LogText, kZipUnsupportedText});
  cases.push_back({"64-bit directory size", with([](Layout& l) { l.centralDirectorySize = 0xFFFFFFFF; }),
                   kZip64LogText, kZipUnsupportedText});
  return cases;
}

TEST_F(ZipReaderTest, RefusesBrokenArchivesWithTheirReport) {
  std::string expectedLog;
  int n = 0;
  for (const OpenCase& c : openCases()) {
    SCOPED_TRACE(c.name);
    // A file name of its own for each case ties every console text and log line to the archive
    // that caused it.
    std::string name = "case" + std::to_string(n++) + ".zip";
    ZipArchiveHandle archive;
    EXPECT_EQ(openFile(name, c.bytes, archive), consoleFor(name, c.consoleText));
    EXPECT_FALSE(archive);
    expectedLog += logFor(name, c.logText);
  }
  // Compares the entire log, so each refusal must have added exactly one line, in the order of the
  // cases.
  EXPECT_EQ(logText(), expectedLog);
}

TEST_F(ZipReaderTest, MissingFileIsAFilesystemError) {
  testing::internal::CaptureStdout();
  ZipArchiveHandle archive(reportedOpen("absent.zip"));
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), consoleFor("absent.zip", kZipFilesystemText));
  EXPECT_FALSE(archive);
  EXPECT_EQ(logText(), logFor("absent.zip", "Opening for reading"));
}

TEST_F(ZipReaderTest, SourceFailuresAreReportedAndTheSourceIsClosed) {
  struct Case {
    const char* name;
    // The archive's bytes are passed in as well, because several faults sit at offsets that depend
    // on its length or on its end record.
    void (*arm)(FaultSource&, const Bytes&);
    const char* logText;
    const char* consoleText;
  };
  // The tail faults are set at the length less 1024, where the first tail begins, or at 0 for a
  // file shorter than that. The directory faults take their offset from the end record.
  static const Case cases[] = {
      {"end seek fails", [](FaultSource& s, const Bytes&) { s.failSeekEnd = true; }, "Seeking to end",
       kZipFilesystemText},
      {"length unknown", [](FaultSource& s, const Bytes&) { s.tellResult = -1; }, "Get file size",
       kZipFilesystemText},
      {"tail seek fails",
       [](FaultSource& s, const Bytes& b) { s.failSeekTo = b.size() < 1024 ? 0 : b.size() - 1024; },
       "Reading ECD (end of central directory)", kZipCorruptText},
      {"tail read fails",
       [](FaultSource& s, const Bytes& b) { s.failReadAt = b.size() < 1024 ? 0 : b.size() - 1024; },
       "Reading ECD (end of central directory)", kZipCorruptText},
      {"directory seek fails",
       [](FaultSource& s, const Bytes& b) {
         // Two of the four offset bytes are enough, since this archive is only a few thousand
         // bytes long and its directory offset stays below 65536.
         size_t end = b.size() - 22;
         s.failSeekTo = b[end + 16] | (b[end + 17] << 8);
       },
       "Seeking to central directory", kZipCorruptText},
      {"directory read fails",
       [](FaultSource& s, const Bytes& b) {
         size_t end = b.size() - 22;
         s.failReadAt = b[end + 16] | (b[end + 17] << 8);
       },
       "Reading central directory", kZipCorruptText},
  };
  // Needs the long directory: one that lies in the tail is not read on its own, and the last two
  // faults would never be met.
  const Bytes bytes = build(manyMembers());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultSource source;
    source.data = bytes;
    c.arm(source, bytes);
    ZipArchiveHandle archive;
    EXPECT_EQ(openSource(source, archive), consoleFor("src.zip", c.consoleText));
    EXPECT_FALSE(archive);
    // A failed open returns no archive that could close the source later, so the open itself has
    // to close it.
    EXPECT_TRUE(source.closed);
    EXPECT_NE(logText().find(logFor("src.zip", c.logText)), std::string::npos);
  }
}

// A directory that lies within the tail read for the end record is taken
// from it; a longer one is read on its own, once.
TEST_F(ZipReaderTest, DirectoryInTheTailIsNotReadAgain) {
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large ? "directory beyond the tail" : "directory in the tail");
    FaultSource source;
    source.data = build(large ? manyMembers() : twoMembers());
    ZipArchiveHandle archive;
    EXPECT_EQ(openSource(source, archive), "");
    ASSERT_TRUE(archive);
    // One read for the tail alone, or one for the tail and one for the directory. It is checked
    // before the walk, so it counts only what opening needed.
    EXPECT_EQ(source.reads.size(), large ? 2u : 1u);
    size_t members = 0;
    while (reportedNext(archive.get())) ++members;
    EXPECT_EQ(members, large ? 30u : 2u);
  }
}

// The tails read while looking for the end record.
std::vector<size_t> tailReads(const FaultSource& source) {
  // A tail is told by its end: a read that reaches exactly the end of the file. Reads of the
  // directory or of the search steps further back stop earlier and are not counted.
  std::vector<size_t> out;
  for (const auto& [offset, length] : source.reads) {
    if (offset + length == source.data.size()) out.push_back(length);
  }
  return out;
}

TEST_F(ZipReaderTest, EndRecordIsSoughtInDoublingTails) {
  struct Case {
    const char* name;
    size_t commentLength;
    size_t trailerLength;  // junk after the comment, not counted in it
    std::vector<size_t> expectedTails;
    bool opens;
  };
  // A 1500-byte comment puts the signature 1522 bytes from the end, past the first tail and inside
  // the second. The longest comment needs 22 + 65535 = 65557 bytes, so 65536 just misses it. One
  // more byte of junk makes it 65558, and the steps behind the tails have to find it.
  static const std::vector<Case> cases = {
      {"short comment: one read", 10, 0, {1024}, true},
      {"1500-byte comment: second window", 1500, 0, {1024, 2048}, true},
      {"longest comment: the last tail covers it exactly",
       65535,
       0,
       {1024, 2048, 4096, 8192, 16384, 32768, 65536, kLongestTail},
       true},
      // Further back than any comment allows: the tails end there, the steps
      // behind them find it.
      {"record beyond the longest comment",
       65535,
       1,
       {1024, 2048, 4096, 8192, 16384, 32768, 65536, kLongestTail},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layout layout = twoMembers();
    layout.comment = std::string(c.commentLength, 'c');
    layout.trailer = Bytes(c.trailerLength, 't');
    FaultSource source;
    source.data = build(layout);
    ZipArchiveHandle archive;
    std::string console = openSource(source, archive);
    EXPECT_EQ(tailReads(source), c.expectedTails);
    EXPECT_EQ(static_cast<bool>(archive), c.opens) << console;
    if (archive) {
      // This holds for the case with one byte of junk too, because the length is capped at the
      // longest tail and so leaves that byte out.
      EXPECT_EQ(archive->endRecordLength, 22 + c.commentLength);
      EXPECT_EQ(archive->commentLength, c.commentLength);
      EXPECT_EQ(walk(archive.get()).size(), 2u);
    }
  }
}

TEST_F(ZipReaderTest, EndRecordNearestTheEndIsFoundAnywhereInFlatMemory) {
  // Where a boundary of the search lies, counted back from the end of the
  // file: the tails stop at kLongestTail, each step ends 3 bytes into the
  // stretch already searched.
  constexpr size_t kTailsEnd = kLongestTail;
  // How far back from the end the first step reaches. A signature has 4 bytes, so an overlap of 3
  // is enough for one that is split at a boundary to lie whole in the next stretch.
  constexpr size_t kFirstStepEnd = kLongestTail - 3 + kEndRecordSearchStep;
  struct Case {
    const char* name;
    size_t commentLength;
    size_t appended;  // junk after the comment
    bool opens;
  };
  // The signature starts 22 bytes plus the junk from the end of the file. Junk of the boundary + 2
  // - 22 therefore places it 2 bytes beyond the boundary, with its other two bytes on the near
  // side.
  static const Case cases[] = {
      {"record at the end", 0, 0, true},
      {"behind a 1,500-byte comment", 1500, 0, true},
      {"behind 100 KiB of appended junk", 0, 100 * 1024, true},
      {"behind 1 MiB of appended junk", 0, 1024 * 1024, true},
      // Two bytes of the signature on each side of the boundary.
      {"signature split where the tails end", 0, kTailsEnd + 2 - 22, true},
      {"signature split between two steps", 0, kFirstStepEnd + 2 - 22, true},
      {"none at all", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultSource source;
    if (c.opens) {
      Layout layout = twoMembers();
      layout.comment = std::string(c.commentLength, 'c');
      layout.trailer = Bytes(c.appended, 't');
      source.data = build(layout);
    } else {
      // With no signature in 300 KiB, the search has to go through the tails and then step back
      // through the rest of the file.
      source.data = filler(300 * 1024);
    }
    ZipArchiveHandle archive;
    std::string console = openSource(source, archive);
    ASSERT_EQ(static_cast<bool>(archive), c.opens) << console;
    size_t largestRead = 0;
    for (const auto& read : source.reads) largestRead = std::max(largestRead, read.second);
    // However far back the record lies, no single read may exceed the longest tail, so the memory
    // needed does not grow with the file.
    EXPECT_LE(largestRead, kLongestTail);
    if (!archive) {
      EXPECT_EQ(console, consoleFor("src.zip", kZipCorruptText));
      // The first read must end at the end of the file, and the last one below must start at 0, so
      // the search covered both ends before giving up.
      EXPECT_EQ(source.reads.front().first + source.reads.front().second, source.data.size());
      EXPECT_EQ(source.reads.back().first, 0u);  // the search went back to the start
      continue;
    }
    const size_t fromSignature = 22 + c.commentLength + c.appended;
    // With 1 MiB of junk the signature lies 1048598 bytes from the end, but the length kept stops
    // at the longest tail.
    EXPECT_EQ(archive->endRecordLength, std::min(fromSignature, kLongestTail));
    EXPECT_EQ(archive->commentLength, c.commentLength);
    EXPECT_EQ(walk(archive.get()).size(), 2u);
  }
}

TEST_F(ZipReaderTest, WholeFileIsTheLastWindowOfASmallFile) {
  FaultSource source;
  source.data = filler(1500);
  ZipArchiveHandle archive;
  openSource(source, archive);
  EXPECT_FALSE(archive);
  // The second window would be 2048 bytes, more than the file has, so it is cut to the 1500 there
  // are and the search ends.
  EXPECT_EQ(tailReads(source), (std::vector<size_t>{1024, 1500}));
}

TEST_F(ZipReaderTest, SignatureInsideTheCommentNearestTheEndWins) {
  // The comment carries a second end record; being nearer the end of the
  // file, it is the one taken, with whatever it says.
  Layout inner = twoMembers();
  Bytes real = build(inner);
  // A copy of the real end record. The comment comes after the directory, so the directory offset
  // in the copy is right for the outer archive too and it can be opened through it.
  Bytes fakeRecord(real.end() - 22, real.end());
  // Set to 7 to match "tail!!!", the text after the copy. The outer comment is 8 + 22 + 7 = 37
  // bytes long, so a comment length of 7 shows which record was taken.
  fakeRecord[20] = 7;  // its own comment length
  Layout layout = twoMembers();
  layout.comment = "lead-in " + std::string(fakeRecord.begin(), fakeRecord.end()) + "tail!!!";
  ZipArchiveHandle archive;
  openFile("nested.zip", build(layout), archive);
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->commentLength, 7);
  EXPECT_EQ(archive->endRecordLength, 22u + 7u);

  // Bytes 10 and 8 hold the low bytes of the total count and the count on this disk. Both are
  // cleared so that they still agree, and the archive is refused for having no entries although
  // the outer record is valid.
  fakeRecord[10] = 0;  // total entries 0: the nearer record refuses the archive
  fakeRecord[8] = 0;
  layout.comment = std::string(fakeRecord.begin(), fakeRecord.end());
  EXPECT_EQ(openFile("nested2.zip", build(layout), archive), consoleFor("nested2.zip", kZipUnsupportedText));
  EXPECT_FALSE(archive);
}

TEST_F(ZipReaderTest, DamagedDirectoryEntries) {
  // The two headers of twoMembers(): 46 fixed bytes each and names of 4 and 9.
  constexpr uint32_t kHeaders = 2 * 46 + 4 + 9;
  struct Case {
    const char* name;
    void (*change)(Layout&);
    // Lets the stated directory size reach past the real headers and still end before the end
    // record, so that opening succeeds and the damage is met in the walk.
    size_t junkBeforeEnd;  // bytes between the directory and the end record
    size_t entriesReturned;
    bool reported;
  };
  // The third case states 125 bytes for 105 bytes of headers, and the 20 left over are too few for
  // the 46 of a header. In the last case the size ends 5 bytes into a 10-byte extra field: the
  // name is complete, so the entry is returned, and the walk then ends without a report.
  static const Case cases[] = {
      {"last name runs past the directory", [](Layout& l) { l.members.back().nameLength = 200; }, 0, 1, true},
      {"first name length lies hugely", [](Layout& l) { l.members.front().nameLength = 0xFFFF; }, 0, 0, true},
      {"directory ends inside a third header", [](Layout& l) { l.centralDirectorySize = kHeaders + 20; }, 20,
       2, true},
      {"extra field runs past the directory: entry returned, then the end",
       [](Layout& l) {
         l.members.back().extra = Bytes(10, 0);
         l.centralDirectorySize = kHeaders + 5;
       },
       0, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layout layout = twoMembers();
    c.change(layout);
    Bytes bytes = build(layout);
    // Takes the record off, adds the junk and puts the record back. The directory lies before the
    // junk, so the offset in the record stays right.
    Bytes record(bytes.end() - 22, bytes.end());
    bytes.resize(bytes.size() - 22);
    bytes.insert(bytes.end(), c.junkBeforeEnd, 0x55);
    bytes.insert(bytes.end(), record.begin(), record.end());
    ZipArchiveHandle archive(reportedOpenFromMemory(bytes.data(), bytes.size(), "dir.zip"));
    // Opening must succeed in every case, because the headers are checked one at a time as the
    // walk reaches them.
    ASSERT_TRUE(archive);
    testing::internal::CaptureStdout();
    std::vector<WalkedEntry> entries = walk(archive.get());
    std::fflush(stdout);
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(entries.size(), c.entriesReturned);
    EXPECT_EQ(console, c.reported ? consoleFor("dir.zip", kZipCorruptText) : "");
    if (c.reported) {
      EXPECT_NE(logText().rfind(logFor("dir.zip", "Invalid filename length in directory")),
                std::string::npos);
    }
  }
}

TEST_F(ZipReaderTest, LogIsOpenedOnceAndAppendsAcrossRuns) {
  writeText("Vell_ZIP.txt", textLines("from an earlier run\n"));  // as a run here writes it
  run_.options.quiet = true;                                      // never silences archive errors
  testing::internal::CaptureStdout();
  reportedError("Empty file", kZipCorruptText, "one.zip");
  // The file pointer is kept so that the next report can be shown to use the same open log and not
  // open a second one.
  FILE* firstLog = run_.state.zipLog.file;
  reportedError("Reading central directory", kZipCorruptText, "two.zip");
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            consoleFor("one.zip", kZipCorruptText) + consoleFor("two.zip", kZipCorruptText));
  ASSERT_NE(firstLog, nullptr);
  EXPECT_EQ(run_.state.zipLog.file, firstLog);
  // The next run: the walk's reports are closed, and a new report appends.
  closeWalkReports(run_.state);
  testing::internal::CaptureStdout();
  reportedError("Cannot span disks", kZipUnsupportedText, "three.zip");
  std::fflush(stdout);
  testing::internal::GetCapturedStdout();
  // The earlier text comes first and all three reports follow in order, so neither the first
  // opening nor the one after the close emptied the file.
  EXPECT_EQ(logText(), "from an earlier run\n" + logFor("one.zip", "Empty file") +
                           logFor("two.zip", "Reading central directory") +
                           logFor("three.zip", "Cannot span disks"));
}

}  // namespace
