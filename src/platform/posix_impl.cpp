// Real-disk implementation of the platform seam for Linux and other POSIX
// systems.
#include "platform/posix_impl.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <memory>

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
    default:
      return kErrOther;
  }
}

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

}  // namespace

int posixListFolder(const std::string& path, std::vector<FolderEntry>& entries) {
  entries.clear();
  std::unique_ptr<DIR, DirCloser> dir(opendir(path.c_str()));
  if (!dir) return platformCodeFromErrno(errno);
  int fd = dirfd(dir.get());
  for (;;) {
    errno = 0;
    const dirent* e = readdir(dir.get());
    if (!e) {
      if (errno != 0) {
        int code = platformCodeFromErrno(errno);
        entries.clear();
        return code;
      }
      break;
    }
    FolderEntry entry;
    entry.name = e->d_name;
    entry.isDots = entry.name == "." || entry.name == "..";
    entry.isHidden = entry.name[0] == '.';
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
  if (stat(path.c_str(), &st) != 0) return platformCodeFromErrno(errno);
  std::string::size_type slash = path.find_last_of('/');
  entry.name = slash == std::string::npos ? path : path.substr(slash + 1);
  entry.isDots = entry.name == "." || entry.name == "..";
  entry.isHidden = !entry.name.empty() && entry.name[0] == '.';
  entry.isFolder = S_ISDIR(st.st_mode);
  entry.isRegular = S_ISREG(st.st_mode);
  if (entry.isRegular) entry.size = static_cast<uint64_t>(st.st_size);
  return kPlatformOk;
}

int posixMakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0777) == 0) return kPlatformOk;
  return platformCodeFromErrno(errno);
}

int posixGetCurrentFolder(std::string& path) {
  std::unique_ptr<char, decltype(&free)> cwd(getcwd(nullptr, 0), &free);
  if (!cwd) return platformCodeFromErrno(errno);
  path = cwd.get();
  return kPlatformOk;
}

int posixSetCurrentFolder(const std::string& path) {
  if (chdir(path.c_str()) == 0) return kPlatformOk;
  return platformCodeFromErrno(errno);
}

int posixGetProgramPath(std::string& path) {
  char buffer[PATH_MAX + 1];
  ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
  if (n < 0) return platformCodeFromErrno(errno);
  path.assign(buffer, static_cast<size_t>(n));
  return kPlatformOk;
}

int posixGetHomeFolder(std::string& path) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size < 16384) size = 16384;
  std::unique_ptr<char[]> scratch(new char[static_cast<size_t>(size)]);
  struct passwd record;
  struct passwd* found = nullptr;
  int rc = getpwuid_r(getuid(), &record, scratch.get(), static_cast<size_t>(size), &found);
  if (rc != 0 || !found || !found->pw_dir || !found->pw_dir[0]) return kErrNotFound;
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

constexpr size_t kCopyChunk = 1 << 20;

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

// A new name is durable only once its folder is synced. Best effort: some
// file systems refuse fsync on folders, and the data itself is already safe.
void syncFolderOf(const std::string& path) {
  int fd = open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)fsync(fd);
  close(fd);
}

int writeAll(int fd, const unsigned char* data, size_t length) {
  while (length > 0) {
    ssize_t n = gPosixMoveCalls.writeBytes(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return platformCodeFromErrno(errno);
    }
    if (n == 0) return kErrNoSpace;  // a write that takes nothing would loop forever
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
    // No hard links here (FAT and friends say EPERM) or another device:
    // copying is the only way left that cannot replace anything.
    if (error == EXDEV || error == EPERM || error == EOPNOTSUPP || error == EMLINK)
      return posixCopyThenRemove(from, to);
    return platformCodeFromErrno(error);
  }
  if (unlink(from.c_str()) != 0) {
    int code = platformCodeFromErrno(errno);
    unlink(to.c_str());
    return code;
  }
  return kPlatformOk;
}

}  // namespace

PosixMoveCalls gPosixMoveCalls = {realRenameNoReplace, realLink, realWrite, realSync, realClose};

void resetPosixMoveCalls() {
  gPosixMoveCalls = PosixMoveCalls{realRenameNoReplace, realLink, realWrite, realSync, realClose};
}

int posixCopyThenRemove(const std::string& from, const std::string& to) {
  // A link is not followed: copying its target and deleting the link would
  // turn it into a second file; such a move simply fails.
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return errno == ELOOP ? kErrOther : platformCodeFromErrno(errno);
  struct stat source;
  if (fstat(in, &source) != 0) {
    int code = platformCodeFromErrno(errno);
    close(in);
    return code;
  }
  if (!S_ISREG(source.st_mode)) {
    close(in);
    return kErrOther;
  }
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, source.st_mode & 0777);
  if (out < 0) {
    int code = platformCodeFromErrno(errno);
    close(in);
    return code;  // nothing was created, so nothing is removed
  }

  int code = kPlatformOk;
  uint64_t copied = 0;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kCopyChunk]);
  for (;;) {
    ssize_t n = read(in, buffer.get(), kCopyChunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      code = platformCodeFromErrno(errno);
      break;
    }
    if (n == 0) break;
    code = writeAll(out, buffer.get(), static_cast<size_t>(n));
    if (code != kPlatformOk) break;
    copied += static_cast<uint64_t>(n);
  }
  if (code == kPlatformOk && gPosixMoveCalls.syncFile(out) != 0) code = platformCodeFromErrno(errno);
  if (code == kPlatformOk) {
    struct stat written;
    // The source may have changed under us; a copy that differs in length is
    // no copy, and the source must stay.
    if (fstat(out, &written) != 0 || static_cast<uint64_t>(written.st_size) != copied ||
        copied != static_cast<uint64_t>(source.st_size))
      code = kErrOther;
  }
  if (code == kPlatformOk) {
    struct timespec times[2] = {source.st_atim, source.st_mtim};
    (void)futimens(out, times);
  }
  // Close exactly once, whatever happened: Linux releases the descriptor even
  // when close reports an error, and a late write error shows up here.
  if (gPosixMoveCalls.closeFile(out) != 0 && code == kPlatformOk) code = platformCodeFromErrno(errno);
  close(in);
  if (code != kPlatformOk) {
    unlink(to.c_str());
    return code;
  }
  syncFolderOf(to);
  if (unlink(from.c_str()) != 0) {
    code = platformCodeFromErrno(errno);
    unlink(to.c_str());
    return code;
  }
  return kPlatformOk;
}

int posixMoveNoReplace(const std::string& from, const std::string& to) {
  struct stat source;
  if (lstat(from.c_str(), &source) != 0) return platformCodeFromErrno(errno);
  struct stat target;
  if (lstat(to.c_str(), &target) == 0 && isSameEntry(from, to, source, target)) return kPlatformOk;

  if (gPosixMoveCalls.renameNoReplace(from.c_str(), to.c_str()) == 0) return kPlatformOk;
  int error = errno;
  if (error == EXDEV) return posixCopyThenRemove(from, to);
  // Kernels or file systems without RENAME_NOREPLACE.
  if (error == EINVAL || error == ENOSYS || error == EOPNOTSUPP) return linkThenUnlink(from, to);
  return platformCodeFromErrno(error);
}

int posixSyncAndCloseFile(FILE* file) {
  int code = kPlatformOk;
  if (std::fflush(file) != 0) {
    code = platformCodeFromErrno(errno);
  } else if (std::ferror(file)) {
    code = kErrOther;  // an earlier write failed; its errno is long gone
  } else if (gPosixMoveCalls.syncFile(fileno(file)) != 0) {
    code = platformCodeFromErrno(errno);
  }
  if (std::fclose(file) != 0 && code == kPlatformOk) code = platformCodeFromErrno(errno);
  return code;
}

int posixReplaceFile(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) != 0) return platformCodeFromErrno(errno);
  syncFolderOf(to);
  return kPlatformOk;
}
