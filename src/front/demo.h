// A small, messy collection made on the spot, so that a newcomer can watch
// the main job (rename) at work before pointing the program at a real
// collection: synthetic images only, whose CRC-32s are forced to entries of
// the built-in table, so no byte of any real game is shipped or written.
#pragma once

#include <string>
#include "common/console.h"

// Makes the collection in `folder`, which must not exist yet (its parent
// must) or be an empty folder; anything else (a file, a link, a folder with
// anything in it) is refused before a byte is written, so nothing of the
// user's is ever touched. Every file is created new, inside the folder.
// With dryRun nothing is made and the answer says what would be. Returns
// the exit status: 0 when made, 2 when refused, 1 when a write failed.
[[nodiscard]] int makeDemoCollection(const std::string& folder, bool dryRun, Console& console);
