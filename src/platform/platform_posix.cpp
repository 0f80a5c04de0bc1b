// The program's side of the seam: the real disk, nothing in between.
#include "platform/platform.h"
#include "platform/posix_impl.h"

int listFolder(const std::string& path, std::vector<FolderEntry>& entries) { return posixListFolder(path, entries); }
int describePath(const std::string& path, FolderEntry& entry) { return posixDescribePath(path, entry); }
int moveNoReplace(const std::string& from, const std::string& to) { return posixMoveNoReplace(from, to); }
int syncAndCloseFile(FILE* file) { return posixSyncAndCloseFile(file); }
int replaceFile(const std::string& from, const std::string& to) { return posixReplaceFile(from, to); }
int makeFolder(const std::string& path) { return posixMakeFolder(path); }
int getCurrentFolder(std::string& path) { return posixGetCurrentFolder(path); }
int setCurrentFolder(const std::string& path) { return posixSetCurrentFolder(path); }
int getProgramPath(std::string& path) { return posixGetProgramPath(path); }
int getHomeFolder(std::string& path) { return posixGetHomeFolder(path); }
