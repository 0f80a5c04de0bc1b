/*
 * Builds archives in memory, extracts members through the reader and checks the result code, the
 * bytes, the console text and the ZIP error log. extractFirst opens an archive, takes its first
 * entry and reads it into a guarded buffer, publishing the reader's notes as it goes.
 * readFirstWith does the same with a chosen inflater and keeps the notes raw, so that two
 * inflaters can be compared. Cases within one test share one log, so checks look at its end or at
 * what was added. Diagnostics from zlib reach that log only once an earlier error has opened it,
 * which makes the order of calls matter.
 */
#include "zip/zip_extract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "run/run_state.h"
#include "support/test_support.h"
#include "zip/fault_source.h"
#include "zip/zip_builder.h"
#include "zip/zip_folder_test.h"
#include "zip/zip_reader.h"

using namespace zipbuild;

namespace {

constexpr unsigned char kGuardByte = 0xA5;
constexpr size_t kGuardLength = 64;
constexpr size_t kLargestTestBuffer = 16 << 20;

// Takes the top byte of each state of a linear congruential generator. The same size and seed give
// the same bytes on every run, and deflate finds next to nothing to shorten in them, so the
// compressed size stays close to the size asked for.
Bytes noise(size_t size, uint32_t seed) {
  Bytes out(size);
  uint32_t state = seed;
  for (auto& b : out) {
    state = state * 1664525u + 1013904223u;
    b = static_cast<unsigned char>(state >> 24);
  }
  return out;
}

// When the archive does not open or has no entry, extractFirst returns this with its starting
// values, after it has already recorded a test failure.
struct Extraction {
  int result = 1;
  std::string console;
  Bytes output;  // the stated uncompressed size
  bool guardIntact = true;
};

class ZipExtractTest : public ZipFolderTest {
 protected:
  // Opens the archive from the source, walks to the first entry and
  // extracts it into a buffer of exactly its stated size followed by guard
  // bytes. `beforeRead` may change the source after the directory was read.
  Extraction extractFirst(FaultSource& source, const std::function<void(FaultSource&)>& beforeRead = {}) {
    Extraction out;
    // The handle owns the archive, so it is released on each of the early returns below as well.
    ZipArchiveHandle archive(reportedOpenFromSource(source.source(), "m.zip"));
    if (!archive) {
      ADD_FAILURE() << "archive did not open";
      return out;
    }
    const ZipEntry* entry = reportedNext(archive.get());
    if (!entry) {
      ADD_FAILURE() << "no entry";
      return out;
    }
    // Faults are armed only here, after opening and the directory walk have finished, so an offset
    // such as 0 hits the extraction and not an earlier read.
    if (beforeRead) beforeRead(source);
    // A member that lies about a huge size must be refused before anything
    // is written, so a smaller buffer that must stay untouched stands in.
    const size_t stated = entry->uncompressedSize;
    // A stated size of 20000 gives 20000 writable bytes and 64 guard bytes. A stated size of
    // 0xFFFFFFFF gives writable 0 and a buffer of 16 MiB plus 64 bytes, all of it guard, so a
    // single byte written for such a member is noticed.
    const size_t writable = stated <= kLargestTestBuffer ? stated : 0;
    Bytes buffer(std::min(stated, kLargestTestBuffer) + kGuardLength, kGuardByte);
    testing::internal::CaptureStdout();
    out.result = reportedRead(archive.get(), entry, buffer.data());
    std::fflush(stdout);
    out.console = testing::internal::GetCapturedStdout();
    // The check starts at the first byte the reader may not touch: right behind the member, or at
    // the very start of the buffer when the stated size was over the limit.
    for (size_t i = writable; i < buffer.size(); ++i) {
      if (buffer[i] != kGuardByte) out.guardIntact = false;
    }
    // Cutting the guard off leaves exactly the stated size, so comparing the output with the
    // member's data compares the lengths too. For an oversized member the output is empty.
    buffer.resize(writable);
    out.output = buffer;
    return out;
  }

  Extraction extractFirst(const Member& member) {
    FaultSource source;
    source.data = archiveOf({member});
    return extractFirst(source);
  }

  // Makes sure the log is open, as it is after any earlier archive error of
  // the run, so that zlib's diagnostics are written.
  void openLogWithAnEarlierError() {
    // The console lines of this made-up error are captured only to be dropped. The capture has to
    // end here, because googletest allows one stdout capture at a time and extractFirst starts its
    // own.
    testing::internal::CaptureStdout();
    reportedError("Empty file", kZipCorruptText, "earlier.zip");
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
  }
};

TEST_F(ZipExtractTest, StoredAndDeflatedMembersComeOutWhole) {
  const Bytes image = makeImage(40000, 0x1234abcd);
  const Bytes big = noise(300000, 7);  // several input chunks, incompressible
  struct Case {
    const char* name;
    Member member;
  };
  // An empty deflated member succeeds, whereas RefusalsAndFailures expects an empty stored one to
  // fail. The last case sets the version, host and disk fields together; each of them gets a
  // deflated member refused, but a stored member is still extracted.
  const std::vector<Case> cases = {
      {"stored", stored("a.gb", image)},
      {"deflated", deflated("a.gb", image)},
      {"deflated, larger than one chunk", deflated("big.gb", big)},
      {"deflated, empty", deflated("e.gb", Bytes{})},
      {"stored ignores version, host and disk",
       [&] {
         Member m = stored("s.gb", image);
         m.versionNeeded = 63;
         m.hostSystemNeeded = 3;
         m.diskNumberStart = 4;
         return m;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Extraction x = extractFirst(c.member);
    EXPECT_EQ(x.result, kZipReadOk);
    EXPECT_EQ(x.console, "");
    EXPECT_TRUE(x.output == c.member.data);
    EXPECT_TRUE(x.guardIntact);
  }
  // The log file is created by the first error, so its absence shows that none of the cases
  // reported anything.
  EXPECT_FALSE(fileExists("Vell_ZIP.txt"));
}

// The member's compressed bytes are asked for in one request when they are
// inflated in one call, else in chunks that stream straight into the buffer.
TEST_F(ZipExtractTest, ReadsTheMemberWholeOrInChunks) {
  FaultSource source;
  source.data = archiveOf({deflated("big.gb", noise(100000, 3))});
  Extraction x = extractFirst(source);
  ASSERT_EQ(x.result, kZipReadOk);
  // The name of the implementation tells which path this build takes, and the expected number and
  // size of reads follow from it.
  const bool whole = inflateImplementationName().rfind("libdeflate ", 0) == 0;
  size_t dataReads = 0;
  for (const auto& [offset, length] : source.reads) {
    // The member's header sits at offset 0 and is 30 bytes long; with the name "big.gb" the data
    // starts at 36. Reads below 30 are therefore not data.
    if (offset < 30) continue;  // the local header read
    // Leaves out the read of the last 1024 bytes made while looking for the end record. A data
    // chunk that starts that late is left out too, which is why the count below is only a lower
    // bound.
    if (offset >= source.data.size() - 1024) continue;
    if (!whole) {
      EXPECT_LE(length, kInflateChunk);
    }
    ++dataReads;
  }
  if (whole) {
    EXPECT_EQ(dataReads, 1u);
  } else {
    // Noise of 100000 bytes does not shrink, so at least the whole number of chunks that fit into
    // 100000 must have been read.
    EXPECT_GE(dataReads, 100000 / kInflateChunk);
  }
}

// Every refusal and failure of an extraction, with its result, console text
// and log line.
TEST_F(ZipExtractTest, RefusalsAndFailures) {
  // The same image serves every stored and deflated case, and each change to a member leaves the
  // rest of it valid, so the error expected is the one that change causes.
  const Bytes image = makeImage(20000, 0x00c0ffee);
  struct Case {
    const char* name;
    // A function rather than a finished member, so that each archive's member is made only when
    // its case runs.
    std::function<Member()> member;
    int result;
    const char* consoleText;
    const char* logText;
  };
  auto storedWith = [&](auto change) { return memberWith(stored("a.gb", image), change); };
  auto deflatedWith = [&](auto change) { return memberWith(deflated("a.gb", image), change); };
  // The store case that runs past the file changes both sizes to 900000; were only one changed,
  // the check for differing sizes would answer first. Sizes and offsets of 0xFFFFFFFF are the ZIP
  // markers for a value held in a 64-bit field, and are refused as unsupported rather than taken
  // literally.
  const std::vector<Case> cases = {
      {"stored: sizes differ", storedWith([](Member& m) { m.uncompressedSize = 20001; }), kZipReadCorrupt,
       kZipCorruptText, "Wrong uncompressed size in store compression"},
      {"stored: empty member delivers no block", [] { return stored("e.gb", Bytes{}); }, kZipReadIoError,
       kZipCorruptText, "Reading compressed data"},
      {"stored: data runs past the end of the file",
       storedWith([](Member& m) { m.compressedSize = m.uncompressedSize = 900000; }), kZipReadIoError,
       kZipCorruptText, "Reading compressed data"},
      {"deflated: version 4.6", deflatedWith([](Member& m) { m.versionNeeded = 46; }), kZipReadUnsupported,
       kZipUnsupportedText, "Version too new"},
      {"deflated: version 6.3", deflatedWith([](Member& m) { m.versionNeeded = 63; }), kZipReadUnsupported,
       kZipUnsupportedText, "Version too new"},
      {"deflated: host system needed", deflatedWith([](Member& m) { m.hostSystemNeeded = 3; }),
       kZipReadUnsupported, kZipUnsupportedText, "OS not supported"},
      {"deflated: another disk", deflatedWith([](Member& m) { m.diskNumberStart = 1; }), kZipReadUnsupported,
       kZipUnsupportedText, "Cannot span disks"},
      {"deflated: garbage data", deflatedWith([](Member& m) { m.payload = Bytes(500, 0xFF); }),
       kZipReadCorrupt, kZipCorruptText, "Inflating compressed data"},
      {"method 12", storedWith([](Member& m) { m.method = 12; }), kZipReadUnsupported, kZipUnsupportedText,
       "Compression method unsupported"},
      {"method 9 (deflate64)", storedWith([](Member& m) { m.method = 9; }), kZipReadUnsupported,
       kZipUnsupportedText, "Compression method unsupported"},
      {"64-bit compressed size", deflatedWith([](Member& m) { m.compressedSize = 0xFFFFFFFF; }),
       kZipReadUnsupported, kZipUnsupportedText, kZip64LogText},
      {"64-bit size", storedWith([](Member& m) { m.uncompressedSize = 0xFFFFFFFF; }), kZipReadUnsupported,
       kZipUnsupportedText, kZip64LogText},
      {"64-bit header offset", storedWith([](Member& m) { m.localHeaderOffset = 0xFFFFFFFF; }),
       kZipReadUnsupported, kZipUnsupportedText, kZip64LogText},
      {"local header beyond the file", storedWith([](Member& m) { m.localHeaderOffset = 5000000; }),
       kZipReadIoError, kZipCorruptText, "Reading header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Member member = c.member();
    Extraction x = extractFirst(member);
    EXPECT_EQ(x.result, c.result);
    EXPECT_EQ(x.console, consoleFor("m.zip", c.consoleText));
    // For the 64-bit size case the whole buffer is guard, so this also proves that the refusal
    // came before any byte was written.
    EXPECT_TRUE(x.guardIntact);
    // The log holds the lines of all earlier cases as well, so only its end is compared with the
    // line expected for this one.
    std::string log = logText();
    EXPECT_GE(log.size(), logFor("m.zip", c.logText).size());
    // Taking the smaller length keeps the start position from wrapping below zero when the log is
    // shorter than the expected line. substr would throw for such a position and end the test
    // before the mismatch could be shown.
    EXPECT_EQ(log.substr(log.size() - std::min(log.size(), logFor("m.zip", c.logText).size())),
              logFor("m.zip", c.logText));
  }
}

TEST_F(ZipExtractTest, VersionNeededUpToFourPointFiveIsAccepted) {
  const Bytes image = makeImage(8192, 0x77);
  // The field holds ten times the version, so 45 is 4.5, the highest accepted for a deflated
  // member. RefusalsAndFailures covers the other side of the limit with 46.
  for (uint8_t version : {10, 20, 21, 45}) {
    SCOPED_TRACE(static_cast<int>(version));
    Member m = deflated("a.gb", image);
    m.versionNeeded = version;
    Extraction x = extractFirst(m);
    EXPECT_EQ(x.result, kZipReadOk);
    EXPECT_TRUE(x.output == image);
  }
}

TEST_F(ZipExtractTest, SourceFailuresWhilePositioning) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, as the lambdas in the table capture nothing.
    void (*arm)(FaultSource&);
    const char* logText;
  };
  // The three steps happen in this order: seek to the header at 0, read its 30 bytes, then seek to
  // the data. With the name "a.gb" and 3 bytes of extra field the data starts at 30 + 4 + 3 = 37,
  // which is the seek that the last case makes fail.
  static const Case cases[] = {
      {"seek to the local header", [](FaultSource& s) { s.failSeekTo = 0; }, "Seeking to header"},
      {"read of the local header", [](FaultSource& s) { s.failReadAt = 0; }, "Reading header"},
      {"seek past name and extra", [](FaultSource& s) { s.failSeekTo = 30 + 4 + 3; },
       "Seeking to compressed data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Member m = deflated("a.gb", makeImage(8192, 1));
    m.localExtra = Bytes(3, 0);
    FaultSource source;
    source.data = archiveOf({m});
    Extraction x = extractFirst(source, [&](FaultSource& s) { c.arm(s); });
    EXPECT_EQ(x.result, kZipReadIoError);
    EXPECT_EQ(x.console, consoleFor("m.zip", kZipCorruptText));
    // The log collects the lines of all three cases, and since their texts differ, searching for
    // this one is enough.
    EXPECT_NE(logText().find(logFor("m.zip", c.logText)), std::string::npos);
  }
}

TEST_F(ZipExtractTest, LocalNameAndExtraLengthsPlaceTheData) {
  // The local header carries an extra field the directory does not: the data
  // starts after the local copy's lengths.
  Member m = deflated("a.gb", makeImage(8192, 2));
  // The data starts at 30 + 4 + 28 = 62. A reader that trusted the directory's lengths would start
  // at 34 and feed the 0x11 filler to the inflater.
  m.localExtra = Bytes(28, 0x11);
  FaultSource source;
  source.data = archiveOf({m});
  Extraction x = extractFirst(source);
  EXPECT_EQ(x.result, kZipReadOk);
  EXPECT_TRUE(x.output == m.data);
}

// zlib's diagnostics with the log already open: each precedes the report.
TEST_F(ZipExtractTest, InflateDiagnostics) {
  const Bytes image = makeImage(20000, 0x5150);
  const Bytes stream = deflateRaw(image);
  struct Case {
    const char* name;
    std::function<Member()> member;
    std::string diagnostic;
  };
  auto with = [&](auto change) { return memberWith(deflated("a.gb", image), change); };
  // The number after "zip size mismatch." is the count of compressed bytes left over: 0 when the
  // stream was used up but gave too little, 7 when seven bytes were appended. In the "inflate
  // error" lines -5 is zlib's Z_BUF_ERROR, here for output that does not fit, and -3 is
  // Z_DATA_ERROR.
  const std::vector<Case> cases = {
      {"compressed size 0", with([](Member& m) { m.compressedSize = 0; }),
       "inflate error: compressed size too small\n"},
      {"stream longer than the compressed size",
       with([&](Member& m) { m.compressedSize = static_cast<uint32_t>(stream.size() - 3); }),
       "inflate error: compressed size too small\n"},
      {"inflates to fewer bytes than stated", with([](Member& m) { m.uncompressedSize = 20010; }),
       "zip size mismatch. 0\n"},
      {"stream ends before the compressed data", with([&](Member& m) {
         // Zeros after a complete stream are counted in the compressed size but never belong to
         // the stream, so the member inflates fully and is still refused.
         Bytes padded = stream;
         padded.insert(padded.end(), 7, 0);
         m.payload = padded;
       }),
       "zip size mismatch. 7\n"},
      {"inflates to more bytes than stated", with([](Member& m) { m.uncompressedSize = 19990; }),
       "inflate error: -5\n"},
      {"bad block type", with([](Member& m) {
         // The low three bits of 0x07 are all set: a final block of type 3, which the deflate
         // format reserves, so inflating fails at the first block.
         m.payload = Bytes{0x07, 0, 0, 0};
       }),
       "inflate error: -3\n"},
  };
  openLogWithAnEarlierError();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Member member = c.member();
    // Remembering the length lets the last check compare exactly what this case added: the
    // diagnostic first, then the report line.
    size_t before = logText().size();
    Extraction x = extractFirst(member);
    EXPECT_EQ(x.result, kZipReadCorrupt);
    EXPECT_EQ(x.console, consoleFor("m.zip", kZipCorruptText));
    EXPECT_TRUE(x.guardIntact);
    EXPECT_EQ(logText().substr(before), c.diagnostic + logFor("m.zip", "Inflating compressed data"));
  }
}

TEST_F(ZipExtractTest, FirstInflateFailureOfARunLogsNoDiagnostic) {
  Member m = deflated("a.gb", makeImage(8192, 9));
  // Eight bytes more than the image has, so the stream ends too early and the extraction fails
  // with a size mismatch.
  m.uncompressedSize = 8200;
  Extraction first = extractFirst(m);
  EXPECT_EQ(first.result, kZipReadCorrupt);
  // The log did not exist when zlib failed; the report opened it.
  EXPECT_EQ(logText(), logFor("m.zip", "Inflating compressed data"));
  // The same member fails in the same way, but now the log is open from the first report, so the
  // diagnostic line comes before the second report.
  Extraction second = extractFirst(m);
  EXPECT_EQ(second.result, kZipReadCorrupt);
  EXPECT_EQ(logText(), logFor("m.zip", "Inflating compressed data") + "zip size mismatch. 0\n" +
                           logFor("m.zip", "Inflating compressed data"));
}

TEST_F(ZipExtractTest, ArchiveCutShortMidDataFailsWithoutLooping) {
  FaultSource source;
  // Noise keeps the compressed stream near 200000 bytes, so a cut at 50000 is certain to fall
  // inside the data.
  source.data = archiveOf({deflated("big.gb", noise(200000, 5))});
  openLogWithAnEarlierError();
  // The directory was read; then the file loses everything after 50000 bytes.
  Extraction x = extractFirst(source, [](FaultSource& s) { s.data.resize(50000); });
  EXPECT_EQ(x.result, kZipReadCorrupt);
  EXPECT_TRUE(x.guardIntact);
  // The value -5 is Z_BUF_ERROR: zlib was called again and could make no progress because no more
  // input came.
  EXPECT_NE(logText().find("inflate error: -5\n"), std::string::npos);
}

TEST_F(ZipExtractTest, FailedExtractionLeavesTheArchiveUsable) {
  Layout layout;
  // The directory entry and header of the first member stay valid and only its data is garbage, so
  // the failure comes from inflating and the walk can go on.
  Member broken = deflated("bad.gb", makeImage(8192, 1));
  broken.payload = Bytes(100, 0xFF);
  layout.members.push_back(broken);
  layout.members.push_back(stored("good.gb", makeImage(8192, 2)));
  Bytes bytes = build(layout);
  ZipArchiveHandle archive(reportedOpenFromMemory(bytes.data(), bytes.size(), "two.zip"));
  ASSERT_TRUE(archive);
  const ZipEntry* entry = reportedNext(archive.get());
  Bytes buffer(entry->uncompressedSize);
  testing::internal::CaptureStdout();
  EXPECT_EQ(reportedRead(archive.get(), entry, buffer.data()), kZipReadCorrupt);
  std::fflush(stdout);
  testing::internal::GetCapturedStdout();
  entry = reportedNext(archive.get());
  ASSERT_NE(entry, nullptr);
  // The buffer is sized again for the second entry and zeroed, so nothing left from the failed
  // read can pass for good data.
  buffer.assign(entry->uncompressedSize, 0);
  EXPECT_EQ(reportedRead(archive.get(), entry, buffer.data()), kZipReadOk);
  EXPECT_TRUE(buffer == layout.members[1].data);
}

// What reading a member gave: the result, the notes exactly as the reader
// made them and the bytes (on success). How the source was read is not part
// of it: the one-call path asks for the whole member at once.
struct Outcome {
  int result = 1;
  std::vector<std::tuple<bool, std::string, std::string>> notices;
  Bytes output;

  // Compares the result, each note in order and the bytes, so a difference in wording or in the
  // number of notes counts as well.
  bool operator==(const Outcome&) const = default;
};

// Reads the first member of `archive` with `inflater`; `cutTo` shortens the
// file after its directory was read.
Outcome readFirstWith(const Bytes& archive, ZipInflater& inflater, std::optional<size_t> cutTo = {},
                      bool* crcChecked = nullptr) {
  Outcome out;
  FaultSource source;
  source.data = archive;
  ZipNotices notices;
  ZipArchiveHandle opened(openZipArchiveFromSource(source.source(), "m.zip", notices));
  const ZipEntry* entry = opened ? nextZipEntry(opened.get()) : nullptr;
  if (!entry) {
    ADD_FAILURE() << "no entry";
    return out;
  }
  // The source reads from this vector at the time of each request, so shortening it now works like
  // a file that was cut after the archive was opened.
  if (cutTo) source.data.resize(*cutTo);
  source.reads.clear();
  // Opening and walking write to the same list, so it is emptied to keep only what reading the
  // member notes.
  notices.clear();
  // One byte more, so that even an empty member has somewhere to go.
  Bytes buffer(entry->uncompressedSize + size_t{1});
  out.result = readZipEntry(opened.get(), entry, buffer.data(), &inflater, crcChecked);
  // Drops the spare byte again, so the output has exactly the stated size.
  buffer.pop_back();
  // A note without console text holds a null pointer, which must not be turned into a std::string;
  // it is kept as an empty one.
  for (const ZipNotice& n : notices)
    out.notices.emplace_back(n.diagnostic, n.logText, n.consoleText ? n.consoleText : "");
  // After a failure the buffer may be partly filled, and how far can differ between the two paths,
  // so the bytes are left out of the comparison.
  if (out.result == kZipReadOk) out.output = buffer;
  return out;
}

bool inflatesWhole() { return inflateImplementationName().rfind("libdeflate ", 0) == 0; }

TEST(ZipInflaterTest, GoodDeflatedMembersInflateWholeAndByteForByte) {
  const Bytes image = makeImage(40000, 0x600d);
  struct Case {
    const char* name;
    Member member;
  };
  // Compresses the same image at another level while the member's sizes and CRC still describe the
  // plain image.
  auto at = [&](int level) {
    Member m = deflated("a.gb", image);
    m.payload = deflateRaw(image, level);
    return m;
  };
  const std::vector<Case> cases = {
      {"level 6", deflated("a.gb", image)},
      {"level 1", at(1)},
      {"level 9", at(9)},
      {"stored blocks (level 0)", at(0)},
      {"incompressible, many chunks", deflated("big.gb", noise(300000, 11))},
      {"empty", deflated("e.gb", Bytes{})},
  };
  // One inflater for every member, as a run keeps one.
  ZipInflater inflater;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes archive = archiveOf({c.member});
    ZipInflater streaming(ZipInflater::Mode::kStreamOnly);
    // The inflater is shared by all cases and its counters keep growing, so each case checks the
    // difference.
    const uint64_t wholeBefore = inflater.wholeCount();
    bool wholeChecked = false;
    Outcome whole = readFirstWith(archive, inflater, {}, &wholeChecked);
    EXPECT_EQ(whole.result, kZipReadOk);
    EXPECT_TRUE(whole.notices.empty());
    EXPECT_TRUE(whole.output == c.member.data);
    // The one call checks the CRC; the streaming path leaves it to the caller.
    EXPECT_EQ(wholeChecked, inflatesWhole());
    // Starts as true although false is expected, so the check fails if the streaming path never
    // sets the flag.
    bool streamedChecked = true;
    EXPECT_EQ(whole, readFirstWith(archive, streaming, {}, &streamedChecked));
    EXPECT_FALSE(streamedChecked);
    EXPECT_EQ(inflater.wholeCount() - wholeBefore, inflatesWhole() ? 1u : 0u);
    EXPECT_EQ(streaming.wholeCount(), 0u);
  }
  // Across all the cases the shared inflater must have used one path only: the one call where the
  // build has it, else streaming for every member.
  EXPECT_EQ(inflater.streamedCount(), inflatesWhole() ? 0u : cases.size());
}

// A member the one-call inflate does not take goes to the streaming path as
// if nothing had been tried: same result, same notes, same bytes.
TEST(ZipInflaterTest, DamagedMembersComeOutAsTheStreamingPathHasThem) {
  const Bytes image = makeImage(20000, 0xbad);
  const Bytes stream = deflateRaw(image);
  // The cut case uses this to end the file halfway through the compressed stream, with the header
  // and name still complete.
  const size_t dataStart = 30 + 4;  // local header and "a.gb"
  struct Case {
    const char* name;
    std::function<Member()> member;
    std::optional<size_t> cutTo;
  };
  auto with = [&](auto change) { return memberWith(deflated("a.gb", image), change); };
  auto withPayload = [&](auto change) {
    // The change is captured by value because the case's function runs after withPayload has
    // returned. The stream can be captured by reference, as it lives until the end of the test.
    return with([&, change](Member& m) {
      Bytes payload = stream;
      change(payload);
      m.payload = payload;
    });
  };
  // With a wrong directory CRC the one-call inflate turns the member down, and the streaming path,
  // which leaves the CRC to the caller, then decides the outcome. The other cases are damaged in
  // the stream, the sizes or the file's length.
  const std::vector<Case> cases = {
      {"compressed size cuts the stream short",
       with([&](Member& m) { m.compressedSize = static_cast<uint32_t>(stream.size() - 3); }),
       {}},
      {"file ends inside the data", with([](Member&) {}), dataStart + stream.size() / 2},
      {"stated size too large", with([](Member& m) { m.uncompressedSize = 20010; }), {}},
      {"stated size too small", with([](Member& m) { m.uncompressedSize = 19990; }), {}},
      {"bytes after the end of the stream", withPayload([](Bytes& p) { p.insert(p.end(), 7, 0); }), {}},
      {"far more compressed bytes than stated",
       withPayload([](Bytes& p) { p.insert(p.end(), 30000, 0); }),
       {}},
      {"bad block type",
       withPayload([](Bytes& p) {
         p = Bytes{0x07, 0, 0, 0};
       }),
       {}},
      {"corrupt data mid-stream",
       withPayload([](Bytes& p) {
         // Flips bits in eight bytes halfway through, so the stream starts out valid and goes
         // wrong only after some output has been made.
         for (size_t i = p.size() / 2; i < p.size() / 2 + 8; ++i) p[i] ^= 0x5A;
       }),
       {}},
      {"directory CRC wrong", with([&](Member& m) { m.crc = statedCrc(m) ^ 1; }), {}},
  };
  ZipInflater inflater;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes archive = archiveOf({c.member()});
    ZipInflater streaming(ZipInflater::Mode::kStreamOnly);
    Outcome whole = readFirstWith(archive, inflater, c.cutTo);
    EXPECT_EQ(whole, readFirstWith(archive, streaming, c.cutTo));
  }
  // Holds in both kinds of build: a refused member counts as streamed, never as whole, even when
  // the one call was tried first.
  EXPECT_EQ(inflater.wholeCount(), 0u);
  EXPECT_EQ(inflater.streamedCount(), cases.size());
}

TEST(ZipInflaterTest, ImplementationNameEndsWithZlibsVersion) {
  const std::string name = inflateImplementationName();
  // zlib is named in both builds, since the one-call build still streams through it when a member
  // is not taken. The version is the one reported by the zlib in use at run time.
  const std::string zlib = std::string("zlib ") + zlibVersion();
  if (inflatesWhole())
    EXPECT_EQ(name.substr(name.find(", ")), ", " + zlib + " (diagnostics)");
  else
    EXPECT_EQ(name, zlib);
}

}  // namespace
