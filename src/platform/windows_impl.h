// The real-disk implementation of the platform seam for Windows. The public
// seam functions forward here in the program; the test side forwards here
// too, after deciding whether to inject a fault.
//
// Names are UTF-8 inside the program and UTF-16 at every Windows call, so a
// name with accents or outside the ANSI code page opens as it was listed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform.h"

[[nodiscard]] std::string windowsLastError();
// Lets the test side describe an injected failure the way the system would.
void windowsSetLastError(const std::string& text);

[[nodiscard]] int windowsListFolder(const std::string& path, std::vector<FolderEntry>& entries);
[[nodiscard]] int windowsDescribePath(const std::string& path, FolderEntry& entry);

[[nodiscard]] int windowsOpenForReading(const std::string& path, PlatformFile*& file);
[[nodiscard]] int windowsReadFromFile(PlatformFile* file, void* buffer, size_t length, size_t& got);
[[nodiscard]] int windowsSeekInFile(PlatformFile* file, uint64_t offset);
[[nodiscard]] int windowsIdentifyPath(const std::string& path, FileIdentity& identity);
[[nodiscard]] int windowsIdentifyFolder(const std::string& path, FileIdentity& identity);
[[nodiscard]] int windowsReadFromFileAt(PlatformFile* file, uint64_t offset, void* buffer, size_t length,
                                        size_t& got);
[[nodiscard]] int windowsDescribeOpenFile(PlatformFile* file, FileIdentity& identity);
[[nodiscard]] int windowsIdentifyFileAsOpened(PlatformFile* file, FileIdentity& identity);
void windowsCloseFile(PlatformFile* file);
[[nodiscard]] int windowsReadWholeFile(const std::string& path, uint64_t limit, std::string& contents);

[[nodiscard]] int windowsOpenForAppend(const std::string& path, bool text, FILE*& file);
[[nodiscard]] int windowsCreateExclusive(const std::string& path, bool text, FILE*& file);
[[nodiscard]] int windowsSyncAndCloseFile(FILE* file);
[[nodiscard]] int windowsRemoveFile(const std::string& path);
[[nodiscard]] int windowsBeginReplacement(const std::string& finalPath, bool text, Replacement& replacement);
[[nodiscard]] int windowsCommitReplacement(Replacement& replacement);
void windowsAbandonReplacement(Replacement& replacement);
[[nodiscard]] bool windowsIsProgramTempName(const std::string& name);

[[nodiscard]] int windowsMoveNoReplace(const std::string& from, const std::string& to);
[[nodiscard]] int windowsMakeFolder(const std::string& path, bool privateToUser = false);
[[nodiscard]] int windowsGetCurrentFolder(std::string& path);
[[nodiscard]] int windowsSetCurrentFolder(const std::string& path);
[[nodiscard]] int windowsHoldCurrentFolder(HeldFolder*& folder);
[[nodiscard]] int windowsReturnToHeldFolder(HeldFolder* folder);
void windowsReleaseHeldFolder(HeldFolder* folder);
[[nodiscard]] int windowsGetProgramPath(std::string& path);
[[nodiscard]] bool windowsIsWritableFolder(const std::string& path);
[[nodiscard]] int windowsGetHomeFolder(std::string& path);

void windowsReturnLargeBlocksToTheSystem();
void* windowsAllocateLargeBlock(size_t bytes);
[[nodiscard]] int windowsTerminalColumns(FILE* stream);
[[nodiscard]] int windowsStartWorkerThread(WorkerBody body, void* argument, WorkerThread*& thread);
void windowsJoinWorkerThread(WorkerThread* thread);
[[nodiscard]] int windowsLockFolder(const std::string& folder, bool wait, FolderLock*& lock);
void windowsUnlockFolder(FolderLock* lock);
void windowsInstallStopHandlers();
[[nodiscard]] bool windowsStopRequested();
// For tests: forgets an earlier request, and makes one as Ctrl+C would.
void windowsClearStopRequest();
void windowsRaiseStopRequest();

// The copy half of a move across volumes: copies into a temporary beside the
// destination, flushes and checks it, gives it the final name without
// replacing, and only then removes the source. Exposed so the test side can
// force this path without a second volume.
[[nodiscard]] int windowsCopyThenRemove(const std::string& from, const std::string& to);

// The system calls behind moves, copies and replacements, reached through
// this record so that tests can make them fail the way a full disk, a file
// held open by another program or a second volume would. Each returns what
// the Windows call returns and sets the last error alike; handles are passed
// as void* so that this header needs no <windows.h>. The program never
// changes them.
struct WindowsMoveCalls {
  int (*moveFile)(const wchar_t* from, const wchar_t* to, unsigned long flags);
  int (*writeFile)(void* handle, const void* data, unsigned long length, unsigned long* written);
  int (*flushFile)(void* handle);
  int (*closeHandle)(void* handle);
  // A new file for writing, never one that is there and never through a
  // reparse point: the temporaries of replacements and copies.
  void* (*createNewFile)(const wchar_t* path);
};

extern WindowsMoveCalls gWindowsMoveCalls;

// Puts the real system calls back.
void resetWindowsMoveCalls();

// Translates a Windows error number (GetLastError) into the seam's codes.
[[nodiscard]] int platformCodeFromWindowsError(unsigned long error);

// UTF-8 and UTF-16 as the seam converts them. A name Windows holds with an
// unpaired surrogate (legal in NTFS, not in Unicode) comes out in the
// generalised form of UTF-8 that keeps it, so it goes back in unchanged.
[[nodiscard]] std::wstring wideFromUtf8(const std::string& text);
[[nodiscard]] std::string utf8FromWide(const std::wstring& text);

// The form of a path handed to Windows: backslashes, and past the classic
// limit of 260 characters the absolute "\\?\" form, which takes 32767.
[[nodiscard]] std::wstring windowsPathOf(const std::string& path);
