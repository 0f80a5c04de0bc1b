// The documents that ship with the program: the manual page names every word
// the help shows, and the example configuration reads without a complaint.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/category_config.h"
#include "db/rom_database.h"
#include "front/long_options.h"
#include "front/usage.h"
#include "support/test_support.h"

namespace {

// The words of the help's "word       = description" lines.
std::vector<std::string> helpWords() {
  testing::internal::CaptureStdout();
  printHelp(streamConsole());
  std::vector<std::string> words;
  for (const std::string& line : splitLines(testing::internal::GetCapturedStdout())) {
    size_t equals = line.find("= ");
    size_t blank = line.find(' ');
    if (equals == std::string::npos || blank == 0 || blank > equals) continue;
    words.push_back(line.substr(0, blank));
  }
  return words;
}

// Roff writes a minus sign as "\-".
std::string asRoff(const std::string& word) {
  std::string out;
  for (char c : word) out += c == '-' ? std::string("\\-") : std::string(1, c);
  return out;
}

TEST(Manual, NamesEveryWordOfTheHelp) {
  const std::string page = readText(std::string(VQ_SOURCE_DIR) + "/man/VellQor.1");
  ASSERT_FALSE(page.empty());
  std::vector<std::string> words = helpWords();
  EXPECT_GE(words.size(), 20u);  // the option lines, the output files and the new words
  for (const std::string& word : words) {
    SCOPED_TRACE(word);
    std::string roff = word == "sepX" ? "sep X" : asRoff(word);
    EXPECT_NE(page.find(roff), std::string::npos);
  }
}

// The help ends with worked examples, each a command and what it does; the
// manual's EXAMPLES show the same ones.
TEST(Manual, ShowsTheExamplesOfTheHelp) {
  const std::string page = readText(std::string(VQ_SOURCE_DIR) + "/man/VellQor.1");
  const std::string examples = page.substr(page.find(".SH EXAMPLES"));
  testing::internal::CaptureStdout();
  printHelp(streamConsole());
  const std::vector<std::string> lines = splitLines(testing::internal::GetCapturedStdout());
  size_t at = 0;
  while (at < lines.size() && lines[at] != "Examples:") ++at;
  ASSERT_EQ(lines.size() - at, 11u) << "five examples of two lines each end the help";
  for (size_t i = at + 1; i < lines.size(); i += 2) {
    ASSERT_EQ(lines[i].rfind("  VellQor ", 0), 0u) << lines[i];
    ASSERT_EQ(lines[i + 1].rfind("      ", 0), 0u) << lines[i + 1];
    EXPECT_NE(examples.find(".B " + asRoff(lines[i].substr(2)) + "\n" + lines[i + 1].substr(6) + "\n"),
              std::string::npos)
        << lines[i];
  }
  EXPECT_NE(examples.find("\\-\\-demo="), std::string::npos);
}

// The shell completion offers every long option of the program.
TEST(Manual, CompletionOffersEveryLongOption) {
  const std::string completion = readText(std::string(VQ_SOURCE_DIR) + "/completion/VellQor.bash");
  ASSERT_FALSE(completion.empty());
  for (const LongOptionInfo& option : longOptions()) {
    const std::string word = std::string("--") + option.name + (option.value ? "=" : "");
    // A whole word of its list: "--dry-run" must not pass for "--dry-runs".
    const bool listed =
        completion.find(word + " ") != std::string::npos || completion.find(word + "'") != std::string::npos;
    EXPECT_TRUE(listed) << word;
  }
}

TEST(Manual, ExampleConfigurationReadsCleanly) {
  const std::string text = readText(std::string(VQ_SOURCE_DIR) + "/doc/VellInfo.cfg");
  ASSERT_FALSE(text.empty());
  CategoryConfig config;
  testing::internal::CaptureStdout();
  parseCategoryConfig(config, reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                      streamConsole());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(config.extensionList, kDefaultExtensionList);
  EXPECT_EQ(config.crcKey, 0u);
  EXPECT_EQ(config.rules[0].pattern, "(Proto)");
  EXPECT_EQ(config.rules[2].folder, nativePath("Unlicensed/"));
  EXPECT_FALSE(config.rules[2].counted);
  EXPECT_EQ(config.rules[3].extension, "gbc");
  EXPECT_TRUE(config.rules[9].pattern.empty());
}

}  // namespace
