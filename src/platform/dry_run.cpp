#include "platform/dry_run.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "platform/platform_texts.h"
#include "common/banned.h"

namespace {

// Windows names compare without regard to letter case, and a path may start
// with a drive; the separator says which system this is.
constexpr bool kWindowsPaths = kPathSeparator == '\\';
constexpr const char* kNullDevice = kWindowsPaths ? "NUL" : "/dev/null";

// A name the dry run has put somewhere: a moved file (its bytes are still at
// origin), a new folder, or a new file whose bytes went nowhere.
struct Added {
  FolderEntry entry;
  std::string origin;  // the real path of the bytes; empty when there are none
  std::string parentKey;
};

std::string keyOf(const std::string& path) {
  if (!kWindowsPaths) return path;
  std::string key = path;
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

bool hasDrive(const std::string& path) { return kWindowsPaths && path.size() >= 2 && path[1] == ':'; }

bool isAbsolute(const std::string& path) {
  return hasDrive(path) || (!path.empty() && isPathSeparator(path[0]));
}

// "." and ".." worked out by name: the walk never follows a link into a
// folder, so names are enough.
std::string normalised(const std::string& full) {
  std::string out;
  size_t at = 0;
  if (hasDrive(full)) {
    out = full.substr(0, 2);
    at = 2;
  }
  const size_t rootLength = out.size();
  while (at < full.size()) {
    size_t end = at;
    while (end < full.size() && !isPathSeparator(full[end])) ++end;
    const std::string part = full.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      const size_t cut = out.rfind(kPathSeparator);
      if (cut != std::string::npos && cut >= rootLength) out.resize(cut);
      continue;
    }
    out += kPathSeparator;
    out += part;
  }
  if (out.size() == rootLength) out += kPathSeparator;
  return out;
}

std::string parentOf(const std::string& absolute) {
  const size_t cut = absolute.rfind(kPathSeparator);
  const size_t rootLength = hasDrive(absolute) ? 3 : 1;
  if (cut == std::string::npos || cut + 1 <= rootLength) return absolute.substr(0, rootLength);
  return absolute.substr(0, cut);
}

std::string baseOf(const std::string& absolute) {
  return absolute.substr(absolute.rfind(kPathSeparator) + 1);
}

Added addedEntry(const std::string& absolute, FolderEntry entry, std::string origin) {
  Added added;
  added.entry = std::move(entry);
  added.entry.name = baseOf(absolute);
  added.entry.isDots = false;
  added.entry.isHidden = !added.entry.name.empty() && added.entry.name[0] == '.';
  added.origin = std::move(origin);
  added.parentKey = keyOf(parentOf(absolute));
  return added;
}

// Reports and state files go to the null device: written in full by the
// code that writes them, kept nowhere.
int openSink(FILE*& file) {
  file = std::fopen(kNullDevice, "w");
  return file ? kPlatformOk : kErrOther;
}

int closeSink(FILE* file) {
  if (!file) return kErrOther;
  bool failed = std::fflush(file) != 0 || std::ferror(file) != 0;
  if (std::fclose(file) != 0) failed = true;
  return failed ? kErrOther : kPlatformOk;
}

}  // namespace

// The recorded changes, asked and changed under one lock: the run's thread
// moves while the reading threads open.
class DryRunSeam::Overlay {
 public:
  Overlay(PlatformSeam& real, DryRunListener* listener) : real_(real), listener_(listener) {}

  std::mutex mutex;

  void setStart(const std::string& startFolder) { start_ = absolutePath(startFolder); }

  // The path against the real current folder.
  std::string absolutePath(const std::string& path) {
    if (isAbsolute(path)) return normalised(path);
    std::string here;
    if (real_.getCurrentFolder(here) != kPlatformOk) here = start_;
    return normalised(here + kPathSeparator + path);
  }

  bool empty() const { return added_.empty() && removed_.empty(); }

  // Where the bytes of a path really are, or a refusal for a name the dry
  // run took away (or made without bytes).
  int realPathFor(const std::string& path, std::string& real) {
    real = path;
    if (empty()) return kPlatformOk;
    const std::string key = keyOf(absolutePath(path));
    auto added = added_.find(key);
    if (added != added_.end()) {
      if (added->second.entry.isFolder) return kErrNotRegular;
      if (added->second.origin.empty()) return kErrNotFound;
      real = added->second.origin;
      return kPlatformOk;
    }
    return removed_.count(key) ? kErrNotFound : kPlatformOk;
  }

  int list(const std::string& path, std::vector<FolderEntry>& entries) {
    entries.clear();
    const std::string absolute = absolutePath(path);
    const std::string key = keyOf(absolute);
    auto self = added_.find(key);
    if (self != added_.end()) {
      if (!self->second.entry.isFolder) return kErrOther;
      for (const char* dots : {".", ".."}) {
        FolderEntry entry;
        entry.name = dots;
        entry.isDots = true;
        entry.isHidden = true;
        entries.push_back(entry);
      }
    } else {
      std::vector<FolderEntry> real;
      if (int code = real_.listFolder(path, real); code != kPlatformOk) return code;
      std::string head = absolute;
      if (!isPathSeparator(head.back())) head += kPathSeparator;
      for (FolderEntry& entry : real) {
        const std::string entryKey = keyOf(head + entry.name);
        if (!entry.isDots && (removed_.count(entryKey) || added_.count(entryKey))) continue;
        entries.push_back(std::move(entry));
      }
    }
    for (const auto& [addedKey, added] : added_)
      if (added.parentKey == key) entries.push_back(added.entry);
    return kPlatformOk;
  }

  int describe(const std::string& path, FolderEntry& entry) {
    entry = FolderEntry{};
    const std::string absolute = absolutePath(path);
    auto added = added_.find(keyOf(absolute));
    if (added != added_.end()) {
      entry = added->second.entry;
      if (added->second.origin.empty()) return kPlatformOk;
      int code = real_.describePath(added->second.origin, entry);
      entry.name = added->second.entry.name;
      entry.isHidden = added->second.entry.isHidden;
      return code;
    }
    if (removed_.count(keyOf(absolute))) return kErrNotFound;
    return real_.describePath(path, entry);
  }

  int move(const std::string& from, const std::string& to) {
    const std::string source = absolutePath(from);
    const std::string destination = absolutePath(to);
    if (!nameExists(source)) return refuse(kErrNotFound);
    if (keyOf(source) == keyOf(destination)) return kPlatformOk;
    if (int code = claimName(destination); code != kPlatformOk) return code;
    Added moved;
    auto earlier = added_.find(keyOf(source));
    if (earlier != added_.end()) {
      moved = addedEntry(destination, earlier->second.entry, earlier->second.origin);
      added_.erase(earlier);
    } else {
      FolderEntry entry;
      (void)real_.describePath(source, entry);
      moved = addedEntry(destination, entry, source);
      removed_.insert(keyOf(source));
    }
    added_[keyOf(destination)] = std::move(moved);
    record(DryRunStep::Kind::kMove, source, destination);
    return kPlatformOk;
  }

  int makeFolder(const std::string& path) {
    const std::string absolute = absolutePath(path);
    if (int code = claimName(absolute); code != kPlatformOk) return code;
    FolderEntry entry;
    entry.isFolder = true;
    added_[keyOf(absolute)] = addedEntry(absolute, entry, std::string());
    record(DryRunStep::Kind::kFolder, std::string(), absolute);
    return kPlatformOk;
  }

  int createFile(const std::string& path, FILE*& file) {
    file = nullptr;
    const std::string absolute = absolutePath(path);
    if (int code = claimName(absolute); code != kPlatformOk) return code;
    if (int code = openSink(file); code != kPlatformOk) return code;
    FolderEntry entry;
    entry.isRegular = true;
    added_[keyOf(absolute)] = addedEntry(absolute, entry, std::string());
    record(DryRunStep::Kind::kFile, std::string(), absolute);
    return kPlatformOk;
  }

  int remove(const std::string& path) {
    const std::string absolute = absolutePath(path);
    const std::string key = keyOf(absolute);
    auto added = added_.find(key);
    if (added != added_.end()) {
      if (added->second.entry.isFolder) return kErrOther;
      added_.erase(added);
      return kPlatformOk;
    }
    if (!nameExists(absolute)) return kErrNotFound;
    removed_.insert(key);
    return kPlatformOk;
  }

 private:
  std::string relativeToStart(const std::string& absolute) const {
    if (keyOf(absolute) == keyOf(start_)) return ".";
    std::string head = start_;
    if (!isPathSeparator(head.back())) head += kPathSeparator;
    if (absolute.size() > head.size() && keyOf(absolute.substr(0, head.size())) == keyOf(head))
      return absolute.substr(head.size());
    return absolute;
  }

  // The real names of each folder asked about, listed once: a listing sees
  // a dangling link that describePath, following it, would miss, and a move
  // never replaces one.
  bool realNameExists(const std::string& absolute) {
    const std::string folder = parentOf(absolute);
    const std::string folderKey = keyOf(folder);
    if (!realNames_.count(folderKey) && !unlistable_.count(folderKey)) {
      std::vector<FolderEntry> entries;
      if (real_.listFolder(folder, entries) == kPlatformOk) {
        std::set<std::string>& names = realNames_[folderKey];
        for (const FolderEntry& entry : entries)
          if (!entry.isDots) names.insert(keyOf(entry.name));
      } else {
        unlistable_.insert(folderKey);
      }
    }
    auto listed = realNames_.find(folderKey);
    if (listed != realNames_.end()) return listed->second.count(keyOf(baseOf(absolute))) > 0;
    FolderEntry entry;
    return real_.describePath(absolute, entry) != kErrNotFound;
  }

  bool nameExists(const std::string& absolute) {
    const std::string key = keyOf(absolute);
    if (added_.count(key)) return true;
    if (removed_.count(key)) return false;
    return realNameExists(absolute);
  }

  bool isFolderAt(const std::string& absolute) {
    const std::string key = keyOf(absolute);
    auto added = added_.find(key);
    if (added != added_.end()) return added->second.entry.isFolder;
    if (removed_.count(key)) return false;
    FolderEntry entry;
    return real_.describePath(absolute, entry) == kPlatformOk && entry.isFolder;
  }

  // A refusal decided here reads as the system's own through
  // lastPlatformError().
  int refuse(int code) {
    real_.sayError(std::strerror(code == kErrExists ? EEXIST : code == kErrNotFound ? ENOENT : EIO));
    return code;
  }

  // A new name where the real call would make one: refused as the system
  // would refuse it, else free to be added to the overlay.
  int claimName(const std::string& absolute) {
    if (nameExists(absolute)) return refuse(kErrExists);
    if (!isFolderAt(parentOf(absolute))) return refuse(kErrNotFound);
    return kPlatformOk;
  }

  void record(DryRunStep::Kind kind, const std::string& from, const std::string& to) {
    DryRunStep step;
    step.kind = kind;
    if (!from.empty()) step.from = relativeToStart(from);
    step.to = relativeToStart(to);
    if (listener_) listener_->heard(step);
  }

  PlatformSeam& real_;
  DryRunListener* listener_;
  std::string start_;
  std::map<std::string, Added> added_;  // by key of the absolute path
  std::set<std::string> removed_;       // keys of real names moved away
  std::map<std::string, std::set<std::string>> realNames_;
  std::set<std::string> unlistable_;
};

DryRunSeam::DryRunSeam(PlatformSeam& beneath, const std::string& startFolder, DryRunListener* listener)
    : SeamAbove(beneath), overlay_(std::make_unique<Overlay>(beneath, listener)) {
  overlay_->setStart(startFolder);
}

DryRunSeam::~DryRunSeam() = default;

// Asked from the reading threads too; the disk is read after the lock is let
// go, so a slow read never holds up the run's moves.
int DryRunSeam::realPathFor(const std::string& path, std::string& real) {
  std::lock_guard<std::mutex> hold(overlay_->mutex);
  return overlay_->realPathFor(path, real);
}

int DryRunSeam::listFolder(const std::string& path, std::vector<FolderEntry>& entries) {
  std::lock_guard<std::mutex> hold(overlay_->mutex);
  return overlay_->list(path, entries);
}

int DryRunSeam::describePath(const std::string& path, FolderEntry& entry) {
  std::lock_guard<std::mutex> hold(overlay_->mutex);
  return overlay_->describe(path, entry);
}

// A moved file is the same file under its new name, as after a real move.
int DryRunSeam::identifyPath(const std::string& path, FileIdentity& identity) {
  std::string real;
  if (int code = realPathFor(path, real); code != kPlatformOk) return code;
  return beneath().identifyPath(real, identity);
}

int DryRunSeam::openForReading(const std::string& path, PlatformFile*& file) {
  file = nullptr;
  std::string real;
  if (int code = realPathFor(path, real); code != kPlatformOk) return code;
  return beneath().openForReading(real, file);
}

int DryRunSeam::readWholeFile(const std::string& path, uint64_t limit, std::string& contents) {
  contents.clear();
  std::string real;
  if (int code = realPathFor(path, real); code != kPlatformOk) return code;
  return beneath().readWholeFile(real, limit, contents);
}

int DryRunSeam::openForAppend(const std::string&, bool, FILE*& file) { return openSink(file); }

int DryRunSeam::createExclusive(const std::string& path, bool, FILE*& file) {
  std::lock_guard<std::mutex> hold(overlay_->mutex);
  return overlay_->createFile(path, file);
}

int DryRunSeam::syncAndCloseFile(FILE* file) { return closeSink(file); }

int DryRunSeam::removeFile(const std::string& path) {
  std::lock_guard<std::mutex> hold(overlay_->mutex);
  return overlay_->remove(path);
}

int DryRunSeam::beginReplacement(const std::string& finalPath, bool, Replacement& replacement) {
  replacement = Replacement{};
  replacement.finalPath = finalPath;
  return openSink(replacement.file);
}

int DryRunSeam::commitReplacement(Replacement& replacement) {
  int code = closeSink(replacement.file);
  replacement.file = nullptr;
  return code;
}

void DryRunSeam::abandonReplacement(Replacement& replacement) {
  if (replacement.file) std::fclose(replacement.file);
  replacement.file = nullptr;
}

int DryRunSeam::moveNoReplace(const std::string& from, const std::string& to) {
  std::lock_guard<std::mutex> hold(overlay_->mutex);
  return overlay_->move(from, to);
}

int DryRunSeam::makeFolder(const std::string& path, bool) {
  std::lock_guard<std::mutex> hold(overlay_->mutex);
  return overlay_->makeFolder(path);
}

// On POSIX the lock is the folder itself and nothing is written, so a dry
// run locks too; on Windows it is a file in the folder, which a dry run must
// not make, and it goes without (nothing it does needs guarding).
int DryRunSeam::lockFolder(const std::string& folder, bool wait, FolderLock*& lock) {
  if (kWindowsPaths) {
    lock = nullptr;
    return kPlatformOk;
  }
  return beneath().lockFolder(folder, wait, lock);
}
