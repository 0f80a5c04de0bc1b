/*
 * Checks that makeImage reaches the requested CRC-32 from 4 KiB to 1 MiB, both extreme values
 * included, with two logo bytes intact.
 */
#include <gtest/gtest.h>

#include "support/test_support.h"

TEST(TestSupport, ForcedCrcIsReachedAtAnySizeAndValue) {
  static const struct {
    size_t size;
    uint32_t crc;
  } cases[] = {{4096, 0x00000000u}, {4096, 0xFFFFFFFFu}, {32768, 0x00abcdefu}, {1048576, 0x720c7023u}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Bytes image = makeImage(c.size, c.crc);
    EXPECT_EQ(crcOf(image), c.crc);
    EXPECT_EQ(image[0x104], 0xCE);
    EXPECT_EQ(image[0x107], 0x66);
  }
}
