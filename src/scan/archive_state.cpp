/*
 * Holds the program's single archive state and clears it.
 */
#include "scan/archive_state.h"

ArchiveState gArchive;

// The struct's default initialisers supply the cleared values.
void resetArchiveState() { gArchive = ArchiveState{}; }
