#include "platform/dry_run.h"

#include <cerrno>
#include <cstring>
#include <map>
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

struct Overlay {
  bool on = false;
  int asideDepth = 0;
  std::string start;
  DryRunTeller tell = nullptr;
  std::map<std::string, Added> added;  // by key of the absolute path
  std::set<std::string> removed;       // keys of real names moved away
  // The real names of each folder asked about, listed once: a listing sees
  // a dangling link that describePath, following it, would miss, and a move
  // never replaces one.
  std::map<std::string, std::set<std::string>> realNames;
  std::set<std::string> unlistable;
};

Overlay gOverlay;
std::vector<DryRunStep> gSteps;

// The overlay's own questions go to the real disk through the seam.
struct Aside {
  Aside() { ++gOverlay.asideDepth; }
  ~Aside() { --gOverlay.asideDepth; }
  Aside(const Aside&) = delete;
  Aside& operator=(const Aside&) = delete;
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

// The path against the real current folder, with "." and ".." worked out by
// name: the walk never follows a link into a folder, so names are enough.
std::string absolutePath(const std::string& path) {
  std::string full = path;
  if (!isAbsolute(path)) {
    std::string here;
    Aside aside;
    if (getCurrentFolder(here) != kPlatformOk) here = gOverlay.start;
    full = here + kPathSeparator + path;
  }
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

std::string relativeToStart(const std::string& absolute) {
  const std::string& start = gOverlay.start;
  if (keyOf(absolute) == keyOf(start)) return ".";
  std::string head = start;
  if (!isPathSeparator(head.back())) head += kPathSeparator;
  if (absolute.size() > head.size() && keyOf(absolute.substr(0, head.size())) == keyOf(head))
    return absolute.substr(head.size());
  return absolute;
}

bool overlayEmpty() { return gOverlay.added.empty() && gOverlay.removed.empty(); }

bool realNameExists(const std::string& absolute) {
  const std::string folder = parentOf(absolute);
  const std::string folderKey = keyOf(folder);
  if (!gOverlay.realNames.count(folderKey) && !gOverlay.unlistable.count(folderKey)) {
    std::vector<FolderEntry> entries;
    Aside aside;
    if (listFolder(folder, entries) == kPlatformOk) {
      std::set<std::string>& names = gOverlay.realNames[folderKey];
      for (const FolderEntry& entry : entries)
        if (!entry.isDots) names.insert(keyOf(entry.name));
    } else {
      gOverlay.unlistable.insert(folderKey);
    }
  }
  auto listed = gOverlay.realNames.find(folderKey);
  if (listed != gOverlay.realNames.end()) return listed->second.count(keyOf(baseOf(absolute))) > 0;
  FolderEntry entry;
  Aside aside;
  return describePath(absolute, entry) != kErrNotFound;
}

bool nameExists(const std::string& absolute) {
  const std::string key = keyOf(absolute);
  if (gOverlay.added.count(key)) return true;
  if (gOverlay.removed.count(key)) return false;
  return realNameExists(absolute);
}

bool isFolderAt(const std::string& absolute) {
  const std::string key = keyOf(absolute);
  auto added = gOverlay.added.find(key);
  if (added != gOverlay.added.end()) return added->second.entry.isFolder;
  if (gOverlay.removed.count(key)) return false;
  FolderEntry entry;
  Aside aside;
  return describePath(absolute, entry) == kPlatformOk && entry.isFolder;
}

// Where the bytes of a path really are, or a refusal for a name the dry run
// took away (or made without bytes).
int realPathFor(const std::string& path, std::string& real) {
  real = path;
  if (overlayEmpty()) return kPlatformOk;
  const std::string key = keyOf(absolutePath(path));
  auto added = gOverlay.added.find(key);
  if (added != gOverlay.added.end()) {
    if (added->second.entry.isFolder) return kErrNotRegular;
    if (added->second.origin.empty()) return kErrNotFound;
    real = added->second.origin;
    return kPlatformOk;
  }
  return gOverlay.removed.count(key) ? kErrNotFound : kPlatformOk;
}

int refuse(int code, PlatformErrorSetter sayError) {
  if (sayError) sayError(std::strerror(code == kErrExists ? EEXIST : code == kErrNotFound ? ENOENT : EIO));
  return code;
}

void record(DryRunStep::Kind kind, const std::string& from, const std::string& to) {
  DryRunStep step;
  step.kind = kind;
  if (!from.empty()) step.from = relativeToStart(from);
  step.to = relativeToStart(to);
  gSteps.push_back(step);
  if (gOverlay.tell) gOverlay.tell(step);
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

// A new name where the real call would make one: refused as the system would
// refuse it, else added to the overlay.
int claimName(const std::string& absolute, PlatformErrorSetter sayError) {
  if (nameExists(absolute)) return refuse(kErrExists, sayError);
  if (!isFolderAt(parentOf(absolute))) return refuse(kErrNotFound, sayError);
  return kPlatformOk;
}

}  // namespace

void startDryRun(const std::string& startFolder, DryRunTeller tell) {
  gOverlay = Overlay{};
  gSteps.clear();
  gOverlay.start = absolutePath(startFolder);
  gOverlay.tell = tell;
  gOverlay.on = true;
}

void stopDryRun() { gOverlay = Overlay{}; }

bool dryRunActive() { return gOverlay.on && gOverlay.asideDepth == 0; }

DryRunSetAside::DryRunSetAside() { ++gOverlay.asideDepth; }
DryRunSetAside::~DryRunSetAside() { --gOverlay.asideDepth; }

const std::vector<DryRunStep>& dryRunSteps() { return gSteps; }

int dryRunListFolder(const std::string& path, std::vector<FolderEntry>& entries) {
  entries.clear();
  const std::string absolute = absolutePath(path);
  const std::string key = keyOf(absolute);
  auto self = gOverlay.added.find(key);
  if (self != gOverlay.added.end()) {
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
    int code;
    {
      Aside aside;
      code = listFolder(path, real);
    }
    if (code != kPlatformOk) return code;
    std::string head = absolute;
    if (!isPathSeparator(head.back())) head += kPathSeparator;
    for (FolderEntry& entry : real) {
      const std::string entryKey = keyOf(head + entry.name);
      if (!entry.isDots && (gOverlay.removed.count(entryKey) || gOverlay.added.count(entryKey))) continue;
      entries.push_back(std::move(entry));
    }
  }
  for (const auto& [addedKey, added] : gOverlay.added)
    if (added.parentKey == key) entries.push_back(added.entry);
  return kPlatformOk;
}

int dryRunDescribePath(const std::string& path, FolderEntry& entry) {
  entry = FolderEntry{};
  const std::string absolute = absolutePath(path);
  auto added = gOverlay.added.find(keyOf(absolute));
  if (added != gOverlay.added.end()) {
    entry = added->second.entry;
    if (added->second.origin.empty()) return kPlatformOk;
    Aside aside;
    int code = describePath(added->second.origin, entry);
    entry.name = added->second.entry.name;
    entry.isHidden = added->second.entry.isHidden;
    return code;
  }
  if (gOverlay.removed.count(keyOf(absolute))) return kErrNotFound;
  Aside aside;
  return describePath(path, entry);
}

int dryRunOpenForReading(const std::string& path, PlatformFile*& file) {
  file = nullptr;
  std::string real;
  if (int code = realPathFor(path, real); code != kPlatformOk) return code;
  Aside aside;
  return openForReading(real, file);
}

int dryRunReadWholeFile(const std::string& path, uint64_t limit, std::string& contents) {
  contents.clear();
  std::string real;
  if (int code = realPathFor(path, real); code != kPlatformOk) return code;
  Aside aside;
  return readWholeFile(real, limit, contents);
}

int dryRunMove(const std::string& from, const std::string& to, PlatformErrorSetter sayError) {
  const std::string source = absolutePath(from);
  const std::string destination = absolutePath(to);
  if (!nameExists(source)) return refuse(kErrNotFound, sayError);
  if (keyOf(source) == keyOf(destination)) return kPlatformOk;
  if (int code = claimName(destination, sayError); code != kPlatformOk) return code;
  Added moved;
  auto earlier = gOverlay.added.find(keyOf(source));
  if (earlier != gOverlay.added.end()) {
    moved = addedEntry(destination, earlier->second.entry, earlier->second.origin);
    gOverlay.added.erase(earlier);
  } else {
    FolderEntry entry;
    {
      Aside aside;
      (void)describePath(source, entry);
    }
    moved = addedEntry(destination, entry, source);
    gOverlay.removed.insert(keyOf(source));
  }
  gOverlay.added[keyOf(destination)] = std::move(moved);
  record(DryRunStep::Kind::kMove, source, destination);
  return kPlatformOk;
}

int dryRunMakeFolder(const std::string& path, PlatformErrorSetter sayError) {
  const std::string absolute = absolutePath(path);
  if (int code = claimName(absolute, sayError); code != kPlatformOk) return code;
  FolderEntry entry;
  entry.isFolder = true;
  gOverlay.added[keyOf(absolute)] = addedEntry(absolute, entry, std::string());
  record(DryRunStep::Kind::kFolder, std::string(), absolute);
  return kPlatformOk;
}

int dryRunCreateExclusive(const std::string& path, FILE*& file, PlatformErrorSetter sayError) {
  file = nullptr;
  const std::string absolute = absolutePath(path);
  if (int code = claimName(absolute, sayError); code != kPlatformOk) return code;
  if (int code = openSink(file); code != kPlatformOk) return code;
  FolderEntry entry;
  entry.isRegular = true;
  gOverlay.added[keyOf(absolute)] = addedEntry(absolute, entry, std::string());
  record(DryRunStep::Kind::kFile, std::string(), absolute);
  return kPlatformOk;
}

int dryRunOpenForAppend(const std::string&, FILE*& file) { return openSink(file); }

int dryRunBeginReplacement(const std::string& finalPath, Replacement& replacement) {
  replacement = Replacement{};
  replacement.finalPath = finalPath;
  return openSink(replacement.file);
}

int dryRunCommitReplacement(Replacement& replacement) {
  int code = dryRunSyncAndClose(replacement.file);
  replacement.file = nullptr;
  return code;
}

void dryRunAbandonReplacement(Replacement& replacement) {
  if (replacement.file) std::fclose(replacement.file);
  replacement.file = nullptr;
}

int dryRunSyncAndClose(FILE* file) {
  if (!file) return kErrOther;
  bool failed = std::fflush(file) != 0 || std::ferror(file) != 0;
  if (std::fclose(file) != 0) failed = true;
  return failed ? kErrOther : kPlatformOk;
}

int dryRunRemoveFile(const std::string& path) {
  const std::string absolute = absolutePath(path);
  const std::string key = keyOf(absolute);
  auto added = gOverlay.added.find(key);
  if (added != gOverlay.added.end()) {
    if (added->second.entry.isFolder) return kErrOther;
    gOverlay.added.erase(added);
    return kPlatformOk;
  }
  if (!nameExists(absolute)) return kErrNotFound;
  gOverlay.removed.insert(key);
  return kPlatformOk;
}
