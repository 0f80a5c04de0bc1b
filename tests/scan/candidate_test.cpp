/*
 * Checks how names are matched against extensions, then identifies single candidates from file to
 * result. One table covers a single ending and another a whole list of endings, with the odd
 * inputs beside the plain ones. The last test passes an image, a broken archive and the image
 * again through one context and one buffer, so anything carried over between candidates would
 * show.
 */
#include "scan/candidate.h"
#include "scan/identify.h"
#include "zip/zip_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "config/category_config.h"
#include "run/run_options.h"
#include "support/test_support.h"

namespace {

// Only the end of the name counts: "game.gbz" contains ".gb" but ends in "gbz". A name shorter
// than the extension, such as "gb" against ".gb", is no match. The dot is an ordinary character
// here, so "bc" matches "game.gbc".
TEST(ExtMatches, ComparesTheTailCaseInsensitively) {
  static const struct {
    const char* name;
    const char* extension;
    bool expected;
  } cases[] = {
      {"game.GB", ".gb", true}, {"GAME.gb", ".gb", true},   {"game.gbz", ".gb", false},
      {"game.gb", ".GB", true}, {"gb", ".gb", false},       {".gb", ".gb", true},
      {"x.zip", ".zip", true},  {"x.ZiP", ".zip", true},    {"x.zip.txt", ".zip", false},
      {"game.1", ".1", true},   {"game.11", ".1", false},   {"SFa.078", ".078", true},
      {"", ".gb", false},       {"game.gbc", ".gbc", true}, {"game.gbc", "bc", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + c.extension);
    EXPECT_EQ(extMatches(c.name, c.extension), c.expected);
  }
}

// A piece runs from one dot up to the next, so ".gb.1" holds ".gb" and ".1". A piece that is a dot
// alone admits even a name without a dot, while an empty list has no pieces and admits nothing.
TEST(MatchesExtList, TakesEachDotPieceAsAnExtension) {
  static const struct {
    const char* name;
    const char* list;
    bool expected;
  } cases[] = {
      {"game.gb", ".gb.sgb.gbc.cgb.boy", true},
      {"game.GBC", ".gb.sgb.gbc.cgb.boy", true},
      {"game.boy", ".gb.sgb.gbc.cgb.boy", true},
      {"game.sgb", ".gb.sgb.gbc.cgb.boy", true},
      {"readme.txt", ".gb.sgb.gbc.cgb.boy", false},
      {"game.gbz", ".gb.sgb.gbc.cgb.boy", false},
      {"x.zip", ".gb.sgb.gbc.cgb.boy", false},
      {"game.1", ".gb.1", true},
      {"game.2", ".gb.1", false},
      {"readme.txt", ".gb.", true},      // a dot at the end admits everything
      {"readme.txt", ".gb..gbc", true},  // so do two dots in a row
      {"noextension", ".", true},
      {"game.gb", "", false},
      {"x.zip", ".gb.zip", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " in " + c.list);
    EXPECT_EQ(matchesExtList(c.name, c.list), c.expected);
  }
}

TEST(IdentifyCandidate, WorksOnItsOwnWithoutAnyRunState) {
  // No reset, no process-wide record: options and extensions handed in, the
  // result handed back, nothing printed and nothing touched.
  TempFolder temp;
  RunOptions options;
  options.scanMode = true;
  const std::string extensions = ".gb";
  const ScanContext context{options, extensions, gCatalogue};
  const Bytes image = makeImage(32768, 0x0badf00du);
  // The relative names land in the temporary folder, which the listing at the end depends on.
  writeFile("game.gb", image);
  writeFile("stray.zip", Bytes(64, 'z'));
  ImageBuffer buffer;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  Identification found = identifyCandidate("game.gb", image.size(), context, buffer);
  Identification broken = identifyCandidate("stray.zip", 64, context, buffer);
  Identification plainAgain = identifyCandidate("game.gb", image.size(), context, buffer);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // Identified does not mean known: the archive member tests require this same CRC to be absent
  // from the catalogue.
  EXPECT_TRUE(found.identified);
  EXPECT_EQ(found.crc, 0x0badf00du);
  EXPECT_FALSE(found.fromArchive);
  EXPECT_EQ(found.length, image.size());
  EXPECT_TRUE(found.notices.empty());
  // The broken archive says so in its notices, and leaves nothing behind for
  // the next candidate.
  EXPECT_FALSE(broken.identified);
  // Has to stop the test on failure, because the next line reads the first notice.
  ASSERT_FALSE(broken.notices.empty());
  EXPECT_EQ(broken.notices[0].text, "Error in zipfile stray.zip\n" + std::string(kZipCorruptText) + "\n");
  EXPECT_TRUE(plainAgain.identified);
  EXPECT_FALSE(plainAgain.fromArchive);
  // The listing is exact, so a file extracted, left over or removed during identification would
  // fail here.
  EXPECT_EQ(listTree(temp.path()), (std::vector<std::string>{"game.gb", "stray.zip"}));
}

}  // namespace
