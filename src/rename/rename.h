// Rename and move: builds the canonical destination of a known image, moves
// the file without ever replacing another, sets collisions aside in QorDupes,
// and counts the image as owned.
#pragma once

// Returns 1 when the CRC text is known and the call ran to its end (moved or
// not), 0 when it is unknown or an output folder could not be created.
int renameImage(const char* crcText, const char* sourceName);

// The next numbered variant of path, or nullptr when the numbers run out.
[[nodiscard]] const char* nextDupeName(const char* path);

void resetRenameState();
