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

#include <memory>

int platformCodeFromErrno(int error) {
  switch (error) {
    case EEXIST:
    case ENOTEMPTY:
      return kErrExists;
    case EACCES:
    case EPERM:
    case EROFS:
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

// NEEDSWORK: the cross-file-system copy (exclusive create, sync, size check,
// then unlink) is still to come; until then such a move fails and the source
// stays where it is.
int posixMoveNoReplace(const std::string& from, const std::string& to) {
#ifdef SYS_renameat2
  if (syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), 1 /* RENAME_NOREPLACE */) == 0)
    return kPlatformOk;
  if (errno != EINVAL && errno != ENOSYS) return platformCodeFromErrno(errno);
#endif
  if (link(from.c_str(), to.c_str()) != 0) return platformCodeFromErrno(errno);
  if (unlink(from.c_str()) != 0) {
    int code = platformCodeFromErrno(errno);
    unlink(to.c_str());
    return code;
  }
  return kPlatformOk;
}
