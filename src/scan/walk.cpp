#include "scan/walk.h"

void walkFolder(const char*) {}  // NEEDSWORK
