// The extension tests shared by the walk, identification and the archive
// code.
#pragma once

#include <cstdint>

// True when name ends with extension, compared case-insensitively.
[[nodiscard]] bool extMatches(const char* name, const char* extension);

// True when name matches one extension of the list (".gb.gbc..."); an
// extension made of the dot alone matches every name.
[[nodiscard]] bool matchesExtList(const char* name, const char* list);
