#include "scan/identify.h"

void identifyImage(const char*, uint64_t) {}  // NEEDSWORK
bool isGameBoyImage(const unsigned char*, size_t) { return false; }
size_t joinMultipart(const char*, size_t length) { return length; }
uint64_t fileSize(const char*) { return 0; }
