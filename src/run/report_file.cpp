#include "run/report_file.h"

#include <cstring>
#include <utility>
#include <vector>

#include "common/safe_text.h"
#include "platform/platform.h"
#include "platform/platform_texts.h"
#include "run/run_locks.h"
#include "run/settings_folder.h"
#include "common/banned.h"

namespace {

bool contains(const char* text, const char* piece) { return std::strstr(text, piece) != nullptr; }

// Something other than a regular file or a link stands at the path.
bool isSpecialFileOtherThanLink(const std::string& path) {
  FolderEntry entry;
  return describePath(path, entry) == kPlatformOk && !entry.isLink && !entry.isRegular;
}

// Tries a report's own place, then (text reports only) the fallback folder.
// The home folder is only looked up once the start folder has failed, so a
// run that never needs the fallback never asks for it. A link at the name is
// not worked around: that is the user's (or an attacker's) doing, not a
// folder that refuses. A folder, pipe or socket standing at the name is a
// place the report cannot go, and it goes to the fallback folder like any
// other refusal. The system's reason for the first failure is what the
// caller gets to show.
template <typename Attempt>
int placeReport(RunState& state, const char* baseName, const std::string* givenFallback,
                std::string* openedPath, bool writing, Attempt attempt) {
  if (openedPath) openedPath->clear();
  if (!baseName || !*baseName) return kErrOther;
  std::string path;
  if (!reportPath(state, baseName, path)) return kErrNotFound;
  // A start folder swapped for another (a link to elsewhere, say) mid-run
  // must not receive the run's reports, nor send them to the fallback as if
  // it had merely refused them.
  if (!isProgramFolderReport(baseName) && startFolderReplaced(state)) return kErrNotFound;
  const int code = attempt(path);
  if (code == kPlatformOk) {
    if (openedPath) *openedPath = path;
    return code;
  }
  // The collection database belongs to the program's installation, not to
  // the folder being sorted: a copy found elsewhere would be some other
  // collection's.
  if (isProgramFolderReport(baseName) || code == kErrTooLarge) return code;
  if (code == kErrNotRegular && !isSpecialFileOtherThanLink(path)) return code;
  std::string fallbackFolder;
  std::string fallbackPath;
  bool haveFallback =
      givenFallback ? (fallbackFolder = *givenFallback, true) : fallbackReportFolder(fallbackFolder);
  // Other runs may fall back to the same folder: its shared files are
  // written under its lock, as the start folder's are. Reading one needs
  // none (a read of a report missing here looks there too).
  if (haveFallback && composeTextReportPath(fallbackFolder, baseName, fallbackPath) &&
      (!writing || lockFallbackFolder(state, fallbackFolder)) && attempt(fallbackPath) == kPlatformOk) {
    state.console->warn("Using default log: %s\n", safeName(fallbackPath).c_str());
    if (openedPath) *openedPath = fallbackPath;
    return kPlatformOk;
  }
  return code;
}

int readFrom(RunState& state, const char* baseName, const std::string* fallback, std::string& contents,
             std::string* openedPath) {
  return placeReport(state, baseName, fallback, openedPath, false,
                     [&](const std::string& path) { return readWholeFile(path, kTextFileLimit, contents); });
}

// The user's configuration folder is made when the first file is written
// into it; reading from a folder that is not there simply fails. The
// program's own folder is never made: gone, it is gone.
void makeSettingsFolderOnNeed(const RunState& state, const char* baseName) {
  if (state.programDirMadeOnNeed && baseName && isProgramFolderReport(baseName))
    (void)makeFolderPath(state.programDir);
}

int appendTo(RunState& state, const char* baseName, const std::string* fallback, FILE*& file,
             std::string* openedPath) {
  file = nullptr;
  makeSettingsFolderOnNeed(state, baseName);
  return placeReport(state, baseName, fallback, openedPath, true,
                     [&](const std::string& path) { return openForAppend(path, true, file); });
}

int replaceAt(RunState& state, const char* baseName, const std::string* fallback, Replacement& replacement) {
  const bool text = !isProgramFolderReport(baseName ? baseName : "");
  makeSettingsFolderOnNeed(state, baseName);
  // A whole report is written beside its name and renamed over it, which a
  // folder at the name would only refuse at the very end.
  return placeReport(state, baseName, fallback, nullptr, true, [&](const std::string& path) {
    if (isSpecialFileOtherThanLink(path)) return static_cast<int>(kErrNotRegular);
    return beginReplacement(path, text, replacement);
  });
}

}  // namespace

bool fallbackReportFolder(std::string& folder) {
  if (kFallbackFolder) {
    folder = kFallbackFolder;
    return true;
  }
  return getHomeFolder(folder) == kPlatformOk;
}

bool isProgramFolderReport(const char* baseName) { return contains(baseName, ".db"); }

bool composeTextReportPath(const std::string& folder, const char* baseName, std::string& path) {
  if (folder.empty()) return false;
  std::string composed = folder;
  if (!isPathSeparator(composed.back())) composed += kPathSeparator;
  composed += baseName;
  if (!contains(baseName, ".txt")) composed += ".txt";
  path = composed;
  return true;
}

bool reportPath(const RunState& state, const char* baseName, std::string& path) {
  if (!baseName || !*baseName) return false;
  if (isProgramFolderReport(baseName)) {
    if (state.programDir.empty()) return false;
    path = state.programDir + baseName;
    return true;
  }
  return composeTextReportPath(state.startDir, baseName, path);
}

int readReport(RunState& state, const char* baseName, std::string& contents, std::string* openedPath) {
  return readFrom(state, baseName, nullptr, contents, openedPath);
}

int appendReport(RunState& state, const char* baseName, FILE*& file, std::string* openedPath) {
  return appendTo(state, baseName, nullptr, file, openedPath);
}

int replaceReport(RunState& state, const char* baseName, Replacement& replacement) {
  return replaceAt(state, baseName, nullptr, replacement);
}

int readReportWithFallback(RunState& state, const char* baseName, const std::string& fallbackFolder,
                           std::string& contents, std::string* openedPath) {
  return readFrom(state, baseName, &fallbackFolder, contents, openedPath);
}

int appendReportWithFallback(RunState& state, const char* baseName, const std::string& fallbackFolder,
                             FILE*& file, std::string* openedPath) {
  return appendTo(state, baseName, &fallbackFolder, file, openedPath);
}

int replaceReportWithFallback(RunState& state, const char* baseName, const std::string& fallbackFolder,
                              Replacement& replacement) {
  return replaceAt(state, baseName, &fallbackFolder, replacement);
}

namespace {

void tellWriteFailure(RunState& state, const char* what, const std::string& path, int code,
                      std::string reason) {
  if (reason.empty()) reason = code == kErrNoSpace ? "no space left" : "failed";
  state.console->warn("%s %s: %s\n", what, safeName(path).c_str(), reason.c_str());
  countFailedOperation(state);
}

}  // namespace

void reportWriteFailure(RunState& state, const char* what, const std::string& path, int code) {
  tellWriteFailure(state, what, path, code, lastPlatformError());
}

std::string reportSafeName(const std::string& name) { return safeName(name); }

FILE* walkReportFile(RunState& state, WalkReport& report, const char* baseName) {
  if (report.file || report.refused) return report.file;
  std::string path;
  int code = appendReport(state, baseName, report.file, &path);
  if (code == kPlatformOk) {
    report.path = path;
    return report.file;
  }
  if (!reportPath(state, baseName, path)) return nullptr;
  // A name that is not a regular file is refused for the whole run; any
  // other failure may pass (a full disk freed), so the next line tries
  // again, but the failure is told once.
  if (code == kErrNotRegular) {
    report.refused = true;
    state.console->warn("Not writing %s: not a regular file\n", safeName(path).c_str());
    countFailedOperation(state);
  } else if (!report.failureTold) {
    report.failureTold = true;
    reportWriteFailure(state, "Cannot open", path, code);
  }
  return nullptr;
}

void closeWalkReport(RunState& state, WalkReport& report) {
  if (report.file) {
    // An append log is not synced, but a write that failed (a full disk)
    // must not pass unnoticed.
    bool failed = std::fflush(report.file) != 0 || std::ferror(report.file) != 0;
    if (std::fclose(report.file) != 0) failed = true;
    if (failed) reportWriteFailure(state, "Error writing", report.path, kErrOther);
  }
  report = WalkReport{};
}

bool startWholeReport(RunState& state, const char* baseName, Replacement& replacement) {
  int code = replaceReport(state, baseName, replacement);
  if (code != kPlatformOk) {
    std::string path;
    if (!reportPath(state, baseName, path)) path = baseName;
    reportWriteFailure(state, "Cannot write", path, code);
    return false;
  }
  if (replacement.inPlace) {
    state.console->warn("Cannot create a temporary file beside %s; writing it in place\n",
                        safeName(replacement.finalPath).c_str());
  }
  return true;
}

bool finishWholeReport(RunState& state, Replacement& replacement) {
  if (!replacement.file) return false;
  if (state.reportBatch) {
    state.reportBatch->push_back(std::move(replacement));
    replacement = Replacement{};
    return true;
  }
  int code = commitReplacement(replacement);
  if (code == kPlatformOk) return true;
  reportWriteFailure(state, "Error writing", replacement.finalPath, code);
  return false;
}

ReportBatch::ReportBatch(RunState& state) : state_(state) { state_.reportBatch = &pending_; }

ReportBatch::~ReportBatch() {
  if (state_.reportBatch == &pending_) state_.reportBatch = nullptr;
  for (Replacement& replacement : pending_) abandonReplacement(replacement);
}

void ReportBatch::commit() {
  if (state_.reportBatch == &pending_) state_.reportBatch = nullptr;
  std::vector<CommitOutcome> outcomes;
  commitReplacements(pending_, outcomes);
  for (size_t i = 0; i < pending_.size() && i < outcomes.size(); ++i) {
    if (outcomes[i].code != kPlatformOk)
      tellWriteFailure(state_, "Error writing", pending_[i].finalPath, outcomes[i].code, outcomes[i].error);
  }
  pending_.clear();
}

void closeWalkReports(RunState& state) {
  closeWalkReport(state, state.changeLog);
  closeWalkReport(state, state.scanFile);
  closeWalkReport(state, state.zipLog);
}

void ReportBlock::flush() {
  if (file_ && !text_.empty()) std::fwrite(text_.data(), 1, text_.size(), file_);
  text_.clear();
}
