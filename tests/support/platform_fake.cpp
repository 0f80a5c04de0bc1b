#include "support/platform_fake.h"

#include <string>

#include "platform/platform.h"
#include "platform/posix_impl.h"

namespace {

struct Fault {
  FaultOp op;
  std::string suffix;
  int code;
  int count;
};

std::vector<Fault> gFaults;
std::vector<std::string> gLog;

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Returns the armed code for this call, or 0 when none applies.
int takeFault(FaultOp op, const std::string& path) {
  for (Fault& f : gFaults) {
    if (f.op == op && f.count > 0 && endsWith(path, f.suffix)) {
      --f.count;
      return f.code;
    }
  }
  return 0;
}

int logged(const std::string& what, int code) {
  gLog.push_back(what + " = " + std::to_string(code));
  return code;
}

}  // namespace

void armPlatformFault(FaultOp op, const std::string& suffix, int code, int count) {
  gFaults.push_back(Fault{op, suffix, code, count});
}

void resetPlatformFaults() {
  gFaults.clear();
  gLog.clear();
}

const std::vector<std::string>& platformCallLog() { return gLog; }

int listFolder(const std::string& path, std::vector<FolderEntry>& entries) {
  if (int code = takeFault(FaultOp::kListFolder, path)) {
    entries.clear();
    return logged("list " + path, code);
  }
  return logged("list " + path, posixListFolder(path, entries));
}

int describePath(const std::string& path, FolderEntry& entry) { return posixDescribePath(path, entry); }

int moveNoReplace(const std::string& from, const std::string& to) {
  if (int code = takeFault(FaultOp::kMove, to)) return logged("move " + from + " -> " + to, code);
  return logged("move " + from + " -> " + to, posixMoveNoReplace(from, to));
}

int makeFolder(const std::string& path) {
  if (int code = takeFault(FaultOp::kMakeFolder, path)) return logged("mkdir " + path, code);
  return logged("mkdir " + path, posixMakeFolder(path));
}

int getCurrentFolder(std::string& path) { return posixGetCurrentFolder(path); }

int setCurrentFolder(const std::string& path) {
  if (int code = takeFault(FaultOp::kSetCurrentFolder, path)) return logged("chdir " + path, code);
  return posixSetCurrentFolder(path);
}

int getProgramPath(std::string& path) { return posixGetProgramPath(path); }
int getHomeFolder(std::string& path) { return posixGetHomeFolder(path); }
