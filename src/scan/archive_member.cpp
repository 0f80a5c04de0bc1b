#include "scan/archive_member.h"

uint64_t selectArchiveMember(const char*, uint64_t size) { return size; }  // NEEDSWORK
