// Real-disk implementation of the platform seam for Windows: the wide-
// character calls throughout, so no name depends on the ANSI code page.
#include "platform/windows_impl.h"

#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <string.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

struct PlatformFile {
  HANDLE handle = INVALID_HANDLE_VALUE;
  FileIdentity opened;  // as the open's check saw it
};

// Windows cannot hold a folder open as a way back into it (a handle is no
// current folder), so the full path is kept; Windows never lets a current
// folder be deeper than a path can name anyway.
struct HeldFolder {
  std::string path;
};

struct FolderLock {
  HANDLE handle = INVALID_HANDLE_VALUE;
};

namespace {

thread_local std::string tLastError;

void trimMessage(std::string& text) {
  while (!text.empty() &&
         (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
}

// Records the system's words for a Windows error and returns the seam's code.
int fail(DWORD error) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (n > 0 && buffer) {
    tLastError = utf8FromWide(std::wstring(buffer, n));
    trimMessage(tLastError);
  } else {
    tLastError.clear();
  }
  if (buffer) LocalFree(buffer);
  if (tLastError.empty()) tLastError = "Windows error " + std::to_string(error);
  return platformCodeFromWindowsError(error);
}

int failLast() { return fail(GetLastError()); }

// A failure inside the C library (stdio on top of a handle), told by errno.
int failErrno(int error) {
  tLastError = strerror(error);
  return error == ENOSPC ? kErrNoSpace : error == EACCES ? kErrAccess : kErrOther;
}

// A failure that is the seam's own decision, with no system error behind it.
int refuse(int code) {
  tLastError = code == kErrNotRegular ? "not a regular file" : code == kErrTooLarge ? "file too large" : "";
  return code;
}

// Closes a handle on every path out of a function unless released.
class HandleGuard {
 public:
  explicit HandleGuard(HANDLE handle) : handle_(handle) {}
  ~HandleGuard() {
    if (valid()) CloseHandle(handle_);
  }
  HandleGuard(const HandleGuard&) = delete;
  HandleGuard& operator=(const HandleGuard&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE release() {
    HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle;
  }

 private:
  HANDLE handle_;
};

bool isSeparator(char c) { return c == '\\' || c == '/'; }

size_t lastSeparator(const std::string& path) { return path.find_last_of("\\/"); }

std::string baseOf(const std::string& path) {
  size_t cut = lastSeparator(path);
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The folder part of a path ready to take a name behind it ("" for the
// current folder).
std::string folderPrefixOf(const std::string& path) {
  size_t cut = lastSeparator(path);
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string parentOf(const std::string& path) {
  size_t cut = lastSeparator(path);
  if (cut == std::string::npos) return ".";
  if (cut == 0 || (cut == 2 && path[1] == ':')) return path.substr(0, cut + 1);
  return path.substr(0, cut);
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == ".") return name;
  if (isSeparator(folder.back())) return folder + name;
  return folder + "\\" + name;
}

uint64_t combine(DWORD high, DWORD low) { return (static_cast<uint64_t>(high) << 32) | low; }

constexpr int64_t kUnixEpochIn100ns = 116444736000000000LL;

void splitFileTime(const FILETIME& time, int64_t& seconds, int64_t& nanoseconds) {
  int64_t ticks = static_cast<int64_t>(combine(time.dwHighDateTime, time.dwLowDateTime)) - kUnixEpochIn100ns;
  seconds = ticks / 10000000;
  int64_t rest = ticks % 10000000;
  if (rest < 0) {
    rest += 10000000;
    --seconds;
  }
  nanoseconds = rest * 100;
}

// The change time, which no program can set back (the modification time
// can be). A file system that keeps none leaves it 0 on every look, so the
// comparison still works on the other fields.
void addChangeTime(HANDLE handle, FileIdentity& identity) {
  FILE_BASIC_INFO basic;
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return;
  FILETIME changed;
  changed.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(basic.ChangeTime.QuadPart) & 0xFFFFFFFFu);
  changed.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(basic.ChangeTime.QuadPart) >> 32);
  splitFileTime(changed, identity.changedSeconds, identity.changedNanoseconds);
}

// What tells the open file apart and shows a change, from what the handle
// said of itself.
FileIdentity identityOf(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info) {
  FileIdentity identity;
  identity.device = info.dwVolumeSerialNumber;
  identity.fileNumber = combine(info.nFileIndexHigh, info.nFileIndexLow);
  identity.size = combine(info.nFileSizeHigh, info.nFileSizeLow);
  splitFileTime(info.ftLastWriteTime, identity.modifiedSeconds, identity.modifiedNanoseconds);
  addChangeTime(handle, identity);
  return identity;
}

// Only a file on a disk is a file: a console, a printer port, a pipe or the
// null device answers to names such as CON.gb or NUL and would block a read
// or swallow a write.
bool isDiskFile(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
  if (GetFileType(handle) != FILE_TYPE_DISK) return false;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Opening a folder as a file says "access denied"; the seam's answer for a
// folder where a file must be is kErrNotRegular.
int openFailure(const std::string& path, DWORD error) {
  if (error == ERROR_ACCESS_DENIED) {
    DWORD attributes = GetFileAttributesW(windowsPathOf(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      fail(error);
      return kErrNotRegular;
    }
  }
  return fail(error);
}

// A handle opened for writing with FILE_FLAG_OPEN_REPARSE_POINT may be the
// link or junction itself; nothing is ever written through one.
int requireWritableRegular(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) != FILE_TYPE_DISK) return refuse(kErrNotRegular);
  if (!GetFileInformationByHandle(handle, &info)) return failLast();
  if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
    return refuse(kErrNotRegular);
  return kPlatformOk;
}

// Hands an open handle to stdio; text mode turns "\n" into CRLF as Windows
// programs write their text files. The handle is closed when this fails.
int streamOf(HANDLE handle, bool append, bool text, FILE*& file) {
  file = nullptr;
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), append ? _O_APPEND : 0);
  if (fd < 0) {
    int error = errno;
    CloseHandle(handle);
    return failErrno(error);
  }
  _setmode(fd, text ? _O_TEXT : _O_BINARY);
  const char* mode = append ? (text ? "at" : "ab") : (text ? "wt" : "wb");
  file = _fdopen(fd, mode);
  if (!file) {
    int error = errno;
    _close(fd);
    return failErrno(error);
  }
  return kPlatformOk;
}

constexpr const char* kTempPrefix = ".VellQor-";
constexpr const char* kTempSuffix = ".tmp";
// Held open while a run lasts and deleted by Windows when it closes, even
// after a crash; its name has the temporary's form so no walk takes it up.
constexpr const char* kLockName = ".VellQor-lock.tmp";

std::atomic<unsigned> gTempCounter{0};

std::string tempNameIn(const std::string& folderPrefix) {
  char name[96];
  std::snprintf(name, sizeof name, "%s%lu-%u-%llx%s", kTempPrefix,
                static_cast<unsigned long>(GetCurrentProcessId()), gTempCounter.fetch_add(1),
                static_cast<unsigned long long>(GetTickCount64()), kTempSuffix);
  return folderPrefix + name;
}

// Creates a uniquely named temporary beside `path`; a name taken by chance
// is simply passed over.
int createTempBeside(const std::string& path, HANDLE& handle, std::string& tempPath) {
  const std::string prefix = folderPrefixOf(path);
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = tempNameIn(prefix);
    handle = gWindowsMoveCalls.createNewFile(windowsPathOf(tempPath).c_str());
    if (handle != INVALID_HANDLE_VALUE) return kPlatformOk;
    error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  tempPath.clear();
  return fail(error);
}

void removeQuietly(const std::string& path) {
  const std::string error = tLastError;
  (void)DeleteFileW(windowsPathOf(path).c_str());
  tLastError = error;
}

int realMove(const wchar_t* from, const wchar_t* to, unsigned long flags) {
  return MoveFileExW(from, to, flags);
}
int realWrite(void* handle, const void* data, unsigned long length, unsigned long* written) {
  DWORD done = 0;
  BOOL ok = WriteFile(static_cast<HANDLE>(handle), data, length, &done, nullptr);
  *written = done;
  return ok;
}
int realFlush(void* handle) { return FlushFileBuffers(static_cast<HANDLE>(handle)); }
int realClose(void* handle) { return CloseHandle(static_cast<HANDLE>(handle)); }
void* realCreateNewFile(const wchar_t* path) {
  return CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

WindowsMoveCalls gWindowsMoveCalls = {realMove, realWrite, realFlush, realClose, realCreateNewFile};

void resetWindowsMoveCalls() {
  gWindowsMoveCalls = WindowsMoveCalls{realMove, realWrite, realFlush, realClose, realCreateNewFile};
}

int platformCodeFromWindowsError(unsigned long error) {
  switch (error) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DIR_NOT_EMPTY:
      return kErrExists;
    // As on POSIX, only a refusal aimed at this user is "access denied"; a
    // write-protected medium and a file held open by another program
    // (ERROR_SHARING_VIOLATION) are ordinary failures, and the image stays.
    case ERROR_ACCESS_DENIED:
      return kErrAccess;
    case ERROR_NOT_SAME_DEVICE:
      return kErrCrossDevice;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case 1295:  // ERROR_DISK_QUOTA_EXCEEDED, missing from some SDK headers
      return kErrNoSpace;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
      return kErrNotFound;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return kErrTooLong;
    default:
      return kErrOther;
  }
}

std::wstring wideFromUtf8(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    unsigned c = s[i];
    unsigned length = c < 0x80             ? 1
                      : (c & 0xE0) == 0xC0 ? 2
                      : (c & 0xF0) == 0xE0 ? 3
                      : (c & 0xF8) == 0xF0 ? 4
                                           : 0;
    uint32_t code = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
    bool valid = length != 0 && i + length <= n;
    for (unsigned k = 1; valid && k < length; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) valid = false;
      code = (code << 6) | (s[i + k] & 0x3F);
    }
    static const uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (valid && (code < kLeast[length] || code > 0x10FFFF)) valid = false;
    if (!valid) {
      // No byte of a broken sequence is dropped silently: it stands as the
      // replacement character, so the name simply does not match.
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      out.push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(code));
    }
    i += length;
  }
  return out;
}

std::string utf8FromWide(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t code = static_cast<uint16_t>(text[i]);
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size()) {
      uint32_t low = static_cast<uint16_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (code >> 18)));
      out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

std::wstring windowsPathOf(const std::string& path) {
  std::wstring wide = wideFromUtf8(path);
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  // 248 is the classic limit for a folder (260 less room for an 8.3 name).
  if (wide.size() < 248 || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
  DWORD need = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (need == 0) return wide;
  std::wstring full(need, L'\0');
  DWORD got = GetFullPathNameW(wide.c_str(), need, full.data(), nullptr);
  if (got == 0 || got >= need) return wide;
  full.resize(got);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

std::string windowsLastError() { return tLastError; }

void windowsSetLastError(const std::string& text) { tLastError = text; }

// ---------------------------------------------------------------------------
// Listing and describing.

namespace {

// What a link or junction that is not a folder leads to, followed like
// POSIX follows a symbolic link to a file.
void describeLinkTarget(const std::string& path, FolderEntry& entry) {
  HandleGuard handle(CreateFileW(windowsPathOf(path).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) return;
  BY_HANDLE_FILE_INFORMATION info;
  if (isDiskFile(handle.get(), info)) {
    entry.isRegular = true;
    entry.size = combine(info.nFileSizeHigh, info.nFileSizeLow);
  }
}

}  // namespace

int windowsListFolder(const std::string& path, std::vector<FolderEntry>& entries) {
  entries.clear();
  std::string pattern = path.empty() ? std::string("*") : joinPath(path, "*");
  if (path == ".") pattern = ".\\*";
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(windowsPathOf(pattern).c_str(), FindExInfoBasic, &data,
                                 FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    // A drive's root has no "." entry, so an empty one says "no file".
    if (error == ERROR_FILE_NOT_FOUND) {
      DWORD attributes = GetFileAttributesW(windowsPathOf(path.empty() ? "." : path).c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return kPlatformOk;
    }
    return fail(error);
  }
  for (;;) {
    FolderEntry entry;
    entry.name = utf8FromWide(data.cFileName);
    entry.isDots = entry.name == "." || entry.name == "..";
    const DWORD attributes = data.dwFileAttributes;
    entry.isHidden = (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
    const bool reparse = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (!entry.isDots) {
      if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        // A junction, a folder link or a mount point is never entered, so no
        // tree can make a walk loop or leave the volume it started on.
        entry.isFolder = !reparse;
      } else if (reparse && IsReparseTagNameSurrogate(data.dwReserved0)) {
        describeLinkTarget(joinPath(path, entry.name), entry);
      } else {
        // Other reparse points (deduplicated, compressed, cloud files) are
        // ordinary files that Windows stores its own way.
        entry.isRegular = true;
        entry.size = combine(data.nFileSizeHigh, data.nFileSizeLow);
      }
    }
    entries.push_back(std::move(entry));
    if (!FindNextFileW(find, &data)) {
      DWORD error = GetLastError();
      FindClose(find);
      if (error == ERROR_NO_MORE_FILES) return kPlatformOk;
      entries.clear();
      return fail(error);
    }
  }
}

int windowsDescribePath(const std::string& path, FolderEntry& entry) {
  entry = FolderEntry{};
  const std::wstring wide = windowsPathOf(path);
  HandleGuard handle(CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  DWORD attributes = 0;
  uint64_t size = 0;
  bool disk = true;
  if (handle.valid()) {
    BY_HANDLE_FILE_INFORMATION info;
    disk = GetFileType(handle.get()) == FILE_TYPE_DISK;
    if (disk) {
      if (!GetFileInformationByHandle(handle.get(), &info)) return failLast();
      attributes = info.dwFileAttributes;
      size = combine(info.nFileSizeHigh, info.nFileSizeLow);
    }
  } else {
    // A file another program holds without sharing still has attributes.
    DWORD error = GetLastError();
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data)) return fail(error);
    attributes = data.dwFileAttributes;
    size = combine(data.nFileSizeHigh, data.nFileSizeLow);
  }
  entry.name = baseOf(path);
  entry.isDots = entry.name == "." || entry.name == "..";
  entry.isHidden = (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
  // The name's own attributes, not its target's: a junction or a symbolic
  // link there is a reparse point.
  const DWORD own = GetFileAttributesW(wide.c_str());
  entry.isLink = own != INVALID_FILE_ATTRIBUTES && (own & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (disk) {
    entry.isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    entry.isRegular = !entry.isFolder;
    if (entry.isRegular) entry.size = size;
  }
  return kPlatformOk;
}

int windowsIdentifyPath(const std::string& path, FileIdentity& identity) {
  identity = FileIdentity{};
  // A handle for attributes only follows a link to its target, as the open
  // for reading would, and neither blocks nor locks the file.
  HandleGuard handle(CreateFileW(windowsPathOf(path).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) return failLast();
  BY_HANDLE_FILE_INFORMATION info;
  if (!isDiskFile(handle.get(), info)) return refuse(kErrNotRegular);
  identity = identityOf(handle.get(), info);
  return kPlatformOk;
}

int windowsIdentifyFolder(const std::string& path, FileIdentity& identity) {
  identity = FileIdentity{};
  HandleGuard handle(CreateFileW(windowsPathOf(path).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) return failLast();
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle.get(), &info)) return failLast();
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return refuse(kErrNotRegular);
  identity.device = info.dwVolumeSerialNumber;
  identity.fileNumber = combine(info.nFileIndexHigh, info.nFileIndexLow);
  return kPlatformOk;
}

// ---------------------------------------------------------------------------
// Reading.

int windowsOpenForReading(const std::string& path, PlatformFile*& file) {
  file = nullptr;
  HandleGuard handle(CreateFileW(windowsPathOf(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) return openFailure(path, GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  if (!isDiskFile(handle.get(), info)) return refuse(kErrNotRegular);
  const FileIdentity opened = identityOf(handle.get(), info);
  file = new PlatformFile{handle.release(), opened};
  return kPlatformOk;
}

int windowsReadFromFile(PlatformFile* file, void* buffer, size_t length, size_t& got) {
  got = 0;
  if (!file) return refuse(kErrOther);
  auto* out = static_cast<unsigned char*>(buffer);
  while (got < length) {
    size_t want = length - got;
    DWORD chunk = want > (1u << 30) ? (1u << 30) : static_cast<DWORD>(want);
    DWORD n = 0;
    if (!ReadFile(file->handle, out + got, chunk, &n, nullptr)) {
      DWORD error = GetLastError();
      if (error == ERROR_HANDLE_EOF) break;
      return fail(error);
    }
    if (n == 0) break;
    got += n;
  }
  return kPlatformOk;
}

int windowsReadFromFileAt(PlatformFile* file, uint64_t offset, void* buffer, size_t length, size_t& got) {
  got = 0;
  int code = windowsSeekInFile(file, offset);
  if (code != kPlatformOk) return code;
  return windowsReadFromFile(file, buffer, length, got);
}

int windowsSeekInFile(PlatformFile* file, uint64_t offset) {
  if (!file) return refuse(kErrOther);
  if (offset > static_cast<uint64_t>(INT64_MAX)) return refuse(kErrOther);
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file->handle, to, nullptr, FILE_BEGIN)) return failLast();
  return kPlatformOk;
}

int windowsDescribeOpenFile(PlatformFile* file, FileIdentity& identity) {
  if (!file) return refuse(kErrOther);
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file->handle, &info)) return failLast();
  identity = identityOf(file->handle, info);
  return kPlatformOk;
}

int windowsIdentifyFileAsOpened(PlatformFile* file, FileIdentity& identity) {
  identity = FileIdentity{};
  if (!file) return refuse(kErrOther);
  identity = file->opened;
  return kPlatformOk;
}

void windowsCloseFile(PlatformFile* file) {
  if (!file) return;
  CloseHandle(file->handle);
  delete file;
}

int windowsReadWholeFile(const std::string& path, uint64_t limit, std::string& contents) {
  contents.clear();
  PlatformFile* raw = nullptr;
  int code = windowsOpenForReading(path, raw);
  if (code != kPlatformOk) return code;
  std::unique_ptr<PlatformFile, void (*)(PlatformFile*)> file(raw, windowsCloseFile);
  FileIdentity identity;
  code = windowsDescribeOpenFile(file.get(), identity);
  if (code != kPlatformOk) return code;
  if (identity.size > limit) return refuse(kErrTooLarge);
  // One byte beyond the bound tells a file that grew past it since the
  // length was taken.
  std::string text(static_cast<size_t>(identity.size) + 1, '\0');
  size_t got = 0;
  code = windowsReadFromFile(file.get(), text.data(), text.size(), got);
  if (code != kPlatformOk) return code;
  if (got > limit) return refuse(kErrTooLarge);
  text.resize(got);
  contents = std::move(text);
  return kPlatformOk;
}

// ---------------------------------------------------------------------------
// Writing.

int windowsOpenForAppend(const std::string& path, bool text, FILE*& file) {
  file = nullptr;
  HandleGuard handle(CreateFileW(windowsPathOf(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid()) return openFailure(path, GetLastError());
  int code = requireWritableRegular(handle.get());
  if (code != kPlatformOk) return code;
  return streamOf(handle.release(), true, text, file);
}

int windowsCreateExclusive(const std::string& path, bool text, FILE*& file) {
  file = nullptr;
  HandleGuard handle(CreateFileW(windowsPathOf(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid()) return failLast();
  // A device name (NUL, CON.txt) "creates" the device; nothing is written to it.
  int code = requireWritableRegular(handle.get());
  if (code != kPlatformOk) return code;
  return streamOf(handle.release(), false, text, file);
}

int windowsSyncAndCloseFile(FILE* file) {
  if (!file) return refuse(kErrOther);
  int code = kPlatformOk;
  if (std::fflush(file) != 0) {
    code = failErrno(errno);
  } else if (std::ferror(file)) {
    code = refuse(kErrOther);  // an earlier write failed; its error is long gone
  } else {
    auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (!gWindowsMoveCalls.flushFile(handle)) code = failLast();
  }
  if (std::fclose(file) != 0 && code == kPlatformOk) code = failErrno(errno);
  return code;
}

int windowsRemoveFile(const std::string& path) {
  if (DeleteFileW(windowsPathOf(path).c_str())) return kPlatformOk;
  return failLast();
}

bool windowsIsProgramTempName(const std::string& name) {
  const std::string prefix = kTempPrefix;
  const std::string suffix = kTempSuffix;
  return name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

namespace {

// The final file itself, opened for rewriting where it stands: only an
// existing regular file, never through a link, never created.
int openInPlace(const std::string& path, HANDLE& out) {
  out = INVALID_HANDLE_VALUE;
  HandleGuard handle(CreateFileW(windowsPathOf(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                 nullptr));
  if (!handle.valid()) return openFailure(path, GetLastError());
  int code = requireWritableRegular(handle.get());
  if (code != kPlatformOk) return code;
  if (!SetEndOfFile(handle.get())) return failLast();
  out = handle.release();
  return kPlatformOk;
}

}  // namespace

int windowsBeginReplacement(const std::string& finalPath, bool text, Replacement& replacement) {
  replacement = Replacement{};
  replacement.finalPath = finalPath;
  HANDLE handle = INVALID_HANDLE_VALUE;
  std::string tempPath;
  int code = createTempBeside(finalPath, handle, tempPath);
  if (code == kPlatformOk) {
    replacement.tempPath = tempPath;
    code = streamOf(handle, false, text, replacement.file);
    if (code != kPlatformOk) {
      removeQuietly(tempPath);
      replacement.tempPath.clear();
    }
    return code;
  }
  // A folder that takes no new file may still hold a writable file of that
  // name: rewriting it in place loses the old-or-new guarantee, but never the
  // run's finds.
  const std::string tempError = tLastError;
  HANDLE inPlace = INVALID_HANDLE_VALUE;
  if (openInPlace(finalPath, inPlace) != kPlatformOk) {
    tLastError = tempError;
    return code;
  }
  replacement.inPlace = true;
  return streamOf(inPlace, false, text, replacement.file);
}

int windowsCommitReplacement(Replacement& replacement) {
  FILE* file = replacement.file;
  replacement.file = nullptr;
  if (!file) return refuse(kErrOther);
  int code = windowsSyncAndCloseFile(file);
  if (replacement.inPlace) return code;
  // The name is replaced, never what a link standing there points to: a
  // rename does not follow reparse points at the destination.
  if (code == kPlatformOk && !gWindowsMoveCalls.moveFile(windowsPathOf(replacement.tempPath).c_str(),
                                                         windowsPathOf(replacement.finalPath).c_str(),
                                                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    code = failLast();
  if (code != kPlatformOk) removeQuietly(replacement.tempPath);
  return code;
}

void windowsAbandonReplacement(Replacement& replacement) {
  if (replacement.file) std::fclose(replacement.file);
  replacement.file = nullptr;
  if (!replacement.inPlace && !replacement.tempPath.empty()) removeQuietly(replacement.tempPath);
}

// ---------------------------------------------------------------------------
// Folders.

// A folder made inside the user's profile inherits the profile's access,
// which is the user's alone already: privateToUser needs nothing more.
int windowsMakeFolder(const std::string& path, bool /*privateToUser*/) {
  if (CreateDirectoryW(windowsPathOf(path).c_str(), nullptr)) return kPlatformOk;
  return failLast();
}

int windowsGetCurrentFolder(std::string& path) {
  // The length may change between the two calls if another thread moves the
  // current folder; ask again until it fits.
  for (int attempt = 0; attempt < 8; ++attempt) {
    DWORD need = GetCurrentDirectoryW(0, nullptr);
    if (need == 0) return failLast();
    std::wstring buffer(need, L'\0');
    DWORD got = GetCurrentDirectoryW(need, buffer.data());
    if (got == 0) return failLast();
    if (got < need) {
      buffer.resize(got);
      path = utf8FromWide(buffer);
      return kPlatformOk;
    }
  }
  return refuse(kErrTooLong);
}

int windowsSetCurrentFolder(const std::string& path) {
  if (SetCurrentDirectoryW(windowsPathOf(path).c_str())) return kPlatformOk;
  return failLast();
}

int windowsHoldCurrentFolder(HeldFolder*& folder) {
  folder = nullptr;
  std::string path;
  int code = windowsGetCurrentFolder(path);
  if (code != kPlatformOk) return code;
  folder = new HeldFolder{path};
  return kPlatformOk;
}

int windowsReturnToHeldFolder(HeldFolder* folder) {
  if (!folder) return refuse(kErrOther);
  return windowsSetCurrentFolder(folder->path);
}

void windowsReleaseHeldFolder(HeldFolder* folder) { delete folder; }

int windowsGetProgramPath(std::string& path) {
  // GetModuleFileNameW cuts a long path to the buffer without saying how
  // long it is: grow until it fits.
  for (DWORD size = 512; size <= 65536; size *= 2) {
    std::wstring buffer(size, L'\0');
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), size);
    if (n == 0) return failLast();
    if (n < size) {
      buffer.resize(n);
      path = utf8FromWide(buffer);
      return kPlatformOk;
    }
  }
  return refuse(kErrTooLong);
}

bool windowsIsWritableFolder(const std::string& path) {
  // Folder permissions on Windows live in access lists that attributes do
  // not show; a probe file that deletes itself on close is the honest test.
  std::string probe = path;
  if (!probe.empty() && !isSeparator(probe.back())) probe += '\\';
  probe += ".VellQor-probe-" + std::to_string(GetCurrentProcessId()) + ".tmp";
  HANDLE handle = CreateFileW(windowsPathOf(probe).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  CloseHandle(handle);
  return true;
}

int windowsGetHomeFolder(std::string& path) {
  DWORD need = GetEnvironmentVariableW(L"USERPROFILE", nullptr, 0);
  if (need == 0) return refuse(kErrNotFound);
  std::wstring buffer(need, L'\0');
  DWORD got = GetEnvironmentVariableW(L"USERPROFILE", buffer.data(), need);
  if (got == 0 || got >= need) return refuse(kErrNotFound);
  buffer.resize(got);
  path = utf8FromWide(buffer);
  if (path.empty()) return refuse(kErrNotFound);
  if (!isSeparator(path.back())) path += '\\';
  return kPlatformOk;
}

// ---------------------------------------------------------------------------
// Moves. MoveFileExW without MOVEFILE_REPLACE_EXISTING refuses an existing
// destination in the same step as the rename, so no check can go stale.

namespace {

struct OpenIdentity {
  DWORD volume = 0;
  uint64_t index = 0;
  DWORD links = 0;
};

// The entry itself (a link is not followed), described without opening
// its contents.
bool identityOf(const std::string& path, OpenIdentity& identity) {
  HandleGuard handle(CreateFileW(windowsPathOf(path).c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                 nullptr));
  if (!handle.valid()) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle.get(), &info)) return false;
  identity.volume = info.dwVolumeSerialNumber;
  identity.index = combine(info.nFileIndexHigh, info.nFileIndexLow);
  identity.links = info.nNumberOfLinks;
  return true;
}

bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
  const std::wstring wa = wideFromUtf8(a);
  const std::wstring wb = wideFromUtf8(b);
  return CompareStringOrdinal(wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                              static_cast<int>(wb.size()), TRUE) == CSTR_EQUAL;
}

// True when both paths name one directory entry. Names are compared
// without regard to case, as Windows looks them up, so a rename that only
// changes case is the file itself. Two hard links to one file are two
// entries and stay "exists".
bool isSameEntry(const std::string& from, const std::string& to) {
  OpenIdentity a, b;
  if (!identityOf(from, a) || !identityOf(to, b)) return false;
  if (a.volume != b.volume || a.index != b.index) return false;
  if (from == to || a.links <= 1) return true;
  if (!sameNameIgnoringCase(baseOf(from), baseOf(to))) return false;
  OpenIdentity pa, pb;
  if (!identityOf(parentOf(from), pa) || !identityOf(parentOf(to), pb)) return false;
  return pa.volume == pb.volume && pa.index == pb.index;
}

constexpr DWORD kCopyChunk = 1u << 20;

int writeAll(HANDLE handle, const unsigned char* data, DWORD length) {
  while (length > 0) {
    unsigned long written = 0;
    if (!gWindowsMoveCalls.writeFile(handle, data, length, &written)) return failLast();
    if (written == 0) return refuse(kErrNoSpace);  // a write that takes nothing would loop forever
    data += written;
    length -= written;
  }
  return kPlatformOk;
}

// Copies the open source into a fresh temporary beside the destination and
// checks it. On success tempPath names a complete, flushed copy.
int copyIntoTemp(HANDLE in, const BY_HANDLE_FILE_INFORMATION& source, const std::string& to,
                 std::string& tempPath) {
  HANDLE out = INVALID_HANDLE_VALUE;
  int code = createTempBeside(to, out, tempPath);
  if (code != kPlatformOk) return code;

  uint64_t copied = 0;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kCopyChunk]);
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(in, buffer.get(), kCopyChunk, &n, nullptr)) {
      code = failLast();
      break;
    }
    if (n == 0) break;
    code = writeAll(out, buffer.get(), n);
    if (code != kPlatformOk) break;
    copied += n;
  }
  if (code == kPlatformOk && !gWindowsMoveCalls.flushFile(out)) code = failLast();
  if (code == kPlatformOk) {
    LARGE_INTEGER written;
    // The source may have changed under us; a copy that differs in length is
    // no copy, and the source must stay.
    if (!GetFileSizeEx(out, &written) || static_cast<uint64_t>(written.QuadPart) != copied ||
        copied != combine(source.nFileSizeHigh, source.nFileSizeLow))
      code = refuse(kErrOther);
  }
  if (code == kPlatformOk)
    (void)SetFileTime(out, &source.ftCreationTime, &source.ftLastAccessTime, &source.ftLastWriteTime);
  if (!gWindowsMoveCalls.closeHandle(out) && code == kPlatformOk) code = failLast();
  if (code != kPlatformOk) removeQuietly(tempPath);
  return code;
}

}  // namespace

int windowsCopyThenRemove(const std::string& from, const std::string& to) {
  // The source is opened with the right to delete it, so the file that was
  // copied is the file that goes; no other program may write it meanwhile.
  // A link is not followed: copying its target and deleting the link would
  // turn it into a second file; such a move simply fails.
  HandleGuard in(CreateFileW(windowsPathOf(from).c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr,
                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN,
                             nullptr));
  if (!in.valid()) return failLast();
  BY_HANDLE_FILE_INFORMATION source;
  if (GetFileType(in.get()) != FILE_TYPE_DISK) return refuse(kErrOther);
  if (!GetFileInformationByHandle(in.get(), &source)) return failLast();
  if (source.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
    return refuse(kErrOther);
  // Refused early when the name is taken, so no copy is made for nothing;
  // the final rename checks again without a race.
  if (GetFileAttributesW(windowsPathOf(to).c_str()) != INVALID_FILE_ATTRIBUTES)
    return fail(ERROR_FILE_EXISTS);

  std::string temp;
  int code = copyIntoTemp(in.get(), source, to, temp);
  if (code != kPlatformOk) return code;
  if (!gWindowsMoveCalls.moveFile(windowsPathOf(temp).c_str(), windowsPathOf(to).c_str(),
                                  MOVEFILE_WRITE_THROUGH)) {
    code = failLast();
    removeQuietly(temp);
    return code;
  }
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = TRUE;
  if (!SetFileInformationByHandle(in.get(), FileDispositionInfo, &disposition, sizeof disposition)) {
    code = failLast();
    removeQuietly(to);
    return code;
  }
  return kPlatformOk;  // the source goes when `in` closes
}

int windowsMoveNoReplace(const std::string& from, const std::string& to) {
  const std::wstring wideFrom = windowsPathOf(from);
  if (GetFileAttributesW(wideFrom.c_str()) == INVALID_FILE_ATTRIBUTES) return failLast();
  if (isSameEntry(from, to)) return kPlatformOk;
  if (gWindowsMoveCalls.moveFile(wideFrom.c_str(), windowsPathOf(to).c_str(), 0)) return kPlatformOk;
  DWORD error = GetLastError();
  if (error == ERROR_NOT_SAME_DEVICE) return windowsCopyThenRemove(from, to);
  return fail(error);
}

// ---------------------------------------------------------------------------
// The run as a whole.

namespace {

std::atomic<bool> gStopRequested{false};

BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      // A second request is not a polite one: the default handler ends the
      // run at once (every file is still intact somewhere).
      if (gStopRequested.exchange(true)) return FALSE;
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Windows ends the process when this returns (or a few seconds later
      // at most); the time until then lets the run reach a file boundary
      // and write its state files.
      gStopRequested = true;
      Sleep(4000);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

int windowsLockFolder(const std::string& folder, bool wait, FolderLock*& lock) {
  lock = nullptr;
  const std::wstring lockPath = windowsPathOf(joinPath(folder, kLockName));
  for (;;) {
    // No sharing: a second run's open fails while this one holds it. Deleted
    // on close, so a killed run leaves nothing behind.
    HANDLE handle = CreateFileW(
        lockPath.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, OPEN_ALWAYS,
        FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
      lock = new FolderLock{handle};
      return kPlatformOk;
    }
    DWORD error = GetLastError();
    // Held by another run, or being deleted as that run lets go.
    bool held =
        error == ERROR_SHARING_VIOLATION ||
        (error == ERROR_ACCESS_DENIED && GetFileAttributesW(lockPath.c_str()) != INVALID_FILE_ATTRIBUTES);
    if (!held) {
      if (error == ERROR_ACCESS_DENIED) {
        // A folder that takes no new file cannot take the lock file either.
        // No run can make a temporary there, so state files there can only
        // be rewritten in place; the run goes on, as it does on POSIX, where
        // a read-only folder still takes the lock.
        lock = new FolderLock{INVALID_HANDLE_VALUE};
        return kPlatformOk;
      }
      return fail(error);
    }
    if (!wait || gStopRequested) return refuse(kErrBusy);
    // Polled rather than blocked on, so that an interrupt while waiting
    // ends the wait.
    Sleep(100);
  }
}

void windowsUnlockFolder(FolderLock* lock) {
  if (!lock) return;
  if (lock->handle != INVALID_HANDLE_VALUE) CloseHandle(lock->handle);  // deletes the lock file
  delete lock;
}

struct WorkerThread {
  HANDLE handle;
  WorkerBody body;
  void* argument;
};

namespace {

// Room for identification's deepest calls (inflating included) several
// times over; reserved, not committed, so it costs address space only.
constexpr unsigned kWorkerStackSize = 1u << 20;

unsigned __stdcall runWorker(void* raw) {
  auto* thread = static_cast<WorkerThread*>(raw);
  thread->body(thread->argument);
  return 0;
}

}  // namespace

// The Windows heap gives large blocks back to the system on its own.
void windowsReturnLargeBlocksToTheSystem() {}

// Large pages need a privilege a collector's account does not have.
void* windowsAllocateLargeBlock(size_t bytes) { return std::malloc(bytes); }

// The null device counts as a character device, and so as a "tty", to the C
// runtime; only a console that answers for its screen buffer is one.
int windowsTerminalColumns(FILE* stream) {
  const int descriptor = _fileno(stream);
  if (descriptor < 0 || !_isatty(descriptor)) return 0;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)), &info)) return 0;
  const int width = info.srWindow.Right - info.srWindow.Left + 1;
  return width > 0 ? width : 0;
}

int windowsStartWorkerThread(WorkerBody body, void* argument, WorkerThread*& thread) {
  thread = nullptr;
  auto* made = new (std::nothrow) WorkerThread{nullptr, body, argument};
  if (!made) return refuse(kErrOther);
  // The C library's own start, so that its per-thread state is set up.
  const uintptr_t handle =
      _beginthreadex(nullptr, kWorkerStackSize, runWorker, made, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == 0) {
    delete made;
    return refuse(kErrOther);
  }
  made->handle = reinterpret_cast<HANDLE>(handle);
  thread = made;
  return kPlatformOk;
}

void windowsJoinWorkerThread(WorkerThread* thread) {
  if (!thread) return;
  WaitForSingleObject(thread->handle, INFINITE);
  CloseHandle(thread->handle);
  delete thread;
}

void windowsInstallStopHandlers() { SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

bool windowsStopRequested() { return gStopRequested; }

void windowsClearStopRequest() { gStopRequested = false; }

void windowsRaiseStopRequest() { (void)onConsoleEvent(CTRL_C_EVENT); }
