// The run's handling of one candidate: which names reach identification.
#include "front/candidate_handler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/test_support.h"

namespace {

class HandleCandidateTest : public RunTest {
 protected:
  std::string handle(const char* name, uint64_t size) {
    testing::internal::CaptureStdout();
    handleCandidate(name, size, buffer_);
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
  }

  ImageBuffer buffer_;
};

// A file too small to be an image reaches identification only to be reported
// by name, which shows that it got that far.
TEST_F(HandleCandidateTest, OnlyListedExtensionsReachIdentification) {
  writeText("small.gb", "tiny");
  writeText("readme.txt", "tiny");
  EXPECT_EQ(handle("small.gb", 4), "Unrecognized image size in small.gb\n");
  EXPECT_EQ(handle("readme.txt", 4), "");
}

TEST_F(HandleCandidateTest, AnArchiveFileItselfGoesOnOnlyWhenTheListAdmitsIt) {
  writeText("broken.zip", "not an archive at all");
  testing::internal::CaptureStderr();
  std::string dropped = handle("broken.zip", 21);
  run_.config.extensionList = ".gb.zip";
  std::string admitted = handle("broken.zip", 21);
  testing::internal::GetCapturedStderr();
  // The archive reader may have its own word about the file; identification has none.
  EXPECT_EQ(dropped.find("image size"), std::string::npos);
  EXPECT_EQ(dropped.find("Format"), std::string::npos);
  EXPECT_NE(admitted.find("Unrecognized image size in broken.zip\n"), std::string::npos);
}

}  // namespace
