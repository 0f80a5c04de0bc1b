// The change log: one line per known image handled by the renamer, on the
// console and in QorLog.txt.
#pragma once

void logChange(const char* sourceName, const char* dbName);
