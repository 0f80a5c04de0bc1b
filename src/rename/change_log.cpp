#include "rename/change_log.h"

void logChange(const char*, const char*) {}  // NEEDSWORK
