#include "rename/rename.h"

int renameImage(const char*, const char*) { return 0; }  // NEEDSWORK
const char* nextDupeName(const char*) { return nullptr; }
void resetRenameState() {}
