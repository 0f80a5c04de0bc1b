#include "scan/crc32.h"

#include <zlib.h>

#include <string>

#ifdef VQ_HAVE_ISAL
#include <isa-l.h>
#include <isa-l/crc.h>
#include "common/banned.h"
#endif

// ISA-L's folding CRC (carry-less multiply) outruns zlib's tables several
// times over on the multi-megabyte images we hash; it is preferred when the
// build found it. Both keep zlib's convention: the value passed in is a
// finished CRC, so a previous result continues the sum directly.
uint32_t crc32Update(uint32_t previous, const unsigned char* data, size_t length) {
  if (!data) return 0;
#ifdef VQ_HAVE_ISAL
  return crc32_gzip_refl(previous, data, static_cast<uint64_t>(length));
#else
  return static_cast<uint32_t>(crc32_z(previous, data, length));
#endif
}

uint32_t crc32Combine(uint32_t first, uint32_t second, uint64_t secondLength) {
  // Images are at most a few megabytes, within z_off_t even where it is 32
  // bits wide (Windows), which has no crc32_combine64.
  return static_cast<uint32_t>(crc32_combine(first, second, static_cast<z_off_t>(secondLength)));
}

const char* crc32ImplementationName() {
#ifdef VQ_HAVE_ISAL
  static const std::string name = "ISA-L " + std::to_string(ISAL_MAJOR_VERSION) + "." +
                                  std::to_string(ISAL_MINOR_VERSION) + "." +
                                  std::to_string(ISAL_PATCH_VERSION);
#else
  static const std::string name = std::string("zlib ") + zlibVersion();
#endif
  return name.c_str();
}
