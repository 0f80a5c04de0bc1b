#include "scan/candidate.h"

void handleCandidate(const char*, uint64_t) {}  // NEEDSWORK
bool extMatches(const char*, const char*) { return false; }
bool matchesExtList(const char*, const char*) { return false; }
