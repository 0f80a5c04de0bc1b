// Archives written by the archivers people actually use: each must read back
// to the original bytes, or be refused with the right message where its
// method is one this reader does not decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "support/test_support.h"
#include "zip/zip_extract.h"
#include "zip/zip_folder_test.h"
#include "zip/zip_reader.h"

namespace {

struct Archiver {
  const char* name;
  const char* tool;     // must be on PATH, else the case is skipped
  const char* command;  // run in a folder holding game.gb; writes out.zip
  const char* member;   // the name the archiver gives the member
  uint16_t method;
  int result;  // of readZipEntry
};

const Archiver kArchivers[] = {
    {"InfoZipDeflate", "zip", "zip -q -X out.zip game.gb", "game.gb", 8, kZipReadOk},
    {"InfoZipStore", "zip", "zip -q -X -0 out.zip game.gb", "game.gb", 0, kZipReadOk},
    // Reading a pipe, zip cannot know the size and announces version 4.5.
    {"InfoZipFromPipe", "zip", "cat game.gb | zip -q out.zip -", "-", 8, kZipReadOk},
    {"InfoZipToPipe", "zip", "zip -q - game.gb > out.zip", "game.gb", 8, kZipReadOk},
    {"SevenZipCopy", "7z", "7z a -tzip -mm=Copy out.zip game.gb", "game.gb", 0, kZipReadOk},
    {"SevenZipDeflate", "7z", "7z a -tzip -mm=Deflate out.zip game.gb", "game.gb", 8, kZipReadOk},
    {"SevenZipDeflate64", "7z", "7z a -tzip -mm=Deflate64 out.zip game.gb", "game.gb", 9,
     kZipReadUnsupported},
    // bsdtar streams: sizes follow the data in a descriptor, the local
    // header has none, and the directory has them all.
    {"BsdtarDeflate", "bsdtar", "bsdtar --format zip -cf out.zip game.gb", "game.gb", 8, kZipReadOk},
    {"BsdtarStore", "bsdtar", "bsdtar --format zip --options zip:compression=store -cf out.zip game.gb",
     "game.gb", 0, kZipReadOk},
    {"PythonDeflated", "python3",
     "python3 -c \"import zipfile; z = zipfile.ZipFile('out.zip', 'w', zipfile.ZIP_DEFLATED); "
     "z.write('game.gb'); z.close()\"",
     "game.gb", 8, kZipReadOk},
    {"PythonStored", "python3",
     "python3 -c \"import zipfile; z = zipfile.ZipFile('out.zip', 'w', zipfile.ZIP_STORED); "
     "z.write('game.gb'); z.close()\"",
     "game.gb", 0, kZipReadOk},
};

bool haveTool(const char* tool) {
  std::string probe = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

class ZipArchiversTest : public ZipFolderTest, public ::testing::WithParamInterface<Archiver> {};

TEST_P(ZipArchiversTest, MemberReadsBackOrIsRefused) {
  const Archiver& a = GetParam();
  if (!haveTool(a.tool)) GTEST_SKIP() << a.tool << " is not installed";
  // Half incompressible, half runs: deflate uses both kinds of block.
  Bytes image = makeImage(131072, 0x3eadbeef, 11);
  std::fill(image.begin() + 65536, image.end(), 0x00);
  forceCrc(image, kForgeOffset, 0x3eadbeef);
  writeFile("game.gb", image);
  ASSERT_EQ(std::system(("(" + std::string(a.command) + ") >/dev/null 2>&1").c_str()), 0) << a.command;

  testing::internal::CaptureStdout();
  ZipArchiveHandle archive(reportedOpen("out.zip"));
  const ZipEntry* entry = archive ? reportedNext(archive.get()) : nullptr;
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->name.get(), a.member);
  EXPECT_EQ(entry->method, a.method);
  EXPECT_EQ(entry->crc, 0x3eadbeefu);
  EXPECT_EQ(entry->uncompressedSize, image.size());

  Bytes buffer(entry->uncompressedSize);
  testing::internal::CaptureStdout();
  int result = reportedRead(archive.get(), entry, buffer.data());
  std::fflush(stdout);
  std::string console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(result, a.result);
  if (a.result == kZipReadOk) {
    EXPECT_EQ(console, "");
    EXPECT_TRUE(buffer == image);
  } else {
    EXPECT_EQ(console, std::string("Error in zipfile out.zip\n") + kZipUnsupportedText + "\n");
    EXPECT_EQ(readText("Vell_ZIP.txt"), "Error in zipfile out.zip: Compression method unsupported\n");
  }
  EXPECT_EQ(reportedNext(archive.get()), nullptr);
}

std::string archiverName(const ::testing::TestParamInfo<Archiver>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Archivers, ZipArchiversTest, ::testing::ValuesIn(kArchivers), archiverName);

}  // namespace
