// Creates QorRen and every category folder below it, listing them in two
// columns. Returns 1 when all exist afterwards, 0 after a reported failure.
#pragma once

#include <string>

int createCategoryFolders();

// Whether a folder the program names itself (QorRen, QorDupes, a category
// folder) may be written into: absent, or a folder of this tree, never a
// link (which would send every image outside the tree) nor a file. Each
// refused folder is said once on standard error ("Cannot use QorRen: not a
// folder").
[[nodiscard]] bool isUsableOwnFolder(const std::string& folder);

// Forgets the folders refused so far.
void resetRefusedFolders();
