#include "scan/scan_listing.h"

void writeScanLine(uint32_t, const char*, const char*, const unsigned char*, size_t) {}  // NEEDSWORK
