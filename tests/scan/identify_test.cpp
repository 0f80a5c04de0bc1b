/*
 * Checks how a candidate image is judged, measured and named, from its raw bytes to the line in
 * the scan listing. Tests build images in memory, write them to files or place them straight in
 * the image buffer, then run identification and application as one step and compare console text
 * and listing exactly. Buffer, member choice and run options belong to the fixture and carry over
 * between calls within a test, so the order of calls matters where old buffer contents are the
 * point. The multipart fixture adds a set of numbered parts whose correct join is worked out
 * separately for comparison.
 */
#include "scan/identify.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "config/category_config.h"
#include "front/candidate_handler.h"
#include "run/run_options.h"
#include "run/run_state.h"
#include "support/test_support.h"

namespace {

constexpr size_t kSachenOffset = 0x7617;
const char kSachenText[] = "1999  SACHEN";

// Filler with the logo bytes, for sizes where forging a CRC would be slow;
// the expected CRC is then computed.
Bytes plainImage(size_t size, uint32_t seed) {
  // The size must reach past 0x143, since the logo and the colour flag are written without a
  // length check; the smallest size used here is 4095.
  Bytes data(size);
  uint32_t state = seed;
  for (auto& byte : data) {
    state = state * 1103515245u + 12345u;
    // The unsigned state wraps modulo 2^32, so a seed gives the same bytes everywhere. Bits 16 to
    // 23 are taken because the low bits of such a generator repeat after short cycles.
    byte = static_cast<unsigned char>(state >> 16);
  }
  const unsigned char logo[4] = {0xCE, 0xED, 0x66, 0x66};
  std::memcpy(&data[0x104], logo, 4);
  data[0x143] = 0;  // no colour flag, so lines carry no colour tag
  return data;
}

// Patterned bytes for images without a signature and for further parts. Shifting i by 9 changes
// the pattern every 512 bytes, so dropping or misplacing a block alters the contents.
Bytes filler(size_t size, uint32_t seed) {
  Bytes data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<unsigned char>((i * 7 + seed) ^ (i >> 9));
  // The guard matters for the 300-byte part, which ends before offset 0x143 (323).
  if (size > 0x143) data[0x143] = 0;
  return data;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Copies the half-open range from `from` up to but not including `to`; the caller keeps from <= to
// <= data.size().
Bytes slice(const Bytes& data, size_t from, size_t to) {
  return Bytes(data.begin() + static_cast<long>(from), data.begin() + static_cast<long>(to));
}

// Builds the exact listing line for an image without the colour tag. CRC 0x00abcdef, name headed
// and length 32768 give "00abcdef headed (L-0032768)", in quotes and followed by a comma and a
// newline.
std::string scanLine(uint32_t crc, const std::string& name, size_t length) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, "\"%08lx %s (L-%07ld)\",\n", static_cast<unsigned long>(crc),
                name.c_str(), static_cast<long>(length));
  return buffer;
}

// Runs identification in a deep scan, where every identified image gets a
// line with its length, so the listing shows the CRC and the image length
// that identification handed on.
class IdentifyTest : public RunTest {
 protected:
  struct Outcome {
    std::string out;
    std::string err;
    std::string listing;
  };

  // A member choice as member selection would hand it on.
  static MemberChoice memberChoice(bool fromArchive, uint32_t archiveCrc, bool loaded) {
    // The loadedCrc field is left as MemberChoice sets it up; the tests here vary just these three
    // values.
    MemberChoice choice;
    choice.fromArchive = fromArchive;
    choice.archiveCrc = archiveCrc;
    choice.memberLoaded = loaded;
    return choice;
  }

  // Kept for the whole test, so a second identification meets the bytes and the capacity left by
  // the first. Several tests rely on this.
  ImageBuffer buffer_;
  MemberChoice choice_;  // a plain file unless a test says otherwise

  void SetUp() override {
    RunTest::SetUp();
    run_.options.scanMode = true;
    run_.options.deepMode = true;
  }

  // The size is the one a folder listing would have given and need not match the file, which lets
  // tests imitate a file that changed after it was listed.
  Outcome identify(const char* path, uint64_t size) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Built on each call, after the test has set its options, so a mode switched between two calls
    // takes effect in the second.
    const ScanContext context = run_.scanContext();
    Identification found;
    // The finding passes from identification to application inside one capture, so a message from
    // either step ends up in the outcome.
    identifyImage(path, size, choice_, context, buffer_, found);
    applyIdentification(path, found);
    std::fflush(stdout);
    std::fflush(stderr);
    Outcome result;
    result.out = testing::internal::GetCapturedStdout();
    result.err = testing::internal::GetCapturedStderr();
    // The report has to be closed before it is read back, or buffered lines could be missing.
    // Deleting it afterwards keeps one call's lines out of the next call's listing.
    closeWalkReports(run_.state);
    result.listing = readText("QorScan.txt");
    std::remove("QorScan.txt");
    return result;
  }

  // Takes the size from the file's real contents, so listed and actual size agree; tests that need
  // them to differ call identify directly.
  Outcome identifyFile(const char* path) {
    Bytes data;
    readFile(path, data);
    return identify(path, data.size());
  }
};

TEST_F(IdentifyTest, SizeWindowEdges) {
  static const struct {
    size_t size;
    // Both ends of the window are inclusive: 4096 and 8390144 pass, one byte less or more is
    // refused.
    bool accepted;
  } cases[] = {{4095, false}, {4096, true}, {8390144, true}, {8390145, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // All four sizes carry the logo, so a refusal can come only from the size and not from a
    // failed signature test.
    Bytes image = plainImage(c.size, 7);
    writeFile("edge.gb", image);
    Outcome r = identifyFile("edge.gb");
    if (c.accepted) {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.listing, scanLine(crcOf(image), "edge", c.size));
    } else {
      EXPECT_EQ(r.out, "Unrecognized image size in edge.gb\n");
      EXPECT_EQ(r.listing, "");
    }
  }
}

TEST_F(IdentifyTest, AFileThatCannotBeOpenedIsReportedOnStandardError) {
  // 8192 lies inside the size window, so the size gives no reason for refusal and the failed
  // opening is what gets reported.
  Outcome r = identify("missing.gb", 8192);
  EXPECT_EQ(r.err, "Cannot open missing.gb\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.listing, "");
}

TEST_F(IdentifyTest, AFileWithoutSignatureIsNotInFormat) {
  writeFile("plain.gb", filler(8192, 3));
  Outcome r = identifyFile("plain.gb");
  EXPECT_EQ(r.out, "NOT in Gameboy-Gameboy Color Format --> plain.gb\n");
  EXPECT_EQ(r.listing, "");
}

TEST_F(IdentifyTest, HeaderIsDroppedAndLeftOutOfTheCrc) {
  Bytes image = makeImage(32768, 0x00abcdefu);
  // The file is 33280 bytes long, but the line must show 32768 and the CRC forged for the image
  // alone.
  writeFile("headed.gb", join({Bytes(512, 0), image}));
  Outcome r = identifyFile("headed.gb");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.listing, scanLine(0x00abcdefu, "headed", 32768));
}

// A plain image is hashed piece by piece as it is read: the CRC must come out
// the same for every length around the piece size, with and without a
// copier header, and the colour flag (in the head) must still be seen.
TEST_F(IdentifyTest, ImagesReadInPiecesHashAsAWhole) {
  const size_t piece = 256 * 1024;
  // The header moves the piece boundaries: piece - 512 with a header fills exactly one piece, and
  // 3 * piece - 300 grows to 212 bytes beyond three pieces.
  for (size_t size : {size_t{4096}, piece - 512, piece - 1, piece, piece + 1, piece + 512, 2 * piece + 4096,
                      3 * piece - 300, size_t{4194304}}) {
    for (bool headed : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + (headed ? " with a copier header" : ""));
      // The seed varies the contents with the size while the forged CRC stays the same, so one
      // expected CRC serves every length.
      Bytes image = makeImage(size, 0x00c0ffeeu, static_cast<uint32_t>(size), true);
      writeFile("piece.gb", headed ? join({Bytes(512, 7), image}) : image);
      Outcome r = identifyFile("piece.gb");
      EXPECT_EQ(r.out, "");
      std::string line = scanLine(0x00c0ffeeu, "piece", size);
      // The line ends in a quote, a comma and a newline, so three characters from the end is just
      // inside the closing quote.
      line.insert(line.size() - 3, " [C]");
      EXPECT_EQ(r.listing, line);
    }
  }
}

TEST_F(IdentifyTest, AnImagePassingAtTheStartIsNeverShifted) {
  Bytes image = makeImage(32768, 0x1234abcdu);
  const unsigned char logo[4] = {0xCE, 0xED, 0x66, 0x66};
  // A second logo where it would sit behind a 512-byte header makes the image pass at both
  // positions. A wrong shift would show as length 32256.
  std::memcpy(&image[512 + 0x104], logo, 4);
  // Writing the second logo changed the CRC, so it has to be forged again.
  forceCrc(image, kForgeOffset, 0x1234abcdu);
  writeFile("both.gb", image);
  Outcome r = identifyFile("both.gb");
  EXPECT_EQ(r.listing, scanLine(0x1234abcdu, "both", 32768));
}

TEST_F(IdentifyTest, EachSignatureIsFoundAndBoundedByTheLength) {
  static const struct {
    const char* name;
    size_t offset;
    Bytes bytes;
  } cases[] = {
      {"logo", 0x104, {0xCE, 0xED, 0x66, 0x66}},
      {"alternative logo", 0x104, {0x44, 0xFF, 0xFF, 0xFF}},
      {"free ants", 0x134, Bytes(std::begin("FREE ANTS!"), std::end("FREE ANTS!") - 1)},
      {"game genie", 0x1CE, Bytes(std::begin("GAME GENIE"), std::end("GAME GENIE") - 1)},
      {"sachen", kSachenOffset, Bytes(std::begin(kSachenText), std::end(kSachenText) - 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t end = c.offset + c.bytes.size();
    // The data stops right after the signature. The logo, for example, ends at 0x108, so a length
    // of 0x107 must fail even though its last byte is there in memory.
    Bytes data(end, 0);
    std::memcpy(&data[c.offset], c.bytes.data(), c.bytes.size());
    EXPECT_TRUE(isGameBoyImage(data.data(), end));
    EXPECT_FALSE(isGameBoyImage(data.data(), end - 1));
    // Flipping one bit of the last byte shows that the signature is compared to its end.
    data[end - 1] ^= 0x01;
    EXPECT_FALSE(isGameBoyImage(data.data(), end));
  }

  // The header pattern: four bytes spread over the header.
  Bytes header(0x150, 0);
  header[0x103] = 0x01;
  header[0x14D] = 0x0F;
  header[0x14E] = 0xBF;
  header[0x14F] = 0x74;
  EXPECT_TRUE(isGameBoyImage(header.data(), 0x150));
  EXPECT_FALSE(isGameBoyImage(header.data(), 0x14F));
  // The other three bytes are still in place, so they are not enough without the one at 0x103.
  header[0x103] = 0x00;
  EXPECT_FALSE(isGameBoyImage(header.data(), 0x150));

  // A null pointer gives false whatever length comes with it, and a full-sized block of zeros
  // matches no signature.
  EXPECT_FALSE(isGameBoyImage(nullptr, 0x8000));
  EXPECT_FALSE(isGameBoyImage(Bytes(0x8000, 0).data(), 0x8000));
}

// The buffer keeps the end of an earlier, larger image; a short image must be
// judged on its own bytes only, also when it is shorter than it was listed.
TEST_F(IdentifyTest, SachenTextLeftInTheBufferByAnEarlierImageIsNotUsed) {
  Bytes big(40000, 0);
  std::memcpy(&big[kSachenOffset], kSachenText, 12);
  writeFile("big.gb", big);
  Outcome first = identifyFile("big.gb");
  // The text is the only signature in this image, so its acceptance proves that the text reached
  // the buffer; without that the checks below would mean nothing.
  ASSERT_EQ(first.listing, scanLine(crcOf(big), "big", big.size()));

  // 30000 bytes end 231 before the text's offset of 30231, so only leftovers from the big image
  // could make this one pass.
  writeFile("small.gb", Bytes(30000, 0));
  Outcome small = identifyFile("small.gb");
  EXPECT_EQ(small.out, "NOT in Gameboy-Gameboy Color Format --> small.gb\n");

  // The listed size of 40000 covers the text's offset although the file holds just 30000 bytes;
  // the count actually read must set the limit.
  Outcome shrunk = identify("small.gb", big.size());
  EXPECT_EQ(shrunk.out, "NOT in Gameboy-Gameboy Color Format --> small.gb\n");
  EXPECT_EQ(shrunk.listing, "");
}

TEST_F(IdentifyTest, AFileThatChangedSinceListingIsJudgedByWhatItHolds) {
  Bytes image = makeImage(8192, 0x5eed0001u);
  writeFile("changed.gb", image);
  // Shorter than listed: only the bytes read count.
  EXPECT_EQ(identify("changed.gb", 10000).listing, scanLine(0x5eed0001u, "changed", 8192));
  // Longer than listed: no more than the listed size is read.
  Bytes longer = join({image, Bytes(100, 0x55)});
  writeFile("changed.gb", longer);
  EXPECT_EQ(identify("changed.gb", 8192).listing, scanLine(0x5eed0001u, "changed", 8192));
  // Shrunk below the window since listing.
  writeFile("changed.gb", slice(image, 0, 3000));
  // The listed 8192 would pass the window, so the message shows that the 3000 bytes read are
  // measured too.
  Outcome r = identify("changed.gb", 8192);
  EXPECT_EQ(r.out, "Unrecognized image size in changed.gb\n");
  EXPECT_EQ(r.listing, "");
}

class MultipartTest : public IdentifyTest {
 protected:
  // game.1 an image; game.2 with a 512-byte header to skip; game.3 with 100
  // bytes beyond a whole kilobyte, left out; game.4 too short to add anything.
  void SetUp() override {
    IdentifyTest::SetUp();
    first_ = makeImage(16384, 0x0f0e0d0cu, 5);
    second_ = filler(3 * 1024 + 512, 11);
    third_ = filler(2048 + 100, 23);
    writeFile("game.1", first_);
    writeFile("game.2", second_);
    writeFile("game.3", third_);
    writeFile("game.4", filler(300, 31));
    // The expected join is 16384 + 3072 + 2048 = 21504 bytes; game.4 adds nothing.
    joined_ = join({first_, slice(second_, 512, second_.size()), slice(third_, 0, 2048)});
  }

  Bytes first_, second_, third_, joined_;
};

TEST_F(MultipartTest, ScanAndListModesJoinTheFurtherParts) {
  static const struct {
    const char* name;
    bool listMode;
  } cases[] = {{"scan", false}, {"list", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An existing joined file is not overwritten, so the first case's output must go before the
    // second can show that it writes its own.
    std::remove("game.smd");
    run_.options.listMode = c.listMode;
    // List mode is paired with rename mode, which does not join by itself, so the join seen here
    // comes from list mode.
    run_.options.renameMode = c.listMode;
    run_.options.scanMode = !c.listMode;
    Outcome r = identifyFile("game.1");
    // One progress line appears, naming game.2, although game.3 is joined as well.
    EXPECT_EQ(r.out, "Scanning Multipart file game.2\n");
    Bytes written;
    ASSERT_TRUE(readFile("game.smd", written));
    EXPECT_EQ(written, joined_);
    if (!c.listMode) {
      EXPECT_EQ(r.listing, scanLine(crcOf(joined_), "game", joined_.size()));
    }
  }
}

TEST_F(MultipartTest, QuietJoinsWithoutTheProgressLine) {
  run_.options.quiet = true;
  Outcome r = identifyFile("game.1");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.listing, scanLine(crcOf(joined_), "game", joined_.size()));
}

TEST_F(MultipartTest, RenameModeIdentifiesTheFirstPartAlone) {
  run_.options.scanMode = false;
  run_.options.renameMode = true;
  Outcome r = identifyFile("game.1");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fileExists("game.smd"));
}

TEST_F(MultipartTest, AnExistingJoinedFileIsLeftUntouched) {
  writeText("game.smd", "someone else's file");
  Outcome r = identifyFile("game.1");
  EXPECT_EQ(readText("game.smd"), "someone else's file");
  // The join still takes place in memory: CRC and length cover all the parts though the file on
  // disk was not written.
  EXPECT_EQ(r.listing, scanLine(crcOf(joined_), "game", joined_.size()));
}

TEST_F(MultipartTest, PartsBeyondTheBufferCapacityGrowIt) {
  // A whole number of kilobytes is kept in full, while big3 loses its first 512 bytes: 16384 +
  // 204800 + 102400 = 323584 bytes expected.
  Bytes big2 = filler(200 * 1024, 41);
  Bytes big3 = filler(100 * 1024 + 512, 43);
  writeFile("game.2", big2);
  writeFile("game.3", big3);
  std::remove("game.4");
  // Starting at 4096 bytes, less than even the first part, forces the buffer to grow.
  ASSERT_TRUE(buffer_.allocate(4096));
  Bytes expected = join({first_, big2, slice(big3, 512, big3.size())});
  Outcome r = identifyFile("game.1");
  Bytes written;
  ASSERT_TRUE(readFile("game.smd", written));
  EXPECT_EQ(written, expected);
  EXPECT_EQ(r.listing, scanLine(crcOf(expected), "game", expected.size()));
  EXPECT_GE(buffer_.capacity(), expected.size());
}

TEST_F(MultipartTest, ArchiveMembersAreNeverJoined) {
  ASSERT_TRUE(buffer_.allocate(first_.size()));
  std::memcpy(buffer_.data(), first_.data(), first_.size());
  // The further parts lie on disk beside game.1, so only the archive choice keeps them from being
  // joined.
  choice_.fromArchive = true;
  choice_.memberLoaded = true;
  Outcome r = identify("game.1", first_.size());
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(fileExists("game.smd"));
  EXPECT_EQ(r.listing, scanLine(0x0f0e0d0cu, "game", first_.size()));
}

TEST_F(IdentifyTest, LetterModeNeedsTheCopierPrefix) {
  static const struct {
    const char* first;
    const char* second;
    // A join drops the part letter from the name. The prefix counts in either case, and the first
    // part must carry the letter A.
    const char* joinedName;  // nullptr: no join
  } cases[] = {
      {"SFworldA.078", "SFworldB.078", "SFworld.smd"},
      {"sfworlda.078", "sfworldb.078", "sfworld.smd"},
      {"worldA.078", "worldB.078", nullptr},
      {"SFworldB.078", "SFworldC.078", nullptr},
  };
  Bytes image = makeImage(8192, 0xa0b0c0d0u);
  Bytes part = filler(4096, 3);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    // A folder for each case keeps names that differ only in case apart on file systems that
    // ignore case, and lets listTree show exactly this case's files.
    TempFolder own;
    run_.moveTo(own.path());
    writeFile(c.first, image);
    writeFile(c.second, part);
    Outcome r = identifyFile(c.first);
    if (c.joinedName) {
      EXPECT_EQ(r.out, std::string("Scanning Multipart file ") + c.second + "\n");
      Bytes written;
      ASSERT_TRUE(readFile(c.joinedName, written));
      EXPECT_EQ(written, join({image, part}));
    } else {
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(listTree(own.path()), (std::vector<std::string>{c.first, c.second}));
      // Without a join the name keeps its letter, as in worldA.
      std::string stem = c.first;
      EXPECT_EQ(r.listing, scanLine(0xa0b0c0d0u, stem.substr(0, stem.rfind('.')), image.size()));
    }
  }
}

TEST_F(IdentifyTest, ALoadedArchiveMemberIsTestedInTheBuffer) {
  Bytes image = makeImage(16384, 0x11223344u, 9, true);
  Bytes headed = join({Bytes(512, 0), image});
  static const struct {
    const char* name;
    bool headed;
    // Zero stands for no known CRC, so it is computed from the buffer. The other value differs
    // from the image's own CRC, which shows which of the two was used.
    uint32_t archiveCrc;
    const char* expected;  // nullptr: the NOT-in-format message
  } cases[] = {
      {"computed", false, 0, "\"11223344 pack (L-0016384) [C]\",\n"},
      {"header dropped, directory crc kept", true, 0x99887766u, "\"99887766 pack (L-0016384) [C]\",\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes& member = c.headed ? headed : image;
    ASSERT_TRUE(buffer_.allocate(member.size()));
    // No pack.zip is written, so the contents can come only from the buffer.
    std::memcpy(buffer_.data(), member.data(), member.size());
    choice_ = memberChoice(true, c.archiveCrc, true);
    Outcome r = identify("pack.zip", member.size());
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.listing, c.expected);
  }
}

TEST_F(IdentifyTest, AKnownArchiveCrcStandsForContentsThatFailTheTest) {
  Bytes member = filler(8192, 5);
  ASSERT_TRUE(buffer_.allocate(member.size()));
  std::memcpy(buffer_.data(), member.data(), member.size());
  choice_ = memberChoice(true, 0x0badf00du, true);
  Outcome known = identify("pack.zip", member.size());
  EXPECT_EQ(known.out, "");
  EXPECT_EQ(known.listing, scanLine(0x0badf00du, "pack", member.size()));

  // The buffer is not filled again; what changes is that no archive CRC vouches for the contents.
  choice_ = memberChoice(true, 0, true);
  Outcome unknown = identify("pack.zip", member.size());
  EXPECT_EQ(unknown.out, "NOT in Gameboy-Gameboy Color Format --> pack.zip\n");
  EXPECT_EQ(unknown.listing, "");
}

// A member handed on unextracted has only its directory entry: its CRC and
// its size make the line, and whatever the buffer holds from an earlier image
// (here a colour image) must not lend it a colour tag.
TEST_F(IdentifyTest, AnUnextractedMemberIsListedFromItsDirectoryData) {
  Bytes earlier = makeImage(16384, 0x01020304u, 9, true);
  ASSERT_TRUE(buffer_.allocate(earlier.size()));
  std::memcpy(buffer_.data(), earlier.data(), earlier.size());
  choice_ = memberChoice(true, 0x0badf00du, false);
  // 65536 differs from the 16384 bytes in the buffer, so the length in the line must come from the
  // size passed in.
  Outcome r = identify("pack.zip", 65536);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.listing, scanLine(0x0badf00du, "pack", 65536));

  choice_ = memberChoice(true, 0x0badf00du, false);
  // The window's upper end of 8390144 applies to a directory size as well, even with a known CRC.
  Outcome outside = identify("pack.zip", 9000000);
  EXPECT_EQ(outside.out, "Unrecognized image size in pack.zip\n");
}

}  // namespace
