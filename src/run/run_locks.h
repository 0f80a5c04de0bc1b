// The run's hold on every folder whose shared files it writes: the start
// folder, the settings folder, and the fallback folder once a report goes
// there. Two runs sharing any of them take turns, so that neither loses the
// other's records.
//
// Locks are taken in one order, that of the folders' identities (device,
// then file number), never of their spelling: two runs each started in the
// other's folder would otherwise each hold one lock and wait for the other
// for good. A folder named twice under two spellings is locked once.
#pragma once

#include <string>

#include "run/run_state.h"

// Locks the given folders for the rest of the run, waiting (and saying so
// once) while another run holds one. A folder that cannot be locked is said
// on standard error and counted as a failed operation; the run goes on. Ends
// early, holding what it has, when a stop is requested while waiting.
void lockRunFolders(RunState& state, const std::string& startFolder, const std::string& settingsFolder,
                    const std::string& fallbackFolder);

// Locks a fallback folder before a report is written there, unless it is
// held already. A lock that is busy is waited for only when waiting keeps
// the order (the folder comes after every one held); otherwise, and when the
// lock cannot be had at all, it is said and counted, and false tells the
// caller not to write there.
[[nodiscard]] bool lockFallbackFolder(RunState& state, const std::string& folder);

// Lets go of every lock the run holds. The locks are the process's, not one
// run's: a lock file held twice by one process would not keep it out.
void releaseRunLocks();
