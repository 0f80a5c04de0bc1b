// The change log: one line per known image handled by the renamer, on the
// console and in QorLog.txt.
#pragma once

#include "context/run_context.h"

void logChange(const RunContext& context, const char* sourceName, const char* dbName);
