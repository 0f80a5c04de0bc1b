#include "scan/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

uint32_t zlibCrc(uint32_t previous, const unsigned char* data, size_t length) {
  return static_cast<uint32_t>(crc32_z(previous, data, length));
}

TEST(Crc32, KnownValues) {
  const unsigned char check[] = "123456789";
  EXPECT_EQ(crc32Update(0, check, 9), 0xCBF43926u);
  EXPECT_EQ(crc32Update(0, check, 0), 0u);
  EXPECT_EQ(crc32Update(0x12345678u, check, 0), 0x12345678u);
  EXPECT_EQ(crc32Update(0x12345678u, nullptr, 9), 0u);
}

// Random lengths, start offsets (so the data is not always aligned), start
// values and split points, each compared with zlib; a split sum continued from
// the first half's result must equal the sum in one go.
TEST(Crc32, MatchesZlibAtRandomLengthsOffsetsAndSplits) {
  const uint32_t seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  RecordProperty("seed", std::to_string(seed));
  std::mt19937 random(seed);
  std::vector<unsigned char> data(3 << 20);
  for (auto& byte : data) byte = static_cast<unsigned char>(random());

  for (int round = 0; round < 400; ++round) {
    // Mostly short runs, where the tail handling of wide loops lives, with
    // some long ones up to a few megabytes.
    size_t length = round % 4 == 0 ? random() % (data.size() - 64) : random() % 4096;
    size_t offset = random() % 64;
    uint32_t start = round % 3 == 0 ? 0 : static_cast<uint32_t>(random());
    const unsigned char* p = data.data() + offset;
    uint32_t expected = zlibCrc(start, p, length);
    ASSERT_EQ(crc32Update(start, p, length), expected) << "length " << length << " offset " << offset;

    size_t split = length == 0 ? 0 : random() % (length + 1);
    uint32_t first = crc32Update(start, p, split);
    ASSERT_EQ(first, zlibCrc(start, p, split));
    ASSERT_EQ(crc32Update(first, p + split, length - split), expected)
        << "length " << length << " offset " << offset << " split " << split;
  }
}

TEST(Crc32, EveryShortLengthMatchesZlib) {
  std::vector<unsigned char> data(1024);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 131 + 7);
  for (size_t length = 0; length <= 300; ++length) {
    for (size_t offset = 0; offset < 17; ++offset) {
      ASSERT_EQ(crc32Update(0xFFFFFFFFu, data.data() + offset, length),
                zlibCrc(0xFFFFFFFFu, data.data() + offset, length))
          << "length " << length << " offset " << offset;
    }
  }
}

}  // namespace
