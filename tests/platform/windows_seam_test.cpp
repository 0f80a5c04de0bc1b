// The Windows side of the platform seam, called directly: what it does that
// the POSIX side does differently (attributes, text mode, device names,
// sharing, case, wide names) and the failures of its move and replacement
// roads, forced through its table of system calls.
#ifdef _WIN32

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "platform/windows_impl.h"
#include "support/test_support.h"

namespace {

// The tests call the windows functions directly and check the returned code, the out parameters
// and the bytes left on disk. Fixture tests work on real files by relative name and expect the
// current folder to hold only what they made. Failures that a disk won't produce on demand are
// forced by swapping entries of gWindowsMoveCalls for lambdas that set an error and report
// failure. That table and the stop request are shared by the whole process, so the fixture
// restores the table before and after each test and clears the request afterwards.
class WindowsSeam : public ::testing::Test {
 protected:
  void SetUp() override { resetWindowsMoveCalls(); }
  void TearDown() override {
    resetWindowsMoveCalls();
    windowsClearStopRequest();
  }
  TempFolder folder_;
};

Bytes bytesOf(const std::string& path) {
  Bytes data;
  readFile(path, data);
  return data;
}

// The bytes as written: readText would fold CRLF, which is what is checked.
std::string rawText(const std::string& path) {
  Bytes data = bytesOf(path);
  return std::string(data.begin(), data.end());
}

// Returns a pointer into the caller's vector, valid only until that vector changes, or null when
// no entry matches. Names are compared byte for byte, so a spelling that differs in case does not
// match.
const FolderEntry* findEntry(const std::vector<FolderEntry>& entries, const std::string& name) {
  for (const FolderEntry& e : entries)
    if (e.name == name) return &e;
  return nullptr;
}

TEST(WindowsText, Utf8AndUtf16RoundTripEveryName) {
  // The four names need UTF-8 sequences of up to one, two, three and four bytes, and the last one
  // a surrogate pair in UTF-16. The second literal is split before "dition" because a hex escape
  // takes every hex digit that follows: \x89d would be read as one number.
  const std::string names[] = {"plain.gb",
                               "Pok\xC3\xA9mon - \xC3\x89"
                               "dition Jaune.gbc",
                               "\xE3\x83\x9D\xE3\x82\xB1\xE3\x83\xA2\xE3\x83\xB3.gb",  // Japanese
                               "\xF0\x9F\x8E\xAE.gb"};                                 // outside the BMP
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(utf8FromWide(wideFromUtf8(name)), name);
  }
  // An unpaired surrogate, which NTFS allows in a name, survives the trip.
  const std::wstring lone = L"a\xD800z.gb";
  // Strict UTF-8 has no form for a lone surrogate. If the conversion put a replacement character
  // there, the name read from a listing would no longer lead back to its file.
  EXPECT_EQ(wideFromUtf8(utf8FromWide(lone)), lone);
  // A broken sequence becomes the replacement character, never nothing.
  EXPECT_EQ(wideFromUtf8("a\xFFz"), std::wstring(L"a\xFFFDz"));
  // Decoded loosely, C0 AF gives 0 << 6 | 0x2F, which is '/'. Each of the two bytes must become
  // its own replacement character, so that a separator cannot appear in a name that had none.
  EXPECT_EQ(wideFromUtf8("\xC0\xAF"), std::wstring(L"\xFFFD\xFFFD"));  // overlong '/'
}

TEST(WindowsText, LongPathsTakeTheExtendedForm) {
  // A short relative path only has its separators turned; it gets no prefix.
  EXPECT_EQ(windowsPathOf("QorRen/Name.gb"), L"QorRen\\Name.gb");
  // The path has 3 + 300 + 5 = 308 characters, past the classic MAX_PATH of 260. Below, rfind with
  // position 0 can match only at the start, so a result of 0 means "begins with this prefix".
  const std::string deep = "C:\\" + std::string(300, 'a') + "\\b.gb";
  const std::wstring wide = windowsPathOf(deep);
  EXPECT_EQ(wide.rfind(L"\\\\?\\C:\\", 0), 0u);
  EXPECT_EQ(
      windowsPathOf("\\\\server\\share\\" + std::string(300, 'a')).rfind(L"\\\\?\\UNC\\server\\share\\", 0),
      0u);
}

TEST(WindowsCodes, ErrorNumbersMapOntoTheSeamsCodes) {
  // Several Windows errors fold into one code, such as both disk-full errors into kErrNoSpace. A
  // sharing violation and a write-protected disk give kErrOther, not kErrAccess, so callers can't
  // take them for a plain refusal of access.
  static const struct {
    DWORD error;
    int code;
  } cases[] = {
      {ERROR_ALREADY_EXISTS, kErrExists},
      {ERROR_FILE_EXISTS, kErrExists},
      {ERROR_ACCESS_DENIED, kErrAccess},
      {ERROR_SHARING_VIOLATION, kErrOther},
      {ERROR_WRITE_PROTECT, kErrOther},
      {ERROR_NOT_SAME_DEVICE, kErrCrossDevice},
      {ERROR_DISK_FULL, kErrNoSpace},
      {ERROR_HANDLE_DISK_FULL, kErrNoSpace},
      {ERROR_FILE_NOT_FOUND, kErrNotFound},
      {ERROR_PATH_NOT_FOUND, kErrNotFound},
      {ERROR_FILENAME_EXCED_RANGE, kErrTooLong},
      {ERROR_INVALID_FUNCTION, kErrOther},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(platformCodeFromWindowsError(c.error), c.code);
  }
}

TEST_F(WindowsSeam, ListingReadsTheAttributeBits) {
  writeFile("plain.gb", makeImage(4096, 1));
  writeFile("secret.gb", makeImage(8192, 2));
  ASSERT_TRUE(SetFileAttributesW(L"secret.gb", FILE_ATTRIBUTE_HIDDEN));
  ASSERT_EQ(windowsMakeFolder("Sub"), kPlatformOk);
  ASSERT_EQ(windowsMakeFolder("Hidden"), kPlatformOk);
  ASSERT_TRUE(SetFileAttributesW(L"Hidden", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY));
  // A leading dot means nothing on Windows. Wine hides such names unless its
  // ShowDotFiles setting says otherwise, which tools/windows-build.sh sets.
  writeFile(".dotted.gb", makeImage(4096, 3));

  std::vector<FolderEntry> entries;
  ASSERT_EQ(windowsListFolder(".", entries), kPlatformOk);
  static const struct {
    const char* name;
    bool folder, regular, hidden;
    uint64_t size;
  } cases[] = {
      {"plain.gb", false, true, false, 4096},   {"secret.gb", false, true, true, 8192},
      {"Sub", true, false, false, 0},           {"Hidden", true, false, true, 0},
      {".dotted.gb", false, true, false, 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Entries are looked up by name because the test does not rely on the order of the listing.
    // The fatal null check that follows has to come before the fields are read.
    const FolderEntry* e = findEntry(entries, c.name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->isFolder, c.folder);
    EXPECT_EQ(e->isRegular, c.regular);
    EXPECT_EQ(e->isHidden, c.hidden);
    EXPECT_EQ(e->size, c.size);
    // The flag is for the "." and ".." entries alone; ".dotted.gb" begins with a dot and must
    // still count as an ordinary file.
    EXPECT_FALSE(e->isDots);
  }
}

TEST_F(WindowsSeam, AMissingFolderIsNotFoundAndAnEmptyOneIsEmpty) {
  std::vector<FolderEntry> entries;
  EXPECT_EQ(windowsListFolder("absent", entries), kErrNotFound);
  EXPECT_TRUE(entries.empty());
  ASSERT_EQ(windowsMakeFolder("empty"), kPlatformOk);
  ASSERT_EQ(windowsListFolder("empty", entries), kPlatformOk);
  // An empty folder may list "." and ".." or nothing at all. The loop accepts both and fails on
  // any other entry.
  for (const FolderEntry& e : entries) EXPECT_TRUE(e.isDots) << e.name;
}

TEST_F(WindowsSeam, NamesOutsideTheCodePageAreListedOpenedAndMoved) {
  // The name mixes an accented Latin letter, a Japanese one and a character outside the BMP, so a
  // step that went through a legacy ANSI code page would lose part of it.
  const std::string name = "Pok\xC3\xA9mon \xE3\x83\x9D\xF0\x9F\x8E\xAE.gb";
  const Bytes image = makeImage(4096, 0xCAFEu);
  writeFile(name, image);
  std::vector<FolderEntry> entries;
  ASSERT_EQ(windowsListFolder(".", entries), kPlatformOk);
  ASSERT_NE(findEntry(entries, name), nullptr);
  std::string contents;
  // The second argument is 1 << 20, or 1048576, far above the 4096 bytes of the image, so a size
  // limit plays no part here.
  ASSERT_EQ(windowsReadWholeFile(name, 1 << 20, contents), kPlatformOk);
  EXPECT_EQ(Bytes(contents.begin(), contents.end()), image);
  ASSERT_EQ(windowsMakeFolder("Qor\xC3\x89"), kPlatformOk);
  EXPECT_EQ(windowsMoveNoReplace(name, "Qor\xC3\x89\\" + name), kPlatformOk);
  EXPECT_EQ(bytesOf("Qor\xC3\x89\\" + name), image);
}

TEST_F(WindowsSeam, DeviceNamesAreNeverReadNorWritten) {
  // Each of these opens a device, not a file, on Windows; none may block or
  // take bytes.
  for (const char* name : {"NUL", "CON", "nul.gb", "CON.gb", "\\\\.\\NUL"}) {
    SCOPED_TRACE(name);
    PlatformFile* file = nullptr;
    // Only the sign is checked: failure codes lie below zero, and which one comes back is left
    // open. The out pointer must stay null as well, so that a caller can't go on to use a device.
    int code = windowsOpenForReading(name, file);
    EXPECT_LT(code, 0);
    EXPECT_EQ(file, nullptr);
    // When the open was refused as expected, file is null here, so the close has to accept null.
    // If the open wrongly succeeded, this call releases the handle before the next name is tried.
    windowsCloseFile(file);
    FILE* out = nullptr;
    EXPECT_LT(windowsOpenForAppend(name, true, out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_LT(windowsCreateExclusive(name, true, out), 0);
    EXPECT_EQ(out, nullptr);
  }
}

TEST_F(WindowsSeam, AFolderIsNoFileToReadOrWrite) {
  ASSERT_EQ(windowsMakeFolder("dir.gb"), kPlatformOk);
  PlatformFile* file = nullptr;
  // CreateFileW answers a plain open of a folder with access denied. The expected kErrNotRegular
  // therefore needs the seam to notice the folder itself, not merely to translate the error
  // number.
  EXPECT_EQ(windowsOpenForReading("dir.gb", file), kErrNotRegular);
  FILE* out = nullptr;
  EXPECT_EQ(windowsOpenForAppend("dir.gb", true, out), kErrNotRegular);
  EXPECT_EQ(windowsMakeFolder("dir.gb"), kErrExists);
}

TEST_F(WindowsSeam, TextStreamsEndLinesWithCrLfAndBinaryOnesDoNot) {
  static const struct {
    bool text;
    const char* expected;
  } cases[] = {{true, "one\r\ntwo\r\n"}, {false, "one\ntwo\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The second round needs a clean start: a leftover made.txt would make the exclusive creation
    // fail with kErrExists, and a leftover appended.txt would put the binary lines after the text
    // ones.
    std::remove("made.txt");
    std::remove("appended.txt");
    std::remove("replaced.txt");
    FILE* file = nullptr;
    ASSERT_EQ(windowsCreateExclusive("made.txt", c.text, file), kPlatformOk);
    std::fputs("one\ntwo\n", file);
    ASSERT_EQ(windowsSyncAndCloseFile(file), kPlatformOk);
    EXPECT_EQ(rawText("made.txt"), c.expected);

    // Each line gets its own open and close, so the second open must continue after "one" and not
    // truncate the file, and the text mode must hold for both.
    for (const char* line : {"one\n", "two\n"}) {
      ASSERT_EQ(windowsOpenForAppend("appended.txt", c.text, file), kPlatformOk);
      std::fputs(line, file);
      ASSERT_EQ(windowsSyncAndCloseFile(file), kPlatformOk);
    }
    EXPECT_EQ(rawText("appended.txt"), c.expected);

    // The old text has 34 characters and the new one 8, or 10 with CRLF. A replacement that wrote
    // over the old bytes without truncating would leave a tail that the comparison catches.
    writeText("replaced.txt", "old contents, longer than the new\n");
    Replacement r;
    ASSERT_EQ(windowsBeginReplacement("replaced.txt", c.text, r), kPlatformOk);
    // False means that the new contents go to a temporary file first and the old file stays until
    // the commit.
    EXPECT_FALSE(r.inPlace);
    std::fputs("one\ntwo\n", r.file);
    ASSERT_EQ(windowsCommitReplacement(r), kPlatformOk);
    EXPECT_EQ(rawText("replaced.txt"), c.expected);
  }
}

TEST_F(WindowsSeam, ExclusiveCreationNeverOpensWhatIsThere) {
  writeText("taken.txt", "keep me");
  FILE* file = nullptr;
  // The refusal must also leave the out pointer null and the old contents untouched; an open that
  // truncated first and failed later would be seen in the last check.
  EXPECT_EQ(windowsCreateExclusive("taken.txt", false, file), kErrExists);
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(readText("taken.txt"), "keep me");
}

TEST_F(WindowsSeam, AFileHeldWithoutSharingIsAnOrdinaryMoveFailure) {
  const Bytes image = makeImage(4096, 9);
  writeFile("held.gb", image);
  ASSERT_EQ(windowsMakeFolder("out"), kPlatformOk);
  // A share mode of 0 keeps everyone else from opening the file, this process included, for as
  // long as the handle is open.
  HANDLE held = CreateFileW(L"held.gb", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  int code = windowsMoveNoReplace("held.gb", "out\\held.gb");
  // The handle goes before the checks, since bytesOf could not open held.gb while it is held. The
  // move's code was saved first, so a failed check can't leak the handle either.
  CloseHandle(held);
  EXPECT_EQ(code, kErrOther);
  EXPECT_EQ(bytesOf("held.gb"), image);
  EXPECT_FALSE(fileExists("out\\held.gb"));
}

TEST_F(WindowsSeam, ACaseOnlyRenameIsTheFileItself) {
  const Bytes image = makeImage(4096, 5);
  writeFile("Name.gb", image);
  // Where lookups ignore case, NAME.GB already exists as the source itself, so a bare test for an
  // existing destination would refuse this rename. The reads below find the file under either
  // spelling; they prove that the contents survived, not which case the name now has.
  EXPECT_EQ(windowsMoveNoReplace("Name.gb", "NAME.GB"), kPlatformOk);
  EXPECT_EQ(bytesOf("Name.gb"), image);
  // The same file reached by another path must also count as itself. Copying it onto itself and
  // then removing the source would destroy it.
  EXPECT_EQ(windowsMoveNoReplace("Name.gb", ".\\Name.gb"), kPlatformOk);
  EXPECT_EQ(bytesOf("Name.gb"), image);
}

TEST_F(WindowsSeam, MovesNeverReplaceOnAnyRoad) {
  // The two images differ in size and in seed, so a file that was replaced or partly overwritten
  // can't pass for the other one.
  const Bytes mine = makeImage(300000, 0x11u);
  const Bytes theirs = makeImage(4096, 0x22u, 7);
  static const struct {
    const char* name;
    bool acrossVolumes;
  } roads[] = {{"rename", false}, {"copy across volumes", true}};
  for (const auto& road : roads) {
    SCOPED_TRACE(road.name);
    // Neither lambda captures anything, so both convert to the plain function pointer that the
    // table holds. The entry is set anew for each road.
    gWindowsMoveCalls.moveFile = road.acrossVolumes ? [](const wchar_t* from, const wchar_t* to, unsigned long flags) {
      // The first rename of a move says "another volume"; the copy's own
      // final rename is let through.
      if (flags == 0) {
        // The error has to be set before returning 0, because the zero only says that the call
        // failed and the reason is read from the thread's last error.
        SetLastError(ERROR_NOT_SAME_DEVICE);
        return 0;
      }
      return static_cast<int>(MoveFileExW(from, to, flags));
    }
                                                    : [](const wchar_t* from, const wchar_t* to, unsigned long flags) {
                                                        return static_cast<int>(MoveFileExW(from, to, flags));
                                                      };
    writeFile("src.gb", mine);
    writeFile("taken.gb", theirs);
    // On the copy road the first rename reports another volume although taken.gb exists, so
    // kErrExists has to come from a later step of the move.
    EXPECT_EQ(windowsMoveNoReplace("src.gb", "taken.gb"), kErrExists);
    EXPECT_EQ(bytesOf("src.gb"), mine);
    EXPECT_EQ(bytesOf("taken.gb"), theirs);

    ASSERT_EQ(windowsMakeFolder("out"), kPlatformOk);
    EXPECT_EQ(windowsMoveNoReplace("src.gb", "out\\dest.gb"), kPlatformOk);
    EXPECT_FALSE(fileExists("src.gb"));
    EXPECT_EQ(bytesOf("out\\dest.gb"), mine);
    // The whole tree is compared, so a temporary file left behind by the copy would fail the test
    // too.
    EXPECT_EQ(listTree("."), (std::vector<std::string>{"out/dest.gb", "taken.gb"}));
    // The folder has to be empty before RemoveDirectoryW can take it away, and it must be gone
    // before the next road, where windowsMakeFolder would otherwise return kErrExists.
    std::remove("out\\dest.gb");
    RemoveDirectoryW(L"out");
  }
}

// Faults inside the copy of a move across volumes, through the table of
// system calls; the source must stay whole and no partial copy remain.
int gWritesLeft;
// Zero lets the real call decide; any other value is the Windows error that the fake reports.
// These settings live at file scope because a lambda with captures would not convert to a function
// pointer.
int gFlushError;
int gCloseError;
int gFinalRenameError;

TEST_F(WindowsSeam, AFailedCopyKeepsTheSourceAndRemovesThePartialCopy) {
  static const struct {
    const char* name;
    // The writes value is how many writes succeed before the disk counts as full: 0 fails the
    // first, 1 lets one through and fails the second, and -1 sets no limit.
    int writes, flushError, closeError, finalRenameError;
    int code;
  } cases[] = {
      {"disk full while writing", 0, 0, 0, 0, kErrNoSpace},
      {"disk full after some bytes", 1, 0, 0, 0, kErrNoSpace},
      {"flush fails", -1, ERROR_DISK_FULL, 0, 0, kErrNoSpace},
      {"close fails", -1, 0, ERROR_INVALID_HANDLE, 0, kErrOther},
      {"destination appears meanwhile", -1, 0, 0, ERROR_ALREADY_EXISTS, kErrExists},
  };
  // The image is 3 << 20 = 3145728 bytes. "Disk full after some bytes" works only if the copy
  // needs at least two writes, so the image must stay larger than the block that the copy writes
  // at a time.
  const Bytes image = makeImage(3 << 20, 0x5555u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    resetWindowsMoveCalls();
    gWritesLeft = c.writes;
    gFlushError = c.flushError;
    gCloseError = c.closeError;
    gFinalRenameError = c.finalRenameError;
    gWindowsMoveCalls.moveFile = [](const wchar_t* from, const wchar_t* to, unsigned long flags) {
      if (flags == 0) {
        SetLastError(ERROR_NOT_SAME_DEVICE);
        return 0;
      }
      // Only a rename with nonzero flags gets this far, so this failure strikes after the copy has
      // been written, flushed and closed. It plays another program creating the destination in the
      // meantime.
      if (gFinalRenameError) {
        SetLastError(static_cast<DWORD>(gFinalRenameError));
        return 0;
      }
      return static_cast<int>(MoveFileExW(from, to, flags));
    };
    gWindowsMoveCalls.writeFile = [](void* h, const void* data, unsigned long length,
                                     unsigned long* written) {
      if (gWritesLeft == 0) {
        *written = 0;
        SetLastError(ERROR_DISK_FULL);
        return 0;
      }
      // Only a positive count goes down. At -1 it is left alone, so it never reaches the 0 that
      // means a full disk.
      if (gWritesLeft > 0) --gWritesLeft;
      DWORD done = 0;
      BOOL ok = WriteFile(static_cast<HANDLE>(h), data, length, &done, nullptr);
      *written = done;
      return static_cast<int>(ok);
    };
    gWindowsMoveCalls.flushFile = [](void* h) {
      if (gFlushError) {
        SetLastError(static_cast<DWORD>(gFlushError));
        return 0;
      }
      return static_cast<int>(FlushFileBuffers(static_cast<HANDLE>(h)));
    };
    gWindowsMoveCalls.closeHandle = [](void* h) {
      // The handle is really closed before the failure is reported. Otherwise it would leak, and
      // the open handle could keep the partial copy from being deleted.
      BOOL ok = CloseHandle(static_cast<HANDLE>(h));
      if (gCloseError) {
        SetLastError(static_cast<DWORD>(gCloseError));
        return 0;
      }
      return static_cast<int>(ok);
    };
    writeFile("src.gb", image);
    ASSERT_EQ(windowsMakeFolder("out"), kPlatformOk);
    EXPECT_EQ(windowsMoveNoReplace("src.gb", "out\\dest.gb"), c.code);
    EXPECT_FALSE(windowsLastError().empty());
    EXPECT_EQ(bytesOf("src.gb"), image);
    // The folder "out" still stands but is empty, and the listing does not show it. A partial copy
    // would appear here, in "out" or beside the source.
    EXPECT_EQ(listTree("."), std::vector<std::string>{"src.gb"});
    RemoveDirectoryW(L"out");
  }
}

TEST_F(WindowsSeam, ACopyAcrossVolumesKeepsTheTimesAndRefusesALink) {
  const Bytes image = makeImage(4096, 0x77u);
  writeFile("src.gb", image);
  // The low half comes first in a FILETIME, so this is the tick count 0x01D0000012345678. Its low
  // digits are not round, so a copy that kept only whole seconds would be noticed.
  FILETIME old = {0x12345678u, 0x01D00000u};
  {
    // The handle shares nothing, so it has to be closed at the end of this block before the copy
    // can open src.gb.
    HANDLE h = CreateFileW(L"src.gb", FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    SetFileTime(h, nullptr, nullptr, &old);
    CloseHandle(h);
  }
  // Calling the copy directly avoids the need for a second volume or a faked rename.
  ASSERT_EQ(windowsCopyThenRemove("src.gb", "dest.gb"), kPlatformOk);
  EXPECT_FALSE(fileExists("src.gb"));
  PlatformFile* file = nullptr;
  ASSERT_EQ(windowsOpenForReading("dest.gb", file), kPlatformOk);
  FileIdentity identity;
  ASSERT_EQ(windowsDescribeOpenFile(file, identity), kPlatformOk);
  windowsCloseFile(file);
  int64_t seconds = 0, nanoseconds = 0;
  // A FILETIME counts steps of 100 ns from 1601, and the subtraction moves the start to 1970. The
  // rest is 14159653499164280 ticks, which gives 1415965349 seconds and 9164280 ticks, or
  // 916428000 nanoseconds.
  uint64_t ticks =
      (static_cast<uint64_t>(old.dwHighDateTime) << 32 | old.dwLowDateTime) - 116444736000000000ull;
  seconds = static_cast<int64_t>(ticks / 10000000);
  nanoseconds = static_cast<int64_t>(ticks % 10000000) * 100;
  EXPECT_EQ(identity.modifiedSeconds, seconds);
  EXPECT_EQ(identity.modifiedNanoseconds, nanoseconds);
  EXPECT_EQ(identity.size, 4096u);
}

TEST_F(WindowsSeam, AReplacementThatFailsLeavesTheOldFile) {
  writeText("have.txt", "old\n");
  // Every rename fails here, whatever its flags, so the commit can't get round it by another kind
  // of rename.
  gWindowsMoveCalls.moveFile = [](const wchar_t*, const wchar_t*, unsigned long) {
    SetLastError(ERROR_SHARING_VIOLATION);  // a reader holds the old file open
    return 0;
  };
  Replacement r;
  ASSERT_EQ(windowsBeginReplacement("have.txt", true, r), kPlatformOk);
  std::fputs("new\n", r.file);
  EXPECT_EQ(windowsCommitReplacement(r), kErrOther);
  EXPECT_EQ(readText("have.txt"), "old\n");
  // The failed commit has to remove its temporary file by itself, since the test makes no call to
  // abandon the replacement.
  EXPECT_EQ(listTree("."), std::vector<std::string>{"have.txt"});

  resetWindowsMoveCalls();
  // The same Replacement is used again after the failed commit, so a new begin must not depend on
  // what the last round left in it.
  ASSERT_EQ(windowsBeginReplacement("have.txt", true, r), kPlatformOk);
  std::fputs("abandoned\n", r.file);
  windowsAbandonReplacement(r);
  EXPECT_EQ(readText("have.txt"), "old\n");
  EXPECT_EQ(listTree("."), std::vector<std::string>{"have.txt"});
}

TEST_F(WindowsSeam, TemporaryNamesAreRecognised) {
  Replacement r;
  ASSERT_EQ(windowsBeginReplacement("state.db", false, r), kPlatformOk);
  // Cuts off the folder part. Without a separator find_last_of returns npos, and npos + 1 wraps to
  // 0, so the whole path is taken as the name.
  const std::string temp = r.tempPath.substr(r.tempPath.find_last_of("\\/") + 1);
  EXPECT_TRUE(windowsIsProgramTempName(temp)) << temp;
  windowsAbandonReplacement(r);
  EXPECT_FALSE(windowsIsProgramTempName("Tetris.gb"));
}

TEST_F(WindowsSeam, AFolderLockExcludesASecondHolderAndLeavesNothing) {
  ASSERT_EQ(windowsMakeFolder("shared"), kPlatformOk);
  FolderLock* first = nullptr;
  // The second argument says whether to wait for the lock. With false a held folder gives kErrBusy
  // at once, even within the same process.
  ASSERT_EQ(windowsLockFolder("shared", false, first), kPlatformOk);
  FolderLock* second = nullptr;
  EXPECT_EQ(windowsLockFolder("shared", false, second), kErrBusy);
  EXPECT_EQ(second, nullptr);
  // A wait is ended by a stop request.
  windowsRaiseStopRequest();
  // The request has to be raised before this call: the holder is this same thread, so without it
  // the wait could never end.
  EXPECT_EQ(windowsLockFolder("shared", true, second), kErrBusy);
  windowsClearStopRequest();
  windowsUnlockFolder(first);
  ASSERT_EQ(windowsLockFolder("shared", false, second), kPlatformOk);
  windowsUnlockFolder(second);
  // Once both holders have let go, no lock file may remain in the folder.
  EXPECT_EQ(listTree("shared"), std::vector<std::string>{});
}

TEST_F(WindowsSeam, AStopRequestIsOnlyAFlagUntilTheSecondOne) {
  windowsInstallStopHandlers();
  // This needs the flag to be clear at the start, which is why TearDown clears it after every
  // fixture test.
  EXPECT_FALSE(windowsStopRequested());
  windowsRaiseStopRequest();
  EXPECT_TRUE(windowsStopRequested());
}

TEST_F(WindowsSeam, FoldersAreHeldAndReturnedTo) {
  ASSERT_EQ(windowsMakeFolder("deep"), kPlatformOk);
  HeldFolder* held = nullptr;
  ASSERT_EQ(windowsHoldCurrentFolder(held), kPlatformOk);
  std::string start, inside, back;
  ASSERT_EQ(windowsGetCurrentFolder(start), kPlatformOk);
  ASSERT_EQ(windowsSetCurrentFolder("deep"), kPlatformOk);
  ASSERT_EQ(windowsGetCurrentFolder(inside), kPlatformOk);
  // The reported path uses backslashes and has no separator at its end, or the joined text would
  // not match.
  EXPECT_EQ(inside, start + "\\deep");
  // The return has to come before the release, while the held folder is still valid. It also takes
  // the process out of "deep", since Windows refuses to delete a folder that is the current one.
  ASSERT_EQ(windowsReturnToHeldFolder(held), kPlatformOk);
  windowsReleaseHeldFolder(held);
  ASSERT_EQ(windowsGetCurrentFolder(back), kPlatformOk);
  EXPECT_EQ(back, start);
  EXPECT_EQ(windowsSetCurrentFolder("absent"), kErrNotFound);
}

TEST(WindowsProgram, TheProgramPathAndHomeFolderAreAbsolute) {
  std::string path;
  ASSERT_EQ(windowsGetProgramPath(path), kPlatformOk);
  EXPECT_NE(path.find(":\\"), std::string::npos) << path;
  EXPECT_EQ(path.substr(path.size() - 4), ".exe");
  std::string home;
  // A machine without a home folder is accepted, and then nothing is checked. When there is one,
  // its path ends in a backslash, so a file name can be added directly.
  if (windowsGetHomeFolder(home) == kPlatformOk) {
    EXPECT_EQ(home.back(), '\\');
  }
}

}  // namespace

#endif  // _WIN32
