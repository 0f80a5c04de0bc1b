// The folder walk: hands every regular file of the current folder to the
// candidate dispatch and descends into subfolders when the mode asks for it.
#pragma once

// folder is relative to the current folder; callers pass ".". The current
// folder is the same on return as on entry.
void walkFolder(const char* folder);
