// The walk's status line on Windows: not shown. It works by putting stdio
// streams of its own in place of stdout and stderr (fopencookie), and msvcrt
// can neither make such a stream nor let stdout be reassigned. Without it
// the console shows exactly what a redirected run writes to a file.
#include "front/progress.h"

void progressStart(bool, const std::string&) {}
bool progressWanted(bool) { return false; }
void progressFile() {}
void progressImage(uint64_t) {}
void progressClear() {}
void progressStop() {}
