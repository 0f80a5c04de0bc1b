// Real-disk implementation of the platform seam for Linux and other POSIX
// systems.
#include "platform/posix_impl.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <malloc.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

struct PlatformFile {
  int fd = -1;
  FileIdentity opened;  // as the open's check saw it
  bool probe = true;    // the first read still has to tell whether it waited for the disk
};

struct HeldFolder {
  int fd = -1;
};

struct FolderLock {
  int fd = -1;
};

namespace {

thread_local std::string tLastError;

std::atomic<uint64_t> gDiskWaits{0};

// Records the system's words for a failure and returns the seam's code.
int fail(int error) {
  char text[256];
  // The GNU form returns the text (possibly a static one); the XSI form
  // fills the buffer. Either way the result below is what to show.
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  tLastError = strerror_r(error, text, sizeof text);
#else
  if (strerror_r(error, text, sizeof text) != 0) text[0] = '\0';
  tLastError = text;
#endif
  return platformCodeFromErrno(error);
}

// A failure that is the seam's own decision, with no system error behind it.
int refuse(int code) {
  tLastError = code == kErrNotRegular ? "not a regular file" : code == kErrTooLarge ? "file too large" : "";
  return code;
}

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// Closes a descriptor on every path out of a function unless released.
class FdGuard {
 public:
  explicit FdGuard(int fd) : fd_(fd) {}
  ~FdGuard() {
    if (fd_ >= 0) close(fd_);
  }
  FdGuard(const FdGuard&) = delete;
  FdGuard& operator=(const FdGuard&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

std::string parentOf(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder part of a path ready to take a name behind it ("" for the
// current folder).
std::string folderPrefixOf(const std::string& path) {
  std::string::size_type slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

constexpr const char* kTempPrefix = ".VellQor-";
constexpr const char* kTempSuffix = ".tmp";

std::atomic<unsigned> gTempCounter{0};

// A name no other run or thread picks at the same moment: process number,
// a counter and the clock. Creation is exclusive anyway; this only keeps
// retries rare.
std::string tempNameIn(const std::string& folderPrefix) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  char name[96];
  std::snprintf(name, sizeof name, "%s%ld-%u-%lx%s", kTempPrefix, static_cast<long>(getpid()),
                gTempCounter.fetch_add(1), static_cast<unsigned long>(now.tv_nsec), kTempSuffix);
  return folderPrefix + name;
}

// Opens a descriptor as a stdio stream, closing it when that fails.
int streamOf(int fd, const char* mode, FILE*& file) {
  file = fdopen(fd, mode);
  if (!file) {
    int error = errno;
    close(fd);
    return fail(error);
  }
  return kPlatformOk;
}

// O_NONBLOCK is needed only for the open (a FIFO would otherwise wait for a
// writer). A regular file ignores it, so files opened for reading (one or
// more per candidate) keep it and save two calls; appends clear it, so that
// nothing later depends on it.
void clearNonBlocking(int fd) {
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & O_NONBLOCK)) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
}

// An open that must end on a regular file: anything else is closed again.
int requireRegular(int fd, bool keepNonBlocking = false, struct stat* seen = nullptr) {
  struct stat own;
  struct stat& st = seen ? *seen : own;
  if (fstat(fd, &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) return refuse(kErrNotRegular);
  if (!keepNonBlocking) clearNonBlocking(fd);
  return kPlatformOk;
}

// Opening for writing without following a link: ELOOP means a link stood at
// the name, ENXIO a FIFO without a reader or a device without its hardware.
int writeOpenFailure(int error) {
  if (error == ELOOP || error == ENXIO || error == EISDIR) {
    fail(error);
    return kErrNotRegular;
  }
  return fail(error);
}

}  // namespace

int platformCodeFromErrno(int error) {
  switch (error) {
    case EEXIST:
    case ENOTEMPTY:
      return kErrExists;
    // Only a refusal aimed at this user counts as "access denied": the
    // renamer answers it like an occupied name, with QorDupes. A read-only
    // file system refuses every move and folder alike, so it is an ordinary
    // failure and the image stays where it is.
    case EACCES:
    case EPERM:
      return kErrAccess;
    case EXDEV:
      return kErrCrossDevice;
    case ENOSPC:
    case EDQUOT:
      return kErrNoSpace;
    case ENOENT:
    case ENOTDIR:
      return kErrNotFound;
    case ENAMETOOLONG:
      return kErrTooLong;
    case EWOULDBLOCK:
      return kErrBusy;
    default:
      return kErrOther;
  }
}

std::string posixLastError() { return tLastError; }

void posixSetLastError(const std::string& text) { tLastError = text; }

namespace {

FileIdentity identityOf(const struct stat& st) {
  FileIdentity identity;
  identity.device = static_cast<uint64_t>(st.st_dev);
  identity.fileNumber = static_cast<uint64_t>(st.st_ino);
  identity.size = static_cast<uint64_t>(st.st_size);
  identity.modifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  identity.modifiedNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
  identity.changedSeconds = static_cast<int64_t>(st.st_ctim.tv_sec);
  identity.changedNanoseconds = static_cast<int64_t>(st.st_ctim.tv_nsec);
  return identity;
}

}  // namespace

int posixListFolder(const std::string& path, std::vector<FolderEntry>& entries) {
  entries.clear();
  std::unique_ptr<DIR, DirCloser> dir(opendir(path.c_str()));
  if (!dir) return fail(errno);
  int fd = dirfd(dir.get());
  for (;;) {
    errno = 0;
    const dirent* e = readdir(dir.get());
    if (!e) {
      if (errno != 0) {
        int code = fail(errno);
        entries.clear();
        return code;
      }
      break;
    }
    FolderEntry entry;
    entry.name = e->d_name;
    entry.isDots = entry.name == "." || entry.name == "..";
    entry.isHidden = entry.name[0] == '.';
    // Where the folder names each entry's type, a regular file or a folder
    // needs no look of its own: the listing is one call per block of names,
    // not one per file, and a file's size is learnt when it is opened.
    if (!entry.isDots && e->d_type == DT_REG) {
      entry.isRegular = true;
      entry.size = kSizeUnknown;
      entries.push_back(std::move(entry));
      continue;
    }
    if (!entry.isDots && e->d_type == DT_DIR) {
      entry.isFolder = true;
      entries.push_back(std::move(entry));
      continue;
    }
    struct stat own;
    if (!entry.isDots && fstatat(fd, e->d_name, &own, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(own.st_mode)) {
        entry.isFolder = true;
      } else if (S_ISREG(own.st_mode)) {
        entry.isRegular = true;
        entry.size = static_cast<uint64_t>(own.st_size);
      } else if (S_ISLNK(own.st_mode)) {
        // A link to a regular file is a candidate like the file itself; a
        // link to a folder is never entered, so no tree can make a walk loop.
        struct stat target;
        if (fstatat(fd, e->d_name, &target, 0) == 0 && S_ISREG(target.st_mode)) {
          entry.isRegular = true;
          entry.size = static_cast<uint64_t>(target.st_size);
        }
      }
    }
    entries.push_back(std::move(entry));
  }
  return kPlatformOk;
}

int posixDescribePath(const std::string& path, FolderEntry& entry) {
  entry = FolderEntry{};
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return fail(errno);
  const bool isLink = S_ISLNK(st.st_mode);
  if (isLink && stat(path.c_str(), &st) != 0) return fail(errno);
  entry.isLink = isLink;
  entry.name = baseOf(path);
  entry.isDots = entry.name == "." || entry.name == "..";
  entry.isHidden = !entry.name.empty() && entry.name[0] == '.';
  entry.isFolder = S_ISDIR(st.st_mode);
  entry.isRegular = S_ISREG(st.st_mode);
  if (entry.isRegular) entry.size = static_cast<uint64_t>(st.st_size);
  return kPlatformOk;
}

int posixIdentifyPath(const std::string& path, FileIdentity& identity) {
  identity = FileIdentity{};
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return fail(errno);
  if (!S_ISREG(st.st_mode)) return refuse(kErrNotRegular);
  identity = identityOf(st);
  return kPlatformOk;
}

int posixIdentifyFolder(const std::string& path, FileIdentity& identity) {
  identity = FileIdentity{};
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return fail(errno);
  if (!S_ISDIR(st.st_mode)) return refuse(kErrNotRegular);
  identity.device = static_cast<uint64_t>(st.st_dev);
  identity.fileNumber = static_cast<uint64_t>(st.st_ino);
  return kPlatformOk;
}

// ---------------------------------------------------------------------------
// Reading.

int posixOpenForReading(const std::string& path, PlatformFile*& file) {
  file = nullptr;
  FdGuard fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return fail(errno);
  struct stat st;
  int code = requireRegular(fd.get(), true, &st);
  if (code != kPlatformOk) return code;
  file = new PlatformFile{fd.release(), identityOf(st)};
  return kPlatformOk;
}

namespace {

constexpr uint64_t kAtCurrentPosition = UINT64_MAX;

// Reads until `length` bytes or the end, from the current position or (with
// pread) from `offset`, over short and interrupted reads.
int readLoop(PlatformFile* file, uint64_t offset, void* buffer, size_t length, size_t& got) {
  got = 0;
  if (!file) return refuse(kErrOther);
  auto* out = static_cast<unsigned char*>(buffer);
#ifdef RWF_NOWAIT
  // The first read takes only what the system's cache holds. A refusal
  // says the file comes from the disk, which is worth counting: a run that
  // sees it asks for the files it reads next early (prefetchFile), so the
  // disk has more than one file at a time to fetch. Any other answer (a
  // file system that cannot tell) leaves the read to the loop below.
  if (file->probe && length > 0) {
    file->probe = false;
    struct iovec part = {out, length};
    if (offset != kAtCurrentPosition && offset > static_cast<uint64_t>(INT64_MAX)) return refuse(kErrOther);
    const off_t at = offset == kAtCurrentPosition ? -1 : static_cast<off_t>(offset);
    const ssize_t n = preadv2(file->fd, &part, 1, at, RWF_NOWAIT);
    if (n == 0) return kPlatformOk;
    if (n > 0) {
      got = static_cast<size_t>(n);
    } else if (errno == EAGAIN) {
      gDiskWaits.fetch_add(1, std::memory_order_relaxed);
    }
  }
#endif
  while (got < length) {
    ssize_t n = 0;
    if (offset == kAtCurrentPosition) {
      n = read(file->fd, out + got, length - got);
    } else {
      // pread takes a signed offset; nothing beyond it is a position in a file.
      if (offset + got > static_cast<uint64_t>(INT64_MAX)) return refuse(kErrOther);
      n = pread(file->fd, out + got, length - got, static_cast<off_t>(offset + got));
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return kPlatformOk;
}

}  // namespace

int posixReadFromFile(PlatformFile* file, void* buffer, size_t length, size_t& got) {
  return readLoop(file, kAtCurrentPosition, buffer, length, got);
}

int posixReadFromFileAt(PlatformFile* file, uint64_t offset, void* buffer, size_t length, size_t& got) {
  // The largest offset is no position pread could take either.
  if (offset == kAtCurrentPosition) return refuse(kErrOther);
  return readLoop(file, offset, buffer, length, got);
}

void posixPrefetchFile(const std::string& path) {
  FdGuard fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0 || requireRegular(fd.get(), true) != kPlatformOk) return;
  (void)posix_fadvise(fd.get(), 0, 0, POSIX_FADV_WILLNEED);
}

uint64_t posixDiskWaitCount() { return gDiskWaits.load(std::memory_order_relaxed); }

int posixSeekInFile(PlatformFile* file, uint64_t offset) {
  if (!file) return refuse(kErrOther);
  // lseek takes a signed offset; anything beyond its range cannot be a
  // position in a real file, so it fails here rather than wrapping.
  if (offset > static_cast<uint64_t>(INT64_MAX)) return refuse(kErrOther);
  if (lseek(file->fd, static_cast<off_t>(offset), SEEK_SET) < 0) return fail(errno);
  return kPlatformOk;
}

int posixDescribeOpenFile(PlatformFile* file, FileIdentity& identity) {
  identity = FileIdentity{};
  if (!file) return refuse(kErrOther);
  struct stat st;
  if (fstat(file->fd, &st) != 0) return fail(errno);
  identity = identityOf(st);
  return kPlatformOk;
}

int posixIdentifyFileAsOpened(PlatformFile* file, FileIdentity& identity) {
  identity = FileIdentity{};
  if (!file) return refuse(kErrOther);
  identity = file->opened;
  return kPlatformOk;
}

void posixCloseFile(PlatformFile* file) {
  if (!file) return;
  close(file->fd);
  delete file;
}

int posixReadWholeFile(const std::string& path, uint64_t limit, std::string& contents) {
  contents.clear();
  PlatformFile* raw = nullptr;
  int code = posixOpenForReading(path, raw);
  if (code != kPlatformOk) return code;
  std::unique_ptr<PlatformFile, void (*)(PlatformFile*)> file(raw, posixCloseFile);
  // Settings and lists read whole say nothing of how the images are kept.
  file->probe = false;
  FileIdentity identity;
  code = posixDescribeOpenFile(file.get(), identity);
  if (code != kPlatformOk) return code;
  if (identity.size > limit) return refuse(kErrTooLarge);
  // One byte beyond the bound tells a file that grew past it since the
  // length was taken.
  std::string text(static_cast<size_t>(identity.size) + 1, '\0');
  size_t got = 0;
  code = posixReadFromFile(file.get(), text.data(), text.size(), got);
  if (code != kPlatformOk) return code;
  if (got > limit) return refuse(kErrTooLarge);
  text.resize(got);
  contents = std::move(text);
  return kPlatformOk;
}

// ---------------------------------------------------------------------------
// Writing.

int posixOpenForAppend(const std::string& path, FILE*& file) {
  file = nullptr;
  FdGuard fd(open(path.c_str(),
                  O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
  if (fd.get() < 0) return writeOpenFailure(errno);
  int code = requireRegular(fd.get());
  if (code != kPlatformOk) return code;
  return streamOf(fd.release(), "a", file);
}

int posixCreateExclusive(const std::string& path, FILE*& file) {
  file = nullptr;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return fail(errno);
  return streamOf(fd, "w", file);
}

int posixSyncAndCloseFile(FILE* file) {
  if (!file) return refuse(kErrOther);
  int code = kPlatformOk;
  if (std::fflush(file) != 0) {
    code = fail(errno);
  } else if (std::ferror(file)) {
    code = refuse(kErrOther);  // an earlier write failed; its errno is long gone
  } else if (gPosixMoveCalls.syncFile(fileno(file)) != 0) {
    code = fail(errno);
  }
  if (std::fclose(file) != 0 && code == kPlatformOk) code = fail(errno);
  return code;
}

int posixRemoveFile(const std::string& path) {
  if (unlink(path.c_str()) == 0) return kPlatformOk;
  return fail(errno);
}

bool posixIsProgramTempName(const std::string& name) {
  const std::string prefix = kTempPrefix;
  const std::string suffix = kTempSuffix;
  return name.size() > prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

namespace {

// A new name is durable only once its folder is synced. Best effort: some
// file systems refuse fsync on folders, and the data itself is already safe.
void syncFolder(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

void syncFolderOf(const std::string& path) { syncFolder(parentOf(path)); }

// Creates a uniquely named temporary beside `path`; a name taken by chance
// is simply passed over.
int createTempBeside(const std::string& path, int mode, int& fd, std::string& tempPath) {
  const std::string prefix = folderPrefixOf(path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempPath = tempNameIn(prefix);
    fd = gPosixMoveCalls.createFile(tempPath.c_str(),
                                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                                    static_cast<mode_t>(mode));
    if (fd >= 0) return kPlatformOk;
    if (errno != EEXIST) break;
  }
  int code = fail(errno);
  tempPath.clear();
  return code;
}

// The final file itself, opened for rewriting where it stands: only an
// existing regular file, never through a link, never created.
int openInPlace(const std::string& path, int& fd) {
  fd = open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return writeOpenFailure(errno);
  int code = requireRegular(fd);
  if (code == kPlatformOk && ftruncate(fd, 0) != 0) code = fail(errno);
  if (code != kPlatformOk) {
    close(fd);
    fd = -1;
  }
  return code;
}

}  // namespace

int posixBeginReplacement(const std::string& finalPath, Replacement& replacement) {
  replacement = Replacement{};
  replacement.finalPath = finalPath;
  int fd = -1;
  std::string tempPath;
  int code = createTempBeside(finalPath, 0666, fd, tempPath);
  if (code == kPlatformOk) {
    replacement.tempPath = tempPath;
    code = streamOf(fd, "w", replacement.file);
    if (code != kPlatformOk) {
      (void)unlink(tempPath.c_str());
      replacement.tempPath.clear();
    }
    return code;
  }
  // A folder that takes no new file may still hold a writable file of that
  // name: rewriting it in place loses the old-or-new guarantee, but never the
  // run's finds.
  const std::string tempError = tLastError;
  int inPlaceFd = -1;
  if (openInPlace(finalPath, inPlaceFd) != kPlatformOk) {
    tLastError = tempError;
    return code;
  }
  replacement.inPlace = true;
  return streamOf(inPlaceFd, "w", replacement.file);
}

namespace {

// Syncs and closes the temporary and renames it over the final name; the
// folder's sync is the caller's. A failure removes the temporary and keeps
// the system's words for it.
int syncAndRename(Replacement& replacement) {
  FILE* file = replacement.file;
  replacement.file = nullptr;
  if (!file) return refuse(kErrOther);
  int code = posixSyncAndCloseFile(file);
  if (replacement.inPlace) return code;
  if (code == kPlatformOk && rename(replacement.tempPath.c_str(), replacement.finalPath.c_str()) != 0)
    code = fail(errno);
  if (code != kPlatformOk) {
    const std::string error = tLastError;
    (void)unlink(replacement.tempPath.c_str());
    tLastError = error;
  }
  return code;
}

}  // namespace

int posixCommitReplacement(Replacement& replacement) {
  const bool renames = replacement.file && !replacement.inPlace;
  const int code = syncAndRename(replacement);
  if (code == kPlatformOk && renames) syncFolderOf(replacement.finalPath);
  return code;
}

// The renames and the folder syncs are those of posixCommitReplacement, so a
// reader still sees each file whole, old or new. What is shared is the
// waiting: every file is handed to the disk before the first sync waits on
// one, and a folder that takes several files is synced once, after all of
// them. Each sync is a journal commit and a cache flush of the disk.
void posixCommitReplacements(std::span<Replacement> batch, std::vector<CommitOutcome>& outcomes) {
  outcomes.assign(batch.size(), CommitOutcome{});
#ifdef SYNC_FILE_RANGE_WRITE
  for (Replacement& replacement : batch) {
    if (replacement.file && std::fflush(replacement.file) == 0)
      (void)sync_file_range(fileno(replacement.file), 0, 0, SYNC_FILE_RANGE_WRITE);
  }
#endif
  std::vector<std::string> folders;
  for (size_t i = 0; i < batch.size(); ++i) {
    Replacement& replacement = batch[i];
    const bool renames = replacement.file && !replacement.inPlace;
    const int code = syncAndRename(replacement);
    if (code == kPlatformOk && renames) {
      std::string folder = parentOf(replacement.finalPath);
      if (std::find(folders.begin(), folders.end(), folder) == folders.end())
        folders.push_back(std::move(folder));
    }
    outcomes[i].code = code;
    if (code != kPlatformOk) outcomes[i].error = tLastError;
  }
  for (const std::string& folder : folders) syncFolder(folder);
}

void posixAbandonReplacement(Replacement& replacement) {
  if (replacement.file) std::fclose(replacement.file);
  replacement.file = nullptr;
  if (!replacement.inPlace && !replacement.tempPath.empty()) (void)unlink(replacement.tempPath.c_str());
}

// ---------------------------------------------------------------------------
// Folders.

int posixMakeFolder(const std::string& path, bool privateToUser) {
  if (mkdir(path.c_str(), privateToUser ? 0700 : 0777) == 0) return kPlatformOk;
  return fail(errno);
}

int posixGetCurrentFolder(std::string& path) {
  std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
  if (!cwd) return fail(errno);
  path = cwd.get();
  return kPlatformOk;
}

int posixSetCurrentFolder(const std::string& path) {
  if (chdir(path.c_str()) == 0) return kPlatformOk;
  return fail(errno);
}

int posixHoldCurrentFolder(HeldFolder*& folder) {
  folder = nullptr;
  int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  folder = new HeldFolder{fd};
  return kPlatformOk;
}

int posixReturnToHeldFolder(HeldFolder* folder) {
  if (!folder) return refuse(kErrOther);
  if (fchdir(folder->fd) == 0) return kPlatformOk;
  return fail(errno);
}

void posixReleaseHeldFolder(HeldFolder* folder) {
  if (!folder) return;
  close(folder->fd);
  delete folder;
}

bool posixIsWritableFolder(const std::string& path) { return access(path.c_str(), W_OK | X_OK) == 0; }

int posixGetProgramPath(std::string& path) {
  // The link's length is not known in advance, and a path may be longer
  // than PATH_MAX: grow until it fits.
  for (size_t size = 1024; size <= (1u << 20); size *= 4) {
    std::string buffer(size, '\0');
    ssize_t n = readlink("/proc/self/exe", buffer.data(), size);
    if (n < 0) return fail(errno);
    if (static_cast<size_t>(n) < size) {
      buffer.resize(static_cast<size_t>(n));
      path = std::move(buffer);
      return kPlatformOk;
    }
  }
  return refuse(kErrTooLong);
}

int posixGetHomeFolder(std::string& path) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size < 16384) size = 16384;
  std::unique_ptr<char[]> scratch(new char[static_cast<size_t>(size)]);
  struct passwd record;
  struct passwd* found = nullptr;
  int rc = getpwuid_r(getuid(), &record, scratch.get(), static_cast<size_t>(size), &found);
  if (rc != 0 || !found || !found->pw_dir || !found->pw_dir[0]) return refuse(kErrNotFound);
  path = found->pw_dir;
  if (path.back() != '/') path += '/';
  return kPlatformOk;
}

// ---------------------------------------------------------------------------
// Moves. The contract is "never replace": a plain rename() would silently
// overwrite whatever appeared at the destination after any check, so every
// path below creates the destination atomically or not at all.

namespace {

int realRenameNoReplace(const char* from, const char* to) {
#ifdef SYS_renameat2
  return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, 1 /* RENAME_NOREPLACE */));
#else
  (void)from;
  (void)to;
  errno = ENOSYS;
  return -1;
#endif
}

int realLink(const char* from, const char* to) { return link(from, to); }
ssize_t realWrite(int fd, const void* data, size_t length) { return write(fd, data, length); }
int realSync(int fd) { return fsync(fd); }
int realClose(int fd) { return close(fd); }
int realCreate(const char* path, int flags, mode_t mode) { return open(path, flags, mode); }

constexpr size_t kCopyChunk = 1 << 20;

bool isUnsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// No hard links here (FAT and friends say EPERM) or another device.
bool isNoHardLink(int error) {
  return error == EXDEV || error == EPERM || error == EOPNOTSUPP || error == EMLINK;
}

// True when both paths name one directory entry: the same inode, and either
// it has a single name (so a folding file system maps both spellings to it)
// or both paths spell the same name in the same folder. Two hard links to one
// file are two entries and stay "exists".
bool isSameEntry(const std::string& from, const std::string& to, const struct stat& a, const struct stat& b) {
  if (a.st_dev != b.st_dev || a.st_ino != b.st_ino) return false;
  if (from == to || a.st_nlink <= 1) return true;
  if (baseOf(from) != baseOf(to)) return false;
  struct stat pa, pb;
  if (stat(parentOf(from).c_str(), &pa) != 0 || stat(parentOf(to).c_str(), &pb) != 0) return false;
  return pa.st_dev == pb.st_dev && pa.st_ino == pb.st_ino;
}

int writeAll(int fd, const unsigned char* data, size_t length) {
  while (length > 0) {
    ssize_t n = gPosixMoveCalls.writeBytes(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    if (n == 0) return refuse(kErrNoSpace);  // a write that takes nothing would loop forever
    data += n;
    length -= static_cast<size_t>(n);
  }
  return kPlatformOk;
}

// link() then unlink(): as atomic as renameat2 for the destination, for file
// systems and kernels without RENAME_NOREPLACE.
int linkThenUnlink(const std::string& from, const std::string& to) {
  if (gPosixMoveCalls.linkFile(from.c_str(), to.c_str()) != 0) {
    int error = errno;
    // Copying is the only way left that cannot replace anything.
    if (isNoHardLink(error)) return posixCopyThenRemove(from, to);
    return fail(error);
  }
  if (unlink(from.c_str()) != 0) {
    int code = fail(errno);
    unlink(to.c_str());
    return code;
  }
  return kPlatformOk;
}

// Gives a finished temporary copy its final name without replacing anything.
// The temporary is gone afterwards whatever happened.
int publishCopy(const std::string& temp, const std::string& to) {
  if (gPosixMoveCalls.linkFile(temp.c_str(), to.c_str()) == 0) {
    (void)unlink(temp.c_str());
    return kPlatformOk;
  }
  int error = errno;
  if (isNoHardLink(error)) {
    if (gPosixMoveCalls.renameNoReplace(temp.c_str(), to.c_str()) == 0) return kPlatformOk;
    error = errno;
    if (isUnsupported(error)) {
      // Neither hard links nor RENAME_NOREPLACE: the name is checked, then
      // taken by a rename. The run holds its folder lock, so the only race
      // left is with some other program in this very instant.
      struct stat there;
      if (lstat(to.c_str(), &there) == 0) {
        error = EEXIST;
      } else if (rename(temp.c_str(), to.c_str()) == 0) {
        return kPlatformOk;
      } else {
        error = errno;
      }
    }
  }
  (void)unlink(temp.c_str());
  return fail(error);
}

// Copies the open source into a fresh temporary beside the destination and
// checks it. On success tempPath names a complete, synced copy.
int copyIntoTemp(int in, const struct stat& source, const std::string& to, std::string& tempPath) {
  int out = -1;
  int code = createTempBeside(to, static_cast<int>(source.st_mode & 0777), out, tempPath);
  if (code != kPlatformOk) return code;

  uint64_t copied = 0;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kCopyChunk]);
  for (;;) {
    ssize_t n = read(in, buffer.get(), kCopyChunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      code = fail(errno);
      break;
    }
    if (n == 0) break;
    code = writeAll(out, buffer.get(), static_cast<size_t>(n));
    if (code != kPlatformOk) break;
    copied += static_cast<uint64_t>(n);
  }
  if (code == kPlatformOk && gPosixMoveCalls.syncFile(out) != 0) code = fail(errno);
  if (code == kPlatformOk) {
    struct stat written;
    // The source may have changed under us; a copy that differs in length is
    // no copy, and the source must stay.
    if (fstat(out, &written) != 0 || static_cast<uint64_t>(written.st_size) != copied ||
        copied != static_cast<uint64_t>(source.st_size))
      code = refuse(kErrOther);
  }
  if (code == kPlatformOk) {
    struct timespec times[2] = {source.st_atim, source.st_mtim};
    (void)futimens(out, times);
  }
  // Close exactly once, whatever happened: Linux releases the descriptor even
  // when close reports an error, and a late write error shows up here.
  if (gPosixMoveCalls.closeFile(out) != 0 && code == kPlatformOk) code = fail(errno);
  if (code != kPlatformOk) {
    const std::string error = tLastError;
    (void)unlink(tempPath.c_str());
    tLastError = error;
  }
  return code;
}

}  // namespace

PosixMoveCalls gPosixMoveCalls = {realRenameNoReplace, realLink, realWrite, realSync, realClose, realCreate};

void resetPosixMoveCalls() {
  gPosixMoveCalls = PosixMoveCalls{realRenameNoReplace, realLink, realWrite, realSync, realClose, realCreate};
}

int posixCopyThenRemove(const std::string& from, const std::string& to) {
  // A link is not followed: copying its target and deleting the link would
  // turn it into a second file; such a move simply fails.
  FdGuard in(open(from.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW));
  if (in.get() < 0) return errno == ELOOP ? refuse(kErrOther) : fail(errno);
  struct stat source;
  if (fstat(in.get(), &source) != 0) return fail(errno);
  if (!S_ISREG(source.st_mode)) return refuse(kErrOther);
  clearNonBlocking(in.get());
  // Refused early when the name is taken, so no copy is made for nothing;
  // publishCopy checks again without a race.
  struct stat there;
  if (lstat(to.c_str(), &there) == 0) return fail(EEXIST);

  std::string temp;
  int code = copyIntoTemp(in.get(), source, to, temp);
  if (code != kPlatformOk) return code;
  code = publishCopy(temp, to);
  if (code != kPlatformOk) return code;
  syncFolderOf(to);
  if (unlink(from.c_str()) != 0) {
    code = fail(errno);
    unlink(to.c_str());
    return code;
  }
  return kPlatformOk;
}

int posixMoveNoReplace(const std::string& from, const std::string& to) {
  struct stat source;
  if (lstat(from.c_str(), &source) != 0) return fail(errno);
  struct stat target;
  if (lstat(to.c_str(), &target) == 0 && isSameEntry(from, to, source, target)) return kPlatformOk;

  if (gPosixMoveCalls.renameNoReplace(from.c_str(), to.c_str()) == 0) return kPlatformOk;
  int error = errno;
  if (error == EXDEV) return posixCopyThenRemove(from, to);
  // Kernels or file systems without RENAME_NOREPLACE.
  if (isUnsupported(error)) return linkThenUnlink(from, to);
  return fail(error);
}

// ---------------------------------------------------------------------------
// The run as a whole.

int posixLockFolder(const std::string& folder, bool wait, FolderLock*& lock) {
  lock = nullptr;
  // The folder itself is locked, not a file in it: nothing is left behind,
  // and a folder the user can only read still takes the lock.
  FdGuard fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return fail(errno);
  for (;;) {
    if (flock(fd.get(), LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) return fail(errno);
    if (!wait || posixStopRequested()) return refuse(kErrBusy);
    // Polled rather than blocked on, so that an interrupt while waiting
    // ends the wait.
    struct timespec pause = {0, 100 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
  lock = new FolderLock{fd.release()};
  return kPlatformOk;
}

void posixUnlockFolder(FolderLock* lock) {
  if (!lock) return;
  close(lock->fd);  // releases the lock
  delete lock;
}

struct WorkerThread {
  pthread_t thread;
  WorkerBody body;
  void* argument;
};

namespace {

// Room for identification's deepest calls (inflating included) several
// times over, and for what the sanitizers add to every frame.
constexpr size_t kWorkerStackSize = 1u << 20;

void* runWorker(void* raw) {
  auto* thread = static_cast<WorkerThread*>(raw);
  thread->body(thread->argument);
  return nullptr;
}

}  // namespace

void posixReturnLargeBlocksToTheSystem() {
#ifdef __GLIBC__
  // glibc raises its threshold for mapping a block on its own after each
  // large block is freed, and from then on keeps freed image buffers in the
  // freeing thread's arena: with many threads, memory no longer in use
  // stays resident. A fixed threshold keeps every large block mapped.
  (void)mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

void* posixAllocateLargeBlock(size_t bytes) {
  constexpr size_t kLargePage = size_t{2} << 20;
  if (bytes < kLargePage) return std::malloc(bytes);
#ifdef MADV_HUGEPAGE
  // Aligned, and advised for the large pages that lie wholly inside the
  // block: a large page is taken whole at its first touch, so one reaching
  // past the block would hold memory no one asked for. A refusal of the
  // advice leaves an ordinary block.
  void* block = nullptr;
  if (posix_memalign(&block, kLargePage, bytes) != 0) return nullptr;
  (void)madvise(block, bytes / kLargePage * kLargePage, MADV_HUGEPAGE);
  return block;
#else
  return std::malloc(bytes);
#endif
}

int posixStartWorkerThread(WorkerBody body, void* argument, WorkerThread*& thread) {
  thread = nullptr;
  auto* made = new (std::nothrow) WorkerThread{pthread_t{}, body, argument};
  if (!made) return refuse(kErrOther);
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error == 0) {
    error = pthread_attr_setstacksize(&attributes, kWorkerStackSize);
    if (error == 0) error = pthread_create(&made->thread, &attributes, runWorker, made);
    pthread_attr_destroy(&attributes);
  }
  if (error != 0) {
    delete made;
    return fail(error);
  }
  thread = made;
  return kPlatformOk;
}

void posixJoinWorkerThread(WorkerThread* thread) {
  if (!thread) return;
  (void)pthread_join(thread->thread, nullptr);
  delete thread;
}

namespace {

// Atomic rather than volatile: the signal may land on any thread of the
// run (identification reads ahead on worker threads) while the main thread
// polls it.
std::atomic<int> gStopRequested{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

void onStopSignal(int signalNumber) {
  // A second request is not a polite one: the default action ends the run
  // at once (every file is still intact somewhere).
  if (gStopRequested.load() != 0) {
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
    return;
  }
  gStopRequested.store(1);
}

}  // namespace

int posixTerminalColumns(FILE* stream) {
  constexpr int kUnknownWidth = 80;
  const int descriptor = fileno(stream);
  if (descriptor < 0 || !isatty(descriptor)) return 0;
  winsize size{};
  if (ioctl(descriptor, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return kUnknownWidth;
}

void posixInstallStopHandlers() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  // Restarted calls keep stdio writes and reads whole; the run polls the
  // flag at file boundaries instead of relying on interrupted calls.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool posixStopRequested() { return gStopRequested.load() != 0; }

void posixClearStopRequest() { gStopRequested = 0; }
