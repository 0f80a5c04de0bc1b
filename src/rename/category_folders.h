// Creates QorRen and every category folder below it, listing them in two
// columns. Returns 1 when all exist afterwards, 0 after a reported failure.
#pragma once

#include <set>
#include <string>

#include "context/run_context.h"

// refusedFolders: the run's folders refused so far (see isUsableOwnFolder).
int createCategoryFolders(const RunContext& context, std::set<std::string>& refusedFolders);

// Whether a folder the program names itself (QorRen, QorDupes, a category
// folder) may be written into: absent, or a folder of this tree, never a
// link (which would send every image outside the tree) nor a file. Each
// refused folder is said once a run on standard error ("Cannot use QorRen:
// not a folder"); refusedFolders holds those said so far.
[[nodiscard]] bool isUsableOwnFolder(const std::string& folder, std::set<std::string>& refusedFolders,
                                     Console& console);
