// Candidate dispatch: decides which files go on to identification, and the
// extension tests shared by the scan and archive code.
#pragma once

#include <cstdint>

void handleCandidate(const char* path, uint64_t size);

// True when name ends with extension, compared case-insensitively.
[[nodiscard]] bool extMatches(const char* name, const char* extension);

// True when name matches one extension of the list (".gb.gbc..."); an
// extension made of the dot alone matches every name.
[[nodiscard]] bool matchesExtList(const char* name, const char* list);
