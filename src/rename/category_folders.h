// Creates QorRen and every category folder below it, listing them in two
// columns. Returns 1 when all exist afterwards, 0 after a reported failure.
#pragma once

#include "context/run_context.h"

int createCategoryFolders(const RunContext& context);
